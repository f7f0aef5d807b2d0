/*
 * tevExt.h --
 *
 *	Run control added beside the debugger record: line breakpoints,
 *	breakpoints on procedure names, Step Out, the reason of a stop, where
 *	each level stands (file and line from the interpreter's own line
 *	tables) and event servicing while the program runs.
 *
 *	The engine's entry and breakpoint procedures are wrapped: the record's
 *	entryProc and breakpointProc point here, and these call the engine's
 *	own for every stop that is due. While line breakpoints exist or a Step
 *	Out runs, stepMode holds TEV_STEP_POLL: the interpreter calls out at
 *	every stopping point and the wrapper decides, from the mode the last
 *	stop chose (userMode), whether a stop is due.
 */

#ifndef TEV_EXT_H
#define TEV_EXT_H

#include "tevInt.h"

/* The stepMode of this layer: call out everywhere, stop by userMode. */
#define TEV_STEP_POLL TEV_STEP_EVERY

enum TevUserMode {
    TEV_RUN, TEV_INTO, TEV_OVER, TEV_OUT
};

enum TevReason {
    TEV_REASON_PAUSE,		/* tev::halt, tev::debugScript */
    TEV_REASON_STEP,
    TEV_REASON_BREAKPOINT,	/* tev::breakpoint */
    TEV_REASON_LINEBREAK,	/* tev::linebreak */
    TEV_REASON_PROCBREAK,	/* tev::procbreak */
    TEV_REASON_ERROR
};

/* What line and procedure breakpoints have alike (tevBpTable.c). */
typedef struct TevBpHead {
    Tcl_Obj *handle;		/* "line0", "proc0", ...; one reference. */
    int active;
    Tcl_Obj *condition;		/* Expression or NULL; one reference. */
    int hits;			/* Times it stopped the program. */
} TevBpHead;

typedef struct TevLineBp {
    TevBpHead head;		/* First: the table's code sees only this. */
    Tcl_Obj *file;		/* Normalized path; one reference. */
    int line;
    struct TevLineBp *nextInFile;
} TevLineBp;

/* The line breakpoints of one file, keyed by normalized path. */
typedef struct TevFileBps {
    TevLineBp *first;
} TevFileBps;

typedef struct TevProcBp {
    TevBpHead head;		/* First: the table's code sees only this. */
    Tcl_Obj *name;		/* Fully qualified name; one reference. */
} TevProcBp;

/* Where a level of the call stack was last seen running, for telling an
 * arrival at a line from the rest of that line's instructions. */
typedef struct TevLevelSeen {
    ByteCode *codePtr;
    int line;
} TevLevelSeen;

typedef struct TevPoll TevPoll;

typedef struct TevExt {
    TevState *statePtr;
    TevEntryProc *baseEntryProc;	/* The engine's own (tevStop.c). */
    TevBreakpointProc *baseBreakpointProc;

    /* What the latest stop asked for. */
    int userMode;		/* enum TevUserMode */
    int userLevel;		/* TEV_OVER: the stop's level; TEV_OUT: the
				 * level to leave. */
    CallFrame *userFrame;	/* TEV_OVER: the stop's frame (NULL: global). */
    int overNumLevels;		/* TEV_OVER: the record's stopNumLevels and */
    ByteCode *overCode;		/* stepOver* fields of the stop, which the */
    const unsigned char *overStart;	/* hooks overwrite at every */
    const unsigned char *overEnd;	/* TEV_STEP_POLL callout. */
    int outPending;		/* tev::stepOut was called in this stop. */
    int outLevel;

    /* The current or latest stop. */
    int reason;			/* enum TevReason */
    Tcl_Obj *reasonHandle;	/* Breakpoint that stopped it, or NULL. */
    Tcl_Obj *conditionError;	/* A failed condition that stopped it. */
    int pendingReason;		/* Set by a breakpoint that fires, for the
				 * stop that follows; -1 none. */
    Tcl_Obj *pendingHandle;

    /* Line breakpoints. */
    Tcl_HashTable lineBps;	/* handle -> TevLineBp */
    Tcl_HashTable files;	/* normalized path -> TevFileBps */
    int lineCounter;
    int numLineBps;
    Tcl_Obj *lastPath;		/* Path last looked up in files (held). */
    TevFileBps *lastFile;
    TevLevelSeen *seen;		/* Indexed by level. */
    int numSeen;

    /* Breakpoints on procedure names. */
    Tcl_HashTable procBps;	/* handle -> TevProcBp */
    Tcl_HashTable procNames;	/* qualified name -> TevProcBp */
    Tcl_HashTable procCache;	/* Proc -> what its name matched */
    int procCounter;
    int procEpoch;		/* Bumped when procBps change. */

    TevPoll *pollPtr;
    unsigned stopSerial;	/* Counts stops. */
} TevExt;

