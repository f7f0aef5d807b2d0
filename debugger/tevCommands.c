/*
 * tevCommands.c --
 *
 *	The tev:: commands that read and set the debugger record: halting and
 *	stepping, the debug script, the level of a stop, the switches and
 *	running a script under control.
 */

#include "tevInt.h"

static const char stopOnlyMessage[] =
	"command can be used only inside debug script";

/* Returns 1 with the error message set when level is -1, the value it has from start-up and gets
   back when a stop ends. The test is not for zero, because a stop at global level has level 0. */
int
TevNotInStop(
    Tcl_Interp *interp,
    Debugcontext *dcPtr)
{
    if (dcPtr->level == -1) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(stopOnlyMessage, -1));
	return 1;
    }
    return 0;
}

/* Only arms stepMode and returns; the debug script is run later, when the interpreter's hooks call
   for a stop. Arguments are not checked, so the command cannot fail. */
static int
HaltObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    Debugcontext *dcPtr = clientData;

    (void) interp; (void) objc; (void) objv;
    /* With the status switch off a halt does nothing, and stepMode keeps its value. */
    if (dcPtr->status) {
	dcPtr->stepMode = 1;
    }
    return TCL_OK;
}

static int
StepObjCmd(
    Debugcontext *dcPtr,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[],
    int mode)
{
    if (objc != 1) {
	Tcl_WrongNumArgs(interp, 1, objv, NULL);
	return TCL_ERROR;
    }
    if (TevNotInStop(interp, dcPtr)) {
	return TCL_ERROR;
    }
    /* TevDebugEntryProc clears stepMode before it runs the debug script and not afterwards, so the
       mode chosen here outlives the stop. If a script picks several, the last one counts: 1 steps
       into, 2 steps over. */
    dcPtr->stepMode = mode;
    return TCL_OK;
}

static int
StepIntoObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    return StepObjCmd(clientData, interp, objc, objv, 1);
}

static int
StepOverObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    return StepObjCmd(clientData, interp, objc, objv, 2);
}

static int
DebugProcObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    Debugcontext *dcPtr = clientData;

    if (objc > 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "?script?");
	return TCL_ERROR;
    }
    if (objc == 2) {
	Tcl_Obj *oldPtr = dcPtr->debugProc;

	dcPtr->debugProc = objv[1];
	Tcl_IncrRefCount(objv[1]);
	if (oldPtr != NULL) {
	    Tcl_DecrRefCount(oldPtr);
	}

	/*
	 * Only a registered script can see a stop: without one the
	 * interpreter runs its engine without the hooks.
	 */

	(void) Tcl_GetString(objv[1]);
	dcPtr->attached = (objv[1]->length > 0);
    } else if (dcPtr->debugProc != NULL) {
	Tcl_SetObjResult(interp, dcPtr->debugProc);
    }
    return TCL_OK;
}

static int
DebugLevelObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    Debugcontext *dcPtr = clientData;

    if (objc != 1) {
	Tcl_WrongNumArgs(interp, 1, objv, NULL);
	return TCL_ERROR;
    }
    /* Works outside a stop too, where it reports -1. */
    Tcl_SetObjResult(interp, Tcl_NewIntObj(dcPtr->level));
    return TCL_OK;
}

/*
 * tev::debugstatus, tev::debugByError, tev::debugAllErrors: a switch of the
 * record.
 */

static int
SwitchObjCmd(
    int *fieldPtr,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    if (objc > 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "?boolean?");
	return TCL_ERROR;
    }
    if (objc == 2) {
	int value;

	/* Parsed into a local first, so that text which is not a boolean leaves the switch as it was. */
	if (Tcl_GetBooleanFromObj(interp, objv[1], &value) != TCL_OK) {
	    return TCL_ERROR;
	}
	*fieldPtr = value;
    } else {
	Tcl_SetObjResult(interp, Tcl_NewIntObj(*fieldPtr));
    }
    return TCL_OK;
}

static int
DebugStatusObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    return SwitchObjCmd(&((Debugcontext *) clientData)->status, interp,
	    objc, objv);
}

