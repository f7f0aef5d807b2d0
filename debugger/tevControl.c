/*
 * tevControl.c --
 *
 *	Deciding stops beside the engine's own rules: the wrappers of the
 *	record's entry and breakpoint procedures, Step Out, continuing
 *	outside a stop, and the reason of a stop.
 */

#include "tevExt.h"

static void ExtEntryProc(Tcl_Interp *interp, int isError);
static void ExtBreakpointProc(Tcl_Interp *interp, int atEntry);

/* Stands for "no stop happened" in the record's stopFrame. */
static CallFrame noStopFrame;

int
TevFrameLevel(
    CallFrame *framePtr)
{
    return (framePtr != NULL) ? framePtr->level : 0;
}

static void
SetObj(
    Tcl_Obj **fieldPtr,
    Tcl_Obj *valuePtr)
{
    if (valuePtr != NULL) {
	Tcl_IncrRefCount(valuePtr);
    }
    if (*fieldPtr != NULL) {
	Tcl_DecrRefCount(*fieldPtr);
    }
    *fieldPtr = valuePtr;
}

/*
 * A condition of a line or procedure breakpoint, evaluated as an
 * expression in the current frame with the hooks inert and the program's
 * state left alone. A failing condition stops (the user must learn that it
 * is wrong); its message goes to *errorPtrPtr (one reference, for the
 * caller).
 */

int
TevEvalCondition(
    Tcl_Interp *interp,
    TevExt *extPtr,
    Tcl_Obj *conditionPtr,
    Tcl_Obj **errorPtrPtr)
{
    Debugcontext *dcPtr = &extPtr->statePtr->context;
    int savedLevel = dcPtr->level, fire = 0;
    Tcl_InterpState state;

    dcPtr->level = TEV_LEVEL_INERT;
    state = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_IncrRefCount(conditionPtr);
    if (Tcl_ExprBooleanObj(interp, conditionPtr, &fire) != TCL_OK) {
	fire = 1;
	if (errorPtrPtr != NULL) {
	    *errorPtrPtr = Tcl_GetObjResult(interp);
	    Tcl_IncrRefCount(*errorPtrPtr);
	}
    }
    Tcl_DecrRefCount(conditionPtr);
    (void) Tcl_RestoreInterpState(interp, state);
    dcPtr->level = savedLevel;
    return fire;
}

/*
 * The step mode that carries out the user's mode while the program runs:
 * TEV_STEP_POLL while line breakpoints must be checked everywhere or a
 * Step Out runs, the engine's own modes otherwise. Not during a stop: the
 * end of the stop decides then.
 */

void
TevArm(
    TevExt *extPtr)
{
    Debugcontext *dcPtr = &extPtr->statePtr->context;
    int armed = extPtr->numLineBps > 0;

    /* Breakpoints by name and line arrivals need every procedure entry. */
    dcPtr->entryCallout = armed || extPtr->procBps.numEntries > 0;
    if (dcPtr->level >= 0) {
	return;
    }
    switch (extPtr->userMode) {
    case TEV_RUN:
	if (armed && dcPtr->stepMode == 0) {
	    dcPtr->stepMode = TEV_STEP_POLL;
	} else if (!armed && dcPtr->stepMode == TEV_STEP_POLL) {
	    dcPtr->stepMode = 0;
	}
	break;
    case TEV_OVER:
	if (armed && dcPtr->stepMode == 2) {
	    dcPtr->stepMode = TEV_STEP_POLL;
	} else if (!armed && dcPtr->stepMode == TEV_STEP_POLL) {
	    dcPtr->stepMode = 2;
	    dcPtr->stopFrame = extPtr->userFrame;
	    dcPtr->stopNumLevels = extPtr->overNumLevels;
	    dcPtr->stepOverCode = extPtr->overCode;
	    dcPtr->stepOverStart = extPtr->overStart;
	    dcPtr->stepOverEnd = extPtr->overEnd;
	}
	break;
    default:
	break;
    }
}

/*
 * After the debug script of a stop: what it asked for becomes the user's
 * mode.
 */

static void
AfterStop(
    TevExt *extPtr)
{
    Debugcontext *dcPtr = &extPtr->statePtr->context;
    int mode = dcPtr->stepMode;

    extPtr->userFrame = NULL;
    if (extPtr->outPending && mode == TEV_STEP_POLL) {
	extPtr->userMode = TEV_OUT;
	extPtr->userLevel = extPtr->outLevel;
    } else if (mode == 1) {
	extPtr->userMode = TEV_INTO;
    } else if (mode == 2) {
	extPtr->userMode = TEV_OVER;
	extPtr->userFrame = dcPtr->stopFrame;
	extPtr->userLevel = TevFrameLevel(dcPtr->stopFrame);
	extPtr->overNumLevels = dcPtr->stopNumLevels;
	extPtr->overCode = dcPtr->stepOverCode;
	extPtr->overStart = dcPtr->stepOverStart;
	extPtr->overEnd = dcPtr->stepOverEnd;
    } else {
	extPtr->userMode = TEV_RUN;
	dcPtr->stepMode = 0;
    }
    extPtr->outPending = 0;
    extPtr->stopSerial++;
    TevForgetLevels(extPtr, TevFrameLevel(dcPtr->stopFrame) + 1);
    TevArm(extPtr);
}

