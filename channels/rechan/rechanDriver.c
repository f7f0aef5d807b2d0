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
static Tcl_TimerProc RechanTimerProc;
static Tcl_FreeProc RechanFree;
static Tcl_InterpDeleteProc RechanOwnerDelete;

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
    NULL,			/* blockModeProc */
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
 *	The record stays allocated during the call even when the handler
 *	closes the channel; callers must check rc->closed before using the
 *	channel afterwards.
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
    int code;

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
    saved = Tcl_SaveInterpState(interp, TCL_OK);
    code = Tcl_EvalObjEx(interp, cmd, TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT);
    if (code == TCL_OK) {
	*resultPtr = Tcl_GetObjResult(interp);
	Tcl_IncrRefCount(*resultPtr);
    }
    Tcl_RestoreInterpState(interp, saved);
    Tcl_Release(interp);
    Tcl_Release(rc);
    Tcl_DecrRefCount(cmd);
    return code == TCL_OK ? TCL_OK : TCL_ERROR;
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

    if (!(rc->mode & TCL_READABLE) || rc->closed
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
 *	bytes it took. An answer of 0 is taken as "try again later": the I/O
 *	layer keeps the data queued and flushes it in the background, where
 *	it would otherwise retry the same write forever.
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

    if (!(rc->mode & TCL_WRITABLE) || rc->closed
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
	*errorCodePtr = EAGAIN;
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

    if (rc->closed || CallHandler(rc, RECHAN_OP_SEEK,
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

    (void) interp;
    rc->closed = 1;
    if (rc->timer != NULL) {
	Tcl_DeleteTimerHandler(rc->timer);
	rc->timer = NULL;
    }
    if (!TclInThreadExit()
	    && CallHandler(rc, RECHAN_OP_CLOSE, NULL, NULL, &result) == TCL_OK) {
	Tcl_DecrRefCount(result);
    }

    /*
     * A handler that closed its own channel is still running further up the
     * stack, inside CallHandler: the record goes once that call is done.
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
