/*
 * tevInt.h --
 *
 *	Internal declarations of the debugger engine extension (package
 *	zizadizerov): the per-interpreter state around the debugger record
 *	that the interpreter's hooks share.
 *
 *	Errors as in Tcl: a command returns TCL_ERROR with the message in the
 *	interpreter's result.
 */

#ifndef TEV_INT_H
#define TEV_INT_H

#include <tclInt.h>
#include <tclCompile.h>
#include <tclDebugHooks.h>

/*
 * The record comes first, so the interpreter's debugContext and the
 * commands' client data are the same pointer.
 */

typedef struct TevState {
    Debugcontext context;
    const Tcl_ObjType *byteCodeType;	/* To read a procedure's bytecode. */
    Breakpoint *retired;		/* Removed breakpoints, never freed. */
    int lastStopValid;			/* The fields below describe the latest
					 * stepping stop. */
    CallFrame *lastStopFrame;
    const char *lastStopCommand;	/* Start of its command's source. */
    const unsigned char *lastStopPc;	/* Its instruction; NULL for the
					 * string evaluator. */
    struct TevExt *extPtr;		/* Run control beside the record
					 * (tevExt.h). */
    int rootCounted;			/* Catches at global level count: the
					 * debugged script's, those above */
    TevCatchState *rootBoundary;	/* this one in the global chain. */
    int scriptsRunning;			/* tev::debugScript evaluations under
					 * way. */
} TevState;

#define TEV_STATE(interp) ((TevState *) ((Interp *) (interp))->debugContext)

/* tevStop.c */
MODULE_SCOPE void	TevDebugEntryProc(Tcl_Interp *interp, int isError);
MODULE_SCOPE void	TevCheckBreakpointsProc(Tcl_Interp *interp,
			    int atEntry);
MODULE_SCOPE ByteCode *	TevProcByteCode(TevState *statePtr, Proc *procPtr);
MODULE_SCOPE int	TevIsForeignFrame(Interp *iPtr, CallFrame *framePtr);

/* tevCommands.c */
MODULE_SCOPE int	TevCreateCommands(Tcl_Interp *interp,
			    TevState *statePtr);
MODULE_SCOPE int	TevNotInStop(Tcl_Interp *interp,
			    Debugcontext *dcPtr);

/* tevBreakpointCmd.c */
MODULE_SCOPE Tcl_ObjCmdProc TevBreakpointObjCmd;

/* tevBpTable.c: breakpoints by handle. */
MODULE_SCOPE void	TevReplaceCondition(Tcl_Obj **slotPtr,
			    Tcl_Obj *conditionPtr);
MODULE_SCOPE void *	TevFindByHandle(Tcl_Interp *interp,
			    Tcl_HashTable *tablePtr, const char *kind,
			    Tcl_Obj *handlePtr, Tcl_HashEntry **entryPtrPtr);
MODULE_SCOPE Tcl_Obj *	TevHandleList(Tcl_HashTable *tablePtr);

/* tevRunPlace.c */
MODULE_SCOPE Tcl_ObjCmdProc TevRunPlaceObjCmd;

#endif /* TEV_INT_H */
