// c4_ColOfInts: a column of fixed-width values, one per row, packed at the
// narrowest width that holds them all: 0, 1, 2, 4, 8, 16, 32 or 64 bits.
//
// The width is never stored.  A reader derives it from the row count and the
// byte size (CalcAccessWidth); the writer pads tiny columns (FixSize(true))
// so that this derivation is unambiguous.  Widths grow on demand and never
// shrink while the column is in memory.
//
// Sub-byte values fill each byte from its least significant bits up; values
// of 8 bits and more occupy width / 8 consecutive bytes.  Multi-byte values
// are kept in the byte order of the storage's file: when that is not the
// machine's order the reversed accessors (suffix r) serve every column.
//
// Invariant: every value of 16 bits and more lies inside one segment, since
// the gap is closed whenever such a width is introduced and every later
// change moves whole values.
#ifndef VELLUM_PERSIST_COLOFINTS_H
#define VELLUM_PERSIST_COLOFINTS_H

#include <cstring>

#include "persist/column.h"

class c4_ColOfInts : public c4_Column {
public:
  // dataSize: 4 for integer and float values and for size columns, 8 for
  // long and double values.
  c4_ColOfInts(c4_Persist* persist, int dataSize);

  int RowCount() const { return _numRows; }
  // Sets the row count and, when positive, derives the width from it and
  // the byte size.  False when the byte size gives no valid width: the
  // column is damaged, and until it is reloaded every value reads as 0.
  bool SetRowCount(int numRows);

  // The width of a stored column of size bytes holding numRows values, or
  // -1 when no accessor serves that combination.
  static int CalcAccessWidth(int numRows, t4_i64 size);
  // Chooses the accessors for bits (0 or a power of two up to 64).  False,
  // with nothing changed, for any other value.
  bool SetAccessWidth(int bits);
  int AccessWidth() const { return _currWidth; }
  int DataSize() const { return _dataSize; }

  // Bytes per value for widths of 8 and more, else minus the width in bits.
  int ItemSize(int index) const;

  // Value index as dataSize bytes in machine order; valid until the next call.
  const t4_byte* Get(int index, int& length);
  t4_i32 GetInt(int index) { return (t4_i32)GetLong(index); }
  // Inside the read window a whole-byte width in machine order is loaded
  // directly (the widths tested in the order of how common they are);
  // anything else goes through the width's getter, which opens the window
  // again where it can.
  t4_i64 GetLong(int index) {
    uint64_t rel = ((uint64_t)(t4_i64)index << _fastShift) - (uint64_t)_winLo;  // unsigned: any index
    if (rel < (uint64_t)_winLen) {
      const t4_byte* p = _winPtr + rel;
      if (_fastShift == 1) {
        int16_t v;
        memcpy(&v, p, 2);
        return v;
      }
      if (_fastShift == 2) {
        int32_t v;
        memcpy(&v, p, 4);
        return v;
      }
      if (_fastShift == 0) return (signed char)*p;
      int64_t v;
      memcpy(&v, p, 8);
      return v;
    }
    return FetchSlow(index);
  }

  // Stores a value of dataSize bytes (a shorter one is widened as a 32-bit
  // integer), widening the column when it does not fit.
  void Set(int index, const c4_Bytes& value);
  void SetInt(int index, t4_i32 value);
  void SetLong(int index, t4_i64 value);

  void Insert(int index, const c4_Bytes& value, int count);
  void Remove(int index, int count);
  // Opens (count > 0) or closes (count < 0) value slots at index.
  void ResizeData(int index, int count, bool clear = false);

  // Makes the byte size match rows and width; padded gives the sizes the
  // writer uses for tiny columns.
  void FixSize(bool padded);

  // Compares the first 4 bytes of both as 32-bit signed integers.
  static int DoCompare(const c4_Bytes& a, const c4_Bytes& b);

  // The accessors, one per width.  A getter reads value index into the item
  // (a 32-bit integer for widths up to 32, else 64 bits).  A setter takes a
  // pointer to a 32-bit integer (a 64-bit one for the 64-bit setters) and
  // returns whether the value fitted; it writes nothing when it did not.
  void Get_0b(int index);
  void Get_1b(int index);
  void Get_2b(int index);
  void Get_4b(int index);
  void Get_8i(int index);
  void Get_16i(int index);
  void Get_32i(int index);
  void Get_64i(int index);
  void Get_16r(int index);
  void Get_32r(int index);
  void Get_64r(int index);

  bool Set_0b(int index, const t4_byte* item);
  bool Set_1b(int index, const t4_byte* item);
  bool Set_2b(int index, const t4_byte* item);
  bool Set_4b(int index, const t4_byte* item);
  bool Set_8i(int index, const t4_byte* item);
  bool Set_16i(int index, const t4_byte* item);
  bool Set_32i(int index, const t4_byte* item);
  bool Set_64i(int index, const t4_byte* item);
  bool Set_16r(int index, const t4_byte* item);
  bool Set_32r(int index, const t4_byte* item);
  bool Set_64r(int index, const t4_byte* item);

  typedef void (c4_ColOfInts::*tGetter)(int);
  typedef bool (c4_ColOfInts::*tSetter)(int, const t4_byte*);

private:
  // The smallest width that holds v taken as a 32-bit signed integer.
  static int MinWidth(t4_i32 v);

  t4_i64 Decode(const c4_Bytes& value) const;
  t4_i64 Fetch(tGetter getter, int width, int index);
  // GetLong outside the read window.
  t4_i64 FetchSlow(int index);
  // Opens the read window on the run of whole values around index.
  void OpenWindow(int index);
  bool Store(int index, t4_i64 v);
  void Widen(int need);
  void PutItem(t4_i32 v);

  tGetter _getter;
  tSetter _setter;
  alignas(8) t4_byte _item[8];  // the value most recently read
  int _currWidth;
  int _fastBytes;  // bytes per value that the window serves, or 0 for none
  int _fastShift;  // their log2
  int _dataSize;
  int _numRows;
};

#endif
