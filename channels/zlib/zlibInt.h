/*
 * zlibInt.h --
 *
 *	Declarations shared by the files of the "zlib" package: the one-shot
 *	operations, the stream inflater commands and the error helper.
 *
 *	Errors as in Tcl: a command returns TCL_ERROR with the message in the
 *	interpreter's result (zlib's own failures included, by the helper).
 */

#ifndef ZLIBINT_H
#define ZLIBINT_H

#include <tcl.h>
#include <zlib.h>

/* Window bits of the zlib format and of raw deflate data. */
enum { ZLIB_WBITS_WRAPPED = 15, ZLIB_WBITS_RAW = -15 };

/* Sets zlib's own message for CODE as the result; returns TCL_ERROR. */
int ZlibError(Tcl_Interp *interp, int code);

/*
 * An upper bound on the bytes that LENGTH bytes of deflate data can inflate
 * to (deflate compresses at most 1032:1), with room for what an inflater may
 * hold back between calls. Used to bound buffers that scripts size.
 */
size_t ZlibInflateBound(size_t length);

/* The operations behind the options of the zlib command; ARG may be NULL. */
int ZlibChecksum(Tcl_Interp *interp, int crc, Tcl_Obj *dataObj, Tcl_Obj *argObj);
int ZlibDeflate(Tcl_Interp *interp, int windowBits, Tcl_Obj *dataObj, Tcl_Obj *argObj);
int ZlibInflate(Tcl_Interp *interp, int windowBits, Tcl_Obj *dataObj, Tcl_Obj *argObj);
int ZlibStreamCreate(Tcl_Interp *interp, int windowBits, Tcl_Obj *nameObj, Tcl_Obj *argObj);

#endif /* ZLIBINT_H */
