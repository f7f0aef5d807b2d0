/*
 * pwbLibraryPath.c --
 *
 *	The "librarypath" command (static package pwb): reads or replaces the
 *	interpreter's library path, then re-reads the system encoding and the
 *	executable's name so that both come from the new place.
 */

#include "korvo.h"
#include <tclInt.h>

static int
LibraryPathObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    Tcl_Obj *path, *encodingPath;

    (void) clientData;
    if (objc < 2) {
	Tcl_SetObjResult(interp, TclGetLibraryPath());
	return TCL_OK;
    }

    /* Arguments after the directory are ignored. */
    path = Tcl_NewListObj(1, &objv[1]);
    TclSetLibraryPath(path);

    /*
     * The interpreter reads the encoding search path from the library path
     * only once, so point it at the new directory's encoding tables here.
     */
    encodingPath = Tcl_NewListObj(0, NULL);
    Tcl_ListObjAppendElement(NULL, encodingPath,
	    Tcl_ObjPrintf("%s/encoding", Tcl_GetString(objv[1])));
    Tcl_SetEncodingSearchPath(encodingPath);

    TclpSetInitialEncodings();

    /*
     * Register the process's own argv[0], not the script's name: the latter
     * would change [info nameofexecutable] whenever a script is named.
     */
    Tcl_FindExecutable(korvoArgv0);

    Tcl_ResetResult(interp);
    return TCL_OK;
}

DLLEXPORT int
Pwb_Init(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "librarypath", LibraryPathObjCmd, NULL, NULL);
    return Tcl_PkgProvide(interp, "pwb", "1.1");
}
