/*
 * tevStop.c --
 *
 *	What the interpreter's hooks call: a stop, which runs the debug script
 *	with the program suspended, and the breakpoint checks at procedure
 *	entry and before instructions.
 */

#include "tevInt.h"

/*
 * Nesting room of a stop: a stop may come when the program has used up the
 * interpreter's nesting limit (runaway recursion), and the debug script
 * still needs levels of its own.
 */

#define STOP_NESTING_ROOM 500

/*
 * Whether a catch of the debugged script at global level is active: one of
 * the executions the script started there (above the boundary that
 * tev::debugScript noted), not the debugger's own around it. A chain that
 * no longer holds the boundary counts for nothing.
 */

static int
GlobalCatchActive(
    Interp *iPtr)
{
    TevState *statePtr = (TevState *) iPtr->debugContext;
    TevCatchState *catchPtr;
    int active = 0;

    if (!statePtr->rootCounted) {
	return 0;
    }
    for (catchPtr = iPtr->rootFramePtr->catchTopPtr;
	    catchPtr != statePtr->rootBoundary; catchPtr = catchPtr->outer) {
	if (catchPtr == NULL) {
	    return 0;
	}
	if (TEV_CATCH_ACTIVE(catchPtr)) {
	    active = 1;
	}
    }
    return active;
}

/*
 * Whether some bytecode execution on the chain of variable frames from
 * framePtr (NULL: global level) will catch an error. A coroutine's frames
 * end at global level; its resumer's frames go on from there.
 */

static int
ErrorWillBeCaught(
    Interp *iPtr,
    CallFrame *framePtr)
{
    ExecEnv *eePtr = iPtr->execEnvPtr;

    while (1) {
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
	if (eePtr == NULL || eePtr->corPtr == NULL) {
	    return GlobalCatchActive(iPtr);
	}
	framePtr = eePtr->corPtr->caller.varFramePtr;
	eePtr = eePtr->corPtr->callerEEPtr;
    }
}

/*
 * Code that is not the program's: the debugger's own procedures, the
 * toolkit's and the script library's. Stepping never stops there, and an
 * error passing through is reported in the program's frame it reaches.
 */

