// c4_TclStream: a byte stream over a Tcl channel, through which a whole
// storage is saved to or loaded from any channel a script opened.
#ifndef DE4ZUV_TCLSTREAM_H
#define DE4ZUV_TCLSTREAM_H

#include <tcl.h>

#include "vellum/strategy.h"
#include "vellum/stream.h"

class c4_TclStream : public c4_Stream {
public:
  // The channel is neither opened nor closed here.
  explicit c4_TclStream(Tcl_Channel channel);
  ~c4_TclStream() override;

  // The count read; fewer than length only at the end of the channel.
  // -1 when the channel reported an error.
  t4_i64 Read(void* buffer, t4_i64 length) override;
  // False when the channel refused the bytes.
  bool Write(const void* buffer, t4_i64 length) override;

  // The POSIX error of the first failed read or write, 0 while none failed.
  int Error() const { return _error; }

private:
  Tcl_Channel _channel;
  int _error;
};

#endif
