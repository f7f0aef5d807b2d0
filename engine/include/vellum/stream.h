// Streams: the bytes whole storages are saved to and loaded from
// (c4_Storage::SaveTo and LoadFrom).
#ifndef VELLUM_STREAM_H
#define VELLUM_STREAM_H

#include <cstdio>

#include "vellum/values.h"

// The abstract byte stream.
class c4_Stream {
public:
  virtual ~c4_Stream();
  virtual t4_i64 Read(void* buffer, t4_i64 length) = 0;       // bytes read
  virtual bool Write(const void* buffer, t4_i64 length) = 0;  // true on success
};

// A stream on a C file.
class c4_FileStream : public c4_Stream {
public:
  c4_FileStream(FILE* file, bool owned = false);
  ~c4_FileStream() override;

  t4_i64 Read(void* buffer, t4_i64 length) override;
  bool Write(const void* buffer, t4_i64 length) override;

protected:
  FILE* _stream;
  bool _owned;
};

#endif
