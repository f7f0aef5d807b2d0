/*
 * tevProcBreak.c --
 *
 *	Breakpoints on procedure names. Unlike tev::breakpoint, which holds
 *	the procedure record found when it is added, these hold a name: the
 *	procedure need not exist yet, and a breakpoint lasts when the
 *	procedure is defined anew. Each invocation of a procedure whose
 *	qualified name matches (and whose condition is true) stops at its
 *	first stopping point.
 *
 *	tev::procbreak add name ?condition?
 *	tev::procbreak info ?handle?
 *	tev::procbreak configure handle ?-active boolean? ?-condition expr?
 *	tev::procbreak remove handle
 */

#include "tevExt.h"

/* What a procedure record's name matched, valid while nothing changed. */
typedef struct ProcMatch {
    Command *cmdPtr;
    int cmdEpoch;
    Tcl_Obj *bodyPtr;
    int epoch;
    TevProcBp *bp;
} ProcMatch;

void
TevProcBreakInit(
    TevExt *extPtr)
{
    Tcl_InitHashTable(&extPtr->procBps, TCL_STRING_KEYS);
    Tcl_InitHashTable(&extPtr->procNames, TCL_STRING_KEYS);
    Tcl_InitHashTable(&extPtr->procCache, TCL_ONE_WORD_KEYS);
}

TevProcBp *
TevCheckProcBreaks(
    Tcl_Interp *interp,
    TevExt *extPtr,
    CallFrame *framePtr,
    Tcl_Obj **errorPtrPtr)
{
    Proc *procPtr = framePtr->procPtr;
    Command *cmdPtr;
    Tcl_HashEntry *entryPtr;
    ProcMatch *matchPtr;
    int isNew;

    if (!(framePtr->isProcCallFrame & FRAME_IS_PROC) || procPtr == NULL) {
	return NULL;
    }
    cmdPtr = procPtr->cmdPtr;
    if (cmdPtr == NULL || cmdPtr->hPtr == NULL) {
	return NULL;		/* a lambda or a method */
    }
    entryPtr = Tcl_CreateHashEntry(&extPtr->procCache, (char *) procPtr,
	    &isNew);
    if (isNew) {
	matchPtr = (ProcMatch *) ckalloc(sizeof(ProcMatch));
	matchPtr->cmdPtr = NULL;
	Tcl_SetHashValue(entryPtr, matchPtr);
    } else {
	matchPtr = Tcl_GetHashValue(entryPtr);
    }
    if (matchPtr->cmdPtr != cmdPtr || matchPtr->cmdEpoch != cmdPtr->cmdEpoch
	    || matchPtr->bodyPtr != procPtr->bodyPtr
	    || matchPtr->epoch != extPtr->procEpoch) {
	Tcl_Obj *namePtr = Tcl_NewObj();
	Tcl_HashEntry *nameEntryPtr;

	Tcl_GetCommandFullName(interp, (Tcl_Command) cmdPtr, namePtr);
	nameEntryPtr = Tcl_FindHashEntry(&extPtr->procNames,
		Tcl_GetString(namePtr));
	Tcl_DecrRefCount(namePtr);
	matchPtr->cmdPtr = cmdPtr;
	matchPtr->cmdEpoch = cmdPtr->cmdEpoch;
	matchPtr->bodyPtr = procPtr->bodyPtr;
	matchPtr->epoch = extPtr->procEpoch;
	matchPtr->bp = nameEntryPtr ? Tcl_GetHashValue(nameEntryPtr) : NULL;
    }
    if (matchPtr->bp == NULL || !matchPtr->bp->active) {
	return NULL;
    }
    if (matchPtr->bp->condition != NULL && !TevEvalCondition(interp,
	    extPtr, matchPtr->bp->condition, errorPtrPtr)) {
	return NULL;
    }
    return matchPtr->bp;
}

static TevProcBp *
FindProcBp(
    Tcl_Interp *interp,
    TevExt *extPtr,
    Tcl_Obj *handlePtr,
    Tcl_HashEntry **entryPtrPtr)
{
    Tcl_HashEntry *entryPtr =
	    Tcl_FindHashEntry(&extPtr->procBps, Tcl_GetString(handlePtr));

    if (entryPtr == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"no procedure breakpoint \"%s\"", Tcl_GetString(handlePtr)));
	return NULL;
    }
    if (entryPtrPtr != NULL) {
	*entryPtrPtr = entryPtr;
    }
    return Tcl_GetHashValue(entryPtr);
}

static void
SetCondition(
    TevProcBp *bp,
    Tcl_Obj *conditionPtr)
{
    if (bp->condition != NULL) {
	Tcl_DecrRefCount(bp->condition);
	bp->condition = NULL;
    }
    if (conditionPtr != NULL && Tcl_GetCharLength(conditionPtr) > 0) {
	bp->condition = conditionPtr;
	Tcl_IncrRefCount(conditionPtr);
    }
}

