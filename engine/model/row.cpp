// Free-standing rows, and partial access to byte values.
#include <algorithm>
#include <cstring>
#include <vector>

#include "model/sequence.h"
#include "persist/column.h"
#include "persist/handler.h"
#include "vellum/view.h"

// --- c4_Row

c4_Cursor c4_Row::Allocate() {
  c4_HandlerSeq* seq = new c4_HandlerSeq(nullptr);
  // This count is the row's own hold on its sequence; Release gives it back in the destructor.
  seq->IncRef();
  seq->Resize(1);
  return c4_Cursor(*seq, 0);
}

void c4_Row::Release(c4_Cursor cursor) { cursor._seq->DecRef(); }

c4_Row::c4_Row() : c4_RowRef(Allocate()) {}

// The new row gets its own sequence and then the values: sharing other's cursor would make both
// destructors release one sequence.
c4_Row::c4_Row(const c4_Row& other) : c4_RowRef(Allocate()) { c4_RowRef::operator=(other); }

c4_Row::c4_Row(const c4_RowRef& other) : c4_RowRef(Allocate()) { c4_RowRef::operator=(other); }

c4_Row::~c4_Row() { Release(_cursor); }

c4_Row& c4_Row::operator=(const c4_Row& other) {
  c4_RowRef::operator=(other);
  return *this;
}

c4_Row& c4_Row::operator=(const c4_RowRef& other) {
  c4_RowRef::operator=(other);
  return *this;
}

// Sets every property of row here, so where both rows have a property, the value from row wins.
void c4_Row::ConcatRow(const c4_RowRef& row) {
  c4_Sequence& src = *row.Cursor()._seq;
  int index = row.Cursor()._index;
  for (int i = 0; i < src.NumHandlers(); ++i) {
    c4_Property prop = src.NthHandler(i).Property();
    c4_Bytes value;
    src.Get(index, prop.GetId(), value);
    c4_Bytes copy(value.Contents(), value.Size(), true);  // row may be this row
    _cursor._seq->Set(_cursor._index, prop, copy);
  }
}

c4_Row operator+(const c4_RowRef& a, const c4_RowRef& b) {
  c4_Row row(a);
  row.ConcatRow(b);
  return row;
}

// --- partial access to byte values

c4_Bytes c4_BytesRef::Access(t4_i64 off, int len) const {
  c4_Sequence& seq = *_cursor._seq;
  int col = seq.PropIndex(_property);
  if (col < 0) return c4_Bytes();  // a type letter without a handler

  c4_Handler& h = seq.NthHandler(col);
  // The column may belong to another sequence, such as the base of a derived view, where this row
  // can have a different number.
  int row = seq.RemapIndex(_cursor._index, seq.HandlerContext(col));
  t4_i64 size = h.ItemSize(row);
  t4_i64 n = len;
  // A len of 0 means up to the end, and a longer run is cut there: size 10, off 8 and len 5 give n
  // = 2. With off at or past the end, n is not positive and the result is empty.
  if (len == 0 || off + len > size) n = size - off;

  c4_Column* memo = h.GetNthMemoCol(row, true);
  if (n <= 0) return c4_Bytes();
  if (memo != nullptr) {
    const t4_byte* p = memo->FetchBytes(off, n, seq.Buffer(), true);
    return c4_Bytes(p, n, true);
  }

  c4_Bytes whole;
  h.GetBytes(row, whole);
  return c4_Bytes(whole.Contents() + off, n, true);
}

bool c4_BytesRef::Modify(const c4_Bytes& data, t4_i64 off, int diff) const {
  c4_Sequence& seq = *_cursor._seq;
  int col = seq.PropIndex(_property.GetId());
  if (col < 0) return false;

  c4_Handler& h = seq.NthHandler(col);
  int row = seq.RemapIndex(_cursor._index, seq.HandlerContext(col));
  // data may lie in the very value it is about to change.
  c4_Bytes bytes(data.Contents(), data.Size(), true);
  c4_Column* memo = h.GetNthMemoCol(row, true);

  c4_Bytes whole;
  if (memo == nullptr) h.GetBytes(row, whole);
  t4_i64 size = memo != nullptr ? memo->ColSize() : whole.Size();

  t4_i64 n = bytes.Size(), limit = off + n, over = limit - size;
  // This also limits a negative diff to the bytes after the new data: size 10, off 4, 3 bytes and
  // diff -5 give over = -3, so change is -3.
  t4_i64 change = std::max<t4_i64>(diff, over);  // at least room for the new bytes
  // With size 10, off 4 and 3 new bytes, diff 2 gives at = 5: old byte 4 is overwritten and the
  // rest moves from 5 to 7. Diff 5 exceeds the new bytes, so at = 4 and the old bytes from 4 on
  // move to 9.
  t4_i64 at = over > 0 ? size : change > n ? off : limit - change;

  if (memo != nullptr) {
    if (change < 0) memo->Shrink(limit, -change);
    if (change > 0) memo->Grow(at, change);
    if (n > 0) memo->StoreBytes(off, bytes);
    return true;
  }

  // No column of its own: rebuild the whole value and store it.
  const t4_byte* old = whole.Contents();
  // Zeros remain where neither old nor new bytes land, as between the old end and an off beyond
  // it.
  std::vector<t4_byte> value((size_t)(size + change), 0);
  if (change < 0) {
    std::copy(old, old + limit, value.begin());
    std::copy(old + limit - change, old + size, value.begin() + limit);
  } else {
    std::copy(old, old + at, value.begin());
    std::copy(old + at, old + size, value.begin() + at + change);
  }
  if (n > 0) memcpy(value.data() + off, bytes.Contents(), (size_t)n);
  // Set takes the row number of this sequence, not the remapped one the handler needed.
  seq.Set(_cursor._index, _property, c4_Bytes(value.data(), (t4_i64)value.size()));
  return true;
}
