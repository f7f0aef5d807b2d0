/*
 * tevPoll.c --
 *
 *	Keeping the debugger's own windows (or an editor's connection)
 *	served while the program runs without entering the event loop, so
 *	that a Halt can reach it.
 *
 *	tev::poll ?ms? ?script?	while the program runs, evaluate script at
 *				global level every ms milliseconds (0: never)
 *	tev::events ?types?	process the pending events of the given
 *				kinds (window, file, timer, idle, all)
 *				without waiting; the number processed
 *
 *	A thread of this library marks an asynchronous handler every ms; the
 *	interpreter runs it at its next safe point (every few dozen
 *	instructions). The handler evaluates the script only while
 *	tev::debugScript runs a program and the program's own code is running
 *	(not a stop, not the event loop, where events are served anyway, and
 *	not the debugger's, the toolkit's or the script library's code, which
 *	runs between the debugger's stops too and is not written to have
 *	events served in the middle of it: a dialog being set up would miss
 *	the answer it then waits for), and only once the program has run for a
 *	few intervals since its last stop, with the hooks inert and the
 *	program's state left as it was. Nothing of this runs until tev::poll
 *	is given an interval.
 */

#include "tevExt.h"

struct TevPoll {
    Tcl_Interp *interp;
    TevExt *extPtr;
    Tcl_AsyncHandler token;
    Tcl_ThreadId thread;
    int started;
    int ms;			/* Read by the thread. */
    int quit;			/* Read by the thread. */
    Tcl_Obj *script;
    int busy;
    unsigned serial;		/* The stop the program last ran from, */
    int ticks;			/* and the handler's calls since then. */
};

/*
 * The script runs from the third call after a stop on: a step that runs a
 * few commands ends before, so that the front end never sees the program
 * between two stops that follow each other closely.
 */
#define TEV_POLL_SETTLE 3

static Tcl_ThreadCreateType
PollThread(
    ClientData clientData)
{
    TevPoll *pollPtr = clientData;

    while (!__atomic_load_n(&pollPtr->quit, __ATOMIC_ACQUIRE)) {
	int ms = __atomic_load_n(&pollPtr->ms, __ATOMIC_ACQUIRE);

	Tcl_Sleep(ms > 0 ? ms : 50);
	if (ms > 0 && !__atomic_load_n(&pollPtr->quit, __ATOMIC_ACQUIRE)) {
	    Tcl_AsyncMark(pollPtr->token);
	}
    }
    TCL_THREAD_CREATE_RETURN;
}

