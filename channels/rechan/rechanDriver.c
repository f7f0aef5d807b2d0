/*
 * rechanDriver.c --
 *
 *	The channel type "rechan": every read, write, seek and close becomes a
 *	call of the channel's command prefix with the operation's name, the
 *	channel's name and the operation's arguments. Any failure reaches the
 *	I/O layer as EBADF, so scripts see the interpreter's standard channel
 *	messages ("error reading ...: bad file number").
 */

#include "rechanInt.h"
#include <tclInt.h>		/* TclInThreadExit */
#include <errno.h>
#include <tclIO.h>		/* the channel's reference count */
#include <limits.h>
#include <string.h>

/* Poll interval of a watched channel, in milliseconds. */
#define RECHAN_POLL_MS 5

static Tcl_DriverCloseProc RechanClose;
static Tcl_DriverInputProc RechanInput;
static Tcl_DriverOutputProc RechanOutput;
static Tcl_DriverSeekProc RechanSeek;
static Tcl_DriverWideSeekProc RechanWideSeek;
static Tcl_DriverWatchProc RechanWatch;
static Tcl_DriverGetHandleProc RechanGetHandle;
static Tcl_DriverBlockModeProc RechanBlockMode;
static Tcl_TimerProc RechanTimerProc;
static Tcl_FreeProc RechanFree;
static Tcl_InterpDeleteProc RechanOwnerDelete;
static Tcl_IdleProc RechanDeferredClose;

static const Tcl_ChannelType rechanChannelType = {
    "rechan",
    TCL_CHANNEL_VERSION_5,
    RechanClose,
    RechanInput,
    RechanOutput,
    RechanSeek,
    NULL,			/* setOptionProc */
    NULL,			/* getOptionProc */
    RechanWatch,
    RechanGetHandle,
    NULL,			/* close2Proc */
    RechanBlockMode,
    NULL,			/* flushProc */
    NULL,			/* handlerProc */
    RechanWideSeek,
    NULL,			/* threadActionProc */
    NULL			/* truncateProc */
};

static const char *const opNames[RECHAN_OP_COUNT] = {
    "read", "write", "seek", "close"
};

/*
 *----------------------------------------------------------------------
 *
 * RechanCreate --
 *
 *	Makes the record of a new channel and the channel itself.
 *
 *----------------------------------------------------------------------
 */

RechanRecord *
RechanCreate(
    Tcl_Interp *interp,
    Tcl_Obj *command,
    int mode,
    const char *name)
{
    RechanRecord *rc = (RechanRecord *) ckalloc(sizeof(RechanRecord));
    RechanOwner *owner = (RechanOwner *)
	    Tcl_GetAssocData(interp, "rechan", NULL);
    int i;

    if (owner == NULL) {
	owner = (RechanOwner *) ckalloc(sizeof(RechanOwner));
	owner->first = NULL;
	Tcl_SetAssocData(interp, "rechan", RechanOwnerDelete, owner);
    }
    rc->mode = mode;
    rc->readyMask = 0;
    rc->closed = 0;
    rc->busy = 0;
    rc->blocking = 1;
    rc->closeDeferred = 0;
    rc->interp = interp;
    rc->owner = owner;
    rc->prevPtr = NULL;
    rc->nextPtr = owner->first;
    if (owner->first != NULL) {
	owner->first->prevPtr = rc;
    }
    owner->first = rc;
    rc->command = command;
    Tcl_IncrRefCount(command);
    for (i = 0; i < RECHAN_OP_COUNT; i++) {
	rc->words[i] = Tcl_NewStringObj(opNames[i], -1);
	Tcl_IncrRefCount(rc->words[i]);
    }
    rc->name = Tcl_NewStringObj(name, -1);
    Tcl_IncrRefCount(rc->name);
    rc->timer = NULL;
    rc->channel = Tcl_CreateChannel(&rechanChannelType, name, rc, mode);
    return rc;
}

/*
 *----------------------------------------------------------------------
 *
 * RechanOwnerDelete --
 *
 *	The interpreter that created some channels is being deleted. Its own
 *	channels are closed with it, in whatever order the interpreter tears
 *	down its parts; channels that live on in other interpreters fail
 *	every operation from now on.
 *
 *----------------------------------------------------------------------
 */

static void
RechanOwnerDelete(
    ClientData clientData,
    Tcl_Interp *interp)
{
    RechanOwner *owner = (RechanOwner *) clientData;
    RechanRecord *rc, *next;

    (void) interp;
    for (rc = owner->first; rc != NULL; rc = next) {
	next = rc->nextPtr;
	rc->interp = NULL;
	rc->owner = NULL;
	rc->prevPtr = rc->nextPtr = NULL;
    }
    ckfree(owner);
}

