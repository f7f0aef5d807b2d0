/*
 * preload.c --
 *
 *	Application init for the interpreter's tclsh and tcltest shells that
 *	also loads the library named by KORVO_PRELOAD (a list: file ?prefix?),
 *	as build/korvo does. The library joins before the start-up script runs,
 *	so that script is the process's main script as it would be without it:
 *	no wrapper script, no extra frame. Compiled with tclAppInit.c built
 *	with -DTCL_LOCAL_APPINIT=Preload_AppInit (see shells.mk).
 */

#include <stdlib.h>
#include <tcl.h>

extern int Tcl_AppInit(Tcl_Interp *interp);
int Preload_AppInit(Tcl_Interp *interp);

int
Preload_AppInit(
    Tcl_Interp *interp)
{
    const char *spec = getenv("KORVO_PRELOAD");
    Tcl_Obj *cmd;
    int code;

    if (Tcl_AppInit(interp) != TCL_OK) {
	return TCL_ERROR;
    }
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
