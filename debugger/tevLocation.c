/*
 * tevLocation.c --
 *
 *	Files and lines of running code, from the tables the interpreter keeps
 *	for [info frame]: each bytecode's command locations (lineBCPtr) and
 *	the place where each procedure's body was defined (linePBodyPtr).
 *
 *	tev::location level	where a level of the stopped program stands
 *	tev::procfile name	where a procedure's body was defined
 */

#include "tevExt.h"

/*
 * The bytecode and instruction a frame (NULL: global level) is running,
 * or 0 when it runs a script through the string evaluator or nothing.
 */

int
TevPlaceOfFrame(
    Tcl_Interp *interp,
    CallFrame *framePtr,
    int isStopFrame,
    ByteCode **codePtrPtr,
    const unsigned char **pcPtr)
{
    Debugcontext *dcPtr = &TEV_STATE(interp)->context;

    if (framePtr == NULL) {
	if (dcPtr->script != NULL || dcPtr->codePtr == NULL) {
	    return 0;
	}
	*codePtrPtr = dcPtr->codePtr;
	*pcPtr = dcPtr->globalPc;
	return 1;
    }
    if (framePtr->evalScript != NULL || framePtr->codePtr == NULL) {
	return 0;
    }
    *codePtrPtr = framePtr->codePtr;
    *pcPtr = isStopFrame ? dcPtr->pc : framePtr->pc;
    return 1;
}

static ECL *
FindCommandLocation(
    ExtCmdLoc *eclPtr,
    int srcOffset)
{
    int lo = 0, hi = eclPtr->nuloc - 1, i;

    /* Commands are numbered in source order. */
    while (lo <= hi) {
	int mid = (lo + hi) / 2;

	if (eclPtr->loc[mid].srcOffset == srcOffset) {
	    return &eclPtr->loc[mid];
	} else if (eclPtr->loc[mid].srcOffset < srcOffset) {
	    lo = mid + 1;
	} else {
	    hi = mid - 1;
	}
    }
    for (i = 0; i < eclPtr->nuloc; i++) {
	if (eclPtr->loc[i].srcOffset == srcOffset) {
	    return &eclPtr->loc[i];
	}
    }
    return NULL;
}

/*
 * The line of the innermost command containing pc and the file it was
 * sourced from (NULL when the code was not sourced from a file; the line
 * then counts from the start of the script or body). 0 when unknown.
 */

int
TevLineOf(
    TevExt *extPtr,		/* unused */
    Interp *iPtr,
    ByteCode *codePtr,
    const unsigned char *pc,
    Tcl_Obj **filePtr,
    int *linePtr)
{
    Tcl_HashEntry *entryPtr;
    ExtCmdLoc *eclPtr;
    const char *cmd;
    ECL *locPtr;
    int length;

    (void) extPtr;
    if (codePtr == NULL || pc == NULL || iPtr->lineBCPtr == NULL) {
	return 0;
    }
    entryPtr = Tcl_FindHashEntry(iPtr->lineBCPtr, (char *) codePtr);
    if (entryPtr == NULL) {
	return 0;
    }
    eclPtr = Tcl_GetHashValue(entryPtr);
    *filePtr = (eclPtr->type == TCL_LOCATION_SOURCE) ? eclPtr->path : NULL;

    cmd = GetSrcInfoForPc(pc, codePtr, &length);
    if (cmd == NULL) {
	return 0;
    }
    locPtr = FindCommandLocation(eclPtr, (int) (cmd - codePtr->source));
    if (locPtr == NULL || locPtr->nline < 1) {
	return 0;
    }
    *linePtr = locPtr->line[0];
    return 1;
}

static void
AppendPair(
    Tcl_Obj *listPtr,
    const char *key,
    Tcl_Obj *valuePtr)
{
    Tcl_ListObjAppendElement(NULL, listPtr, Tcl_NewStringObj(key, -1));
    Tcl_ListObjAppendElement(NULL, listPtr, valuePtr);
}