/*
 * A stop through the engine's entry procedure. The engine may find that no
 * stop is due after all (an error that a catch will take): the reason of
 * the latest stop and the step under way are then left as they were.
 */

static void
Stop(
    Tcl_Interp *interp,
    TevExt *extPtr,
    int isError,
    int reason,
    Tcl_Obj *handlePtr,
    Tcl_Obj *conditionErrorPtr)
{
    Debugcontext *dcPtr = &extPtr->statePtr->context;
    CallFrame *stopFrame = dcPtr->stopFrame;
    int oldReason = extPtr->reason;
    Tcl_Obj *oldHandle = extPtr->reasonHandle;
    Tcl_Obj *oldError = extPtr->conditionError;

    extPtr->reason = reason;
    extPtr->reasonHandle = handlePtr;
    extPtr->conditionError = conditionErrorPtr;
    if (handlePtr != NULL) {
	Tcl_IncrRefCount(handlePtr);
    }
    if (conditionErrorPtr != NULL) {
	Tcl_IncrRefCount(conditionErrorPtr);
    }

    dcPtr->stopFrame = &noStopFrame;
    extPtr->baseEntryProc(interp, isError);

    if (dcPtr->stopFrame == &noStopFrame) {
	dcPtr->stopFrame = stopFrame;
	SetObj(&extPtr->reasonHandle, NULL);
	SetObj(&extPtr->conditionError, NULL);
	extPtr->reason = oldReason;
	extPtr->reasonHandle = oldHandle;
	extPtr->conditionError = oldError;
	return;
    }
    if (oldHandle != NULL) {
	Tcl_DecrRefCount(oldHandle);
    }
    if (oldError != NULL) {
	Tcl_DecrRefCount(oldError);
    }
    extPtr->pendingReason = -1;
    SetObj(&extPtr->pendingHandle, NULL);
    AfterStop(extPtr);
}

/*
 * Whether stepping over, carried out by calling out everywhere, stops
 * here: as the hooks decide for their own step over (TevStepDue), in the
 * stop's frame no deeper than the stop and outside the stop's command; or
 * in a caller once the stop's frame has returned.
 */

static int
StepOverDue(
    Tcl_Interp *interp,
    TevExt *extPtr,
    CallFrame *framePtr,
    int level)
{
    ByteCode *codePtr;
    const unsigned char *pc;

    if (level < extPtr->userLevel) {
	return 1;
    }
    if (framePtr != extPtr->userFrame
	    || ((Interp *) interp)->numLevels > extPtr->overNumLevels) {
	return 0;
    }
    if (extPtr->overCode != NULL
	    && TevPlaceOfFrame(interp, framePtr, 0, &codePtr, &pc)
	    && codePtr == extPtr->overCode && pc >= extPtr->overStart
	    && pc < extPtr->overEnd) {
	return 0;
    }
    return 1;
}

/* Whether the step the latest stop asked for ends at this point. */
static int
StepEndsHere(
    Tcl_Interp *interp,
    TevExt *extPtr,
    CallFrame *framePtr,
    int level)
{
    switch (extPtr->userMode) {
    case TEV_INTO:
	return 1;
    case TEV_OVER:
	return StepOverDue(interp, extPtr, framePtr, level);
    case TEV_OUT:
	return level < extPtr->userLevel;
    default:
	return 0;
    }
}

static void
ExtEntryProc(
    Tcl_Interp *interp,
    int isError)
{
    TevExt *extPtr = TEV_EXT(interp);
    Debugcontext *dcPtr = &extPtr->statePtr->context;
    CallFrame *framePtr = TEV_FRAME((Interp *) interp);
    int level = TevFrameLevel(framePtr);
    int reason = TEV_REASON_STEP;
    TevLineBp *hit = NULL;
    Tcl_Obj *conditionError = NULL, *handlePtr = NULL;

    if (isError) {
	Stop(interp, extPtr, 1, TEV_REASON_ERROR, NULL, NULL);
	return;
    }
    if (extPtr->numLineBps > 0) {
	hit = TevCheckLineBreaks(interp, extPtr, framePtr, level,
		&conditionError);
    }
    if (dcPtr->stepMode == TEV_STEP_POLL && hit == NULL
	    && !StepEndsHere(interp, extPtr, framePtr, level)) {
	return;
    }

    if (hit != NULL) {
	hit->head.hits++;
	reason = TEV_REASON_LINEBREAK;
	handlePtr = hit->head.handle;
    } else if (extPtr->pendingReason >= 0) {
	reason = extPtr->pendingReason;
	handlePtr = extPtr->pendingHandle;
    } else if (dcPtr->stepMode != TEV_STEP_POLL
	    && !StepEndsHere(interp, extPtr, framePtr, level)) {
	reason = TEV_REASON_PAUSE;	/* tev::halt, tev::debugScript */
    }
    Stop(interp, extPtr, 0, reason, handlePtr, conditionError);
    if (conditionError != NULL) {
	Tcl_DecrRefCount(conditionError);
    }
}

