// The fixed-width formats: 32- and 64-bit integers, floats and doubles, each
// in one packed integer column.
#include <cstring>

#include "persist/format.h"
#include "persist/format_bytes.h"
#include "persist/persist.h"
#include "persist/savecontext.h"

namespace {

template <class T>
int Order(T a, T b) {
  return a == b ? 0 : a < b ? -1 : +1;
}

}  // namespace

c4_FormatX::c4_FormatX(const c4_Property& prop, c4_HandlerSeq& owner, int dataSize)
    : c4_FormatHandler(prop, owner), _data(owner.Persist(), dataSize) {}

bool c4_FormatX::Define(int rows, const t4_byte** ptr, const t4_byte* end) {
  if (ptr != nullptr) {
    // A stored location replaces whatever the column held in memory (the
    // zeros a freshly structured 64-bit column was given, say).
    _data.ReleaseAllSegments();
    if (!_data.PullLocation(*ptr, end)) return false;
  }
  return _data.SetRowCount(rows);
}

void c4_FormatX::FlipBytes() {
  int width = _data.AccessWidth();
  if (width < 16) return;
  int step = width / 8;
  for (int i = 0; i < _data.RowCount(); ++i) {
    // All bytes of one value lie in one segment.
    t4_byte* p = _data.CopyNow((t4_i64)i * step);
    for (int j = 0, k = step - 1; j < k; ++j, --k) {
      t4_byte b = p[j];
      p[j] = p[k];
      p[k] = b;
    }
  }
}

t4_i64 c4_FormatX::ItemSize(int index) { return _data.ItemSize(index); }

const void* c4_FormatX::Get(int index, t4_i64& length) {
  int n = 0;
  const t4_byte* p = _data.Get(index, n);
  length = n;
  return p;
}

// The value is copied first: it may be the column's own item from a read.
void c4_FormatX::Set(int index, const c4_Bytes& value) {
  c4_Bytes copy(value.Contents(), value.Size(), true);
  _data.Set(index, copy);
}

void c4_FormatX::Insert(int index, const c4_Bytes& value, int count) {
  c4_Bytes copy(value.Contents(), value.Size(), true);
  _data.Insert(index, copy, count);
}

void c4_FormatX::Remove(int index, int count) { _data.Remove(index, count); }

// Unsaved changes stay: a dirty column takes private copies of what it mapped.
void c4_FormatX::Unmapped() { f4_UnmapColumn(_data); }

// Tiny columns are padded so that a reader derives the same width again.
void c4_FormatX::Commit(c4_SaveContext& ctx) {
  _data.FixSize(true);
  ctx.CommitColumn(_data);
}

bool c4_FormatX::OldDefine(char, c4_Persist& persist) {
  return persist.FetchOldLocation(_data) && _data.SetRowCount(_owner.NumRows());
}

int c4_FormatX::DoCompare(const c4_Bytes& a, const c4_Bytes& b) { return Order(f4_ReadFixed<t4_i32>(a), f4_ReadFixed<t4_i32>(b)); }

// --- 64-bit kinds

c4_FormatL::c4_FormatL(const c4_Property& prop, c4_HandlerSeq& owner) : c4_FormatX(prop, owner, 8) {
  _data.SetAccessWidth(64);
}

bool c4_FormatL::Define(int rows, const t4_byte** ptr, const t4_byte* end) {
  if (ptr == nullptr && rows > 0) _data.InsertData(0, (t4_i64)rows * 8, true);
  return c4_FormatX::Define(rows, ptr, end);
}

int c4_FormatL::DoCompare(const c4_Bytes& a, const c4_Bytes& b) { return Order(f4_ReadFixed<t4_i64>(a), f4_ReadFixed<t4_i64>(b)); }

c4_FormatD::c4_FormatD(const c4_Property& prop, c4_HandlerSeq& owner) : c4_FormatX(prop, owner, 8) {
  _data.SetAccessWidth(64);
}

bool c4_FormatD::Define(int rows, const t4_byte** ptr, const t4_byte* end) {
  if (ptr == nullptr && rows > 0) _data.InsertData(0, (t4_i64)rows * 8, true);
  return c4_FormatX::Define(rows, ptr, end);
}

int c4_FormatD::DoCompare(const c4_Bytes& a, const c4_Bytes& b) {
  double x = f4_ReadFixed<double>(a), y = f4_ReadFixed<double>(b);
  return x == y ? 0 : x < y ? -1 : +1;
}

int c4_FormatF::DoCompare(const c4_Bytes& a, const c4_Bytes& b) {
  float x = f4_ReadFixed<float>(a), y = f4_ReadFixed<float>(b);
  return x == y ? 0 : x < y ? -1 : +1;
}