static int
PollHandler(
    ClientData clientData,
    Tcl_Interp *interp,
    int code)
{
    TevPoll *pollPtr = clientData;
    Debugcontext *dcPtr = &pollPtr->extPtr->statePtr->context;
    Tcl_InterpState state;
    Tcl_Obj *scriptPtr = pollPtr->script;

    if (interp != pollPtr->interp || pollPtr->busy || scriptPtr == NULL
	    || dcPtr->level != -1
	    || pollPtr->extPtr->statePtr->scriptsRunning == 0
	    || TevIsForeignFrame((Interp *) interp, TEV_FRAME((Interp *) interp))) {
	return code;
    }
    if (pollPtr->serial != pollPtr->extPtr->stopSerial) {
	pollPtr->serial = pollPtr->extPtr->stopSerial;
	pollPtr->ticks = 0;
    }
    if (++pollPtr->ticks < TEV_POLL_SETTLE) {
	return code;
    }
    pollPtr->busy = 1;
    dcPtr->level = TEV_LEVEL_INERT;
    state = Tcl_SaveInterpState(interp, code);
    Tcl_IncrRefCount(scriptPtr);
    (void) Tcl_EvalObjEx(interp, scriptPtr, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(scriptPtr);
    code = Tcl_RestoreInterpState(interp, state);
    dcPtr->level = -1;
    pollPtr->busy = 0;
    return code;
}

static void
PollExit(
    ClientData clientData)
{
    TevPoll *pollPtr = clientData;
    int result;

    __atomic_store_n(&pollPtr->quit, 1, __ATOMIC_RELEASE);
    if (pollPtr->started) {
	(void) Tcl_JoinThread(pollPtr->thread, &result);
	pollPtr->started = 0;
    }
}

int
TevPollObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    TevExt *extPtr = clientData;
    TevPoll *pollPtr = extPtr->pollPtr;
    int ms;

    if (objc > 3) {
	Tcl_WrongNumArgs(interp, 1, objv, "?ms? ?script?");
	return TCL_ERROR;
    }
    if (objc == 1) {
	Tcl_Obj *resultPtr = Tcl_NewListObj(0, NULL);

	Tcl_ListObjAppendElement(NULL, resultPtr,
		Tcl_NewIntObj(pollPtr ? pollPtr->ms : 0));
	Tcl_ListObjAppendElement(NULL, resultPtr,
		(pollPtr && pollPtr->script) ? pollPtr->script : Tcl_NewObj());
	Tcl_SetObjResult(interp, resultPtr);
	return TCL_OK;
    }
    if (Tcl_GetIntFromObj(interp, objv[1], &ms) != TCL_OK) {
	return TCL_ERROR;
    }
    if (ms < 0) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad interval \"%d\"", ms));
	return TCL_ERROR;
    }

    if (pollPtr == NULL) {
	pollPtr = (TevPoll *) ckalloc(sizeof(TevPoll));
	memset(pollPtr, 0, sizeof(TevPoll));
	pollPtr->interp = interp;
	pollPtr->extPtr = extPtr;
	pollPtr->token = Tcl_AsyncCreate(PollHandler, pollPtr);
	extPtr->pollPtr = pollPtr;
	Tcl_CreateExitHandler(PollExit, pollPtr);
    }
    if (objc == 3) {
	Tcl_Obj *oldPtr = pollPtr->script;

	pollPtr->script = NULL;
	if (Tcl_GetCharLength(objv[2]) > 0) {
	    pollPtr->script = objv[2];
	    Tcl_IncrRefCount(objv[2]);
	}
	if (oldPtr != NULL) {
	    Tcl_DecrRefCount(oldPtr);
	}
    }
    __atomic_store_n(&pollPtr->ms, ms, __ATOMIC_RELEASE);
    if (ms > 0 && !pollPtr->started) {
	if (Tcl_CreateThread(&pollPtr->thread, PollThread, pollPtr,
		TCL_THREAD_STACK_DEFAULT, TCL_THREAD_JOINABLE) != TCL_OK) {
	    Tcl_SetObjResult(interp, Tcl_NewStringObj(
		    "can not start the event servicing thread", -1));
	    return TCL_ERROR;
	}
	pollPtr->started = 1;
    }
    return TCL_OK;
}

int
TevEventsObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    static const char *const types[] = {
	"window", "file", "timer", "idle", "all", NULL
    };
    static const int typeFlags[] = {
	TCL_WINDOW_EVENTS, TCL_FILE_EVENTS, TCL_TIMER_EVENTS, TCL_IDLE_EVENTS,
	TCL_ALL_EVENTS
    };
    int flags = 0, count = 0, n, i;
    Tcl_Obj **elems;

    (void) clientData;
    if (objc > 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "?types?");
	return TCL_ERROR;
    }
    if (objc == 1) {
	flags = TCL_WINDOW_EVENTS | TCL_IDLE_EVENTS;
    } else {
	if (Tcl_ListObjGetElements(interp, objv[1], &n, &elems) != TCL_OK) {
	    return TCL_ERROR;
	}
	for (i = 0; i < n; i++) {
	    int index;

	    if (Tcl_GetIndexFromObj(interp, elems[i], types, "event type", 0,
		    &index) != TCL_OK) {
		return TCL_ERROR;
	    }
	    flags |= typeFlags[index];
	}
    }

    /* Bounded: an idle handler that reposts itself would never end. */
    while (flags != 0 && count < 1000
	    && Tcl_DoOneEvent(flags | TCL_DONT_WAIT)) {
	count++;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(count));
    return TCL_OK;
}
