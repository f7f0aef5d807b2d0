/*
 * zlibCmd.cpp --
 *
 *	The "zlib" command and the package init. The command serves its eight
 *	options itself and hands the interpreter's own subcommands that it does
 *	not define (stream, push, gzip, gunzip) to the command it replaced, so
 *	that scripts written for the interpreter keep working.
 */

#include "zlibInt.h"

#include <cstring>

namespace {

/* Option table, in the order of the usage message. */
const char *const options[] = {
    "adler32", "crc32", "compress", "deflate", "decompress", "inflate",
    "sdecompress", "sinflate", nullptr
};
enum Option {
    OPT_ADLER32, OPT_CRC32, OPT_COMPRESS, OPT_DEFLATE, OPT_DECOMPRESS,
    OPT_INFLATE, OPT_SDECOMPRESS, OPT_SINFLATE, OPT_COUNT
};

/*
 * The same options followed by the interpreter's subcommands that only the
 * replaced command serves. Matching against the whole table keeps prefixes
 * such as "s" ambiguous rather than quietly handed away.
 */
const char *const allSubcommands[] = {
    "adler32", "crc32", "compress", "deflate", "decompress", "inflate",
    "sdecompress", "sinflate", "stream", "push", "gzip", "gunzip", nullptr
};

/* Per-interpreter data of the command: the command it replaced. */
struct ZlibCmdData {
    Tcl_ObjCmdProc *priorProc;
    ClientData priorData;
};

int ZlibObjCmd(ClientData clientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[]);

void
ZlibCmdDelete(ClientData clientData)
{
    delete static_cast<ZlibCmdData *>(clientData);
}

int
ZlibObjCmd(ClientData clientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    ZlibCmdData *cd = static_cast<ZlibCmdData *>(clientData);
    int index;

    if (objc >= 2 && cd->priorProc != nullptr
	    && Tcl_GetIndexFromObj(nullptr, objv[1], allSubcommands, "option",
		0, &index) == TCL_OK && index >= OPT_COUNT) {
	return cd->priorProc(cd->priorData, interp, objc, objv);
    }

    if (objc < 3 || objc > 4) {
	Tcl_WrongNumArgs(interp, 1, objv, "option data ?...?");
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], options, "option", 0,
	    &index) != TCL_OK) {
	return TCL_ERROR;
    }

    Tcl_Obj *argObj = (objc == 4) ? objv[3] : nullptr;
    switch (static_cast<Option>(index)) {
    case OPT_ADLER32:
	return ZlibChecksum(interp, 0, objv[2], argObj);
    case OPT_CRC32:
	return ZlibChecksum(interp, 1, objv[2], argObj);
    case OPT_COMPRESS:
	return ZlibDeflate(interp, ZLIB_WBITS_WRAPPED, objv[2], argObj);
    case OPT_DEFLATE:
	return ZlibDeflate(interp, ZLIB_WBITS_RAW, objv[2], argObj);
    case OPT_DECOMPRESS:
	return ZlibInflate(interp, ZLIB_WBITS_WRAPPED, objv[2], argObj);
    case OPT_INFLATE:
	return ZlibInflate(interp, ZLIB_WBITS_RAW, objv[2], argObj);
    case OPT_SDECOMPRESS:
	return ZlibStreamCreate(interp, ZLIB_WBITS_WRAPPED, objv[2], argObj);
    case OPT_SINFLATE:
	return ZlibStreamCreate(interp, ZLIB_WBITS_RAW, objv[2], argObj);
    case OPT_COUNT:
	break;
    }
    return TCL_ERROR;
}

/*
 * The interpreter provides its own "zlib" package; this one takes its place.
 * Only done while another version is present: then no "package require zlib"
 * can be running the loader of this package.
 */
int
ProvidePackage(Tcl_Interp *interp)
{
    const char *present = Tcl_PkgPresent(interp, "zlib", nullptr, 0);

    Tcl_ResetResult(interp);
    if (present != nullptr && std::strcmp(present, "1.1") != 0) {
	Tcl_Obj *forget = Tcl_NewStringObj("::package forget zlib", -1);
	Tcl_IncrRefCount(forget);
	int code = Tcl_EvalObjEx(interp, forget, TCL_EVAL_GLOBAL);
	Tcl_DecrRefCount(forget);
	if (code != TCL_OK) {
	    return code;
	}
    }
    return Tcl_PkgProvide(interp, "zlib", "1.1");
}

} // namespace

int
ZlibError(Tcl_Interp *interp, int code)
{
    const char *message = zError(code);

    Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    Tcl_SetErrorCode(interp, "ZLIB", message, nullptr);
    return TCL_ERROR;
}

size_t
ZlibInflateBound(size_t length)
{
    return 1032 * length + 65536;
}

extern "C" DLLEXPORT int
Zlib_Init(Tcl_Interp *interp)
{
    ZlibCmdData *cd = new ZlibCmdData{nullptr, nullptr};
    Tcl_CmdInfo info;

    if (Tcl_GetCommandInfo(interp, "::zlib", &info) && info.isNativeObjectProc) {
	if (info.objProc == ZlibObjCmd) {
	    *cd = *static_cast<ZlibCmdData *>(info.objClientData);
	} else {
	    /*
	     * The replaced command is still called through this one: keep its
	     * data alive when its command record goes.
	     */
	    cd->priorProc = info.objProc;
	    cd->priorData = info.objClientData;
	    info.deleteProc = nullptr;
	    Tcl_SetCommandInfo(interp, "::zlib", &info);
	}
    }
    Tcl_CreateObjCommand(interp, "::zlib", ZlibObjCmd, cd, ZlibCmdDelete);
    return ProvidePackage(interp);
}
