/*
 * tclDebugHooks.c --
 *
 *	The interpreter's side of the debugger: what the string evaluator and
 *	the bytecode engine do when an interpreter carries a debugger record
 *	(installed by the debugger extension). Recording run places, deciding
 *	when a stop or a breakpoint check is due, and keeping the recorded
 *	places valid when evaluations end.
 */

#include "tclInt.h"
#include "tclCompile.h"
#include "tclDebugHooks.h"

const TevLayout tclTevLayout = TEV_LAYOUT_INIT;

/*
 * Instructions that never stop: pushes, pops, loads, pure operators,
 * conversions and stack bookkeeping. Every other instruction does the work
 * of a command (invocation, store, increment, jump, catch, list or string
 * operation) and is a stopping point while stepping.
 */

static int
IsStoppingInstruction(
    unsigned char inst)
{
    if (inst <= INST_POP
	    || (inst >= INST_LOAD_SCALAR1 && inst <= INST_LOAD_STK)
	    || (inst >= INST_LOR && inst <= INST_TRY_CVT_TO_NUMERIC)) {
	return 0;
    }
    switch (inst) {
    case INST_EXPON:
    case INST_EXPAND_START:
    case INST_EXPAND_STKTOP:
    case INST_START_CMD:
    case INST_LIST_IN:
    case INST_LIST_NOT_IN:
    case INST_REVERSE:
    case INST_NOP:
    case INST_EXPAND_DROP:
    case INST_TRY_CVT_TO_BOOLEAN:
	return 0;
    default:
	return 1;
    }
}

/*
 * Saving and restoring the run place of a frame, or of global level (the
 * record's fields).
 */

static void
SavePlace(
    Interp *iPtr,
    CallFrame *framePtr,
    TevPlace *savePtr)
{
    savePtr->saved = 1;
    savePtr->framePtr = framePtr;
    if (framePtr != NULL) {
	savePtr->codePtr = framePtr->codePtr;
	savePtr->pc = framePtr->pc;
	savePtr->script = framePtr->evalScript;
	savePtr->scriptLength = framePtr->evalScriptLength;
	savePtr->command = framePtr->evalCommand;
	savePtr->commandLength = framePtr->evalCommandLength;
	savePtr->env = NULL;
    } else {
	Debugcontext *dcPtr = iPtr->debugContext;

	savePtr->codePtr = dcPtr->codePtr;
	savePtr->pc = dcPtr->globalPc;
	savePtr->script = dcPtr->script;
	savePtr->scriptLength = dcPtr->scriptLength;
	savePtr->command = dcPtr->command;
	savePtr->commandLength = dcPtr->commandLength;
	savePtr->env = dcPtr->placeEnv;
    }
}

static void
RestorePlace(
    Interp *iPtr,
    const TevPlace *savePtr)
{
    CallFrame *framePtr = savePtr->framePtr;
    Debugcontext *dcPtr = iPtr->debugContext;

    if (framePtr != NULL) {
	framePtr->codePtr = savePtr->codePtr;
	framePtr->pc = savePtr->pc;
	framePtr->evalScript = savePtr->script;
	framePtr->evalScriptLength = savePtr->scriptLength;
	framePtr->evalCommand = savePtr->command;
	framePtr->evalCommandLength = savePtr->commandLength;
	return;
    }

    /*
     * Global level is shared by coroutines. Evaluations nest only within
     * one execution environment, so a saved place is still alive only when
     * it was recorded in the environment that is ending now; otherwise
     * forget the place rather than keep a pointer to finished text.
     */

    if (savePtr->env == iPtr->execEnvPtr) {
	dcPtr->codePtr = savePtr->codePtr;
	dcPtr->globalPc = savePtr->pc;
	dcPtr->script = savePtr->script;
	dcPtr->scriptLength = savePtr->scriptLength;
	dcPtr->command = savePtr->command;
	dcPtr->commandLength = savePtr->commandLength;
	dcPtr->placeEnv = savePtr->env;
    } else {
	dcPtr->codePtr = NULL;
	dcPtr->globalPc = NULL;
	dcPtr->script = NULL;
	dcPtr->scriptLength = 0;
	dcPtr->command = NULL;
	dcPtr->commandLength = 0;
	dcPtr->placeEnv = NULL;
    }
}

/*
 * String evaluator.
 */

void
TclTevEvalEnter(
    Interp *iPtr,
    const char *script,
    TevPlace *savePtr)
{
    (void) script;
    SavePlace(iPtr, TEV_FRAME(iPtr), savePtr);
}

