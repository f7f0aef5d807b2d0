/*
 * tevLineBreak.c --
 *
 *	Breakpoints on a line of a file, for procedure bodies and for the top
 *	level of sourced files alike. They need no procedure: a breakpoint on
 *	a file not yet sourced, or in a procedure not yet defined or defined
 *	anew, fires whenever code compiled from that line runs.
 *
 *	tev::linebreak add file line ?condition?
 *	tev::linebreak info ?handle?
 *	tev::linebreak configure handle ?-active boolean? ?-condition expr?
 *	tev::linebreak remove handle
 *
 *	While any exist the interpreter calls out at every stopping point (see
 *	TevArm); the check below tells an arrival at a breakpoint's line from
 *	the other instructions of that line by remembering, per level, the
 *	line last seen there.
 */

#include "tevExt.h"

void
TevLineBreakInit(
    TevExt *extPtr)
{
    Tcl_InitHashTable(&extPtr->lineBps, TCL_STRING_KEYS);
    Tcl_InitHashTable(&extPtr->files, TCL_STRING_KEYS);
}

static TevLevelSeen *
Seen(
    TevExt *extPtr,
    int level)
{
    if (level >= extPtr->numSeen) {
	int n = (level + 1) * 2, i;

	extPtr->seen = (TevLevelSeen *) ckrealloc(extPtr->seen,
		n * sizeof(TevLevelSeen));
	for (i = extPtr->numSeen; i < n; i++) {
	    extPtr->seen[i].codePtr = NULL;
	    extPtr->seen[i].line = 0;
	}
	extPtr->numSeen = n;
    }
    return &extPtr->seen[level];
}

/* A procedure starts running at level: its first line is an arrival. */
void
TevLevelEntered(
    TevExt *extPtr,
    int level)
{
    if (level >= 0 && level < extPtr->numSeen) {
	extPtr->seen[level].codePtr = NULL;
    }
}

/* Levels from level on: their frames are gone, or a new run starts. */
void
TevForgetLevels(
    TevExt *extPtr,
    int level)
{
    int i;

    for (i = (level < 0) ? 0 : level; i < extPtr->numSeen; i++) {
	extPtr->seen[i].codePtr = NULL;
    }
}

static TevFileBps *
FileBps(
    TevExt *extPtr,
    Tcl_Obj *pathPtr)
{
    Tcl_HashEntry *entryPtr;

    if (pathPtr == extPtr->lastPath) {
	return extPtr->lastFile;
    }
    entryPtr = Tcl_FindHashEntry(&extPtr->files, Tcl_GetString(pathPtr));
    Tcl_IncrRefCount(pathPtr);
    if (extPtr->lastPath != NULL) {
	Tcl_DecrRefCount(extPtr->lastPath);
    }
    extPtr->lastPath = pathPtr;
    extPtr->lastFile = entryPtr ? Tcl_GetHashValue(entryPtr) : NULL;
    return extPtr->lastFile;
}

static void
ForgetLastFile(
    TevExt *extPtr)
{
    if (extPtr->lastPath != NULL) {
	Tcl_DecrRefCount(extPtr->lastPath);
    }
    extPtr->lastPath = NULL;
    extPtr->lastFile = NULL;
}

TevLineBp *
TevCheckLineBreaks(
    Tcl_Interp *interp,
    TevExt *extPtr,
    CallFrame *framePtr,
    int level,
    Tcl_Obj **errorPtrPtr)
{
    Interp *iPtr = (Interp *) interp;
    ByteCode *codePtr;
    const unsigned char *pc;
    Tcl_HashEntry *entryPtr;
    ExtCmdLoc *eclPtr;
    TevFileBps *fileBps;
    TevLevelSeen *seenPtr;
    TevLineBp *bp;
    Tcl_Obj *filePtr;
    int line;

    if (!TevPlaceOfFrame(interp, framePtr, 0, &codePtr, &pc)
	    || iPtr->lineBCPtr == NULL) {
	return NULL;
    }
    entryPtr = Tcl_FindHashEntry(iPtr->lineBCPtr, (char *) codePtr);
    if (entryPtr == NULL) {
	return NULL;
    }
    eclPtr = Tcl_GetHashValue(entryPtr);
    if (eclPtr->type != TCL_LOCATION_SOURCE || eclPtr->path == NULL) {
	return NULL;
    }
    fileBps = FileBps(extPtr, eclPtr->path);
    if (fileBps == NULL
	    || !TevLineOf(extPtr, iPtr, codePtr, pc, &filePtr, &line)) {
	return NULL;
    }

    seenPtr = Seen(extPtr, level);
    if (seenPtr->codePtr == codePtr && seenPtr->line == line) {
	return NULL;
    }
    seenPtr->codePtr = codePtr;
    seenPtr->line = line;

    for (bp = fileBps->first; bp != NULL; bp = bp->nextInFile) {
	if (bp->line == line && bp->head.active
		&& (bp->head.condition == NULL || TevEvalCondition(interp,
			extPtr, bp->head.condition, errorPtrPtr))) {
	    return bp;
	}
    }
    return NULL;
}

