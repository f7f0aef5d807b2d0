// c4_ColOfInts: packed fixed-width values, the width rule of stored columns
// and widening in place.
#include "persist/colofints.h"

#include <cstring>

#include "persist/persist.h"
#include "vellum/strategy.h"

namespace {

// Copying through memcpy lets a value be read at any address, aligned or not, and in the machine's
// own byte order.
t4_i32 LoadI32(const t4_byte* p) {
  t4_i32 v;
  memcpy(&v, p, 4);
  return v;
}

t4_i64 LoadI64(const t4_byte* p) {
  t4_i64 v;
  memcpy(&v, p, 8);
  return v;
}

// log2 of a valid width plus one (0 for width 0), or -1.
int WidthIndex(int bits) {
  // The result indexes the accessor tables in SetAccessWidth, where subtracting 4 gives log2 of
  // the bytes per value: width 32 gives 6, and 6 - 4 = 2 means 4 bytes.
  switch (bits) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    case 16: return 5;
    case 32: return 6;
    case 64: return 7;
    default: return -1;
  }
}

}  // namespace

// A new column starts at width 0 with the matching accessors, so rows holding only zeros take no
// bytes until the first other value arrives.
c4_ColOfInts::c4_ColOfInts(c4_Persist* persist, int dataSize)
    : c4_Column(persist),
      _getter(&c4_ColOfInts::Get_0b),
      _setter(&c4_ColOfInts::Set_0b),
      _currWidth(0),
      _fastBytes(0),
      _fastShift(0),
      _dataSize(dataSize),
      _numRows(0) {
  memset(_item, 0, sizeof _item);
}

bool c4_ColOfInts::SetRowCount(int numRows) {
  _numRows = numRows;
  if (numRows > 0) {
    int w = CalcAccessWidth(numRows, ColSize());
    if (w < 0) {
      // Width 0 is the fallback because its getter yields 0 without looking at the bytes, whose
      // layout is unknown here.
      SetAccessWidth(0);
      return false;
    }
    SetAccessWidth(w);
  }
  return true;
}

int c4_ColOfInts::CalcAccessWidth(int numRows, t4_i64 size) {
  // Tiny columns: the sizes FixSize(true) writes, by rows (1-7) and bytes (1-6).
  static const signed char kTiny[7][6] = {
      {8, 16, 1, 32, 2, 4},  // 1 row
      {4, 8, 1, 16, 2, 0},   // 2 rows
      {2, 4, 8, 1, 0, 16},   // 3 rows
      {2, 4, 0, 8, 1, 0},    // 4 rows
      {1, 2, 4, 0, 8, 0},    // 5 rows
      {1, 2, 4, 0, 0, 8},    // 6 rows
      {1, 2, 0, 4, 0, 0},    // 7 rows
  };
  if (size < 0) return -1;
  if (numRows <= 0) return size == 0 ? 0 : -1;

  // The division rounds down, which absorbs the padding of the last byte: 10 rows of 2 bits take 3
  // bytes, and 24 / 10 gives 2 again. From 8 rows on the padding is under one bit per row. Below
  // that it can mislead: 3 rows of 1 bit in 1 byte would give 2, hence the table.
  t4_i64 w = size * 8 / numRows;
  if (numRows <= 7 && size >= 1 && size <= 6) w = kTiny[numRows - 1][size - 1];
  // The bound is tested on the 64-bit quotient first, so an oversized one cannot be cut down to a
  // valid width by the cast.
  return w <= 64 && WidthIndex((int)w) >= 0 ? (int)w : -1;
}

