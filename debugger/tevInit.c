/*
 * tevInit.c --
 *
 *	Loading the debugger engine: checks that the interpreter carries the
 *	debugger hooks with the layout this library was built for, installs
 *	the debugger record and creates the tev:: commands.
 */

#include "tevExt.h"

static const TevLayout expectedLayout = TEV_LAYOUT_INIT;

static int
SameLayout(
    const TevLayout *a,
    const TevLayout *b)
{
    return a->version == b->version && a->contextSize == b->contextSize
	    && a->breakpointSize == b->breakpointSize
	    && a->callFrameSize == b->callFrameSize
	    && a->interpOffset == b->interpOffset
	    && a->frameOffset == b->frameOffset;
}

static void
InitState(
    TevState *statePtr)
{
    Debugcontext *dcPtr = &statePtr->context;

    memset(statePtr, 0, sizeof(TevState));
    dcPtr->debugProc = NULL;
    dcPtr->level = -1;
    dcPtr->entryProc = TevDebugEntryProc;
    dcPtr->stepMode = 0;
    dcPtr->status = 1;
    dcPtr->breakpointProc = TevCheckBreakpointsProc;
    Tcl_InitHashTable(&dcPtr->breakpoints, TCL_STRING_KEYS);
    dcPtr->breakpointCounter = 0;
    dcPtr->debugByError = 1;
    dcPtr->wasError = 0;
    statePtr->byteCodeType = Tcl_GetObjType("bytecode");
    statePtr->retired = NULL;
}

DLLEXPORT int
Zizadizerov_Init(
    Tcl_Interp *interp)
{
    Interp *iPtr = (Interp *) interp;
    TevState *statePtr;

    /* The stub tables first: every call below goes through them. */
    if (Tcl_InitStubs(interp, "8.1", 0) == NULL) {
	return TCL_ERROR;
    }
    if (!SameLayout(&tclTevLayout, &expectedLayout)) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(
		"the interpreter's debugger hooks do not match this library",
		-1));
	return TCL_ERROR;
    }
    if (Tcl_PkgRequire(interp, "Tcl", "8.1", 0) == NULL) {
	return TCL_ERROR;
    }

    statePtr = TEV_STATE(interp);
    if (statePtr == NULL) {
	statePtr = (TevState *) ckalloc(sizeof(TevState));
	InitState(statePtr);
	iPtr->debugContext = &statePtr->context;
    }

    if (Tcl_PkgProvide(interp, "zizadizerov", "0.21") != TCL_OK) {
	return TCL_ERROR;
    }
    if (TevCreateCommands(interp, statePtr) != TCL_OK) {
	return TCL_ERROR;
    }
    return TevExtInit(interp, statePtr);
}
