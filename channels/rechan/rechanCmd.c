/*
 * rechanCmd.c --
 *
 *	The rechan command, which makes a channel whose operations are carried
 *	out by a Tcl command, and the init function of the static package.
 */

#include "rechanInt.h"
#include <stdio.h>

/*
 * Names are "rechan" followed by a number that only ever grows, shared by
 * every interpreter of the process; the first channel is rechan1.
 */
static Tcl_WideUInt rechanCounter = 0;

/*
 *----------------------------------------------------------------------
 *
 * RechanObjCmd --
 *
 *	rechan command mode
 *
 *	Creates a reflected channel in the calling interpreter. The channel
 *	is unbuffered and non-blocking. Result: the channel's name.
 *
 *----------------------------------------------------------------------
 */

static int
RechanObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    int length, mode;
    char name[16 + TCL_INTEGER_SPACE];
    RechanRecord *rc;

    (void) clientData;
    if (objc != 3) {
	Tcl_WrongNumArgs(interp, 1, objv, "command mode");
	return TCL_ERROR;
    }
    if (Tcl_ListObjLength(interp, objv[1], &length) != TCL_OK
	    || Tcl_GetIntFromObj(interp, objv[2], &mode) != TCL_OK) {
	return TCL_ERROR;
    }

    /*
     * Only the direction bits reach the channel: the other bits of a
     * channel's flags are the I/O layer's own state.
     */

    mode &= TCL_READABLE | TCL_WRITABLE;

    snprintf(name, sizeof(name), "rechan%" TCL_LL_MODIFIER "u",
	    ++rechanCounter);
    rc = RechanCreate(interp, objv[1], mode, name);
    Tcl_RegisterChannel(interp, rc->channel);
    if (Tcl_SetChannelOption(interp, rc->channel, "-buffering", "none")
	    != TCL_OK
	    || Tcl_SetChannelOption(interp, rc->channel, "-blocking", "0")
	    != TCL_OK) {
	Tcl_UnregisterChannel(interp, rc->channel);
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(name, -1));
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * Rechan_Init --
 *
 *	Init function of the static package rechan.
 *
 *----------------------------------------------------------------------
 */

DLLEXPORT int
Rechan_Init(
    Tcl_Interp *interp)
{
    if (Tcl_PkgRequire(interp, "Tcl", "8.4", 0) == NULL) {
	return TCL_ERROR;
    }
    Tcl_CreateObjCommand(interp, "::rechan", RechanObjCmd, NULL, NULL);
    return Tcl_PkgProvide(interp, "rechan", "1.0");
}
