/*
 * tevStop.c --
 *
 *	What the interpreter's hooks call: a stop, which runs the debug script
 *	with the program suspended, and the breakpoint checks at procedure
 *	entry and before instructions.
 */

#include "tevInt.h"

/*
 * Whether some bytecode execution on the chain of variable frames from
 * framePtr will catch an error (global level does not count).
 */

static int
ErrorWillBeCaught(
    Interp *iPtr,
    CallFrame *framePtr)
{
    for (; framePtr != NULL && framePtr != iPtr->rootFramePtr;
	    framePtr = framePtr->callerVarPtr) {
	TevCatchState *statePtr;

	for (statePtr = framePtr->catchTopPtr; statePtr != NULL;
		statePtr = statePtr->outer) {
	    if (TEV_CATCH_ACTIVE(statePtr)) {
		return 1;
	    }
	}
    }
    return 0;
}

void
TevDebugEntryProc(
    Tcl_Interp *interp,
    int isError)
{
    Interp *iPtr = (Interp *) interp;
    Debugcontext *dcPtr = iPtr->debugContext;
    CallFrame *framePtr = TEV_FRAME(iPtr);
    Tcl_InterpState state;
    Tcl_Obj *scriptPtr;

    dcPtr->wasError = isError;
    if (isError && framePtr != NULL && ErrorWillBeCaught(iPtr, framePtr)) {
	return;
    }

    dcPtr->level = (framePtr != NULL) ? framePtr->level : 0;
    dcPtr->stopFrame = framePtr;
    dcPtr->stepMode = 0;
    dcPtr->pc = (framePtr != NULL) ? framePtr->pc : dcPtr->globalPc;
    if (dcPtr->debugProc == NULL) {
	dcPtr->level = -1;
	return;
    }

    /*
     * The program is suspended between two commands or instructions: the
     * whole interpreter state (result, return options, error information)
     * must look untouched when it goes on.
     */

    state = Tcl_SaveInterpState(interp, TCL_OK);
    scriptPtr = dcPtr->debugProc;
    Tcl_IncrRefCount(scriptPtr);
    (void) Tcl_EvalObjEx(interp, scriptPtr, 0);
    Tcl_DecrRefCount(scriptPtr);
    (void) Tcl_RestoreInterpState(interp, state);
    dcPtr->level = -1;
}

/*
 * The bytecode of a procedure's body, or NULL if it is not compiled.
 */

ByteCode *
TevProcByteCode(
    TevState *statePtr,
    Proc *procPtr)
{
    Tcl_Obj *bodyPtr = (procPtr != NULL) ? procPtr->bodyPtr : NULL;

    if (bodyPtr == NULL || statePtr->byteCodeType == NULL
	    || bodyPtr->typePtr != statePtr->byteCodeType) {
	return NULL;
    }
    return (ByteCode *) bodyPtr->internalRep.twoPtrValue.ptr1;
}

/*
 * Whether breakpoint b fires at the frame's current instruction: at once
 * for position 0, else at the first instruction of a command that begins
 * after the position, and from then on at that same instruction.
 */

static int
CheckBreakPoint(
    TevState *statePtr,
    Breakpoint *b,
    CallFrame *framePtr)
{
    ByteCode *bodyPtr;
    const char *cmd;
    int length, offset;

    if (b->position == 0) {
	return 1;
    }
    if (b->resolvedPc != NULL && b->resolvedCode == framePtr->codePtr) {
	return framePtr->pc == b->resolvedPc;
    }
    bodyPtr = TevProcByteCode(statePtr, framePtr->procPtr);
    if (bodyPtr == NULL || bodyPtr != framePtr->codePtr) {
	return 0;
    }
    cmd = GetSrcInfoForPc(framePtr->pc, bodyPtr, &length);
    if (cmd == NULL) {
	return 0;
    }
    offset = Tcl_NumUtfChars(bodyPtr->source, (int) (cmd - bodyPtr->source));
    if (offset > b->position) {
	b->resolvedPc = framePtr->pc;
	b->resolvedCode = bodyPtr;
	return 1;
    }
    return 0;
}

void
TevCheckBreakpointsProc(
    Tcl_Interp *interp,
    int atEntry)
{
    Interp *iPtr = (Interp *) interp;
    TevState *statePtr = TEV_STATE(interp);
    Debugcontext *dcPtr = &statePtr->context;
    CallFrame *framePtr = TEV_FRAME(iPtr);
    Breakpoint *b;

    if (framePtr == NULL) {
	return;
    }

    if (atEntry) {
	Tcl_HashSearch search;
	Tcl_HashEntry *entryPtr;

	framePtr->breakpoint = NULL;
	for (entryPtr = Tcl_FirstHashEntry(&dcPtr->breakpoints, &search);
		entryPtr != NULL; entryPtr = Tcl_NextHashEntry(&search)) {
	    b = (Breakpoint *) Tcl_GetHashValue(entryPtr);
	    if (b->procPtr == framePtr->procPtr) {
		if (b->active) {
		    framePtr->breakpoint = b;
		}
		break;
	    }
	}
	return;
    }

    b = framePtr->breakpoint;
    if (b == NULL) {
	return;
    }
    if (b->procPtr == NULL) {
	/* Removed while pending. */
	framePtr->breakpoint = NULL;
	return;
    }
    b->checks++;
    if (!CheckBreakPoint(statePtr, b, framePtr)) {
	return;
    }
    framePtr->breakpoint = NULL;

    if (b->expression != NULL) {
	Tcl_InterpState state;
	Tcl_Obj *exprPtr = b->expression;
	int code, fire = 0;

	/* Hooks are inert while the condition runs; the program's state is
	 * left as it was. */
	dcPtr->level = 0;
	state = Tcl_SaveInterpState(interp, TCL_OK);
	Tcl_IncrRefCount(exprPtr);
	code = Tcl_EvalObjEx(interp, exprPtr, 0);
	if ((code != TCL_OK && code != TCL_RETURN)
		|| Tcl_GetBooleanFromObj(NULL, Tcl_GetObjResult(interp),
			&fire) != TCL_OK) {
	    fire = 0;
	}
	Tcl_DecrRefCount(exprPtr);
	(void) Tcl_RestoreInterpState(interp, state);
	dcPtr->level = -1;
	if (fire) {
	    dcPtr->stepMode = 1;
	}
    } else {
	dcPtr->stepMode = 1;
    }
}
