/*
 * tclDebugHooks.h --
 *
 *	The debugger record shared by the interpreter's hooks and the debugger
 *	extension. The interpreter consults the record before each command of
 *	the string evaluator and before each bytecode instruction, and calls
 *	back into the extension when a stop or a breakpoint check is due.
 *
 *	Include after tclInt.h and tclCompile.h. The extension checks at load
 *	time that it was built against the same layout (tclTevLayout).
 */

#ifndef _TCLDEBUGHOOKS
#define _TCLDEBUGHOOKS

#include <stddef.h>

/* Bump when a structure below changes in a way the sizes do not show. */
#define TEV_LAYOUT_VERSION 3

typedef void (TevEntryProc) (Tcl_Interp *interp, int isError);
typedef void (TevBreakpointProc) (Tcl_Interp *interp, int atEntry);

/*
 * A breakpoint on a procedure, owned by the record's table.
 */

typedef struct Breakpoint {
    int active;			/* Non-zero: the breakpoint can fire. */
    int position;		/* Character offset into the body; 0: entry. */
    Tcl_Obj *procName;		/* The name given to "add"; one reference. */
    Tcl_Obj *expression;	/* Condition script or NULL; one reference. */
    Proc *procPtr;		/* The procedure; one reference (refCount).
				 * NULL once the breakpoint was removed. */
    const unsigned char *resolvedPc;
				/* The instruction it fires at, once known. */
    int checks;			/* How often the breakpoint was tested. */
    ByteCode *resolvedCode;	/* The body bytecode resolvedPc lies in. */
    struct Breakpoint *nextRetired;
				/* Removed breakpoints stay allocated (a frame
				 * may still have one pending); chained here. */
} Breakpoint;

/*
 * One debugger record per interpreter, installed by the extension and never
 * freed. The interpreter and the extension are built apart and both reach
 * the fields by their offsets, so the record's field order is the binary
 * interface between them: an extension built against an older record must
 * still find every field where it expects it. Fields are therefore only
 * ever appended at the end (the load-time check compares sizes, not
 * orders). The same holds for Breakpoint above and for the debugger fields
 * at the end of CallFrame (tclInt.h), which Tcl_CallFrame in tcl.h pads for.
 */

typedef struct Debugcontext {
    Tcl_Obj *debugProc;		/* Debug script evaluated at each stop. */
    int level;			/* -1 while running; the stop's level. */
    TevEntryProc *entryProc;	/* Called for a stop. */
    int stepMode;		/* 0 run, 1 step into, 2 step over,
				 * TEV_STEP_EVERY call out everywhere. */
    const unsigned char *pc;	/* Instruction of the latest stop, or the
				 * latest instruction at global level. */
    CallFrame *stopFrame;	/* Frame of the latest stop; NULL: global. */
    int status;			/* Stepping and breakpoints enabled. */
    TevBreakpointProc *breakpointProc;
				/* Called at procedure entry and before
				 * instructions with a pending breakpoint. */
    Tcl_HashTable breakpoints;	/* Handle -> Breakpoint. */
    int breakpointCounter;	/* Number of the next handle. */
    int debugByError;		/* Stop when an error leaves a bytecode. */
    int wasError;		/* The stop was (or an error was) an error. */
    ByteCode *codePtr;		/* Bytecode running at global level. */
    const char *script;		/* Script the string evaluator runs at
				 * global level; NULL while bytecode runs. */
    const char *command;	/* Its current command. */
    int commandLength;		/* Length of that command in bytes. */

    /* Appended later: new fields go below this line only. */
    int scriptLength;		/* Length of script in bytes. */
    const unsigned char *globalPc;
				/* Latest instruction at global level (pc is
				 * overwritten by stops inside procedures). */
    void *placeEnv;		/* Execution environment (coroutine) that
				 * recorded the global place. */
    int attached;		/* Non-zero while a debugger is attached:
				 * bytecode then runs in the engine's loop
				 * with the hooks, and the string evaluator
				 * records commands. Set by the extension. */
    int stopNumLevels;		/* The interpreter's nesting (numLevels) at
				 * the latest stop: stepping over stops only
				 * at commands no deeper than that. */
    ByteCode *stepOverCode;	/* Bytecode of the latest stop, or NULL (a
				 * stop of the string evaluator, an error). */
    const unsigned char *stepOverStart;
    const unsigned char *stepOverEnd;
				/* The code of the latest stop's command in
				 * stepOverCode: stepping over runs it whole,
				 * loops and nested commands included. */
    int entryCallout;		/* Non-zero: breakpointProc is called at
				 * every procedure entry, not only while the
				 * breakpoint table has entries. */
    int allErrors;		/* Non-zero: an error that a catch of the
				 * same bytecode takes calls entryProc too
				 * (TclTevByteCodeCaught). */
} Debugcontext;

