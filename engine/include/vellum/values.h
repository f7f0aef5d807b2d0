// Value types of the storage engine: the fixed-width integers, shared
// strings and byte values.  None of them is persistent and none takes a lock.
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

#endif
