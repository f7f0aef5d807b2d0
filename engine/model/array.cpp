// c4_BaseArray and c4_StringArray.
#include "model/arrays.h"
#include "vellum/values.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Lengths in one 64-byte step share an allocation; length 0 is a class alone.
inline t4_i64 SizeClass(t4_i64 n) { return n > 0 ? (n - 1) >> 6 : -1; }
}  // namespace

void c4_BaseArray::SetLength(t4_i64 n) {
  if (n < 0) n = 0;
  if (SizeClass(_size) != SizeClass(n)) {
    size_t capacity = ((size_t)n + 63) & ~(size_t)63;
    if (capacity == 0) {
      free(_data);
      _data = nullptr;
    } else {
      char* p = (char*)(_data ? realloc(_data, capacity) : malloc(capacity));
      if (p == nullptr) throw std::bad_alloc();
      _data = p;
    }
  }
  t4_i64 old = _size;
  _size = n;
  if (n > old) memset(_data + old, 0, (size_t)(n - old));
}

void c4_BaseArray::InsertAt(t4_i64 offset, t4_i64 n) {
  SetLength(_size + n);
  t4_i64 tail = _size - n - offset;
  if (tail > 0) memmove(_data + offset + n, _data + offset, (size_t)tail);
}

void c4_BaseArray::RemoveAt(t4_i64 offset, t4_i64 n) {
  t4_i64 tail = _size - n - offset;
  if (tail > 0) memmove(_data + offset, _data + offset + n, (size_t)tail);
  SetLength(_size - n);
}

namespace {
char s_emptyEntry[] = "";  // shared by every empty entry, never freed
}

void c4_StringArray::SetAt(int i, const char* s) {
  char* old = (char*)_ptrs.GetAt(i);
  if (old != nullptr && *old != 0) free(old);
  char* entry = s_emptyEntry;
  if (s != nullptr && *s != 0) {
    entry = strdup(s);
    if (entry == nullptr) throw std::bad_alloc();
  }
  _ptrs.SetAt(i, entry);
}

int c4_StringArray::Add(const char* s) {
  int i = _ptrs.Add(nullptr);
  SetAt(i, s);
  return i;
}

void c4_StringArray::InsertAt(int i, const char* s, int n) {
  _ptrs.InsertAt(i, nullptr, n);
  for (int j = 0; j < n; ++j) SetAt(i + j, s);
}

void c4_StringArray::RemoveAt(int i, int n) {
  for (int j = 0; j < n; ++j) SetAt(i + j, nullptr);
  _ptrs.RemoveAt(i, n);
}

void c4_StringArray::SetSize(int n, int /*growBy*/) {
  int old = GetSize();
  for (int i = n; i < old; ++i) SetAt(i, nullptr);
  _ptrs.SetSize(n);
  for (int i = old; i < n; ++i) _ptrs.SetAt(i, s_emptyEntry);
}