/*
 * A step mode in which the hooks call entryProc at every stopping point of
 * every frame and the extension decides whether to stop (its own
 * breakpoints, stepping out).
 */

#define TEV_STEP_EVERY 3

/*
 * Whether the hooks run at all. Without a debugger attached the engine runs
 * its loop without hooks and the string evaluator skips them.
 */

#define TEV_ATTACHED(iPtr) \
    ((iPtr)->debugContext != NULL && (iPtr)->debugContext->attached)

/*
 * A bytecode execution's catch state, reachable from the frame it runs in.
 * Executions in the same frame are chained through outer, innermost first.
 */

typedef struct TevCatchState {
    ptrdiff_t *top;		/* The engine's catch stack top. */
    ptrdiff_t *base;		/* The top while no catch is active. */
    struct TevCatchState *outer;/* Enclosing execution in the same frame. */
} TevCatchState;

#define TEV_CATCH_ACTIVE(statePtr) ((statePtr)->top != (statePtr)->base)

/*
 * The run place of one frame (or of global level), saved when an
 * evaluation starts and put back when it ends, so that it never points
 * at text or bytecode of an evaluation that has finished.
 */

typedef struct TevPlace {
    int saved;			/* The fields below are valid. */
    CallFrame *framePtr;	/* Frame the evaluation runs in; NULL: global. */
    ByteCode *codePtr;
    const unsigned char *pc;
    const char *script;
    int scriptLength;
    const char *command;
    int commandLength;
    void *env;
} TevPlace;

/*
 * Global level: in this interpreter the variable frame is never NULL; at
 * global level it is the root frame, which the debugger treats as "no
 * frame".
 */

#define TEV_FRAME(iPtr) \
    (((iPtr)->varFramePtr == (iPtr)->rootFramePtr) ? NULL : (iPtr)->varFramePtr)
#define TEV_IS_PROC_FRAME(framePtr) \
    ((framePtr) != NULL && ((framePtr)->isProcCallFrame & FRAME_IS_PROC))

/*
 * Layout check between interpreter and extension.
 */

typedef struct TevLayout {
    int version;
    int contextSize;
    int breakpointSize;
    int callFrameSize;
    int interpOffset;		/* offsetof(Interp, debugContext) */
    int frameOffset;		/* offsetof(CallFrame, codePtr) */
} TevLayout;

#define TEV_LAYOUT_INIT { \
    TEV_LAYOUT_VERSION, (int) sizeof(Debugcontext), (int) sizeof(Breakpoint), \
    (int) sizeof(CallFrame), (int) offsetof(Interp, debugContext), \
    (int) offsetof(CallFrame, codePtr) }

/*
 * Exported by name for the extension.
 */

extern DLLEXPORT const TevLayout tclTevLayout;
extern DLLEXPORT const char *GetSrcInfoForPc(const unsigned char *pc,
			    ByteCode *codePtr, int *lengthPtr);

/*
 * Hook functions called by the string evaluator and the bytecode engine
 * (tclDebugHooks.c); only when the interpreter has a debugger record.
 */

MODULE_SCOPE void	TclTevEvalEnter(Interp *iPtr, const char *script,
			    TevPlace *savePtr);
MODULE_SCOPE void	TclTevEvalCommand(Interp *iPtr, const char *script,
			    int numBytes, const Tcl_Parse *parsePtr);
MODULE_SCOPE void	TclTevEvalLeave(Interp *iPtr, const char *script,
			    TevPlace *savePtr);
MODULE_SCOPE void	TclTevByteCodeEnter(Interp *iPtr, ByteCode *codePtr,
			    TevPlace *savePtr);
MODULE_SCOPE void	TclTevByteCodeResume(Interp *iPtr, ByteCode *codePtr,
			    TevPlace *savePtr);