static int
HasPrefix(
    const char *s,
    const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

static int
InDirectory(
    Tcl_Interp *interp,
    const char *path,
    const char *varName)
{
    const char *dir = Tcl_GetVar2(interp, varName, NULL, TCL_GLOBAL_ONLY);
    size_t length;

    if (dir == NULL || *dir == '\0') {
	return 0;
    }
    length = strlen(dir);
    return strncmp(path, dir, length) == 0 && path[length] == '/';
}

int
TevIsForeignFrame(
    Interp *iPtr,
    CallFrame *framePtr)
{
    const char *ns;
    Tcl_HashEntry *entryPtr;

    if (framePtr == NULL) {
	return 0;
    }
    ns = (framePtr->nsPtr != NULL) ? framePtr->nsPtr->fullName : "::";
    if (strcmp(ns, "::Debugger") == 0 || HasPrefix(ns, "::Debugger::")
	    || strcmp(ns, "::tk") == 0 || HasPrefix(ns, "::tk::")
	    || strcmp(ns, "::ttk") == 0 || HasPrefix(ns, "::ttk::")
	    || strcmp(ns, "::msgcat") == 0) {
	return 1;
    }

    /* The library's ::tcl, but not the math functions programs define. */
    if ((strcmp(ns, "::tcl") == 0 || HasPrefix(ns, "::tcl::"))
	    && strcmp(ns, "::tcl::mathfunc") != 0
	    && strcmp(ns, "::tcl::mathop") != 0) {
	return 1;
    }

    /*
     * A procedure of the script library sourced into the global namespace
     * (unknown, auto_load, parray, ...): where its body was read from.
     */

    if ((framePtr->isProcCallFrame & FRAME_IS_PROC) && framePtr->procPtr
	    && iPtr->linePBodyPtr != NULL) {
	entryPtr = Tcl_FindHashEntry(iPtr->linePBodyPtr,
		(char *) framePtr->procPtr);
	if (entryPtr != NULL) {
	    CmdFrame *cfPtr = (CmdFrame *) Tcl_GetHashValue(entryPtr);

	    if (cfPtr != NULL && cfPtr->type == TCL_LOCATION_SOURCE
		    && cfPtr->data.eval.path != NULL) {
		const char *path = Tcl_GetString(cfPtr->data.eval.path);
		Tcl_Interp *interp = (Tcl_Interp *) iPtr;

		return InDirectory(interp, path, "tcl_library")
			|| InDirectory(interp, path, "tk_library");
	    }
	}
    }
    return 0;
}

/*
 * The command a stop falls on: its frame, the start of its source and the
 * instruction (NULL for the string evaluator, which stops once per command
 * anyway).
 */

static void
StopCommand(
    Debugcontext *dcPtr,
    CallFrame *framePtr,
    const char **cmdPtr,
    const unsigned char **pcPtr)
{
    ByteCode *codePtr;
    const unsigned char *pc;
    int length;

    if (framePtr != NULL && framePtr->evalScript != NULL) {
	*cmdPtr = framePtr->evalCommand;
	*pcPtr = NULL;
	return;
    }
    if (framePtr == NULL && dcPtr->script != NULL) {
	*cmdPtr = dcPtr->command;
	*pcPtr = NULL;
	return;
    }
    codePtr = (framePtr != NULL) ? framePtr->codePtr : dcPtr->codePtr;
    pc = (framePtr != NULL) ? framePtr->pc : dcPtr->globalPc;
    *cmdPtr = GetSrcInfoForPc(pc, codePtr, &length);
    *pcPtr = pc;
}

/*
 * Whether a stop while stepping would stop again in the command of the
 * previous stop: a command compiles to several stopping instructions, and
 * it stops once, at the first of them. Going back (a loop) is a new stop.
 */

static int
SameCommandAsLastStop(
    TevState *statePtr,
    CallFrame *framePtr)
{
    const char *cmd;
    const unsigned char *pc;

    StopCommand(&statePtr->context, framePtr, &cmd, &pc);
    if (statePtr->lastStopValid && cmd != NULL && pc != NULL
	    && statePtr->lastStopFrame == framePtr
	    && statePtr->lastStopCommand == cmd
	    && statePtr->lastStopPc != NULL && pc > statePtr->lastStopPc) {
	statePtr->lastStopPc = pc;
	return 1;
    }
    statePtr->lastStopValid = 1;
    statePtr->lastStopFrame = framePtr;
    statePtr->lastStopCommand = cmd;
    statePtr->lastStopPc = pc;
    return 0;
}

/*
 * The program's error state, as a stop must leave it: the interpreter's
 * state and the global errorInfo and errorCode variables, which a script
 * run during the stop would overwrite.
 */

typedef struct ProgramState {
    Tcl_InterpState state;
    Tcl_Obj *errorInfo;
    Tcl_Obj *errorCode;
    int legacyCopy;
} ProgramState;

static Tcl_Obj *
SaveGlobal(
    Tcl_Interp *interp,
    const char *name)
{
    Tcl_Obj *valuePtr = Tcl_GetVar2Ex(interp, name, NULL, TCL_GLOBAL_ONLY);

    if (valuePtr != NULL) {
	Tcl_IncrRefCount(valuePtr);
    }
    return valuePtr;
}

static void
RestoreGlobal(
    Tcl_Interp *interp,
    const char *name,
    Tcl_Obj *valuePtr)
{
    if (valuePtr != NULL) {
	Tcl_SetVar2Ex(interp, name, NULL, valuePtr, TCL_GLOBAL_ONLY);
	Tcl_DecrRefCount(valuePtr);
    } else {
	Tcl_UnsetVar2(interp, name, NULL, TCL_GLOBAL_ONLY);
    }
}

static void
SaveProgramState(
    Tcl_Interp *interp,
    ProgramState *savePtr)
{
    Interp *iPtr = (Interp *) interp;

    savePtr->state = Tcl_SaveInterpState(interp, TCL_OK);
    savePtr->legacyCopy = iPtr->flags & ERR_LEGACY_COPY;
    savePtr->errorInfo = SaveGlobal(interp, "errorInfo");
    savePtr->errorCode = SaveGlobal(interp, "errorCode");
}

static void
RestoreProgramState(
    Tcl_Interp *interp,
    ProgramState *savePtr)
{
    Interp *iPtr = (Interp *) interp;

    (void) Tcl_RestoreInterpState(interp, savePtr->state);
    RestoreGlobal(interp, "errorInfo", savePtr->errorInfo);
    RestoreGlobal(interp, "errorCode", savePtr->errorCode);
    iPtr->flags = (iPtr->flags & ~ERR_LEGACY_COPY) | savePtr->legacyCopy;
}

void
TevDebugEntryProc(
    Tcl_Interp *interp,
    int isError)
{
    Interp *iPtr = (Interp *) interp;
    TevState *statePtr = TEV_STATE(interp);
    Debugcontext *dcPtr = iPtr->debugContext;
    CallFrame *framePtr = TEV_FRAME(iPtr);
    ProgramState saved;
    Tcl_Obj *scriptPtr;
    int limit;

    /*
     * An error that a handler further up will take is no stop (unless
     * every error is to stop: tev::debugAllErrors). It is not
     * marked as passed over either: a handler that only cleans up (try ...
     * finally, try without a matching clause) throws it on, and it then
     * stops where it leaves that frame.
     */

    if (isError && !dcPtr->allErrors && ErrorWillBeCaught(iPtr, framePtr)) {
	return;
    }
    if (TevIsForeignFrame(iPtr, framePtr)) {
	return;
    }
    if (!isError && SameCommandAsLastStop(statePtr, framePtr)) {
	return;
    }
    if (isError) {
	statePtr->lastStopValid = 0;
    }
    dcPtr->wasError = isError;

    dcPtr->level = (framePtr != NULL) ? framePtr->level : 0;
    dcPtr->stopFrame = framePtr;
    dcPtr->stopNumLevels = iPtr->numLevels;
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

    SaveProgramState(interp, &saved);
    limit = Tcl_SetRecursionLimit(interp, 1);
    Tcl_SetRecursionLimit(interp, limit + STOP_NESTING_ROOM);
    scriptPtr = dcPtr->debugProc;
    Tcl_IncrRefCount(scriptPtr);
    (void) Tcl_EvalObjEx(interp, scriptPtr, 0);
    Tcl_DecrRefCount(scriptPtr);
    Tcl_SetRecursionLimit(interp, limit);
    RestoreProgramState(interp, &saved);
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
	ProgramState saved;
	Tcl_Obj *exprPtr = b->expression;
	int code, fire = 0;

	/* Hooks are inert while the condition runs; the program's state is
	 * left as it was. */
	dcPtr->level = 0;
	SaveProgramState(interp, &saved);
	Tcl_IncrRefCount(exprPtr);
	code = Tcl_EvalObjEx(interp, exprPtr, 0);
	if ((code != TCL_OK && code != TCL_RETURN)
		|| Tcl_GetBooleanFromObj(NULL, Tcl_GetObjResult(interp),
			&fire) != TCL_OK) {
	    fire = 0;
	}
	Tcl_DecrRefCount(exprPtr);
	RestoreProgramState(interp, &saved);
	dcPtr->level = -1;
	if (fire) {
	    dcPtr->stepMode = 1;
	}
    } else {
	dcPtr->stepMode = 1;
    }
}
