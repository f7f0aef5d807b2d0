// Value types of the storage engine: shared strings, byte values and the
// growable arrays everything else is built from.  None of them is persistent
// and none takes a lock.
#ifndef VELLUM_VALUES_H
#define VELLUM_VALUES_H

#include <cstddef>
#include <cstdint>

typedef unsigned char t4_byte;
typedef int32_t t4_i32;
typedef int64_t t4_i64;

// The one text order of the engine and its binding: byte by byte, with the
// ASCII letters folded to lower case, as strcasecmp orders texts in the C
// locale (so "_" sorts before "a"), whatever the process's locale.
inline int f4_FoldCase(int c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }
int f4_CompareNoCase(const char* a, const char* b);

// A compact, shared, immutable text.  One pointer to a heap block laid out as
// [share count][length byte][text...][0]; at most 255 values share a block.
class c4_String {
public:
  c4_String();
  c4_String(const char* text);
  c4_String(const void* data, int n);  // n bytes, which may include zeros
  c4_String(char ch, int n);           // n copies of ch (always a private block)
  c4_String(const c4_String& other);
  ~c4_String();

  c4_String& operator=(const c4_String& other);
  c4_String& operator=(const char* text);

  int GetLength() const;
  bool IsEmpty() const { return GetLength() == 0; }
  const char* Data() const { return (const char*)_value + 2; }
  operator const char*() const { return Data(); }
  char operator[](int i) const { return Data()[i]; }

  c4_String Mid(int start, int n) const;
  c4_String Left(int n) const;
  c4_String Right(int n) const;

  int Compare(const char* s) const;
  int CompareNoCase(const char* s) const;

  // Searches see the text up to its first zero byte; -1 when not found.
  int Find(char c) const;
  int ReverseFind(char c) const;
  int FindOneOf(const char* set) const;
  int Find(const char* sub) const;
  c4_String SpanIncluding(const char* set) const;
  c4_String SpanExcluding(const char* set) const;

  friend c4_String operator+(const c4_String& a, const c4_String& b);
  friend bool operator==(const c4_String& a, const c4_String& b);
  friend bool operator!=(const c4_String& a, const c4_String& b) { return !(a == b); }

  // Share count of the block (for tests of the sharing rule).
  int ShareCount() const { return _value[0]; }
  bool SharesBlockWith(const c4_String& other) const { return _value == other._value; }

private:
  void Init(const void* data, int n);
  int FullLength() const;
  static t4_byte* EmptyBlock();
  void Acquire(const c4_String& other);
  void Release();

  t4_byte* _value;
};

// A byte value that borrows memory or owns a copy.  Owned values of up to
// kInline bytes live inside the object itself.  The size is never negative.
class c4_Bytes {
public:
  enum { kInline = 16 };

  c4_Bytes() : _contents(nullptr), _size(0), _copy(false) {}
  c4_Bytes(const void* buffer, t4_i64 length, bool makeCopy = false);
  c4_Bytes(const c4_Bytes& other);
  ~c4_Bytes() { LoseCopy(); }
  c4_Bytes& operator=(const c4_Bytes& other);

  void Swap(c4_Bytes& other);

  t4_i64 Size() const { return _size; }
  const t4_byte* Contents() const { return _contents; }

  // Replaces the contents by n writable bytes (not initialised / zeroed).
  t4_byte* SetBuffer(t4_i64 length);
  t4_byte* SetBufferClear(t4_i64 length);

  bool IsInline() const { return _contents == _buffer; }
  bool OwnsHeap() const { return _copy; }

  friend bool operator==(const c4_Bytes& a, const c4_Bytes& b);
  friend bool operator!=(const c4_Bytes& a, const c4_Bytes& b) { return !(a == b); }

private:
  void MakeCopy();
  void LoseCopy();

  union {
    t4_byte _buffer[kInline];
    double _aligner;
  };
  t4_byte* _contents;
  t4_i64 _size;
  bool _copy;  // _contents is a heap block owned by this value
};

// A growable run of bytes from the C allocator.  The capacity is implied: the
// length rounded up to a multiple of 64, so appending small items is cheap.
// Running out of memory throws std::bad_alloc.
class c4_BaseArray {
public:
  c4_BaseArray() : _data(nullptr), _size(0) {}
  ~c4_BaseArray() { SetLength(0); }

  t4_i64 GetLength() const { return _size; }
  void SetLength(t4_i64 n);
  void Grow(t4_i64 n) { if (n > _size) SetLength(n); }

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
  void RemoveAt(int i, int n = 1) {
    _base.RemoveAt((t4_i64)i * (t4_i64)sizeof(T), (t4_i64)n * (t4_i64)sizeof(T));
  }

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
