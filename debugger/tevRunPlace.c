/*
 * tevRunPlace.c --
 *
 *	tev::runplace level: where the stopped program stands at a level, as
 *	the text being run, the character offset of the current command in it
 *	and the command's length in characters.
 */

#include "tevInt.h"

static void
SetPlace(
    Tcl_Interp *interp,
    const char *text,
    int textLength,
    const char *command,
    int commandLength)
{
    Tcl_Obj *place[3];

    place[0] = Tcl_NewStringObj(text, textLength);
    place[1] = Tcl_NewIntObj(command ?
	    Tcl_NumUtfChars(text, (int) (command - text)) : 0);
    place[2] = Tcl_NewIntObj(command ?
	    Tcl_NumUtfChars(command, commandLength) : 0);
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, place));
}

/*
 * The place of instruction pc in a bytecode: its source and the command
 * containing pc. Outside the bytecode the source is given whole, with an
 * empty command at its start.
 */

static void
SetByteCodePlace(
    Tcl_Interp *interp,
    ByteCode *codePtr,
    const unsigned char *pc)
{
    int length = 0;
    const char *cmd = GetSrcInfoForPc(pc, codePtr, &length);

    SetPlace(interp, codePtr->source, codePtr->numSrcBytes, cmd, length);
}

static void
SetUnknownPlace(
    Tcl_Interp *interp)
{
    Tcl_Obj *place[3];

    place[0] = Tcl_NewStringObj("can not compute run place", -1);
    place[1] = Tcl_NewIntObj(0);
    place[2] = Tcl_NewIntObj(3);
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, place));
}

int
TevRunPlaceObjCmd(
    ClientData clientData,
    Tcl_Interp *interp,
    int objc,
    Tcl_Obj *const objv[])
{
    Debugcontext *dcPtr = clientData;
    CallFrame *framePtr;
    int level;
    char name[TCL_INTEGER_SPACE + 2];

    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "level");
	return TCL_ERROR;
    }
    if (TevNotInStop(interp, dcPtr)) {
	return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[1], &level) != TCL_OK) {
	return TCL_ERROR;
    }

    if (level == 0) {
	if (dcPtr->script != NULL) {
	    SetPlace(interp, dcPtr->script, dcPtr->scriptLength,
		    dcPtr->command, dcPtr->commandLength);
	} else if (dcPtr->codePtr != NULL) {
	    SetByteCodePlace(interp, dcPtr->codePtr, dcPtr->globalPc);
	} else {
	    SetUnknownPlace(interp);
	}
	return TCL_OK;
    }

    snprintf(name, sizeof(name), "#%d", level);
    if (TclGetFrame(interp, name, &framePtr) == -1) {
	return TCL_ERROR;
    }
    if (framePtr == NULL || framePtr == ((Interp *) interp)->rootFramePtr) {
	SetUnknownPlace(interp);
    } else if (framePtr->evalScript != NULL) {
	SetPlace(interp, framePtr->evalScript, framePtr->evalScriptLength,
		framePtr->evalCommand, framePtr->evalCommandLength);
    } else if (framePtr->codePtr == NULL) {
	SetUnknownPlace(interp);
    } else {
	SetByteCodePlace(interp, framePtr->codePtr,
		(level == dcPtr->level) ? dcPtr->pc : framePtr->pc);
    }
    return TCL_OK;
}
