/*
 * vfsTestLib.c --
 *
 *	A loadable library for the tests: loaded from below a mount point, it
 *	proves that Tcl's copy-and-load route works. It adds the command
 *	vfstestlib, which returns "loaded".
 */

#include <tcl.h>

static int
VfstestlibObjCmd(ClientData clientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    (void) clientData; (void) objc; (void) objv;
    Tcl_SetObjResult(interp, Tcl_NewStringObj("loaded", -1));
    return TCL_OK;
}

DLLEXPORT int
Vfs_testlib_Init(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "vfstestlib", VfstestlibObjCmd, NULL, NULL);
    return Tcl_PkgProvide(interp, "vfstestlib", "1.0");
}