void
TclTevEvalCommand(
    Interp *iPtr,
    const char *script,
    int numBytes,
    const Tcl_Parse *parsePtr)
{
    Debugcontext *dcPtr = iPtr->debugContext;
    CallFrame *framePtr;
    int length;

    if (dcPtr->level != -1) {
	return;
    }
    length = parsePtr->commandSize;
    if (parsePtr->term == parsePtr->commandStart + length - 1) {
	length--;
    }
    framePtr = TEV_FRAME(iPtr);
    if (framePtr == NULL) {
	dcPtr->script = script;
	dcPtr->scriptLength = numBytes;
	dcPtr->command = parsePtr->commandStart;
	dcPtr->commandLength = length;
	dcPtr->placeEnv = iPtr->execEnvPtr;
    } else {
	framePtr->evalScript = script;
	framePtr->evalScriptLength = numBytes;
	framePtr->evalCommand = parsePtr->commandStart;
	framePtr->evalCommandLength = length;
    }
    if (dcPtr->status && dcPtr->stepMode != 0
	    && TevStepDue(iPtr, dcPtr, framePtr, NULL, NULL)) {
	dcPtr->stepOverCode = NULL;
	dcPtr->entryProc((Tcl_Interp *) iPtr, 0);
    }
}

void
TclTevEvalLeave(
    Interp *iPtr,
    const char *script,
    TevPlace *savePtr)
{
    Debugcontext *dcPtr = iPtr->debugContext;

    if (savePtr->framePtr != NULL || (dcPtr->script == script
	    && dcPtr->placeEnv == iPtr->execEnvPtr)) {
	RestorePlace(iPtr, savePtr);
    }
    savePtr->saved = 0;
}

/*
 * Bytecode engine.
 */

static int
IsProcedureBody(
    CallFrame *framePtr,
    ByteCode *codePtr)
{
    Tcl_Obj *bodyPtr;

    if (!TEV_IS_PROC_FRAME(framePtr) || framePtr->procPtr == NULL) {
	return 0;
    }
    bodyPtr = framePtr->procPtr->bodyPtr;
    return bodyPtr != NULL && bodyPtr->typePtr == &tclByteCodeType
	    && bodyPtr->internalRep.twoPtrValue.ptr1 == codePtr;
}

/*
 * The bytecode now running in the current frame (or at global level); the
 * instruction hook records only the instruction.
 */

static void
SetExecution(
    Interp *iPtr,
    CallFrame *framePtr,
    ByteCode *codePtr)
{
    if (framePtr != NULL) {
	framePtr->codePtr = codePtr;
	framePtr->evalScript = NULL;
    } else {
	Debugcontext *dcPtr = iPtr->debugContext;

	dcPtr->codePtr = codePtr;
	dcPtr->script = NULL;
	dcPtr->placeEnv = iPtr->execEnvPtr;
    }
}

void
TclTevByteCodeEnter(
    Interp *iPtr,
    ByteCode *codePtr,
    TevPlace *savePtr)
{
    Debugcontext *dcPtr = iPtr->debugContext;
    CallFrame *framePtr = TEV_FRAME(iPtr);

    SavePlace(iPtr, framePtr, savePtr);
    if (dcPtr->level == -1) {
	SetExecution(iPtr, framePtr, codePtr);
    }

    /*
     * A procedure invocation starts: one breakpoint of the procedure takes
     * part in it. Nested executions in the same frame (eval, expr) keep the
     * pending one.
     */

    if (IsProcedureBody(framePtr, codePtr)) {
	framePtr->breakpoint = NULL;
	if (dcPtr->status && dcPtr->level == -1) {
	    dcPtr->wasError = 0;
	    if (dcPtr->breakpoints.numEntries > 0 || dcPtr->entryCallout) {
		dcPtr->breakpointProc((Tcl_Interp *) iPtr, 1);
	    }
	}
    }
}

/*
 * An execution resumes after a command. One that started without the hooks
 * (no debugger was attached then) keeps the frame's place from now on, to
 * put it back when it ends.
 */

void
TclTevByteCodeResume(
    Interp *iPtr,
    ByteCode *codePtr,
    TevPlace *savePtr)
{
    CallFrame *framePtr = TEV_FRAME(iPtr);

    if (!savePtr->saved) {
	SavePlace(iPtr, framePtr, savePtr);
    }
    if (iPtr->debugContext->level == -1) {
	SetExecution(iPtr, framePtr, codePtr);
    }
}

/*
 * The code of the innermost command containing pc, from the bytecode's
 * command location map (see GetSrcInfoForPcFull in tclExecute.c, which
 * decodes the same map for the command's source).
 */