bool c4_ColOfInts::SetAccessWidth(int bits) {
  static const tGetter kGetters[] = {
      &c4_ColOfInts::Get_0b, &c4_ColOfInts::Get_1b,  &c4_ColOfInts::Get_2b,  &c4_ColOfInts::Get_4b,
      &c4_ColOfInts::Get_8i, &c4_ColOfInts::Get_16i, &c4_ColOfInts::Get_32i, &c4_ColOfInts::Get_64i,
  };
  static const tSetter kSetters[] = {
      &c4_ColOfInts::Set_0b, &c4_ColOfInts::Set_1b,  &c4_ColOfInts::Set_2b,  &c4_ColOfInts::Set_4b,
      &c4_ColOfInts::Set_8i, &c4_ColOfInts::Set_16i, &c4_ColOfInts::Set_32i, &c4_ColOfInts::Set_64i,
  };
  static const tGetter kFlipGetters[] = {&c4_ColOfInts::Get_16r, &c4_ColOfInts::Get_32r, &c4_ColOfInts::Get_64r};
  static const tSetter kFlipSetters[] = {&c4_ColOfInts::Set_16r, &c4_ColOfInts::Set_32r, &c4_ColOfInts::Set_64r};

  // This only changes how the bytes are interpreted. Converting the values and resizing the column
  // is up to the caller, as Widen does.
  int l = WidthIndex(bits);
  if (l < 0) return false;

  // Byte order matters only from 16 bits (index 5) up; narrower values use the plain accessors in
  // every file.
  bool flip = l >= 5 && _persist != nullptr && Strategy().BytesFlipped();
  // The window was measured for the old width, and GetLong would read through it with the new
  // shift.
  DropWindow();
  _currWidth = bits;
  // Zero for sub-byte and reversed widths keeps FetchSlow from opening a window, since the direct
  // loads in GetLong neither shift bits nor swap bytes.
  _fastBytes = bits >= 8 && !flip ? bits / 8 : 0;
  _fastShift = l >= 4 ? l - 4 : 0;

  _getter = flip ? kFlipGetters[l - 5] : kGetters[l];
  _setter = flip ? kFlipSetters[l - 5] : kSetters[l];
  return true;
}

int c4_ColOfInts::ItemSize(int) const { return _currWidth >= 8 ? _currWidth / 8 : -_currWidth; }

// --- values as callers see them

t4_i64 c4_ColOfInts::Fetch(tGetter getter, int width, int index) {
  (this->*getter)(index);
  // The width must be the one the getter belongs to: getters up to 32 bits fill only the first 4
  // bytes of the item, and the other 4 may be left from an earlier read.
  return width == 64 ? LoadI64(_item) : (t4_i64)LoadI32(_item);
}

// Stores v with the current setter, which takes 64 bits at width 64 and a
// 32-bit integer below it.
bool c4_ColOfInts::Store(int index, t4_i64 v) {
  if (_currWidth == 64) return (this->*_setter)(index, (const t4_byte*)&v);
  // Without this test a value such as 2^32 would be cut to 0, and even the width 0 setter would
  // accept it.
  if (v != (t4_i32)v) return false;
  t4_i32 narrow = (t4_i32)v;
  return (this->*_setter)(index, (const t4_byte*)&narrow);
}

t4_i64 c4_ColOfInts::Decode(const c4_Bytes& value) const {
  t4_i64 n = value.Size();
  // Anything shorter than 8 bytes is taken as a 32-bit integer and sign-extended on return, so a
  // 4-byte -1 stays -1 in an 8-byte column. An empty value counts as 0.
  if (_dataSize > 4 && n >= 8) return LoadI64(value.Contents());
  t4_i32 v = 0;
  if (n > 0) memcpy(&v, value.Contents(), (size_t)(n < 4 ? n : 4));
  return v;
}

t4_i64 c4_ColOfInts::FetchSlow(int index) {
  t4_i64 v = Fetch(_getter, _currWidth, index);
  if (_fastBytes > 0) OpenWindow(index);
  return v;
}