/*
 * tev::location level (stop only): a dictionary of proc (the procedure's
 * qualified name, empty at global level or outside a procedure), call (the
 * first word of the call, as [info level] has it), file (empty when not
 * sourced from a file) and line (0 when unknown).
 */

int
TevLocationObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    TevExt *extPtr = clientData;
    Debugcontext *dcPtr = &extPtr->statePtr->context;
    CallFrame *framePtr = NULL;
    Tcl_Obj *resultPtr, *procPtr, *callPtr, *filePtr = NULL;
    ByteCode *codePtr;
    const unsigned char *pc;
    int level, line = 0;

    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "level");
	return TCL_ERROR;
    }
    if (TevNotInStop(interp, dcPtr)) {
	return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[1], &level) != TCL_OK) {
	return TCL_ERROR;
    }
    if (level != 0) {
	char name[TCL_INTEGER_SPACE + 2];

	snprintf(name, sizeof(name), "#%d", level);
	if (TclGetFrame(interp, name, &framePtr) == -1) {
	    return TCL_ERROR;
	}
	if (framePtr == ((Interp *) interp)->rootFramePtr) {
	    framePtr = NULL;
	}
    }

    procPtr = Tcl_NewObj();
    callPtr = Tcl_NewObj();
    if (framePtr != NULL) {
	if ((framePtr->isProcCallFrame & FRAME_IS_PROC)
		&& framePtr->procPtr != NULL
		&& framePtr->procPtr->cmdPtr != NULL
		&& framePtr->procPtr->cmdPtr->hPtr != NULL) {
	    Tcl_GetCommandFullName(interp,
		    (Tcl_Command) framePtr->procPtr->cmdPtr, procPtr);
	}
	if (framePtr->objc > 0) {
	    Tcl_DecrRefCount(callPtr);
	    callPtr = framePtr->objv[0];
	}
    }
    if (TevPlaceOfFrame(interp, framePtr, level == dcPtr->level, &codePtr,
	    &pc)) {
	if (!TevLineOf(extPtr, (Interp *) interp, codePtr, pc, &filePtr,
		&line)) {
	    filePtr = NULL;
	    line = 0;
	}
    }

    resultPtr = Tcl_NewListObj(0, NULL);
    AppendPair(resultPtr, "proc", procPtr);
    AppendPair(resultPtr, "call", callPtr);
    AppendPair(resultPtr, "file", filePtr ? filePtr : Tcl_NewObj());
    AppendPair(resultPtr, "line", Tcl_NewIntObj(line));
    Tcl_SetObjResult(interp, resultPtr);
    return TCL_OK;
}

/*
 * tev::procfile name: where the body of procedure name was defined, as a
 * dictionary of file and line (of the body's opening brace); empty when
 * the procedure was not defined in a sourced file.
 */

int
TevProcFileObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    Interp *iPtr = (Interp *) interp;
    Proc *procPtr;
    Tcl_HashEntry *entryPtr;
    Tcl_Obj *resultPtr;

    (void) clientData;
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "name");
	return TCL_ERROR;
    }
    procPtr = TclFindProc(iPtr, Tcl_GetString(objv[1]));
    if (procPtr == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("\"%s\" isn't a procedure",
		Tcl_GetString(objv[1])));
	return TCL_ERROR;
    }
    resultPtr = Tcl_NewListObj(0, NULL);
    entryPtr = (iPtr->linePBodyPtr == NULL) ? NULL
	    : Tcl_FindHashEntry(iPtr->linePBodyPtr, (char *) procPtr);
    if (entryPtr != NULL) {
	CmdFrame *cfPtr = Tcl_GetHashValue(entryPtr);

	if (cfPtr->type == TCL_LOCATION_SOURCE && cfPtr->line != NULL
		&& cfPtr->nline > 0 && cfPtr->data.eval.path != NULL) {
	    AppendPair(resultPtr, "file", cfPtr->data.eval.path);
	    AppendPair(resultPtr, "line", Tcl_NewIntObj(cfPtr->line[0]));
	}
    }
    Tcl_SetObjResult(interp, resultPtr);
    return TCL_OK;
}
