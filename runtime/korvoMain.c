/*
 * korvoMain.c --
 *
 *	Process entry of the runtime: hands everything to the interpreter's main loop.
 */

#include <stdlib.h>
#include "korvo.h"

const char *korvoArgv0 = NULL;

/*
 * KORVO_PRELOAD, a list "file ?prefix?", names a library that the main
 * interpreter loads after its own start-up and before the main script: how a
 * debugger or a test harness joins a program without a wrapper script (which
 * would add a frame of its own to every "info frame" the program sees).
 */
static int
PreloadAppInit(Tcl_Interp *interp)
{
    if (Korvo_AppInit(interp) != TCL_OK) {
	return TCL_ERROR;
    }
    return Korvo_Preload(interp);
}

int
main(int argc, char **argv)
{
    /* The library path command re-registers the executable with this exact name. */
    korvoArgv0 = argv[0];
    Tcl_Main(argc, argv, PreloadAppInit);
    return 0;
}