/*
 * Stepping over a call: the callee runs with stepping off, so that a long
 * call costs what it costs without a debugger; this callback, run when the
 * callee's body is done, turns stepping over back on unless anything was
 * decided since (a stop, a halt, tev::continue).
 */

static int
ResumeStepOver(
    ClientData data[],
    Tcl_Interp *interp,
    int result)
{
    TevExt *extPtr = data[0];
    Debugcontext *dcPtr = &extPtr->statePtr->context;

    (void) interp;
    if (extPtr->stopSerial == (unsigned) PTR2UINT(data[1])
	    && dcPtr->stepMode == 0 && dcPtr->stopFrame == data[2]) {
	dcPtr->stepMode = 2;
    }
    return result;
}

static void
SuspendStepOver(
    Tcl_Interp *interp,
    TevExt *extPtr,
    CallFrame *framePtr)
{
    Debugcontext *dcPtr = &extPtr->statePtr->context;

    /* A coroutine may yield before its body is done: step as usual. */
    if (dcPtr->stepMode != 2 || framePtr == dcPtr->stopFrame
	    || extPtr->numLineBps > 0
	    || ((Interp *) interp)->execEnvPtr->corPtr != NULL) {
	return;
    }
    dcPtr->stepMode = 0;
    Tcl_NRAddCallback(interp, ResumeStepOver, extPtr,
	    UINT2PTR(extPtr->stopSerial), dcPtr->stopFrame, NULL);
}

static void
SetPending(
    TevExt *extPtr,
    int reason,
    Tcl_Obj *handlePtr)
{
    extPtr->pendingReason = reason;
    SetObj(&extPtr->pendingHandle, handlePtr);
}

static void
ExtBreakpointProc(
    Tcl_Interp *interp,
    int atEntry)
{
    TevExt *extPtr = TEV_EXT(interp);
    Debugcontext *dcPtr = &extPtr->statePtr->context;
    CallFrame *framePtr = TEV_FRAME((Interp *) interp);
    Breakpoint *b;
    int before;

    if (atEntry) {
	extPtr->baseBreakpointProc(interp, 1);
	if (framePtr == NULL) {
	    return;
	}
	TevLevelEntered(extPtr, framePtr->level);
	SuspendStepOver(interp, extPtr, framePtr);
	if (extPtr->procBps.numEntries > 0) {
	    TevProcBp *bp = TevCheckProcBreaks(interp, extPtr, framePtr, NULL);

	    if (bp != NULL) {
		bp->head.hits++;
		dcPtr->stepMode = 1;
		SetPending(extPtr, TEV_REASON_PROCBREAK, bp->head.handle);
	    }
	}
	return;
    }

    before = dcPtr->stepMode;
    b = (framePtr != NULL) ? framePtr->breakpoint : NULL;
    extPtr->baseBreakpointProc(interp, 0);
    if (b != NULL && dcPtr->stepMode == 1 && before != 1) {
	Tcl_HashSearch search;
	Tcl_HashEntry *entryPtr;

	for (entryPtr = Tcl_FirstHashEntry(&dcPtr->breakpoints, &search);
		entryPtr != NULL; entryPtr = Tcl_NextHashEntry(&search)) {
	    if (Tcl_GetHashValue(entryPtr) == b) {
		SetPending(extPtr, TEV_REASON_BREAKPOINT, Tcl_NewStringObj(
			Tcl_GetHashKey(&dcPtr->breakpoints, entryPtr), -1));
		break;
	    }
	}
    }
}

/*
 * tev::stepOut ?level?: run until the procedure at level (by default the
 * stop's) returns, and stop in its caller. At global level the program
 * runs on freely.
 */

