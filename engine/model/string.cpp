// c4_String: shared text blocks with a one-byte share count.
#include "vellum/values.h"

#include <cstring>

namespace {
const int kLongLength = 255;  // length byte value meaning "count the rest"
// The most a count byte can hold; one more increment would wrap it to 0.
const int kMaxShares = 255;
}  // namespace

// The empty block is shared by every empty string made through the
// initialiser; its count is never maintained and it is never freed.
t4_byte* c4_String::EmptyBlock() {
  static t4_byte empty[3] = {0, 0, 0};
  return empty;
}

// Lays out a block as share count, length byte, text and a closing zero, hence n + 3 bytes. A
// 300-byte text stores 255 as its length byte, and FullLength works out the rest.
void c4_String::Init(const void* data, int n) {
  if (data == nullptr || n <= 0) {
    _value = EmptyBlock();
    return;
  }
  _value = new t4_byte[(size_t)n + 3];
  _value[0] = 1;
  _value[1] = (t4_byte)(n < kLongLength ? n : kLongLength);
  memcpy(_value + 2, data, (size_t)n);
  _value[n + 2] = 0;
}

c4_String::c4_String() { Init(nullptr, 0); }

c4_String::c4_String(const char* text) { Init(text, text ? (int)strlen(text) : 0); }

c4_String::c4_String(const void* data, int n) { Init(data, n); }

// Even a zero or negative n gets a block of its own here, counted and freed like any other, so an
// empty string need not point at EmptyBlock.
c4_String::c4_String(char ch, int n) {
  if (n < 0) n = 0;
  _value = new t4_byte[(size_t)n + 3];
  _value[0] = 1;
  _value[1] = (t4_byte)(n < kLongLength ? n : kLongLength);
  memset(_value + 2, ch, (size_t)n);
  _value[n + 2] = 0;
}

c4_String::c4_String(const c4_String& other) { Acquire(other); }

c4_String::~c4_String() { Release(); }

// Overwrites _value without releasing it, so the object must not own a block yet.
void c4_String::Acquire(const c4_String& other) {
  _value = other._value;
  if (_value == EmptyBlock()) return;
  if (_value[0] >= kMaxShares) {
    // The count byte is full: this copy gets its own block with the same text.
    Init(other.Data(), other.GetLength());
    return;
  }
  ++_value[0];
}

void c4_String::Release() {
  if (_value == EmptyBlock()) return;
  if (--_value[0] == 0) delete[] _value;
}

c4_String& c4_String::operator=(const c4_String& other) {
  c4_String keep(other);  // acquire first, so self-assignment is safe
  // The swap hands the old block to keep, whose destructor drops our share of it on return.
  t4_byte* old = _value;
  _value = keep._value;
  keep._value = old;
  return *this;
}

c4_String& c4_String::operator=(const char* text) { return *this = c4_String(text); }

int c4_String::FullLength() const {
  if (_value[1] != kLongLength) return _value[1];
  // The first 255 bytes are skipped, not scanned: for 300 characters strlen finds 45 more, and for
  // exactly 255 it finds the closing zero at once and adds 0.
  return kLongLength + (int)strlen(Data() + kLongLength);
}

int c4_String::GetLength() const { return _value[1] != kLongLength ? _value[1] : FullLength(); }

c4_String c4_String::Mid(int start, int n) const {
  int len = GetLength();
  if (start >= len) return c4_String();
  // With length 10, start 7 and n 5, n becomes 3.
  if (start + n > len) n = len - start;
  if (start == 0 && n == len) return *this;
  return c4_String(Data() + start, n);
}

c4_String c4_String::Left(int n) const {
  if (n < GetLength()) return c4_String(Data(), n);
  // Asking for the whole text or more shares this block instead of copying it.
  return *this;
}

c4_String c4_String::Right(int n) const {
  int len = GetLength();
  if (n < len) return c4_String(Data() + len - n, n);
  return *this;
}

c4_String operator+(const c4_String& a, const c4_String& b) {
  int na = a.GetLength(), nb = b.GetLength();
  // The zero fill is only a placeholder: the constructor sets the length byte and terminator for
  // na + nb, and the fresh block has no other holder, so it can be written in place.
  c4_String result('\0', na + nb);
  memcpy(result._value + 2, a.Data(), (size_t)na);
  memcpy(result._value + 2 + na, b.Data(), (size_t)nb);
  return result;
}

bool operator==(const c4_String& a, const c4_String& b) {
  if (a._value == b._value) return true;
  int n = a.GetLength();
  if (n != b.GetLength()) return false;
  // Compares by length, so bytes after an embedded zero count here, while Compare stops at the
  // first zero.
  return memcmp(a.Data(), b.Data(), (size_t)n) == 0;
}

int c4_String::Compare(const char* s) const { return s == Data() ? 0 : strcmp(Data(), s); }

int f4_CompareNoCase(const char* a, const char* b) {
  const unsigned char* p = (const unsigned char*)a;
  const unsigned char* q = (const unsigned char*)b;
  for (;; ++p, ++q) {
    int c = f4_FoldCase(*p), d = f4_FoldCase(*q);
    if (c != d) return c < d ? -1 : +1;
    // Both characters are equal here, so a zero means both texts ended together.
    if (c == 0) return 0;
  }
}

int c4_String::CompareNoCase(const char* s) const { return s == Data() ? 0 : f4_CompareNoCase(Data(), s); }

int c4_String::Find(char c) const {
  // strchr also matches the terminator, so searching "abc" for a zero character gives 3, not -1.
  const char* p = strchr(Data(), c);
  return p ? (int)(p - Data()) : -1;
}

int c4_String::ReverseFind(char c) const {
  const char* p = strrchr(Data(), c);
  return p ? (int)(p - Data()) : -1;
}

int c4_String::FindOneOf(const char* set) const {
  const char* p = strpbrk(Data(), set);
  return p ? (int)(p - Data()) : -1;
}

int c4_String::Find(const char* sub) const {
  const char* p = strstr(Data(), sub);
  return p ? (int)(p - Data()) : -1;
}

c4_String c4_String::SpanIncluding(const char* set) const {
  // The span length is the index of the first character outside set, so Left keeps just the
  // leading run.
  return Left((int)strspn(Data(), set));
}

c4_String c4_String::SpanExcluding(const char* set) const {
  return Left((int)strcspn(Data(), set));
}
