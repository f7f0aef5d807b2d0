// c4_BaseArray and c4_StringArray.
#include "model/arrays.h"
#include "vellum/values.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// The room a length of n bytes gets: 64-byte steps up to 4 KB, then steps
// of an eighth of the length's power of two, so that an array grown one
// element at a time (a column's offsets, a view's rows) is moved a few
// times per doubling, not every few elements.  Lengths with the same room
// share an allocation; length 0 has none.
inline t4_i64 Room(t4_i64 n) {
  if (n <= 0) return 0;
  if (n <= 4096) return (n + 63) & ~(t4_i64)63;
  t4_i64 step = (t4_i64)1 << (63 - __builtin_clzll((unsigned long long)n) - 3);
  return (n + step - 1) & ~(step - 1);
}
}  // namespace

void c4_BaseArray::SetLength(t4_i64 n) {
  if (n < 0) n = 0;
  if (Room(_size) != Room(n)) {
    size_t capacity = (size_t)Room(n);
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
  // _size already includes n here, so tail is what stood after offset. The gap keeps its old bytes
  // until the caller fills it.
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
  // Only non-empty text came from strdup; null and the shared empty entry must not reach free.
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
  // Frees the texts while their slots still exist; dropping the slots alone would leak them.
  for (int j = 0; j < n; ++j) SetAt(i + j, nullptr);
  _ptrs.RemoveAt(i, n);
}

void c4_StringArray::SetSize(int n, int /*growBy*/) {
  int old = GetSize();
  for (int i = n; i < old; ++i) SetAt(i, nullptr);
  _ptrs.SetSize(n);
  for (int i = old; i < n; ++i) _ptrs.SetAt(i, s_emptyEntry);
}
