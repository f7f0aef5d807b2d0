/*
 * vfsTestShell.c --
 *
 *	A plain Tcl shell with the static package vfs and nothing else, so that
 *	the tests can create further interpreters (which the runtime's own
 *	start-up does not allow before it has its image).
 */

#include <tcl.h>

extern int Vfs_Init(Tcl_Interp *interp);

static int
AppInit(Tcl_Interp *interp)
{
    Tcl_StaticPackage(NULL, "vfs", Vfs_Init, NULL);
    return Tcl_Init(interp);
}

int
main(int argc, char **argv)
{
    Tcl_Main(argc, argv, AppInit);
    return 0;
}
