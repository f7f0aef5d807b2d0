/*
 * failInflateInit.c --
 *
 *	Preloaded into a test process: every inflate initialisation reports
 *	Z_MEM_ERROR, as zlib does when it cannot allocate its state.
 */

#include <zlib.h>

/* Interposes on zlib's own: it must stay visible. */
__attribute__((visibility("default"))) int ZEXPORT
inflateInit2_(z_streamp strm, int windowBits, const char *version,
	int streamSize)
{
    (void) strm; (void) windowBits; (void) version; (void) streamSize;
    return Z_MEM_ERROR;
}