#define TEV_EXT(interp) (TEV_STATE(interp)->extPtr)

/* tevControl.c */
MODULE_SCOPE int	TevExtInit(Tcl_Interp *interp, TevState *statePtr);
MODULE_SCOPE void	TevArm(TevExt *extPtr);
MODULE_SCOPE int	TevEvalCondition(Tcl_Interp *interp, TevExt *extPtr,
			    Tcl_Obj *conditionPtr, Tcl_Obj **errorPtrPtr);
MODULE_SCOPE int	TevFrameLevel(CallFrame *framePtr);

/* tevLocation.c */
MODULE_SCOPE int	TevPlaceOfFrame(Tcl_Interp *interp,
			    CallFrame *framePtr, int isStopFrame,
			    ByteCode **codePtrPtr, const unsigned char **pcPtr);
MODULE_SCOPE int	TevLineOf(TevExt *extPtr, Interp *iPtr,
			    ByteCode *codePtr, const unsigned char *pc,
			    Tcl_Obj **filePtr, int *linePtr);
MODULE_SCOPE Tcl_ObjCmdProc TevLocationObjCmd;
MODULE_SCOPE Tcl_ObjCmdProc TevProcFileObjCmd;

/* tevBpTable.c: the subcommands tev::linebreak and tev::procbreak share. */
typedef int (TevBpSubcommandProc)(Tcl_Interp *interp, TevExt *extPtr,
	int objc, Tcl_Obj *const objv[]);
typedef struct TevBpKind {
    const char *kind;		/* "line breakpoint", in messages. */
    Tcl_HashTable *(*table)(TevExt *extPtr);	/* handle -> breakpoint */
    TevBpSubcommandProc *add;
    TevBpSubcommandProc *info;
    TevBpSubcommandProc *remove;
} TevBpKind;
MODULE_SCOPE int	TevBpCommand(Tcl_Interp *interp, TevExt *extPtr,
			    const TevBpKind *kindPtr, int objc,
			    Tcl_Obj *const objv[]);
MODULE_SCOPE TevBpHead *TevBpCreate(Tcl_HashTable *tablePtr, size_t size,
			    const char *prefix, int *counterPtr);
MODULE_SCOPE void	TevBpDelete(Tcl_HashEntry *entryPtr,
			    TevBpHead *headPtr);
MODULE_SCOPE int	TevBpInfoTarget(Tcl_Interp *interp,
			    Tcl_HashTable *tablePtr, const char *kind,
			    int objc, Tcl_Obj *const objv[],
			    TevBpHead **headPtrPtr);
MODULE_SCOPE void	TevBpAppendState(Tcl_Obj *listPtr,
			    const TevBpHead *headPtr);

/* tevLineBreak.c */
MODULE_SCOPE void	TevLineBreakInit(TevExt *extPtr);
MODULE_SCOPE TevLineBp *TevCheckLineBreaks(Tcl_Interp *interp,
			    TevExt *extPtr, CallFrame *framePtr, int level,
			    Tcl_Obj **errorPtrPtr);
MODULE_SCOPE void	TevLevelEntered(TevExt *extPtr, int level);
MODULE_SCOPE void	TevForgetLevels(TevExt *extPtr, int level);
MODULE_SCOPE Tcl_ObjCmdProc TevLineBreakObjCmd;

/* tevProcBreak.c */
MODULE_SCOPE void	TevProcBreakInit(TevExt *extPtr);
MODULE_SCOPE TevProcBp *	TevCheckProcBreaks(Tcl_Interp *interp,
			    TevExt *extPtr, CallFrame *framePtr,
			    Tcl_Obj **errorPtrPtr);
MODULE_SCOPE Tcl_ObjCmdProc TevProcBreakObjCmd;

/* tevPoll.c */
MODULE_SCOPE Tcl_ObjCmdProc TevPollObjCmd;
MODULE_SCOPE Tcl_ObjCmdProc TevEventsObjCmd;

#endif /* TEV_EXT_H */
