// Format handlers: the concrete handlers of storing sequences, one class per
// kind of value, and the free functions that dispatch on a type letter.
//
// The fixed-width family keeps its values in one packed column each:
// c4_FormatX (32-bit integers, and the base of the others), c4_FormatL
// (64-bit integers), c4_FormatF (floats) and c4_FormatD (doubles).  Values
// cross the handler interface as raw bytes in machine order: 4 bytes for I
// and F, 8 for L and D; the default value is all zero bits.
#ifndef VELLUM_PERSIST_FORMAT_H
#define VELLUM_PERSIST_FORMAT_H

#include <cstring>

#include "persist/colofints.h"
#include "persist/handler.h"

// The first sizeof(T) bytes of a fixed-size value, zero-filled when the
// value is shorter (a cleared or missing one).
template <class T>
T f4_ReadFixed(const c4_Bytes& value) {
  T v;
  memset(&v, 0, sizeof v);
  size_t n = value.Size() < (t4_i64)sizeof v ? (size_t)value.Size() : sizeof v;
  if (n > 0) memcpy(&v, value.Contents(), n);
  return v;
}

class c4_FormatHandler : public c4_Handler {
public:
  c4_FormatHandler(const c4_Property& prop, c4_HandlerSeq& owner) : c4_Handler(prop), _owner(owner) {}

  bool IsPersistent() const override;
  c4_HandlerSeq& Owner() const { return _owner; }

protected:
  c4_HandlerSeq& _owner;
};

class c4_FormatX : public c4_FormatHandler {
public:
  c4_FormatX(const c4_Property& prop, c4_HandlerSeq& owner, int dataSize = 4);

  bool Define(int rows, const t4_byte** ptr, const t4_byte* end) override;
  void FlipBytes() override;
  t4_i64 ItemSize(int index) override;
  const void* Get(int index, t4_i64& length) override;
  void Set(int index, const c4_Bytes& value) override;
  void Insert(int index, const c4_Bytes& value, int count) override;
  void Remove(int index, int count) override;
  void Unmapped() override;
  void Commit(c4_SaveContext& ctx) override;
  bool OldDefine(char type, c4_Persist& persist) override;

  c4_ColOfInts& Column() { return _data; }
  c4_ColOfInts* PackedInts() override { return &_data; }

  static int DoCompare(const c4_Bytes& a, const c4_Bytes& b);

protected:
  c4_ColOfInts _data;
};

// L and D columns are 64 bits wide from the start: a handler added to rows
// that exist receives 8 zero bytes per row, so that the width derived from
// the row count and the byte size is 64 again.
class c4_FormatL : public c4_FormatX {
public:
  c4_FormatL(const c4_Property& prop, c4_HandlerSeq& owner);
  bool Define(int rows, const t4_byte** ptr, const t4_byte* end) override;
  static int DoCompare(const c4_Bytes& a, const c4_Bytes& b);
};

class c4_FormatF : public c4_FormatX {
public:
  c4_FormatF(const c4_Property& prop, c4_HandlerSeq& owner) : c4_FormatX(prop, owner, 4) {}
  static int DoCompare(const c4_Bytes& a, const c4_Bytes& b);
};

class c4_FormatD : public c4_FormatX {
public:
  c4_FormatD(const c4_Property& prop, c4_HandlerSeq& owner);
  bool Define(int rows, const t4_byte** ptr, const t4_byte* end) override;
  // NaN on either side compares as greater.
  static int DoCompare(const c4_Bytes& a, const c4_Bytes& b);
};

// The handler for prop's type letter, or null for a letter without one.
c4_Handler* f4_CreateFormat(const c4_Property& prop, c4_HandlerSeq& owner);
// The size of a type's zero value: 8 for L and D, 4 for I and F, a pointer
// for V (a null sequence), 1 for S (the empty text's zero byte), else 0.
int f4_ClearFormat(char type);
// Compares two values in the order of the type letter; -1, 0 or +1 (B may
// give any sign).  Letters without an order compare equal.
int f4_CompareFormat(char type, const c4_Bytes& a, const c4_Bytes& b);

#endif