MODULE_SCOPE void	TclTevInstruction(Interp *iPtr, CallFrame *framePtr,
			    const unsigned char *pc);
MODULE_SCOPE void	TclTevByteCodeError(Interp *iPtr);
MODULE_SCOPE void	TclTevByteCodeCaught(Interp *iPtr);
MODULE_SCOPE void	TclTevByteCodeLeave(Interp *iPtr, ByteCode *codePtr,
			    TevPlace *savePtr);

/*
 * Where an execution records its current instruction: in its frame, or in
 * the record at global level; nowhere (scratch) while a stop is under way.
 * Only the instruction changes from one to the next: the bytecode and the
 * cleared script are recorded when the execution starts or resumes after a
 * command (TclTevByteCodeEnter, TclTevByteCodeResume), and nested
 * evaluations in the same frame put them back when they end.
 */

static inline const unsigned char **
TevPcSlot(
    Interp *iPtr,
    const unsigned char **scratchPtr)
{
    Debugcontext *dcPtr = iPtr->debugContext;

    if (dcPtr->level != -1) {
	return scratchPtr;
    }
    if (iPtr->varFramePtr != iPtr->rootFramePtr) {
	return &iPtr->varFramePtr->pc;
    }
    return &dcPtr->globalPc;
}

/*
 * Whether stepping stops in frame framePtr (NULL: global level): stepping
 * into (and TEV_STEP_EVERY) stops anywhere; stepping over only in the frame
 * of the latest stop, and not inside the commands called from there (which
 * run deeper), so that a loop at global level is stepped over whole.
 */

static inline int
TevStepDue(
    Interp *iPtr,
    Debugcontext *dcPtr,
    CallFrame *framePtr,
    ByteCode *codePtr,
    const unsigned char *pc)
{
    return dcPtr->stepMode == 1 || dcPtr->stepMode == TEV_STEP_EVERY
	    || (dcPtr->stepMode == 2
	    && dcPtr->stopFrame == framePtr
	    && iPtr->numLevels <= dcPtr->stopNumLevels
	    && !(codePtr == dcPtr->stepOverCode && pc >= dcPtr->stepOverStart
		&& pc < dcPtr->stepOverEnd));
}

/*
 * Whether the instruction hook must call out: stepping stops here, or a
 * breakpoint is pending in the frame (the root frame, global level, never
 * has one). framePtr is the variable frame (the root frame at global
 * level). The cheap tests come first.
 */

#define TEV_STEP_DUE(iPtr, dcPtr, framePtr, codePtr, pc) \
    ((dcPtr)->stepMode && TevStepDue((iPtr), (dcPtr), \
	((framePtr) == (iPtr)->rootFramePtr) ? NULL : (framePtr), (codePtr), (pc)))

#define TEV_CALL_OUT_DUE(iPtr, dcPtr, framePtr, codePtr, pc) \
    ((TEV_STEP_DUE(iPtr, dcPtr, framePtr, codePtr, pc) \
	    || (framePtr)->breakpoint != NULL) \
	&& (dcPtr)->status && (dcPtr)->level == -1)

/*
 * True while a stop or a breakpoint may come in this frame, so that
 * compare-and-jump pairs are not folded and every jump passes the
 * instruction hook.
 */

#define TEV_NO_FOLD(iPtr, dcPtr, framePtr, codePtr, pc) \
    (TEV_STEP_DUE(iPtr, dcPtr, framePtr, codePtr, pc) \
	|| (framePtr)->breakpoint != NULL)

/*
 * While the compiler evaluates an expression of constants (folding), the
 * hooks are inert, as during a stop: level is TEV_LEVEL_INERT, never a
 * level a stop reports.
 */

#define TEV_LEVEL_INERT (-2)

static inline int
TevInertBegin(
    Interp *iPtr)
{
    Debugcontext *dcPtr = iPtr->debugContext;
    int level;

    if (dcPtr == NULL) {
	return -1;
    }
    level = dcPtr->level;
    if (level == -1) {
	dcPtr->level = TEV_LEVEL_INERT;
    }
    return level;
}

static inline void
TevInertEnd(
    Interp *iPtr,
    int level)
{
    if (iPtr->debugContext != NULL) {
	iPtr->debugContext->level = level;
    }
}

#endif /* _TCLDEBUGHOOKS */
