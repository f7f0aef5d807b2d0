/*
 * rechanInt.h --
 *
 *	The record behind one reflected channel, shared by the rechan command
 *	and the channel driver that turns channel operations into calls of the
 *	channel's command prefix.
 *
 *	Errors as in Tcl: the command returns TCL_ERROR with the message in the
 *	interpreter's result; the channel procedures fail with -1 and an errno
 *	value in *errorCodePtr, as the channel layer expects.
 */

#ifndef RECHAN_INT_H
#define RECHAN_INT_H

#include <tcl.h>

/* The operation words every channel hands to its command prefix. */
enum RechanOp {
    RECHAN_OP_READ,
    RECHAN_OP_WRITE,
    RECHAN_OP_SEEK,
    RECHAN_OP_CLOSE,
    RECHAN_OP_COUNT
};

typedef struct RechanRecord RechanRecord;

/*
 * The live channels created in one interpreter (its associated data
 * "rechan"). When the interpreter goes, its records learn that there is no
 * interpreter to call any more.
 */
typedef struct RechanOwner {
    RechanRecord *first;
} RechanOwner;

struct RechanRecord {
    Tcl_Channel channel;	/* The channel this record belongs to. */
    int mode;			/* TCL_READABLE and/or TCL_WRITABLE, as
				 * given at creation. */
    int readyMask;		/* Events reported when the watch timer
				 * fires. */
    int closed;			/* Set once the handler heard "close": the
				 * command prefix is never called again. */
    int busy;			/* Calls of the command prefix running. */
    int blocking;		/* The channel's blocking mode. */
    int closeDeferred;		/* The handler closed the channel during a
				 * call; it closes when the interpreter is
				 * next idle. */
    Tcl_Interp *interp;		/* Where the command prefix is evaluated;
				 * NULL once that interpreter is gone. */
    RechanOwner *owner;		/* The interpreter's list of records, or NULL
				 * once the interpreter is gone. */
    RechanRecord *prevPtr, *nextPtr;
				/* Neighbours in that list. */
    Tcl_Obj *command;		/* The command prefix, a list. */
    Tcl_Obj *words[RECHAN_OP_COUNT];
				/* "read", "write", "seek", "close". */
    Tcl_Obj *name;		/* The channel's name. */
    Tcl_TimerToken timer;	/* Pending watch timer, or NULL. */
};

/* Init function of the static package. */
DLLEXPORT int	Rechan_Init(Tcl_Interp *interp);

/* Makes the record and the channel; leaves the channel unregistered. */
RechanRecord *	RechanCreate(Tcl_Interp *interp, Tcl_Obj *command,
		    int mode, const char *name);

#endif /* RECHAN_INT_H */