// Values of 16 bits and more never straddle a segment, so a run's bounds
// are rounded inwards to whole values.
void c4_ColOfInts::OpenWindow(int index) {
  t4_i64 b = _fastBytes, lo = 0, hi = 0;
  const t4_byte* p = PieceAt((t4_i64)index * b, lo, hi);
  if (p == nullptr) return;
  // With 4-byte values and a run from 2 to 11, first is 4 and limit is 8: the value at 4 is
  // served, while the one at 8 would end at 12, outside the run.
  t4_i64 first = (lo + b - 1) / b * b, limit = hi - b + 1;  // a value at limit - 1 ends at hi
  if (limit <= first) return;
  _winPtr = p + (first - lo);
  _winLo = first;
  _winLen = limit - first;
}

// The item is written again even after a getter ran, because a read through the window bypasses it
// and a narrow getter fills only half of an 8-byte result.
const t4_byte* c4_ColOfInts::Get(int index, int& length) {
  t4_i64 v = GetLong(index);
  if (_dataSize > 4) {
    memcpy(_item, &v, 8);
  } else {
    t4_i32 narrow = (t4_i32)v;
    memcpy(_item, &narrow, 4);
  }
  length = _dataSize;
  return _item;
}

int c4_ColOfInts::MinWidth(t4_i32 v) {
  // Values from 0 to 15 are stored unsigned in sub-byte widths, all others as signed numbers.
  // Complementing a negative value lets one set of limits serve both signs: -128 becomes 127 and
  // needs 8 bits, -129 becomes 128 and needs 16.
  if (v >= 0 && v <= 15) return v == 0 ? 0 : v == 1 ? 1 : v <= 3 ? 2 : 4;
  if (v < 0) v = ~v;
  return v > 32767 ? 32 : v >= 128 ? 16 : 8;
}

void c4_ColOfInts::Set(int index, const c4_Bytes& value) {
  t4_i64 v = Decode(value);
  // The setter itself tells whether the value fits. Storing 300 in a 4-bit column is refused,
  // MinWidth gives 16, and the column is widened straight to 16 bits before the second attempt.
  if (Store(index, v)) return;

  // Long and double values only ever take the full 64 bits.
  int need = _dataSize > 4 ? 64 : MinWidth((t4_i32)v);
  if (_currWidth >= need) return;
  Widen(need);
  Store(index, v);
}

void c4_ColOfInts::SetInt(int index, t4_i32 value) { Set(index, c4_Bytes(&value, sizeof value)); }

void c4_ColOfInts::SetLong(int index, t4_i64 value) {
  if (_dataSize > 4) {
    Set(index, c4_Bytes(&value, sizeof value));
  } else {
    SetInt(index, (t4_i32)value);
  }
}

// Converts every value to width need in place, from the last row down: each
// wider value lands at or beyond the narrower ones it overwrites.
void c4_ColOfInts::Widen(int need) {
  t4_i64 bytes = ((t4_i64)need * _numRows + 7) >> 3;
  // At width 0 every value is 0, whatever bytes a file left in the column.
  if (_currWidth == 0 && ColSize() > 0) RemoveData(0, ColSize());
  // The room is added at the end, so the old values keep their offsets and the old getter can
  // still find them.
  if (ColSize() < bytes) InsertData(ColSize(), bytes - ColSize(), true);
  if (need > 8) RemoveGap();  // no multi-byte value may straddle the gap

  if (_currWidth == 0) {
    SetAccessWidth(need);
    return;
  }
  // The old getter is saved because SetAccessWidth replaces it, and the loop below reads at the
  // old width while writing at the new one. Going from 4 to 16 bits, row 1 lands on bytes 2 and 3,
  // which held rows 4 to 7; those have already moved.
  tGetter oldGetter = _getter;
  int oldWidth = _currWidth;
  SetAccessWidth(need);
  for (int r = _numRows; --r >= 0;) Store(r, Fetch(oldGetter, oldWidth, r));
}

// --- rows