/*
 *----------------------------------------------------------------------
 *
 * CallHandler --
 *
 *	Evaluates the command prefix with the operation's word, the channel's
 *	name and up to two arguments, at global level and without compiling.
 *	The interpreter's result and error state are the same afterwards as
 *	before. On TCL_OK *resultPtr holds the call's result with a reference
 *	the caller must drop.
 *
 *	During the call the channel is held open by a reference of its own:
 *	Tcl's I/O layer still works on it when the handler returns, so a
 *	handler that closes its own channel must not free it under the
 *	caller. When that reference is the last one left afterwards, the
 *	script did close the channel: the handler hears "close" at once, the
 *	operation fails, and the channel itself goes when the interpreter is
 *	next idle. A handler that uses its own channel again while it runs
 *	gets an error (RechanBusy) instead of an endless recursion.
 *
 *----------------------------------------------------------------------
 */

static int
CallHandler(
    RechanRecord *rc,
    int op,
    Tcl_Obj *arg1,		/* May be NULL; a new object is taken over. */
    Tcl_Obj *arg2,		/* May be NULL; a new object is taken over. */
    Tcl_Obj **resultPtr)
{
    Tcl_Interp *interp = rc->interp;
    Tcl_Obj *cmd = Tcl_DuplicateObj(rc->command);
    Tcl_InterpState saved;
    ChannelState *state = NULL;
    int code, held = 0;

    Tcl_IncrRefCount(cmd);
    Tcl_ListObjAppendElement(NULL, cmd, rc->words[op]);
    Tcl_ListObjAppendElement(NULL, cmd, rc->name);
    if (arg1 != NULL) {
	Tcl_ListObjAppendElement(NULL, cmd, arg1);
    }
    if (arg2 != NULL) {
	Tcl_ListObjAppendElement(NULL, cmd, arg2);
    }

    if (interp == NULL || Tcl_InterpDeleted(interp)) {
	Tcl_DecrRefCount(cmd);
	return TCL_ERROR;
    }

    Tcl_Preserve(rc);
    Tcl_Preserve(interp);
    if (op != RECHAN_OP_CLOSE) {
	state = ((Channel *) rc->channel)->state;
	held = state->refCount > 0;
	state->refCount++;
    }
    rc->busy++;
    saved = Tcl_SaveInterpState(interp, TCL_OK);
    code = Tcl_EvalObjEx(interp, cmd, TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT);
    if (code == TCL_OK) {
	*resultPtr = Tcl_GetObjResult(interp);
	Tcl_IncrRefCount(*resultPtr);
    }
    Tcl_RestoreInterpState(interp, saved);
    rc->busy--;
    if (state != NULL) {
	if (held && state->refCount == 1 && !rc->closeDeferred) {
	    /* The script let go of its channel: keep this reference until idle. */
	    rc->closeDeferred = 1;
	    Tcl_DoWhenIdle(RechanDeferredClose, rc);
	    if (!rc->closed) {
		Tcl_Obj *ignored;

		rc->closed = 1;
		if (CallHandler(rc, RECHAN_OP_CLOSE, NULL, NULL, &ignored)
			== TCL_OK) {
		    Tcl_DecrRefCount(ignored);
		}
	    }
	} else if (!rc->closeDeferred) {
	    state->refCount--;
	}
    }
    if (code == TCL_OK && rc->closed && op != RECHAN_OP_CLOSE) {
	Tcl_DecrRefCount(*resultPtr);
	code = TCL_ERROR;
    }
    Tcl_Release(interp);
    Tcl_Release(rc);
    Tcl_DecrRefCount(cmd);
    return code == TCL_OK ? TCL_OK : TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * RechanDeferredClose --
 *
 *	Closes a channel whose handler closed it during a call, now that
 *	Tcl's I/O layer no longer works on it. The handler has heard "close"
 *	already.
 *
 *----------------------------------------------------------------------
 */

static void
RechanDeferredClose(
    ClientData clientData)
{
    RechanRecord *rc = (RechanRecord *) clientData;

    rc->closeDeferred = 0;
    Tcl_UnregisterChannel(NULL, rc->channel);
}

/*
 * A channel whose handler is running must not call it again (the handler
 * used its own channel), and one that is closed never calls it.
 */

static int
RechanUnusable(
    RechanRecord *rc)
{
    return rc->busy > 0 || rc->closed;
}

/*
 *----------------------------------------------------------------------
 *
 * RechanInput --
 *
 *	Asks the handler for at most toRead bytes. An empty answer is the end
 *	of the data.
 *
 *----------------------------------------------------------------------
 */

static int
RechanInput(
    ClientData instanceData,
    char *buf,
    int toRead,
    int *errorCodePtr)
{
    RechanRecord *rc = (RechanRecord *) instanceData;
    Tcl_Obj *result;
    unsigned char *bytes;
    int n;

    if (!(rc->mode & TCL_READABLE) || RechanUnusable(rc)
	    || CallHandler(rc, RECHAN_OP_READ, Tcl_NewIntObj(toRead), NULL,
		    &result) != TCL_OK) {
	*errorCodePtr = EBADF;
	return -1;
    }
    bytes = Tcl_GetByteArrayFromObj(result, &n);
    if (n > toRead || rc->closed) {
	Tcl_DecrRefCount(result);
	*errorCodePtr = EBADF;
	return -1;
    }
    if (n == 0) {
	rc->readyMask &= ~TCL_READABLE;
    } else {
	memcpy(buf, bytes, (size_t) n);
    }
    Tcl_DecrRefCount(result);
    return n;
}

/*
 *----------------------------------------------------------------------
 *
 * RechanOutput --
 *
 *	Hands toWrite bytes to the handler, whose answer is the number of
 *	bytes it took. On a non-blocking channel an answer of 0 is taken as
 *	"try again later": the I/O layer keeps the data queued and flushes it
 *	in the background, where it would otherwise retry the same write
 *	forever. A blocking channel cannot wait for later: there 0 is a
 *	failure, as Tcl would otherwise report a flush that wrote nothing as
 *	done and hold the close back until the data is gone.
 *
 *----------------------------------------------------------------------
 */

static int
RechanOutput(
    ClientData instanceData,
    const char *buf,
    int toWrite,
    int *errorCodePtr)
{
    RechanRecord *rc = (RechanRecord *) instanceData;
    Tcl_Obj *result;
    Tcl_WideInt n;
    int code;

    /*
     * A write from the handler itself waits in the queue until the running
     * call is done: failing it would drop buffers that the running flush
     * still holds.
     */

    if ((rc->mode & TCL_WRITABLE) && rc->busy > 0 && !rc->closed) {
	*errorCodePtr = EAGAIN;
	return -1;
    }
    if (!(rc->mode & TCL_WRITABLE) || RechanUnusable(rc)
	    || CallHandler(rc, RECHAN_OP_WRITE,
		    Tcl_NewByteArrayObj((const unsigned char *) buf, toWrite),
		    NULL, &result) != TCL_OK) {
	*errorCodePtr = EBADF;
	return -1;
    }
    code = Tcl_GetWideIntFromObj(NULL, result, &n);
    Tcl_DecrRefCount(result);
    if (code != TCL_OK || n < 0 || n > toWrite || rc->closed) {
	*errorCodePtr = EBADF;
	return -1;
    }
    rc->readyMask = rc->mode;
    if (n == 0 && toWrite > 0) {
	*errorCodePtr = rc->blocking ? EBADF : EAGAIN;
	return -1;
    }
    return (int) n;
}

/*
 *----------------------------------------------------------------------
 *
 * RechanWideSeek, RechanSeek --
 *
 *	Asks the handler to move to offset from whence (0 start, 1 current
 *	position, 2 end); its answer is the new position. The I/O layer uses
 *	the wide form; the narrow one is there because a channel type without
 *	a seekProc cannot seek at all.
 *
 *----------------------------------------------------------------------
 */

static Tcl_WideInt
RechanWideSeek(
    ClientData instanceData,
    Tcl_WideInt offset,
    int whence,
    int *errorCodePtr)
{
    RechanRecord *rc = (RechanRecord *) instanceData;
    Tcl_Obj *result;
    Tcl_WideInt pos;
    int code;

    if (RechanUnusable(rc) || CallHandler(rc, RECHAN_OP_SEEK,
	    Tcl_NewWideIntObj(offset), Tcl_NewIntObj(whence),
	    &result) != TCL_OK) {
	*errorCodePtr = EBADF;
	return -1;
    }
    code = Tcl_GetWideIntFromObj(NULL, result, &pos);
    Tcl_DecrRefCount(result);
    if (code != TCL_OK || rc->closed) {
	*errorCodePtr = EBADF;
	return -1;
    }
    rc->readyMask = rc->mode;
    if (pos < 0) {
	*errorCodePtr = EBADF;
	return -1;
    }
    return pos;
}

static int
RechanSeek(
    ClientData instanceData,
    long offset,
    int whence,
    int *errorCodePtr)
{
    Tcl_WideInt pos = RechanWideSeek(instanceData, offset, whence,
	    errorCodePtr);

    if (pos > INT_MAX) {
	*errorCodePtr = EOVERFLOW;
	return -1;
    }
    return (int) pos;
}

/*
 *----------------------------------------------------------------------
 *
 * RechanWatch, RechanTimerProc --
 *
 *	A reflected channel has no file descriptor to wait on: while scripts
 *	wait for events on it, a short timer reports the events of the ready
 *	mask, and the I/O layer's next call of the watch function starts the
 *	next timer.
 *
 *----------------------------------------------------------------------
 */

static void
RechanWatch(
    ClientData instanceData,
    int mask)
{
    RechanRecord *rc = (RechanRecord *) instanceData;

    if (mask != 0) {
	rc->readyMask = mask & rc->mode;
	if (rc->readyMask != 0 && rc->timer == NULL && !rc->closed) {
	    rc->timer = Tcl_CreateTimerHandler(RECHAN_POLL_MS,
		    RechanTimerProc, rc);
	}
    } else if (rc->timer != NULL) {
	Tcl_DeleteTimerHandler(rc->timer);
	rc->timer = NULL;
    }
}

static void
RechanTimerProc(
    ClientData clientData)
{
    RechanRecord *rc = (RechanRecord *) clientData;

    rc->timer = NULL;
    Tcl_NotifyChannel(rc->channel, rc->readyMask);
}

/*
 *----------------------------------------------------------------------
 *
 * RechanBlockMode --
 *
 *	Remembers the blocking mode, which decides what a write answer of 0
 *	means.
 *
 *----------------------------------------------------------------------
 */

static int
RechanBlockMode(
    ClientData instanceData,
    int mode)
{
    RechanRecord *rc = (RechanRecord *) instanceData;

    rc->blocking = (mode == TCL_MODE_BLOCKING);
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * RechanGetHandle --
 *
 *	There is no operating-system handle behind a reflected channel.
 *
 *----------------------------------------------------------------------
 */

static int
RechanGetHandle(
    ClientData instanceData,
    int direction,
    ClientData *handlePtr)
{
    (void) instanceData; (void) direction; (void) handlePtr;
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * RechanClose --
 *
 *	Tells the handler that the channel closes, ignoring its outcome, and
 *	releases the record. Always succeeds.
 *
 *	During the final teardown of the process there is no interpreter fit
 *	to run scripts any more, so the handler is not called then.
 *
 *----------------------------------------------------------------------
 */

static int
RechanClose(
    ClientData instanceData,
    Tcl_Interp *interp)
{
    RechanRecord *rc = (RechanRecord *) instanceData;
    Tcl_Obj *result;
    int notify = !rc->closed;

    (void) interp;
    rc->closed = 1;
    if (rc->timer != NULL) {
	Tcl_DeleteTimerHandler(rc->timer);
	rc->timer = NULL;
    }
    if (rc->closeDeferred) {
	Tcl_CancelIdleCall(RechanDeferredClose, rc);
	rc->closeDeferred = 0;
    }
    if (notify && !TclInThreadExit()
	    && CallHandler(rc, RECHAN_OP_CLOSE, NULL, NULL, &result) == TCL_OK) {
	Tcl_DecrRefCount(result);
    }

    /*
     * Should the close come from a handler that is still running further
     * up the stack, inside CallHandler, the record goes once that call is
     * done.
     */

    Tcl_EventuallyFree(rc, RechanFree);
    return 0;
}

static void
RechanFree(
    char *blockPtr)
{
    RechanRecord *rc = (RechanRecord *) blockPtr;
    int i;

    Tcl_DecrRefCount(rc->command);
    for (i = 0; i < RECHAN_OP_COUNT; i++) {
	Tcl_DecrRefCount(rc->words[i]);
    }
    Tcl_DecrRefCount(rc->name);
    if (rc->owner != NULL) {
	if (rc->prevPtr != NULL) {
	    rc->prevPtr->nextPtr = rc->nextPtr;
	} else {
	    rc->owner->first = rc->nextPtr;
	}
	if (rc->nextPtr != NULL) {
	    rc->nextPtr->prevPtr = rc->prevPtr;
	}
    }
    ckfree(blockPtr);
}
