// c4_TclStream: reads and writes a Tcl channel in pieces Tcl's int sizes
// can carry.
#include "tclStream.h"

#include <cerrno>
#include <climits>

namespace {
const t4_i64 kPiece = 1 << 20;  // well inside the int that Tcl_Read takes
}

c4_TclStream::c4_TclStream(Tcl_Channel channel) : _channel(channel), _error(0) {}

c4_TclStream::~c4_TclStream() {}

t4_i64 c4_TclStream::Read(void* buffer, t4_i64 length) {
  char* out = (char*)buffer;
  t4_i64 done = 0;
  while (done < length) {
    int want = (int)(length - done < kPiece ? length - done : kPiece);
    int n = Tcl_Read(_channel, out + done, want);
    if (n < 0) {
      if (_error == 0) _error = Tcl_GetErrno() != 0 ? Tcl_GetErrno() : EIO;
      return -1;
    }
    done += n;
    // A short read is the end of the data, or a non-blocking channel with
    // nothing ready: either way no more bytes come now.
    if (n < want) break;
  }
  return done;
}

bool c4_TclStream::Write(const void* buffer, t4_i64 length) {
  const char* in = (const char*)buffer;
  t4_i64 done = 0;
  while (done < length) {
    int want = (int)(length - done < kPiece ? length - done : kPiece);
    if (Tcl_Write(_channel, in + done, want) < 0) {
      if (_error == 0) _error = Tcl_GetErrno() != 0 ? Tcl_GetErrno() : EIO;
      return false;
    }
    done += want;
  }
  return true;
}
