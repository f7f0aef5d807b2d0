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

#include <tcl.h>

/* The one reader of KORVO_PRELOAD, korvo's own, compiled into this object. */
#include "../../runtime/korvoPreload.c"

extern int Tcl_AppInit(Tcl_Interp *interp);
int Preload_AppInit(Tcl_Interp *interp);

int
Preload_AppInit(
    Tcl_Interp *interp)
{
    if (Tcl_AppInit(interp) != TCL_OK) {
	return TCL_ERROR;
    }
    return Korvo_Preload(interp);
}
