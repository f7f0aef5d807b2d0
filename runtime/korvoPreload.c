/*
 * korvoPreload.c --
 *
 *	Loads the library named by the environment variable KORVO_PRELOAD (a
 *	list: file ?prefix?), as "load" would, once the interpreter is set up
 *	and before the main script runs: a debugger or a test harness joins a
 *	program without a wrapper script, which would add a frame of its own
 *	to every "info frame" the program sees. Shared by korvo's main and by
 *	the interpreter's test shells (tests/interp/preload.c).
 */

#include <stdlib.h>
#include <tcl.h>

int
Korvo_Preload(
    Tcl_Interp *interp)
{
    const char *spec = getenv("KORVO_PRELOAD");
    Tcl_Obj *cmd;
    int code;

    if (spec == NULL || spec[0] == '\0') {
	return TCL_OK;
    }
    cmd = Tcl_NewStringObj("load", -1);
    Tcl_IncrRefCount(cmd);
    code = Tcl_ListObjAppendList(interp, cmd, Tcl_NewStringObj(spec, -1));
    if (code == TCL_OK) {
	code = Tcl_EvalObjEx(interp, cmd, TCL_EVAL_GLOBAL);
    }
    Tcl_DecrRefCount(cmd);
    if (code == TCL_OK) {
	Tcl_ResetResult(interp);
    }
    return code;
}