static int
DebugByErrorObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    return SwitchObjCmd(&((Debugcontext *) clientData)->debugByError, interp,
	    objc, objv);
}

/*
 * tev::debugAllErrors ?bool?: with it on, an error stops (where it is
 * raised) also when a catch will take it; only while tev::debugByError is
 * on as well.
 */

static int
DebugAllErrorsObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    return SwitchObjCmd(&((Debugcontext *) clientData)->allErrors, interp,
	    objc, objv);
}

static int
WasErrorObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    Debugcontext *dcPtr = clientData;

    if (objc != 1) {
	Tcl_WrongNumArgs(interp, 1, objv, NULL);
	return TCL_ERROR;
    }
    /* The flag is also written for errors that cause no stop because something will catch them, so
       it is readable only during a stop. */
    if (TevNotInStop(interp, dcPtr)) {
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(dcPtr->wasError));
    return TCL_OK;
}

/*
 * tev::debugScript script: runs script at global level, stopping at its
 * first stopping point. The top level is evaluated directly (not compiled)
 * so that its commands are stopping points of the string evaluator.
 */

static int
DebugScriptObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    Debugcontext *dcPtr = clientData;
    TevState *statePtr = (TevState *) dcPtr;
    int code, outerStepMode, outerStopNumLevels, outerRootCounted;
    CallFrame *outerStopFrame;
    TevCatchState *outerRootBoundary;

    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "script");
	return TCL_ERROR;
    }
    outerStepMode = dcPtr->stepMode;
    outerStopFrame = dcPtr->stopFrame;
    outerStopNumLevels = dcPtr->stopNumLevels;
    dcPtr->wasError = 0;
    ((TevState *) dcPtr)->lastStopValid = 0;
    if (dcPtr->status) {
	dcPtr->stepMode = 1;
    }

    /*
     * The script's catches at global level take its errors; those the
     * caller has there already are not the script's.
     */

    outerRootCounted = statePtr->rootCounted;
    outerRootBoundary = statePtr->rootBoundary;
    statePtr->rootCounted = 1;
    statePtr->rootBoundary = ((Interp *) interp)->rootFramePtr->catchTopPtr;
    statePtr->scriptsRunning++;
    code = Tcl_EvalObjEx(interp, objv[1], TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT);
    statePtr->scriptsRunning--;
    statePtr->rootCounted = outerRootCounted;
    statePtr->rootBoundary = outerRootBoundary;

    /*
     * Stepping ends where the script ends: the caller (the debugger itself)
     * goes on as it was, not in the step mode the last stop left.
     */

    dcPtr->stepMode = outerStepMode;
    dcPtr->stopFrame = outerStopFrame;
    dcPtr->stopNumLevels = outerStopNumLevels;
    return code;
}

static const struct {
    const char *name;
    Tcl_ObjCmdProc *proc;
} commands[] = {
    {"::tev::halt", HaltObjCmd},
    {"::tev::stepInto", StepIntoObjCmd},
    {"::tev::stepOver", StepOverObjCmd},
    {"::tev::debugproc", DebugProcObjCmd},
    {"::tev::debuglevel", DebugLevelObjCmd},
    {"::tev::runplace", TevRunPlaceObjCmd},
    {"::tev::debugstatus", DebugStatusObjCmd},
    {"::tev::debugByError", DebugByErrorObjCmd},
    {"::tev::debugAllErrors", DebugAllErrorsObjCmd},
    {"::tev::wasError", WasErrorObjCmd},
    {"::tev::breakpoint", TevBreakpointObjCmd},
    {"::tev::debugScript", DebugScriptObjCmd},
    {NULL, NULL}
};

int
TevCreateCommands(
    Tcl_Interp *interp,
    TevState *statePtr)
{
    int i;

    for (i = 0; commands[i].name != NULL; i++) {
	/* Every command shares the one record as client data. No delete procedure is given, since
	   removing one command must not free what the others still use. Commands created before a
	   failure stay. */
	if (Tcl_CreateObjCommand(interp, commands[i].name, commands[i].proc,
		&statePtr->context, NULL) == NULL) {
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}