void c4_ColOfInts::Insert(int index, const c4_Bytes& value, int count) {
  if (count <= 0) return;
  t4_i64 n = value.Size() < _dataSize ? value.Size() : _dataSize;
  bool zero = true;
  for (t4_i64 i = 0; i < n && zero; ++i) zero = value.Contents()[i] == 0;

  // New slots come up as zeros, so a zero value needs no Set and cannot cause widening. For other
  // values the first Set widens the column if needed, and the remaining copies then fit.
  ResizeData(index, count, zero);
  if (!zero)
    for (int i = 0; i < count; ++i) Set(index + i, value);
}

void c4_ColOfInts::Remove(int index, int count) {
  if (count > 0) ResizeData(index, -count, false);
}

void c4_ColOfInts::ResizeData(int index, int count, bool clear) {
  _numRows += count;

  if (_currWidth == 0 || _currWidth >= 8) {
    // At width 0 this is 0, so only the row count changes and no bytes move.
    t4_i64 b = _currWidth >> 3;
    if (count > 0)
      InsertData(index * b, count * b, clear);
    else
      RemoveData(index * b, -count * b);
    return;
  }

  if (count > 0) {
    // Whole bytes go in; the surplus slots they open are closed below.
    int shift = _currWidth == 1 ? 3 : _currWidth == 2 ? 2 : 1;
    int perByte = 1 << shift;
    // Rounded up to whole bytes: 3 new values of 4 bits take 2 bytes, which open 4 slots and leave
    // a surplus of 1.
    int k = (count + perByte - 1) >> shift;
    t4_i64 at = index >> shift;
    InsertData(at, k, clear);

    // The byte that held index moved k bytes up; the values in front of
    // index go back into the first inserted byte.
    int inByte = index & (perByte - 1);
    if (inByte != 0) {
      t4_byte mask = (t4_byte)((1 << (inByte * _currWidth)) - 1);
      t4_byte* moved = CopyNow(at + k);
      if (moved != nullptr) {
        t4_byte low = *moved & mask;
        *moved &= (t4_byte)~mask;
        t4_byte* first = CopyNow(at);
        if (first != nullptr) *first = (t4_byte)((*first & ~mask) | low);
      }
    }
    // From here a surplus is treated like a removal just behind the new slots. Inserting one 4-bit
    // value at row 1 opens two slots, so index becomes 2 and count -1; with no surplus count is 0
    // and nothing shifts.
    index += count;
    count -= k << shift;
  }

  if (count < 0) {
    // Rows are moved in ascending order because each source lies above its target and must be read
    // before it is overwritten.
    for (int r = index; r < _numRows; ++r) Store(r, Fetch(_getter, _currWidth, r - count));
    // Vacated slots that share the last byte are cleared: no stale bits in a file.
    int perByte = 8 / _currWidth;
    t4_i64 end = ((t4_i64)_numRows + perByte - 1) / perByte * perByte;
    if (end > (t4_i64)_numRows - count) end = (t4_i64)_numRows - count;
    for (int r = _numRows; r < end; ++r) Store(r, 0);
  }

  FixSize(false);
}

void c4_ColOfInts::FixSize(bool padded) {
  // Padded sizes of tiny sub-byte columns, by width (1, 2, 4) and rows (1-4).
  static const signed char kPadded[3][4] = {{3, 3, 4, 5}, {5, 5, 1, 1}, {6, 1, 2, 2}};

  // Unpadded, one row of 1, 2, 4 or 8 bits would take 1 byte each time. The padded sizes 3, 5 and
  // 6 set the first three apart, and CalcAccessWidth maps them back. Padding goes behind the
  // values as zeros, and a call with padded false removes it.
  t4_i64 n = ((t4_i64)_numRows * _currWidth + 7) >> 3;
  if (padded && _numRows >= 1 && _numRows <= 4 && _currWidth >= 1 && _currWidth <= 4)
    n = kPadded[WidthIndex(_currWidth) - 1][_numRows - 1];

  t4_i64 have = ColSize();
  if (have > n)
    RemoveData(n, have - n);
  else if (have < n)
    InsertData(have, n - have, true);
}

