/*
 * zlibStream.cpp --
 *
 *	Stream inflater commands, made by "zlib sdecompress" and "zlib sinflate".
 *	Scripts feed compressed data with "fill" and take decompressed data out
 *	in pieces with "drain".
 */

#include "zlibInt.h"

#include <algorithm>
#include <vector>

namespace {

struct ZlibStream {
    z_stream strm{};
    /*
     * The inflater reads from this private copy of the last filled value:
     * the value's own bytes may move or vanish when Tcl changes its type.
     */
    std::vector<unsigned char> input;
};

const char *const subcommands[] = {"fill", "drain", nullptr};
enum Subcommand { SUB_FILL, SUB_DRAIN };

int
StreamFill(ZlibStream *zs, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc > 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "?data?");
	return TCL_ERROR;
    }
    if (objc == 3) {
	int length;
	const unsigned char *data = Tcl_GetByteArrayFromObj(objv[2], &length);
	zs->input.assign(data, data + length);
	zs->strm.next_in = zs->input.data();
	zs->strm.avail_in = static_cast<uInt>(length);
    }
    Tcl_SetObjResult(interp, Tcl_NewLongObj(static_cast<long>(zs->strm.avail_in)));
    return TCL_OK;
}

int
StreamDrain(ZlibStream *zs, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int count;

    if (objc != 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "count");
	return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[2], &count) != TCL_OK) {
	return TCL_ERROR;
    }
    if (count < 0) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"bad count \"%d\": must be a non-negative integer", count));
	return TCL_ERROR;
    }

    /*
     * A count beyond what the pending input can yield would only reserve
     * memory that stays unused.
     */
    size_t room = std::min<size_t>(count, ZlibInflateBound(zs->strm.avail_in));
    Tcl_Obj *resultObj = Tcl_NewByteArrayObj(nullptr, 0);
    zs->strm.next_out = Tcl_SetByteArrayLength(resultObj, static_cast<int>(room));
    zs->strm.avail_out = static_cast<uInt>(room);

    int code = inflate(&zs->strm, Z_NO_FLUSH);
    size_t produced = room - zs->strm.avail_out;
    zs->strm.next_out = nullptr;
    zs->strm.avail_out = 0;
    if (code != Z_OK && code != Z_STREAM_END) {
	Tcl_DecrRefCount(resultObj);
	return ZlibError(interp, code);
    }
    Tcl_SetByteArrayLength(resultObj, static_cast<int>(produced));
    Tcl_SetObjResult(interp, resultObj);
    return TCL_OK;
}

int
StreamObjCmd(ClientData clientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    ZlibStream *zs = static_cast<ZlibStream *>(clientData);
    int index;

    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "option ?arg?");
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], subcommands, "option", 0,
	    &index) != TCL_OK) {
	return TCL_ERROR;
    }
    if (index == SUB_FILL) {
	return StreamFill(zs, interp, objc, objv);
    }
    return StreamDrain(zs, interp, objc, objv);
}

void
StreamDelete(ClientData clientData)
{
    ZlibStream *zs = static_cast<ZlibStream *>(clientData);

    inflateEnd(&zs->strm);
    delete zs;
}

} // namespace

/*
 * Makes NAME a stream inflater command (replacing any command of that name).
 * ARG must be an integer and is otherwise unused. When the inflater cannot be
 * set up the command fails and nothing is created.
 */
int
ZlibStreamCreate(Tcl_Interp *interp, int windowBits, Tcl_Obj *nameObj,
	Tcl_Obj *argObj)
{
    Tcl_WideInt unused;

    if (argObj != nullptr && Tcl_GetWideIntFromObj(interp, argObj, &unused) != TCL_OK) {
	return TCL_ERROR;
    }
    ZlibStream *zs = new ZlibStream;
    int code = inflateInit2(&zs->strm, windowBits);
    if (code != Z_OK) {
	delete zs;
	return ZlibError(interp, code);
    }
    Tcl_CreateObjCommand(interp, Tcl_GetString(nameObj), StreamObjCmd, zs,
	    StreamDelete);
    Tcl_ResetResult(interp);
    return TCL_OK;
}
