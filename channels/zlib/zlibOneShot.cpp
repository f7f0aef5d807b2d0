/*
 * zlibOneShot.cpp --
 *
 *	The options of the zlib command that work on a whole value at once:
 *	Adler-32 and CRC-32 checksums, deflate and inflate in zlib format and raw.
 */

#include "zlibInt.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

/* Compression always uses the largest memory level. */
constexpr int kMemLevel = 9;

constexpr Tcl_WideInt kDefaultInflateBuffer = 16384;

/* A fresh, unshared byte array value of LENGTH bytes. */
Tcl_Obj *
NewBuffer(size_t length, unsigned char **bytesPtr)
{
    Tcl_Obj *obj = Tcl_NewByteArrayObj(nullptr, 0);
    *bytesPtr = Tcl_SetByteArrayLength(obj, static_cast<int>(length));
    return obj;
}

} // namespace

/*
 * Checksums are 32-bit values handed out as signed numbers, whatever the
 * width of a long, so that scripts see the same numbers on every build. A
 * start value is taken modulo 2^32, so signed and unsigned forms both work.
 */
int
ZlibChecksum(Tcl_Interp *interp, int crc, Tcl_Obj *dataObj, Tcl_Obj *argObj)
{
    Tcl_WideInt start = 0;

    if (argObj != nullptr && Tcl_GetWideIntFromObj(interp, argObj, &start) != TCL_OK) {
	return TCL_ERROR;
    }
    int length;
    const unsigned char *data = Tcl_GetByteArrayFromObj(dataObj, &length);

    uLong sum;
    if (crc) {
	sum = argObj ? static_cast<uint32_t>(start) : crc32(0L, Z_NULL, 0);
	sum = crc32(sum, data, static_cast<uInt>(length));
    } else {
	sum = argObj ? static_cast<uint32_t>(start) : adler32(0L, Z_NULL, 0);
	sum = adler32(sum, data, static_cast<uInt>(length));
    }
    int32_t result = static_cast<int32_t>(static_cast<uint32_t>(sum));
    Tcl_SetObjResult(interp, Tcl_NewLongObj(result));
    return TCL_OK;
}

/* One-shot deflate of DATA, with the level ARG (default: zlib's own). */
int
ZlibDeflate(Tcl_Interp *interp, int windowBits, Tcl_Obj *dataObj, Tcl_Obj *argObj)
{
    Tcl_WideInt level = Z_DEFAULT_COMPRESSION;

    if (argObj != nullptr && Tcl_GetWideIntFromObj(interp, argObj, &level) != TCL_OK) {
	return TCL_ERROR;
    }
    int length;
    unsigned char *data = Tcl_GetByteArrayFromObj(dataObj, &length);

    z_stream strm{};
    int code = Z_STREAM_ERROR;
    if (level >= Z_DEFAULT_COMPRESSION && level <= Z_BEST_COMPRESSION) {
	code = deflateInit2(&strm, static_cast<int>(level), Z_DEFLATED,
		windowBits, kMemLevel, Z_DEFAULT_STRATEGY);
    }
    if (code != Z_OK) {
	return ZlibError(interp, code);
    }

    /*
     * n + n/1000 + 12 is the classic bound; zlib's own bound is added in case
     * it is ever the larger, so that no input fails for want of room.
     */
    size_t n = static_cast<size_t>(length);
    size_t room = std::max<size_t>(n + n / 1000 + 12, deflateBound(&strm, n));
    if (room > static_cast<size_t>(INT_MAX)) {
	deflateEnd(&strm);
	return ZlibError(interp, Z_MEM_ERROR);
    }

    unsigned char *out;
    Tcl_Obj *resultObj = NewBuffer(room, &out);
    strm.next_in = data;
    strm.avail_in = static_cast<uInt>(length);
    strm.next_out = out;
    strm.avail_out = static_cast<uInt>(room);

    code = deflate(&strm, Z_FINISH);
    if (code == Z_STREAM_END) {
	code = deflateEnd(&strm);
    } else {
	deflateEnd(&strm);
	if (code == Z_OK) {
	    code = Z_BUF_ERROR;
	}
    }
    if (code != Z_OK) {
	Tcl_DecrRefCount(resultObj);
	return ZlibError(interp, code);
    }
    Tcl_SetByteArrayLength(resultObj, static_cast<int>(strm.total_out));
    Tcl_SetObjResult(interp, resultObj);
    return TCL_OK;
}

/*
 * One-shot inflate of DATA. ARG is the first output buffer size; the buffer
 * doubles while the output fills it. The inflater sees exactly the bytes of
 * DATA, and input that ends before the compressed stream does fails at once
 * with "buffer error" rather than after futile retries.
 */
int
ZlibInflate(Tcl_Interp *interp, int windowBits, Tcl_Obj *dataObj, Tcl_Obj *argObj)
{
    Tcl_WideInt size = kDefaultInflateBuffer;

    if (argObj != nullptr && Tcl_GetWideIntFromObj(interp, argObj, &size) != TCL_OK) {
	return TCL_ERROR;
    }
    int length;
    unsigned char *data = Tcl_GetByteArrayFromObj(dataObj, &length);

    z_stream strm{};
    strm.next_in = data;
    strm.avail_in = static_cast<uInt>(length);
    int code = inflateInit2(&strm, windowBits);
    if (code != Z_OK) {
	return ZlibError(interp, code);
    }

    /* No valid input inflates beyond the bound, nor a value beyond INT_MAX. */
    size_t limit = std::min<size_t>(ZlibInflateBound(length), INT_MAX);
    size_t room = static_cast<size_t>(std::clamp<Tcl_WideInt>(size, 1,
	    static_cast<Tcl_WideInt>(limit)));
    unsigned char *out;
    Tcl_Obj *resultObj = NewBuffer(room, &out);
    strm.next_out = out;
    strm.avail_out = static_cast<uInt>(room);

    for (;;) {
	code = inflate(&strm, Z_NO_FLUSH);
	if (code != Z_OK && code != Z_BUF_ERROR) {
	    break;			/* the end, or a real error */
	}
	if (strm.avail_out > 0 || room >= limit) {
	    code = Z_BUF_ERROR;		/* input ended before the stream */
	    break;
	}
	size_t grown = std::min(room * 2, limit);
	out = Tcl_SetByteArrayLength(resultObj, static_cast<int>(grown));
	strm.next_out = out + room;
	strm.avail_out = static_cast<uInt>(grown - room);
	room = grown;
    }
    if (code == Z_STREAM_END) {
	code = inflateEnd(&strm);
    } else {
	inflateEnd(&strm);
    }
    if (code != Z_OK) {
	Tcl_DecrRefCount(resultObj);
	return ZlibError(interp, code);
    }
    Tcl_SetByteArrayLength(resultObj, static_cast<int>(strm.total_out));
    Tcl_SetObjResult(interp, resultObj);
    return TCL_OK;
}
