/*
 * tevBreakpointCmd.c --
 *
 *	tev::breakpoint add|info|configure|remove: breakpoints on procedures,
 *	named by handles "break0", "break1", ...
 */

#include "tevInt.h"

/* Carries out tev::breakpoint on the breakpoints of one debugger record. TevBreakpointObjCmd
   chooses the subcommand; add finds the procedure, fills a Breakpoint and stores it under a new
   handle, and the others reach it again through FindBreakpoint. A stored record holds references
   to the procedure's name, to the procedure itself and to an optional expression. Removal gives
   these back and takes the handle out of the table, but moves the record to the retired list
   instead of freeing it. */
static const char noHandleMessage[] = "It is no breakpoint handle";

/* Passes a NULL kind so that TevFindByHandle stays silent and the fixed message is used.
   *entryPtrPtr is set only when the handle is found. */
static Breakpoint *
FindBreakpoint(
    Tcl_Interp *interp,
    Debugcontext *dcPtr,
    Tcl_Obj *handlePtr,
    Tcl_HashEntry **entryPtrPtr)
{
    Breakpoint *b = TevFindByHandle(interp, &dcPtr->breakpoints, NULL,
	    handlePtr, entryPtrPtr);

    if (b == NULL) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(noHandleMessage, -1));
    }
    return b;
}

static int
AddBreakpoint(
    Tcl_Interp *interp,
    Debugcontext *dcPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    const char *name;
    Proc *procPtr;
    Breakpoint *b;
    Tcl_HashEntry *entryPtr;
    Tcl_Obj *handlePtr;
    int position = 0, isNew;

    if (objc < 3 || objc > 5) {
	Tcl_WrongNumArgs(interp, 2, objv, "procname ?position? ?expresion?");
	return TCL_ERROR;
    }
    name = Tcl_GetString(objv[2]);
    procPtr = TclFindProc((Interp *) interp, name);
    if (procPtr == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("\"%s\" isn't a procedure",
		name));
	return TCL_ERROR;
    }

    /* The number is taken even when the position turns out bad. */
    handlePtr = Tcl_ObjPrintf("break%d", dcPtr->breakpointCounter++);
    /* The position is parsed before the record is allocated, so on failure there is just the
       handle to give up. Nothing has taken a reference to it yet, so this one decrement frees it. */
    if (objc > 3 && Tcl_GetIntFromObj(interp, objv[3], &position) != TCL_OK) {
	Tcl_DecrRefCount(handlePtr);
	return TCL_ERROR;
    }

    b = (Breakpoint *) ckalloc(sizeof(Breakpoint));
    memset(b, 0, sizeof(Breakpoint));
    b->active = 1;
    b->position = position;
    b->procName = objv[2];
    Tcl_IncrRefCount(b->procName);
    b->expression = NULL;
    if (objc > 4) {
	/* An empty word leaves the expression NULL, the same as giving no word. */
	TevReplaceCondition(&b->expression, objv[4]);
    }

    /* Hold the procedure, so that its record cannot be reused for
     * another procedure while the breakpoint refers to it. */
    b->procPtr = procPtr;
    procPtr->refCount++;
    b->resolvedPc = NULL;
    b->resolvedCode = NULL;
    b->checks = 0;

    entryPtr = Tcl_CreateHashEntry(&dcPtr->breakpoints,
	    Tcl_GetString(handlePtr), &isNew);
    Tcl_SetHashValue(entryPtr, b);
    /* The interpreter's result becomes the handle object's owner; the table keeps its own copy of
       the text as the key. */
    Tcl_SetObjResult(interp, handlePtr);
    return TCL_OK;
}

/* The values are listed by place, without names, and the expression comes last because it may be
   absent. Right after "add p 3" the result is "p 3 1 0"; with an expression there is a fifth
   element. */
static int
InfoBreakpoint(
    Tcl_Interp *interp,
    Debugcontext *dcPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    Tcl_Obj *resultPtr;
    Breakpoint *b;

    if (objc > 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "?breakpointHandle?");
	return TCL_ERROR;
    }
    if (objc == 2) {
	Tcl_SetObjResult(interp, TevHandleList(&dcPtr->breakpoints));
	return TCL_OK;
    }

    b = FindBreakpoint(interp, dcPtr, objv[2], NULL);
    if (b == NULL) {
	return TCL_ERROR;
    }
    resultPtr = Tcl_NewListObj(0, NULL);
    Tcl_ListObjAppendElement(NULL, resultPtr, b->procName);
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewIntObj(b->position));
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewIntObj(b->active));
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewIntObj(b->checks));
    if (b->expression != NULL) {
	Tcl_ListObjAppendElement(NULL, resultPtr, b->expression);
    }
    Tcl_SetObjResult(interp, resultPtr);
    return TCL_OK;
}

