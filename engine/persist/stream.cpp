// Streams, and c4_StreamStrategy on a memory buffer or a stream.
#include <cstring>

#include "persist/stream_strategy.h"
#include "vellum/strategy.h"
#include "vellum/stream.h"

// Carries bytes to and from a fixed memory buffer or a sequential stream. The strategy's
// constructor settles which: with a buffer, each call works at the position it is given; without
// one, that position is ignored and bytes pass in call order. Both ways update _position, which
// FileSize reports.
c4_Stream::~c4_Stream() {}

c4_FileStream::c4_FileStream(FILE* file, bool owned) : _stream(file), _owned(owned) {}

c4_FileStream::~c4_FileStream() {
  if (_owned && _stream != nullptr) fclose(_stream);
}

t4_i64 c4_FileStream::Read(void* buffer, t4_i64 length) {
  // fread takes an unsigned size, so a negative length would turn into a huge one.
  if (length <= 0) return 0;
  return (t4_i64)fread(buffer, 1, (size_t)length, _stream);
}

bool c4_FileStream::Write(const void* buffer, t4_i64 length) {
  if (length <= 0) return true;
  return fwrite(buffer, 1, (size_t)length, _stream) == (size_t)length;
}

c4_StreamStrategy::c4_StreamStrategy(t4_i64 size)
    : _stream(nullptr), _buffer(nullptr), _buflen(size > 0 ? size : 0), _position(0) {
  if (_buflen > 0) {
    _buffer = new t4_byte[(size_t)_buflen]();
    SetMapping(_buffer, _buflen);
  }
}

c4_StreamStrategy::c4_StreamStrategy(c4_Stream* stream)
    : _stream(stream), _buffer(nullptr), _buflen(0), _position(0) {}

c4_StreamStrategy::~c4_StreamStrategy() {
  // The mapping points into _buffer, so it is withdrawn before the buffer is freed.
  SetMapping(nullptr, 0);
  delete[] _buffer;
}

bool c4_StreamStrategy::IsValid() const { return true; }

t4_i64 c4_StreamStrategy::DataRead(t4_i64 pos, void* buffer, t4_i64 length) {
  if (_buffer == nullptr) {
    t4_i64 n = _stream != nullptr ? _stream->Read(buffer, length) : 0;
    _position += n;
    return n;
  }
  _position = BaseOffset() + pos;
  if (_position < 0) return -1;  // before the buffer: nothing is copied
  t4_i64 n = length < _buflen - _position ? length : _buflen - _position;
  if (n > 0) memcpy(buffer, _buffer + _position, (size_t)n);
  _position += n;
  return n;
}

void c4_StreamStrategy::DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) {
  if (_buffer == nullptr) {
    if (_stream != nullptr && !_stream->Write(buffer, length)) CountFailure();
    _position += length;
    return;
  }
  _position = BaseOffset() + pos;
  t4_i64 n = length < _buflen - _position ? length : _buflen - _position;
  if (_position >= 0 && n > 0) memcpy(_buffer + _position, buffer, (size_t)n);
  if (length > 0 && (_position < 0 || n < length)) CountFailure();  // bytes that do not fit are lost
  // Advances by the full length even when bytes were dropped: with a 10-byte buffer, 5 bytes at
  // offset 8 store 2, count a failure and leave _position at 13.
  _position += length;
}

t4_i64 c4_StreamStrategy::FileSize() { return _position; }