int c4_ColOfInts::DoCompare(const c4_Bytes& a, const c4_Bytes& b) {
  t4_i32 x = 0, y = 0;
  memcpy(&x, a.Contents(), (size_t)(a.Size() < 4 ? a.Size() : 4));
  memcpy(&y, b.Contents(), (size_t)(b.Size() < 4 ? b.Size() : 4));
  // Comparing instead of subtracting avoids overflow for operands far apart, such as the smallest
  // integer and 1.
  return x == y ? 0 : x < y ? -1 : +1;
}

// --- accessors

namespace {

// Byte and shift of sub-byte value index at the given width.
inline t4_i64 BitByte(int index, int bits) { return ((t4_i64)index * bits) >> 3; }
// Together with BitByte this locates a value: number 5 at width 2 starts at bit 10, which is byte
// 1, shift 2. The product is formed in 64 bits so that large row numbers do not overflow.
inline int BitShift(int index, int bits) { return (int)(((t4_i64)index * bits) & 7); }

inline t4_i64 Offset(int index, int bytes) { return (t4_i64)index * bytes; }

}  // namespace

void c4_ColOfInts::PutItem(t4_i32 v) { memcpy(_item, &v, 4); }

void c4_ColOfInts::Get_0b(int) { PutItem(0); }

void c4_ColOfInts::Get_1b(int index) {
  const t4_byte* p = LoadNow(BitByte(index, 1));
  PutItem(p != nullptr ? (*p >> BitShift(index, 1)) & 0x01 : 0);
}

void c4_ColOfInts::Get_2b(int index) {
  const t4_byte* p = LoadNow(BitByte(index, 2));
  PutItem(p != nullptr ? (*p >> BitShift(index, 2)) & 0x03 : 0);
}

void c4_ColOfInts::Get_4b(int index) {
  const t4_byte* p = LoadNow(BitByte(index, 4));
  PutItem(p != nullptr ? (*p >> BitShift(index, 4)) & 0x0f : 0);
}

void c4_ColOfInts::Get_8i(int index) {
  const t4_byte* p = LoadNow(index);
  // The cast makes the byte signed, unlike the sub-byte getters: 0xF0 reads as -16, while 15 in 4
  // bits stays 15.
  PutItem(p != nullptr ? (signed char)*p : 0);
}

void c4_ColOfInts::Get_16i(int index) {
  const t4_byte* p = LoadNow(Offset(index, 2));
  int16_t v = 0;
  if (p != nullptr) memcpy(&v, p, 2);
  PutItem(v);
}

void c4_ColOfInts::Get_32i(int index) {
  const t4_byte* p = LoadNow(Offset(index, 4));
  PutItem(p != nullptr ? LoadI32(p) : 0);
}

void c4_ColOfInts::Get_64i(int index) {
  const t4_byte* p = LoadNow(Offset(index, 8));
  t4_i64 v = p != nullptr ? LoadI64(p) : 0;
  memcpy(_item, &v, 8);
}

void c4_ColOfInts::Get_16r(int index) {
  const t4_byte* p = LoadNow(Offset(index, 2));
  uint16_t v = 0;
  if (p != nullptr) memcpy(&v, p, 2);
  // The swap is done unsigned and the result then cast to a signed type, so that the sign is taken
  // from the right byte when the value is extended to 32 bits.
  PutItem((int16_t)__builtin_bswap16(v));
}

void c4_ColOfInts::Get_32r(int index) {
  const t4_byte* p = LoadNow(Offset(index, 4));
  uint32_t v = 0;
  if (p != nullptr) memcpy(&v, p, 4);
  PutItem((t4_i32)__builtin_bswap32(v));
}

void c4_ColOfInts::Get_64r(int index) {
  const t4_byte* p = LoadNow(Offset(index, 8));
  uint64_t v = 0;
  if (p != nullptr) memcpy(&v, p, 8);
  v = __builtin_bswap64(v);
  memcpy(_item, &v, 8);
}