static int
ConfigureBreakpoint(
    Tcl_Interp *interp,
    Debugcontext *dcPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    static const char *const options[] = {"-active", "-expression", NULL};
    enum { OPT_ACTIVE, OPT_EXPRESSION };
    Breakpoint *b;
    int i;

    /* The command, subcommand and handle take three words and the rest must be pairs: 5 or 7 words
       pass, 6 do not. */
    if (objc < 5 || (objc - 3) % 2 != 0) {
	Tcl_WrongNumArgs(interp, 2, objv,
		"breakpointHandle option value ?option value?");
	return TCL_ERROR;
    }
    b = FindBreakpoint(interp, dcPtr, objv[2], NULL);
    if (b == NULL) {
	return TCL_ERROR;
    }
    /* Pairs are applied from left to right, and those before a bad one stay in effect. */
    for (i = 3; i < objc; i += 2) {
	int index, active;

	if (Tcl_GetIndexFromObj(interp, objv[i], options, "switch",
		TCL_EXACT, &index) != TCL_OK) {
	    return TCL_ERROR;
	}
	switch (index) {
	case OPT_ACTIVE:
	    if (Tcl_GetBooleanFromObj(interp, objv[i+1], &active) != TCL_OK) {
		return TCL_ERROR;
	    }
	    b->active = active;
	    break;
	case OPT_EXPRESSION:
	    TevReplaceCondition(&b->expression, objv[i+1]);
	    break;
	}
    }
    return TCL_OK;
}

static int
RemoveBreakpoint(
    Tcl_Interp *interp,
    Debugcontext *dcPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    /* The client data is the address of the context field of a TevState, as TevCreateCommands
       registers it. This cast holds only while context is that struct's first member. */
    TevState *statePtr = (TevState *) dcPtr;
    Tcl_HashEntry *entryPtr;
    Breakpoint *b;

    if (objc != 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "breakpointHandle");
	return TCL_ERROR;
    }
    b = FindBreakpoint(interp, dcPtr, objv[2], &entryPtr);
    if (b == NULL) {
	return TCL_ERROR;
    }
    Tcl_DeleteHashEntry(entryPtr);
    Tcl_DecrRefCount(b->procName);
    b->procName = NULL;
    TevReplaceCondition(&b->expression, NULL);
    /* Gives back the count taken by AddBreakpoint. If the procedure was deleted in the meantime,
       this may be the last one: a count of 2 after add drops to 1 on deletion and to 0 here, and
       the procedure's record is then cleaned up. */
    if (--b->procPtr->refCount <= 0) {
	TclProcCleanupProc(b->procPtr);
    }
    /* Code that still reaches the retired record must not follow procPtr, procName or expression,
       which are all NULL by now. */
    b->procPtr = NULL;
    b->active = 0;

    /*
     * A frame may still have the breakpoint pending (also a suspended
     * coroutine's): keep the record, marked removed, for good.
     */

    b->nextRetired = statePtr->retired;
    /* The record's link was set before the head moves, or the records retired earlier would be
       lost from the list. */
    statePtr->retired = b;
    return TCL_OK;
}

int
TevBreakpointObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    static const char *const subcommands[] = {
	"add", "info", "configure", "remove", NULL
    };
    enum { BP_ADD, BP_INFO, BP_CONFIGURE, BP_REMOVE };
    Debugcontext *dcPtr = clientData;
    int index;

    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "subcommand ??");
	return TCL_ERROR;
    }
    /* Subcommands must be spelled out in full, unlike those of TevBpCommand, which takes unique
       prefixes. */
    if (Tcl_GetIndexFromObj(interp, objv[1], subcommands, "switch",
	    TCL_EXACT, &index) != TCL_OK) {
	return TCL_ERROR;
    }
    switch (index) {
    case BP_ADD:
	return AddBreakpoint(interp, dcPtr, objc, objv);
    case BP_INFO:
	return InfoBreakpoint(interp, dcPtr, objc, objv);
    case BP_CONFIGURE:
	return ConfigureBreakpoint(interp, dcPtr, objc, objv);
    default:
	return RemoveBreakpoint(interp, dcPtr, objc, objv);
    }
}
