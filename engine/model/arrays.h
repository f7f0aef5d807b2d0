// The growable arrays the engine is built from.  None of them is persistent
// and none takes a lock.
#ifndef VELLUM_MODEL_ARRAYS_H
#define VELLUM_MODEL_ARRAYS_H

#include "vellum/values.h"

// A growable run of bytes from the C allocator.  The capacity is implied: the
// length rounded up to a multiple of 64, so appending small items is cheap.
// Running out of memory throws std::bad_alloc.
class c4_BaseArray {
public:
  c4_BaseArray() : _data(nullptr), _size(0) {}
  ~c4_BaseArray() { SetLength(0); }

  t4_i64 GetLength() const { return _size; }
  void SetLength(t4_i64 n);
  void Grow(t4_i64 n) {
    if (n > _size) SetLength(n);
  }

  void* GetData(t4_i64 offset) { return _data + offset; }
  const void* GetData(t4_i64 offset) const { return _data + offset; }

  void InsertAt(t4_i64 offset, t4_i64 n);
  void RemoveAt(t4_i64 offset, t4_i64 n);

private:
  c4_BaseArray(const c4_BaseArray&) = delete;
  c4_BaseArray& operator=(const c4_BaseArray&) = delete;

  char* _data;
  t4_i64 _size;
};

// Typed arrays over c4_BaseArray; counts and indices are element counts.
template <class T>
class c4_TypedArray {
public:
  int GetSize() const { return (int)(_base.GetLength() / (t4_i64)sizeof(T)); }
  void SetSize(int n) { _base.SetLength((t4_i64)n * (t4_i64)sizeof(T)); }

  T GetAt(int i) const { return Data()[i]; }
  void SetAt(int i, T v) { Data()[i] = v; }
  T& ElementAt(int i) { return Data()[i]; }
  T operator[](int i) const { return GetAt(i); }
  T& operator[](int i) { return ElementAt(i); }

  int Add(T v) {
    int n = GetSize();
    SetSize(n + 1);
    Data()[n] = v;
    return n;
  }
  void InsertAt(int i, T v, int n = 1) {
    _base.InsertAt((t4_i64)i * (t4_i64)sizeof(T), (t4_i64)n * (t4_i64)sizeof(T));
    for (int j = 0; j < n; ++j) Data()[i + j] = v;
  }
  void RemoveAt(int i, int n = 1) { _base.RemoveAt((t4_i64)i * (t4_i64)sizeof(T), (t4_i64)n * (t4_i64)sizeof(T)); }

private:
  T* Data() { return (T*)_base.GetData(0); }
  const T* Data() const { return (const T*)_base.GetData(0); }

  c4_BaseArray _base;
};

class c4_DWordArray : public c4_TypedArray<t4_i32> {};
class c4_PtrArray : public c4_TypedArray<void*> {};

// An array of C strings, each a private strdup copy or the shared "".
class c4_StringArray {
public:
  c4_StringArray() {}
  ~c4_StringArray() { SetSize(0); }

  int GetSize() const { return _ptrs.GetSize(); }
  void SetSize(int n, int growBy = -1);
  const char* GetAt(int i) const { return (const char*)_ptrs.GetAt(i); }
  const char* operator[](int i) const { return GetAt(i); }

  void SetAt(int i, const char* s);
  int Add(const char* s);
  void InsertAt(int i, const char* s, int n = 1);
  void RemoveAt(int i, int n = 1);

private:
  c4_StringArray(const c4_StringArray&) = delete;
  c4_StringArray& operator=(const c4_StringArray&) = delete;

  c4_PtrArray _ptrs;
};

#endif
