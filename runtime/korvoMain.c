/*
 * korvoMain.c --
 *
 *	Process entry of the runtime: hands everything to the interpreter's main loop.
 */

#include "korvo.h"

const char *korvoArgv0 = NULL;

int
main(int argc, char **argv)
{
    /* The library path command re-registers the executable with this exact name. */
    korvoArgv0 = argv[0];
    Tcl_Main(argc, argv, Korvo_AppInit);
    return 0;
}