static int
StepOutObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    TevExt *extPtr = clientData;
    Debugcontext *dcPtr = &extPtr->statePtr->context;
    int level;

    if (objc > 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "?level?");
	return TCL_ERROR;
    }
    if (TevNotInStop(interp, dcPtr)) {
	return TCL_ERROR;
    }
    level = dcPtr->level;
    if (objc == 2) {
	if (Tcl_GetIntFromObj(interp, objv[1], &level) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (level < 0 || level > dcPtr->level) {
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad level \"%s\"",
		    Tcl_GetString(objv[1])));
	    return TCL_ERROR;
	}
    }
    if (level == 0) {
	dcPtr->stepMode = 0;
	extPtr->outPending = 0;
    } else {
	dcPtr->stepMode = TEV_STEP_POLL;
	extPtr->outPending = 1;
	extPtr->outLevel = level;
    }
    return TCL_OK;
}

/*
 * tev::continue: run freely (breakpoints still stop). In a stop it acts
 * when the stop ends; outside one it cancels any stepping under way.
 */

static int
ContinueObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    TevExt *extPtr = clientData;
    Debugcontext *dcPtr = &extPtr->statePtr->context;

    if (objc != 1) {
	Tcl_WrongNumArgs(interp, 1, objv, NULL);
	return TCL_ERROR;
    }
    dcPtr->stepMode = 0;
    extPtr->outPending = 0;
    extPtr->stopSerial++;
    if (dcPtr->level < 0) {
	TevForgetLevels(extPtr, 0);
	extPtr->userMode = TEV_RUN;
	extPtr->userFrame = NULL;
	TevArm(extPtr);
    }
    return TCL_OK;
}

/*
 * tev::stopinfo: why the program stopped, as a dictionary: reason (pause,
 * step, breakpoint, linebreak, procbreak or error), the breakpoint's
 * handle, and a condition's error message when its failure stopped it.
 */

static int
StopInfoObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    static const char *const reasons[] = {
	"pause", "step", "breakpoint", "linebreak", "procbreak", "error"
    };
    TevExt *extPtr = clientData;
    Tcl_Obj *resultPtr;

    if (objc != 1) {
	Tcl_WrongNumArgs(interp, 1, objv, NULL);
	return TCL_ERROR;
    }
    if (TevNotInStop(interp, &extPtr->statePtr->context)) {
	return TCL_ERROR;
    }
    resultPtr = Tcl_NewListObj(0, NULL);
    Tcl_ListObjAppendElement(NULL, resultPtr, Tcl_NewStringObj("reason", -1));
    Tcl_ListObjAppendElement(NULL, resultPtr,
	    Tcl_NewStringObj(reasons[extPtr->reason], -1));
    if (extPtr->reasonHandle != NULL) {
	Tcl_ListObjAppendElement(NULL, resultPtr,
		Tcl_NewStringObj("handle", -1));
	Tcl_ListObjAppendElement(NULL, resultPtr, extPtr->reasonHandle);
    }
    if (extPtr->conditionError != NULL) {
	Tcl_ListObjAppendElement(NULL, resultPtr,
		Tcl_NewStringObj("conditionError", -1));
	Tcl_ListObjAppendElement(NULL, resultPtr, extPtr->conditionError);
    }
    Tcl_SetObjResult(interp, resultPtr);
    return TCL_OK;
}

static const struct {
    const char *name;
    Tcl_ObjCmdProc *proc;
} commands[] = {
    {"::tev::stepOut", StepOutObjCmd},
    {"::tev::continue", ContinueObjCmd},
    {"::tev::stopinfo", StopInfoObjCmd},
    {"::tev::location", TevLocationObjCmd},
    {"::tev::procfile", TevProcFileObjCmd},
    {"::tev::linebreak", TevLineBreakObjCmd},
    {"::tev::procbreak", TevProcBreakObjCmd},
    {"::tev::poll", TevPollObjCmd},
    {"::tev::events", TevEventsObjCmd},
    {NULL, NULL}
};

int
TevExtInit(
    Tcl_Interp *interp,
    TevState *statePtr)
{
    TevExt *extPtr = statePtr->extPtr;
    Debugcontext *dcPtr = &statePtr->context;
    int i;

    if (extPtr == NULL) {
	extPtr = (TevExt *) ckalloc(sizeof(TevExt));
	memset(extPtr, 0, sizeof(TevExt));
	extPtr->statePtr = statePtr;
	extPtr->userMode = TEV_RUN;
	extPtr->reason = TEV_REASON_PAUSE;
	extPtr->pendingReason = -1;
	TevLineBreakInit(extPtr);
	TevProcBreakInit(extPtr);
	extPtr->baseEntryProc = dcPtr->entryProc;
	extPtr->baseBreakpointProc = dcPtr->breakpointProc;
	dcPtr->entryProc = ExtEntryProc;
	dcPtr->breakpointProc = ExtBreakpointProc;
	statePtr->extPtr = extPtr;
    }
    for (i = 0; commands[i].name != NULL; i++) {
	if (Tcl_CreateObjCommand(interp, commands[i].name, commands[i].proc,
		extPtr, NULL) == NULL) {
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}