namespace {

// Replaces the bits of one sub-byte value, keeping the rest of its byte.
inline void PutBits(t4_byte* p, int shift, int bits, t4_i32 v) {
  if (p == nullptr) return;
  // For width 2 at shift 4 the mask is 0x30: storing 1 into a byte of 0xFF gives 0xDF, with the
  // neighbours unchanged.
  t4_byte mask = (t4_byte)(((1 << bits) - 1) << shift);
  *p = (t4_byte)((*p & ~mask) | ((v << shift) & mask));
}

template <class T>
inline void PutRaw(t4_byte* p, T v) {
  if (p != nullptr) memcpy(p, &v, sizeof v);
}

}  // namespace

// Nothing is ever written at this width; refusing a nonzero value is what makes Set widen the
// column.
bool c4_ColOfInts::Set_0b(int, const t4_byte* item) { return LoadI32(item) == 0; }

bool c4_ColOfInts::Set_1b(int index, const t4_byte* item) {
  t4_i32 v = LoadI32(item);
  // Negative values fail too, as their high bits are set. The test comes before CopyNow, which
  // marks the column dirty and may copy a mapped segment, so a refused value leaves no trace.
  if ((v & ~0x01) != 0) return false;
  PutBits(CopyNow(BitByte(index, 1)), BitShift(index, 1), 1, v);
  return true;
}

bool c4_ColOfInts::Set_2b(int index, const t4_byte* item) {
  t4_i32 v = LoadI32(item);
  if ((v & ~0x03) != 0) return false;
  PutBits(CopyNow(BitByte(index, 2)), BitShift(index, 2), 2, v);
  return true;
}

bool c4_ColOfInts::Set_4b(int index, const t4_byte* item) {
  t4_i32 v = LoadI32(item);
  if ((v & ~0x0f) != 0) return false;
  PutBits(CopyNow(BitByte(index, 4)), BitShift(index, 4), 4, v);
  return true;
}

bool c4_ColOfInts::Set_8i(int index, const t4_byte* item) {
  t4_i32 v = LoadI32(item);
  // The value must survive the round trip through the narrow type: 200 would come back as -56 and
  // is refused, in line with MinWidth, which asks for 16 bits.
  if (v != (signed char)v) return false;
  PutRaw(CopyNow(index), (signed char)v);
  return true;
}

bool c4_ColOfInts::Set_16i(int index, const t4_byte* item) {
  t4_i32 v = LoadI32(item);
  if (v != (int16_t)v) return false;
  PutRaw(CopyNow(Offset(index, 2)), (int16_t)v);
  return true;
}

bool c4_ColOfInts::Set_32i(int index, const t4_byte* item) {
  PutRaw(CopyNow(Offset(index, 4)), LoadI32(item));
  return true;
}

bool c4_ColOfInts::Set_64i(int index, const t4_byte* item) {
  // Eight bytes are read from item, which is why Store passes the full 64-bit value at this width.
  PutRaw(CopyNow(Offset(index, 8)), LoadI64(item));
  return true;
}

bool c4_ColOfInts::Set_16r(int index, const t4_byte* item) {
  t4_i32 v = LoadI32(item);
  // The range is checked on the value in machine order; after the swap its size would mean
  // nothing.
  if (v != (int16_t)v) return false;
  PutRaw(CopyNow(Offset(index, 2)), __builtin_bswap16((uint16_t)v));
  return true;
}

bool c4_ColOfInts::Set_32r(int index, const t4_byte* item) {
  PutRaw(CopyNow(Offset(index, 4)), __builtin_bswap32((uint32_t)LoadI32(item)));
  return true;
}

bool c4_ColOfInts::Set_64r(int index, const t4_byte* item) {
  PutRaw(CopyNow(Offset(index, 8)), __builtin_bswap64((uint64_t)LoadI64(item)));
  return true;
}