static int
AddProcBp(
    Tcl_Interp *interp,
    TevExt *extPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    const char *name;
    Tcl_Obj *namePtr;
    Tcl_HashEntry *entryPtr;
    TevProcBp *bp;
    int isNew;

    if (objc < 3 || objc > 4) {
	Tcl_WrongNumArgs(interp, 2, objv, "name ?condition?");
	return TCL_ERROR;
    }
    name = Tcl_GetString(objv[2]);
    if (name[0] == '\0') {
	Tcl_SetObjResult(interp, Tcl_NewStringObj("empty procedure name", -1));
	return TCL_ERROR;
    }
    namePtr = (name[0] == ':' && name[1] == ':') ? Tcl_NewStringObj(name, -1)
	    : Tcl_ObjPrintf("::%s", name);
    Tcl_IncrRefCount(namePtr);
    entryPtr = Tcl_CreateHashEntry(&extPtr->procNames, Tcl_GetString(namePtr),
	    &isNew);
    if (!isNew) {
	bp = Tcl_GetHashValue(entryPtr);
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"procedure \"%s\" already has breakpoint %s",
		Tcl_GetString(namePtr), Tcl_GetString(bp->handle)));
	Tcl_DecrRefCount(namePtr);
	return TCL_ERROR;
    }

    bp = (TevProcBp *) ckalloc(sizeof(TevProcBp));
    memset(bp, 0, sizeof(TevProcBp));
    bp->handle = Tcl_ObjPrintf("proc%d", extPtr->procCounter++);
    Tcl_IncrRefCount(bp->handle);
    bp->name = namePtr;
    bp->active = 1;
    if (objc == 4) {
	SetCondition(bp, objv[3]);
    }
    Tcl_SetHashValue(entryPtr, bp);
    entryPtr = Tcl_CreateHashEntry(&extPtr->procBps,
	    Tcl_GetString(bp->handle), &isNew);
    Tcl_SetHashValue(entryPtr, bp);
    extPtr->procEpoch++;
    TevArm(extPtr);
    Tcl_SetObjResult(interp, bp->handle);
    return TCL_OK;
}

static int
InfoProcBp(
    Tcl_Interp *interp,
    TevExt *extPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    Tcl_Obj *resultPtr;
    TevProcBp *bp;

    if (objc > 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "?handle?");
	return TCL_ERROR;
    }
    resultPtr = Tcl_NewListObj(0, NULL);
    if (objc == 2) {
	Tcl_HashSearch search;
	Tcl_HashEntry *entryPtr;

	for (entryPtr = Tcl_FirstHashEntry(&extPtr->procBps, &search);
		entryPtr != NULL; entryPtr = Tcl_NextHashEntry(&search)) {
	    bp = Tcl_GetHashValue(entryPtr);
	    Tcl_ListObjAppendElement(NULL, resultPtr, bp->handle);
	}
	Tcl_SetObjResult(interp, resultPtr);
	return TCL_OK;
    }
    bp = FindProcBp(interp, extPtr, objv[2], NULL);
    if (bp == NULL) {
	Tcl_DecrRefCount(resultPtr);
	return TCL_ERROR;
    }
#define PAIR(k, v) \
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewStringObj(k, -1)); \
    Tcl_ListObjAppendElement(NULL, resultPtr, (v))
    PAIR("name", bp->name);
    PAIR("active", Tcl_NewIntObj(bp->active));
    PAIR("hits", Tcl_NewIntObj(bp->hits));
    PAIR("condition", bp->condition ? bp->condition : Tcl_NewObj());
    PAIR("defined", Tcl_NewIntObj(
	    TclFindProc((Interp *) interp, Tcl_GetString(bp->name)) != NULL));
#undef PAIR
    Tcl_SetObjResult(interp, resultPtr);
    return TCL_OK;
}

static int
ConfigureProcBp(
    Tcl_Interp *interp,
    TevExt *extPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    static const char *const options[] = {"-active", "-condition", NULL};
    enum { OPT_ACTIVE, OPT_CONDITION };
    TevProcBp *bp;
    int i;

    if (objc < 5 || (objc - 3) % 2 != 0) {
	Tcl_WrongNumArgs(interp, 2, objv, "handle option value ?option value ...?");
	return TCL_ERROR;
    }
    bp = FindProcBp(interp, extPtr, objv[2], NULL);
    if (bp == NULL) {
	return TCL_ERROR;
    }
    for (i = 3; i < objc; i += 2) {
	int index, active;

	if (Tcl_GetIndexFromObj(interp, objv[i], options, "option", 0,
		&index) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (index == OPT_ACTIVE) {
	    if (Tcl_GetBooleanFromObj(interp, objv[i+1], &active) != TCL_OK) {
		return TCL_ERROR;
	    }
	    bp->active = active;
	} else {
	    SetCondition(bp, objv[i+1]);
	}
    }
    return TCL_OK;
}

static int
RemoveProcBp(
    Tcl_Interp *interp,
    TevExt *extPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    Tcl_HashEntry *entryPtr;
    TevProcBp *bp;

    if (objc != 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "handle");
	return TCL_ERROR;
    }
    bp = FindProcBp(interp, extPtr, objv[2], &entryPtr);
    if (bp == NULL) {
	return TCL_ERROR;
    }
    Tcl_DeleteHashEntry(entryPtr);
    entryPtr = Tcl_FindHashEntry(&extPtr->procNames, Tcl_GetString(bp->name));
    Tcl_DeleteHashEntry(entryPtr);
    extPtr->procEpoch++;
    TevArm(extPtr);
    Tcl_DecrRefCount(bp->handle);
    Tcl_DecrRefCount(bp->name);
    SetCondition(bp, NULL);
    ckfree(bp);
    return TCL_OK;
}

int
TevProcBreakObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    static const char *const subcommands[] = {
	"add", "info", "configure", "remove", NULL
    };
    enum { PB_ADD, PB_INFO, PB_CONFIGURE, PB_REMOVE };
    TevExt *extPtr = clientData;
    int index;

    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "subcommand ?arg ...?");
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], subcommands, "subcommand", 0,
	    &index) != TCL_OK) {
	return TCL_ERROR;
    }
    switch (index) {
    case PB_ADD:
	return AddProcBp(interp, extPtr, objc, objv);
    case PB_INFO:
	return InfoProcBp(interp, extPtr, objc, objv);
    case PB_CONFIGURE:
	return ConfigureProcBp(interp, extPtr, objc, objv);
    default:
	return RemoveProcBp(interp, extPtr, objc, objv);
    }
}
