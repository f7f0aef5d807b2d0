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
    /* NULL only in a fresh entry. TevCheckProcBreaks has ruled out a NULL command before it
       compares, so a fresh entry never passes for a current one. */
    Command *cmdPtr;
    /* Tcl raises a command's epoch when it is renamed, so a record whose qualified name changed is
       looked up again. */
    int cmdEpoch;
    /* Compared by address only; no reference is held on the body. */
    Tcl_Obj *bodyPtr;
    /* The value of procEpoch at the lookup. Adding or removing a breakpoint raises procEpoch,
       which outdates all cached matches at once. */
    int epoch;
    /* NULL is a result too: no breakpoint has this name, and later calls skip the lookup. */
    TevProcBp *bp;
} ProcMatch;

/* Each breakpoint is entered in two tables, procBps by handle and procNames by qualified name.
   procCache is keyed by the address of a procedure record, hence the one-word keys. */
void
TevProcBreakInit(
    TevExt *extPtr)
{
    Tcl_InitHashTable(&extPtr->procBps, TCL_STRING_KEYS);
    Tcl_InitHashTable(&extPtr->procNames, TCL_STRING_KEYS);
    Tcl_InitHashTable(&extPtr->procCache, TCL_ONE_WORD_KEYS);
}

/* Finds the breakpoint for the procedure running in framePtr, or NULL. The qualified name is built
   only when the cached match is out of date; otherwise a call costs one hash lookup and four
   comparisons. */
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
	/* The name was created without a reference, so this single decrement frees it. It has to
	   follow the lookup, which reads its string. */
	Tcl_DecrRefCount(namePtr);
	matchPtr->cmdPtr = cmdPtr;
	matchPtr->cmdEpoch = cmdPtr->cmdEpoch;
	matchPtr->bodyPtr = procPtr->bodyPtr;
	matchPtr->epoch = extPtr->procEpoch;
	matchPtr->bp = nameEntryPtr ? Tcl_GetHashValue(nameEntryPtr) : NULL;
    }
    /* The active flag and the condition are read from the breakpoint at every check, not cached,
       so changing them needs no new procEpoch. */
    if (matchPtr->bp == NULL || !matchPtr->bp->head.active) {
	return NULL;
    }
    if (matchPtr->bp->head.condition != NULL && !TevEvalCondition(interp,
	    extPtr, matchPtr->bp->head.condition, errorPtrPtr)) {
	return NULL;
    }
    return matchPtr->bp;
}

static const char procKind[] = "procedure breakpoint";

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
    /* Tcl_GetCommandFullName yields names with leading colons, so the key needs them too: "foo"
       becomes "::foo" and "a::b" becomes "::a::b", while "::foo" stays as it is. */
    namePtr = (name[0] == ':' && name[1] == ':') ? Tcl_NewStringObj(name, -1)
	    : Tcl_ObjPrintf("::%s", name);
    /* This reference passes to bp->name below, or is dropped when the name is a duplicate. */
    Tcl_IncrRefCount(namePtr);
    /* Creating the entry doubles as the duplicate test, so a name holds at most one breakpoint. */
    entryPtr = Tcl_CreateHashEntry(&extPtr->procNames, Tcl_GetString(namePtr),
	    &isNew);
    if (!isNew) {
	bp = Tcl_GetHashValue(entryPtr);
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"procedure \"%s\" already has breakpoint %s",
		Tcl_GetString(namePtr), Tcl_GetString(bp->head.handle)));
	Tcl_DecrRefCount(namePtr);
	return TCL_ERROR;
    }

    bp = (TevProcBp *) TevBpCreate(&extPtr->procBps, sizeof(TevProcBp),
	    "proc", &extPtr->procCounter);
    bp->name = namePtr;
    if (objc == 4) {
	TevReplaceCondition(&bp->head.condition, objv[3]);
    }
    Tcl_SetHashValue(entryPtr, bp);
    /* Outdates cached misses as well: a procedure that ran before with no match would otherwise
       never see the new breakpoint. */
    extPtr->procEpoch++;
    TevArm(extPtr);
    Tcl_SetObjResult(interp, bp->head.handle);
    return TCL_OK;
}

static int
InfoProcBp(
    Tcl_Interp *interp,
    TevExt *extPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    TevProcBp *bp;
    Tcl_Obj *resultPtr;
    int defined;

    if (TevBpInfoTarget(interp, &extPtr->procBps, procKind, objc, objv,
	    (TevBpHead **) &bp) != TCL_OK) {
	return TCL_ERROR;
    }
    if (bp == NULL) {
	return TCL_OK;		/* The handles are listed. */
    }
    /* Looked up anew at each query, since the procedure may come and go while the breakpoint
       stays. */
    defined = TclFindProc((Interp *) interp, Tcl_GetString(bp->name)) != NULL;
    resultPtr = Tcl_NewListObj(0, NULL);
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewStringObj("name", -1));
    Tcl_ListObjAppendElement(NULL, resultPtr, bp->name);
    TevBpAppendState(resultPtr, &bp->head);
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewStringObj("defined", -1));
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewIntObj(defined));
    Tcl_SetObjResult(interp, resultPtr);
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
    bp = TevFindByHandle(interp, &extPtr->procBps, procKind, objv[2],
	    &entryPtr);
    if (bp == NULL) {
	return TCL_ERROR;
    }
    /* AddProcBp fills both tables together, so the name's entry exists here. It must go while
       bp->name still holds the key. */
    Tcl_DeleteHashEntry(Tcl_FindHashEntry(&extPtr->procNames,
	    Tcl_GetString(bp->name)));
    /* Cached matches may still point to this breakpoint; the new epoch keeps TevCheckProcBreaks
       from using them once it is freed. */
    extPtr->procEpoch++;
    TevArm(extPtr);
    Tcl_DecrRefCount(bp->name);
    TevBpDelete(entryPtr, &bp->head);
    return TCL_OK;
}

static Tcl_HashTable *
ProcTable(
    TevExt *extPtr)
{
    return &extPtr->procBps;
}

static const TevBpKind procBreakKind = {
    procKind, ProcTable, AddProcBp, InfoProcBp, RemoveProcBp
};

int
TevProcBreakObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    return TevBpCommand(interp, clientData, &procBreakKind, objc, objv);
}