static int
DecodeMapEntry(
    unsigned char **nextPtr)
{
    int value;

    if (**nextPtr == (unsigned char) 0xFF) {
	value = TclGetInt4AtPtr(*nextPtr + 1);
	*nextPtr += 5;
    } else {
	value = TclGetInt1AtPtr(*nextPtr);
	*nextPtr += 1;
    }
    return value;
}

static int
CommandCodeRange(
    ByteCode *codePtr,
    const unsigned char *pc,
    const unsigned char **startPtr,
    const unsigned char **endPtr)
{
    unsigned char *deltaNext, *lengthNext;
    int pcOffset, codeOffset = 0, i, found = 0;
    int bestDist = INT_MAX;

    if (codePtr == NULL || pc < codePtr->codeStart
	    || pc >= codePtr->codeStart + codePtr->numCodeBytes) {
	return 0;
    }
    pcOffset = pc - codePtr->codeStart;
    deltaNext = codePtr->codeDeltaStart;
    lengthNext = codePtr->codeLengthStart;
    for (i = 0; i < codePtr->numCommands; i++) {
	int length;

	codeOffset += DecodeMapEntry(&deltaNext);
	length = DecodeMapEntry(&lengthNext);
	if (codeOffset > pcOffset) {
	    break;
	}
	if (pcOffset < codeOffset + length
		&& pcOffset - codeOffset <= bestDist) {
	    bestDist = pcOffset - codeOffset;
	    *startPtr = codePtr->codeStart + codeOffset;
	    *endPtr = codePtr->codeStart + codeOffset + length;
	    found = 1;
	}
    }
    return found;
}

void
TclTevInstruction(
    Interp *iPtr,
    CallFrame *framePtr,
    const unsigned char *pc)
{
    Debugcontext *dcPtr = iPtr->debugContext;
    ByteCode *codePtr;

    if (framePtr != NULL && framePtr->breakpoint != NULL) {
	dcPtr->breakpointProc((Tcl_Interp *) iPtr, 0);
	if (dcPtr->level != -1 || !dcPtr->status) {
	    return;
	}
    }
    codePtr = (framePtr != NULL) ? framePtr->codePtr : dcPtr->codePtr;
    if (dcPtr->stepMode != 0 && IsStoppingInstruction(*pc)
	    && TevStepDue(iPtr, dcPtr, framePtr, codePtr, pc)) {
	if (!CommandCodeRange(codePtr, pc, &dcPtr->stepOverStart,
		&dcPtr->stepOverEnd)) {
	    codePtr = NULL;
	}
	dcPtr->stepOverCode = codePtr;
	dcPtr->entryProc((Tcl_Interp *) iPtr, 0);
    }
}

void
TclTevByteCodeError(
    Interp *iPtr)
{
    Debugcontext *dcPtr = iPtr->debugContext;

    if (dcPtr->level == -1 && dcPtr->debugByError && !dcPtr->wasError) {
	dcPtr->stepOverCode = NULL;
	dcPtr->entryProc((Tcl_Interp *) iPtr, 1);
    }
}

/*
 * An error that a catch of the running bytecode takes, while every error is
 * to stop: one stop per error (an error that already stopped deeper is not
 * stopped again), and the next error stops anew.
 */

void
TclTevByteCodeCaught(
    Interp *iPtr)
{
    Debugcontext *dcPtr = iPtr->debugContext;

    if (dcPtr->level != -1) {
	return;
    }
    if (dcPtr->debugByError && !dcPtr->wasError) {
	dcPtr->stepOverCode = NULL;
	dcPtr->entryProc((Tcl_Interp *) iPtr, 1);
    }
    dcPtr->wasError = 0;
}

void
TclTevByteCodeLeave(
    Interp *iPtr,
    ByteCode *codePtr,
    TevPlace *savePtr)
{
    Debugcontext *dcPtr = iPtr->debugContext;
    CallFrame *framePtr = savePtr->framePtr;

    /*
     * Stepping over the last command of a frame stops in its caller: when
     * the execution of the stop ends, not one nested deeper in the same
     * frame (at global level, the body of a loop).
     */

    if (dcPtr->level == -1 && dcPtr->stepMode == 2
	    && dcPtr->stopFrame == framePtr
	    && iPtr->numLevels <= dcPtr->stopNumLevels) {
	dcPtr->stepMode = 1;
    }
    if (framePtr != NULL || (dcPtr->script == NULL
	    && dcPtr->codePtr == codePtr
	    && dcPtr->placeEnv == iPtr->execEnvPtr)) {
	RestorePlace(iPtr, savePtr);
    }
    savePtr->saved = 0;
}

/*
 * Local Variables:
 * mode: c
 * c-basic-offset: 4
 * fill-column: 78
 * End:
 */