static const char lineKind[] = "line breakpoint";

static int
AddLineBp(
    Tcl_Interp *interp,
    TevExt *extPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    Tcl_Obj *normPtr;
    Tcl_HashEntry *entryPtr;
    TevFileBps *fileBps;
    TevLineBp *bp;
    int line, isNew;

    if (objc < 4 || objc > 5) {
	Tcl_WrongNumArgs(interp, 2, objv, "file line ?condition?");
	return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[3], &line) != TCL_OK) {
	return TCL_ERROR;
    }
    if (line < 1) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad line \"%d\"", line));
	return TCL_ERROR;
    }
    normPtr = Tcl_FSGetNormalizedPath(interp, objv[2]);
    if (normPtr == NULL) {
	return TCL_ERROR;
    }
    /* The normalized path belongs to the path value: keep a copy. */
    normPtr = Tcl_DuplicateObj(normPtr);

    bp = (TevLineBp *) TevBpCreate(&extPtr->lineBps, sizeof(TevLineBp),
	    "line", &extPtr->lineCounter);
    bp->file = normPtr;
    Tcl_IncrRefCount(normPtr);
    bp->line = line;
    if (objc == 5) {
	TevReplaceCondition(&bp->head.condition, objv[4]);
    }

    entryPtr = Tcl_CreateHashEntry(&extPtr->files, Tcl_GetString(normPtr),
	    &isNew);
    if (isNew) {
	fileBps = (TevFileBps *) ckalloc(sizeof(TevFileBps));
	fileBps->first = NULL;
	Tcl_SetHashValue(entryPtr, fileBps);
    } else {
	fileBps = Tcl_GetHashValue(entryPtr);
    }
    bp->nextInFile = fileBps->first;
    fileBps->first = bp;
    ForgetLastFile(extPtr);

    extPtr->numLineBps++;
    TevArm(extPtr);
    Tcl_SetObjResult(interp, bp->head.handle);
    return TCL_OK;
}

static int
InfoLineBp(
    Tcl_Interp *interp,
    TevExt *extPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    TevLineBp *bp;
    Tcl_Obj *resultPtr;

    if (TevBpInfoTarget(interp, &extPtr->lineBps, lineKind, objc, objv,
	    (TevBpHead **) &bp) != TCL_OK) {
	return TCL_ERROR;
    }
    if (bp == NULL) {
	return TCL_OK;		/* The handles are listed. */
    }
    resultPtr = Tcl_NewListObj(0, NULL);
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewStringObj("file", -1));
    Tcl_ListObjAppendElement(NULL, resultPtr, bp->file);
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewStringObj("line", -1));
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewIntObj(bp->line));
    TevBpAppendState(resultPtr, &bp->head);
    Tcl_SetObjResult(interp, resultPtr);
    return TCL_OK;
}

static int
RemoveLineBp(
    Tcl_Interp *interp,
    TevExt *extPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    Tcl_HashEntry *entryPtr, *fileEntryPtr;
    TevFileBps *fileBps;
    TevLineBp *bp, **linkPtr;

    if (objc != 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "handle");
	return TCL_ERROR;
    }
    bp = TevFindByHandle(interp, &extPtr->lineBps, lineKind, objv[2],
	    &entryPtr);
    if (bp == NULL) {
	return TCL_ERROR;
    }
    fileEntryPtr = Tcl_FindHashEntry(&extPtr->files, Tcl_GetString(bp->file));
    fileBps = Tcl_GetHashValue(fileEntryPtr);
    for (linkPtr = &fileBps->first; *linkPtr != bp;
	    linkPtr = &(*linkPtr)->nextInFile) {
	/* empty */
    }
    *linkPtr = bp->nextInFile;
    if (fileBps->first == NULL) {
	Tcl_DeleteHashEntry(fileEntryPtr);
	ckfree(fileBps);
    }
    ForgetLastFile(extPtr);

    Tcl_DecrRefCount(bp->file);
    TevBpDelete(entryPtr, &bp->head);
    extPtr->numLineBps--;
    TevArm(extPtr);
    return TCL_OK;
}

static Tcl_HashTable *
LineTable(
    TevExt *extPtr)
{
    return &extPtr->lineBps;
}

static const TevBpKind lineBreakKind = {
    lineKind, LineTable, AddLineBp, InfoLineBp, RemoveLineBp
};

int
TevLineBreakObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    return TevBpCommand(interp, clientData, &lineBreakKind, objc, objv);
}
