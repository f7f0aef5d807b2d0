// c4_Bytes: borrowed or owned byte values with a small inline buffer.
#include "vellum/values.h"

#include <cstring>

c4_Bytes::c4_Bytes(const void* buffer, t4_i64 length, bool makeCopy)
    : _contents((t4_byte*)buffer), _size(length > 0 ? length : 0), _copy(false) {
  if (makeCopy && _size > 0) MakeCopy();  // an empty value keeps its pointer
}

c4_Bytes::c4_Bytes(const c4_Bytes& other) : _contents(other._contents), _size(other._size), _copy(other._copy) {
  if (other._copy || other.IsInline()) MakeCopy();
}

c4_Bytes& c4_Bytes::operator=(const c4_Bytes& other) {
  if (this != &other) {
    LoseCopy();
    _contents = other._contents;
    _size = other._size;
    _copy = other._copy;
    if (other._copy || other.IsInline()) MakeCopy();
  }
  return *this;
}

void c4_Bytes::Swap(c4_Bytes& other) {
  bool thisInline = IsInline(), otherInline = other.IsInline();

  t4_byte* p = _contents;
  _contents = other._contents;
  other._contents = p;
  t4_i64 n = _size;
  _size = other._size;
  other._size = n;
  bool f = _copy;
  _copy = other._copy;
  other._copy = f;

  if (thisInline || otherInline) {
    t4_byte tmp[kInline];
    memcpy(tmp, _buffer, kInline);
    memcpy(_buffer, other._buffer, kInline);
    memcpy(other._buffer, tmp, kInline);
    if (thisInline) other._contents = other._buffer;
    if (otherInline) _contents = _buffer;
  }
}

// Turns the current contents (which may belong to someone else) into a copy
// owned by this value.
void c4_Bytes::MakeCopy() {
  const t4_byte* source = _contents;
  _copy = _size > kInline;
  if (_copy)
    _contents = new t4_byte[(size_t)_size];
  else
    _contents = _buffer;  // also for size 0: never keep another value's buffer
  if (_size > 0 && _contents != source) memcpy(_contents, source, (size_t)_size);
}

void c4_Bytes::LoseCopy() {
  if (_copy) delete[] _contents;
  _copy = false;
}

t4_byte* c4_Bytes::SetBuffer(t4_i64 length) {
  LoseCopy();
  _size = length > 0 ? length : 0;
  _copy = _size > kInline;
  _contents = _copy ? new t4_byte[(size_t)_size] : _buffer;
  return _contents;
}

t4_byte* c4_Bytes::SetBufferClear(t4_i64 length) {
  t4_byte* p = SetBuffer(length);
  if (_size > 0) memset(p, 0, (size_t)_size);
  return p;
}

// Equal values have equal sizes; the same address with the same size is
// equal without looking at the bytes.
bool operator==(const c4_Bytes& a, const c4_Bytes& b) {
  if (a._size != b._size) return false;
  if (a._contents == b._contents || a._size == 0) return true;
  return memcmp(a._contents, b._contents, (size_t)a._size) == 0;
}
