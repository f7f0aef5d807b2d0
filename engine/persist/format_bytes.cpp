// c4_FormatB and c4_FormatS: inline values with their sizes, and memos.
#include "persist/format_bytes.h"

#include <climits>
#include <cstring>

#include "persist/persist.h"
#include "persist/savecontext.h"

namespace {

// Handed out for every empty value; for texts it is the terminating zero.
const t4_byte kEmpty[1] = {0};

}  // namespace

void f4_UnmapColumn(c4_Column& column) {
  bool reloadable = !column.IsDirty() && (column.Position() != 0 || column.ColSize() == 0);
  if (reloadable) {
    column.ReleaseAllSegments();
    return;
  }
  if (!column.RequiresMap()) return;
  // Segments wholly inside the gap hold no bytes to copy, but may still
  // point into the mapping: let go of them while it is still the current one.
  column.RemoveGap();
  for (t4_i64 off = 0; off < column.ColSize();) {
    t4_i64 n = column.AvailAt(off);
    if (n <= 0) break;
    if (column.UsesMap(column.LoadNow(off))) column.CopyNow(off);
    off += n;
  }
}

// --- c4_FormatB

c4_FormatB::c4_FormatB(const c4_Property& prop, c4_HandlerSeq& owner)
    : c4_FormatHandler(prop, owner),
      _data(owner.Persist()),
      _sizeCol(owner.Persist(), 4),
      _memoCol(owner.Persist()),
      _recalc(false) {
  _offsets.SetSize(1);
}

c4_FormatB::~c4_FormatB() { DropMemos(); }

void c4_FormatB::DropMemos() {
  for (int i = 0; i < _memos.GetSize(); ++i) delete Memo(i);
  _memos.SetSize(0);
}

t4_i64 c4_FormatB::Offset(int i) const {
  int last = _offsets.GetSize() - 1;
  if (last < 0) return 0;
  return _offsets.GetAt(i < last ? i : last);
}

bool c4_FormatB::IsMemo(t4_i64 length, int rows) {
  return length > 10000 || (length > 100 && length > 1000000 / ((t4_i64)rows + 1));
}

bool c4_FormatB::Define(int rows, const t4_byte** ptr, const t4_byte* end) {
  DropMemos();
  _offsets.SetSize(1);
  _offsets.SetAt(0, 0);
  _recalc = false;

  if (ptr != nullptr) {
    _data.ReleaseAllSegments();
    if (!_data.PullLocation(*ptr, end)) return false;
    _sizeCol.SetLocation(0, 0);
    _sizeCol.ReleaseAllSegments();  // empty and clean unless the walk names it
    if (_data.ColSize() > 0 && !_sizeCol.PullLocation(*ptr, end)) return false;
    _memoCol.ReleaseAllSegments();
    if (!_memoCol.PullLocation(*ptr, end)) return false;
  }

  return InitOffsets(_sizeCol, rows) && LoadMemoList(rows);
}

bool c4_FormatB::InitOffsets(c4_ColOfInts& sizes, int rows) {
  if (rows < 0 || rows == INT_MAX) rows = 0;
  bool ok = sizes.SetRowCount(rows);  // derives the width from the byte size

  _memos.SetSize(rows);
  _offsets.SetSize(rows + 1);
  for (int i = 0; i <= rows; ++i) _offsets.SetAt(i, 0);

  if (ok && _data.ColSize() > 0) {
    t4_i64 total = 0, limit = _data.ColSize();
    for (int i = 0; i < rows && ok; ++i) {
      t4_i64 n = sizes.GetInt(i);
      ok = n >= 0 && n <= limit - total;  // lengths must stay inside data
      total += n;
      _offsets.SetAt(i + 1, total);
    }
  }

  if (!ok) {
    _offsets.SetSize(1);
    _offsets.SetAt(0, 0);
  }
  return ok;
}

bool c4_FormatB::LoadMemoList(int rows) {
  t4_i64 n = _memoCol.ColSize();
  if (n <= 0) return true;

  c4_Bytes list;
  const t4_byte* p = _memoCol.FetchBytes(0, n, list, true);
  const t4_byte* end = p + n;
  int row = 0;
  while (p < end) {
    t4_i32 skip = 0;
    if (!c4_Column::PullValue(p, end, skip) || skip < 0 || skip >= rows - row) return false;
    row += skip;
    c4_Column* memo = new c4_Column(_data.Persist());
    _memos.SetAt(row, memo);  // owned from here on, also when the rest fails
    if (!memo->PullLocation(p, end)) return false;
    ++row;
  }
  return true;
}

// --- the old layouts

bool c4_FormatB::OldDefine(char type, c4_Persist& persist) {
  int rows = _owner.NumRows();
  DropMemos();
  _recalc = false;
  if (type == 'M') return OldDefineM(persist, rows);
  if (type == 'S') return OldDefineS(persist, rows);

  if (!persist.FetchOldLocation(_data) || !persist.FetchOldLocation(_sizeCol)) return false;
  // Some files hold the two locations the other way round.
  bool swap = c4_ColOfInts::CalcAccessWidth(rows, _sizeCol.ColSize()) < 0 ||
              (c4_ColOfInts::CalcAccessWidth(rows, _data.ColSize()) >= 0 && !SizesAddUp(_sizeCol, rows));
  if (swap) {
    t4_i32 pos = _data.Position();
    t4_i64 size = _data.ColSize();
    _data.SetLocation(_sizeCol.Position(), _sizeCol.ColSize());
    _sizeCol.SetLocation(pos, size);
  }
  return InitOffsets(_sizeCol, rows);
}

// Whether sizes, as a packed column of rows values, add up to data exactly.
bool c4_FormatB::SizesAddUp(c4_ColOfInts& sizes, int rows) {
  if (!sizes.SetRowCount(rows)) return false;
  t4_i64 total = 0;
  for (int i = 0; i < rows; ++i) {
    t4_i64 n = sizes.GetInt(i);
    if (n < 0 || n > _data.ColSize() - total) return false;
    total += n;
  }
  return total == _data.ColSize();
}

bool c4_FormatB::OldDefineM(c4_Persist& persist, int rows) {
  c4_ColOfInts sizes(&persist, 4), positions(&persist, 4);
  if (!InitOffsets(_sizeCol, rows)) return false;  // nothing inline
  if (!persist.FetchOldLocation(sizes) || !persist.FetchOldLocation(positions)) return false;
  if (!sizes.SetRowCount(rows) || !positions.SetRowCount(rows)) return false;
  for (int i = 0; i < rows; ++i) {
    t4_i64 size = sizes.GetInt(i), pos = positions.GetInt(i);
    if (size <= 0) continue;
    if (pos < 8 || pos + size > persist.DataEnd()) return false;
    c4_Column* memo = new c4_Column(&persist);
    memo->SetLocation((t4_i32)pos, size);
    persist.OccupySpace(pos, size);
    _memos.SetAt(i, memo);
  }
  return true;
}

bool c4_FormatB::OldDefineS(c4_Persist& persist, int rows) {
  if (!persist.FetchOldLocation(_data)) return false;
  _sizeCol.SetLocation(0, 0);
  if (!InitOffsets(_sizeCol, rows)) return false;

  // Each text runs up to and including its zero byte.
  int row = 0;
  t4_i64 limit = _data.ColSize();
  c4_ColIter iter(_data, 0, limit);
  while (row < rows && iter.Next()) {
    const t4_byte* p = iter.BufLoad();
    for (t4_i64 i = 0; i < iter.BufLen() && row < rows; ++i)
      if (p[i] == 0) _offsets.SetAt(++row, iter.Offset() + i + 1);
  }
  if (row < rows && Offset(row) < limit) {
    // The last text lacks its terminator: it gets one.
    _data.Grow(limit, 1);
    _offsets.SetAt(++row, limit + 1);
  }
  for (int i = row + 1; i <= rows; ++i) _offsets.SetAt(i, Offset(row));

  for (int i = 0; i < rows; ++i)
    if (Offset(i + 1) - Offset(i) == 1) {
      c4_Bytes one;
      _data.FetchBytes(Offset(i), 1, one, true);
      if (one.Contents()[0] == 0) SetOne(i, c4_Bytes(), true);
    }
  _recalc = true;
  return true;
}

t4_i64 c4_FormatB::ItemLenOffCol(int index, t4_i64& offset, c4_Column*& column) {
  c4_Column* memo = Memo(index);
  if (memo != nullptr) {
    offset = 0;
    column = memo;
    return memo->ColSize();
  }
  offset = Offset(index);
  column = &_data;
  return Offset(index + 1) - offset;
}

t4_i64 c4_FormatB::ItemSize(int index) {
  t4_i64 offset;
  c4_Column* column;
  return ItemLenOffCol(index, offset, column);
}

const void* c4_FormatB::Get(int index, t4_i64& length) {
  t4_i64 offset;
  c4_Column* column;
  length = ItemLenOffCol(index, offset, column);
  if (length <= 0) {
    length = 0;
    return kEmpty;
  }
  return column->FetchBytes(offset, length, _owner.Buffer(), false);
}

void c4_FormatB::Set(int index, const c4_Bytes& value) { SetOne(index, value, false); }

void c4_FormatB::SetOne(int index, const c4_Bytes& value, bool ignoreMemo) {
  // The value may be our own bytes (or the scratch buffer they went to).
  c4_Bytes copy(value.Contents(), value.Size(), true);
  t4_i64 n = copy.Size();

  c4_Column* column = &_data;
  t4_i64 offset = Offset(index);
  t4_i64 current = Offset(index + 1) - offset;
  c4_Column* memo = ignoreMemo ? nullptr : Memo(index);
  if (memo != nullptr) {
    column = memo;
    offset = 0;
    current = memo->ColSize();
  }

  t4_i64 diff = n - current;
  if (diff > 0)
    column->Grow(offset, diff);
  else if (diff < 0)
    column->Shrink(offset, -diff);

  if (diff == 0 && n == 0) return;
  _recalc = true;
  column->StoreBytes(offset, copy);

  if (diff != 0 && column == &_data) {
    int last = _offsets.GetSize() - 1;
    if (n > 0 && index >= last) {
      t4_i64 tail = Offset(last);
      for (int i = last + 1; i <= index + 1; ++i) _offsets.Add(tail);
    }
    for (int i = index + 1; i < _offsets.GetSize(); ++i) _offsets.ElementAt(i) += diff;
  }
}

void c4_FormatB::Insert(int index, const c4_Bytes& value, int count) {
  if (count <= 0) return;
  _recalc = true;

  c4_Bytes copy(value.Contents(), value.Size(), true);
  t4_i64 n = copy.Size();
  t4_i64 offset = Offset(index);

  _memos.InsertAt(index, nullptr, count);

  t4_i64 total = n * count;
  if (total > 0) {
    _data.Grow(offset, total);
    for (int j = 0; j < count; ++j) _data.StoreBytes(offset + j * n, copy);
  }

  _offsets.InsertAt(index, 0, count);
  for (int j = 0; j < count; ++j) _offsets.SetAt(index + j, offset + j * n);
  // Through a plain pointer: the loop runs over every later row, and the
  // array's accessors would make it reload its size and data each time.
  int rows = _offsets.GetSize();
  t4_i64* later = rows > 0 ? &_offsets.ElementAt(0) : nullptr;
  for (int i = index + count; i < rows; ++i) later[i] += total;
}

void c4_FormatB::Remove(int index, int count) {
  if (count <= 0) return;
  _recalc = true;

  t4_i64 offset = Offset(index);
  t4_i64 end = Offset(index + count);

  for (int j = 0; j < count; ++j) delete Memo(index + j);
  _memos.RemoveAt(index, count);

  t4_i64 gone = end - offset;
  if (gone > 0) _data.Shrink(offset, gone);

  _offsets.RemoveAt(index, count);
  int rows = _offsets.GetSize();
  t4_i64* later = rows > 0 ? &_offsets.ElementAt(0) : nullptr;
  for (int i = index; i < rows; ++i) later[i] -= gone;
}

void c4_FormatB::Move(int from, int to) {
  if (from == to) return;
  c4_Column* memo = Memo(from);
  if (memo == nullptr) {
    c4_Handler::Move(from, to);
    return;
  }
  // Taken out of the row first, so that the removal does not delete it.
  _memos.SetAt(from, nullptr);
  Remove(from, 1);
  int at = to > from ? to - 1 : to;
  Insert(at, c4_Bytes(), 1);
  _memos.SetAt(at, memo);
}

c4_Column* c4_FormatB::GetNthMemoCol(int index, bool alloc) {
  t4_i64 offset;
  c4_Column* column;
  t4_i64 n = ItemLenOffCol(index, offset, column);
  if (column != &_data || !alloc) return column;
  if (index < 0 || index >= _memos.GetSize()) return column;

  c4_Column* memo = new c4_Column(_data.Persist());
  _memos.SetAt(index, memo);
  if (n > 0) {
    if (_data.IsDirty() || _data.Position() <= 0) {
      c4_Bytes bytes;
      _data.FetchBytes(offset, n, bytes, true);
      memo->SetLocation(0, n);
      memo->StoreBytes(0, bytes);
    } else {
      // The same bytes of the file, without a copy.
      memo->SetLocation((t4_i32)(_data.Position() + offset), n);
    }
  }
  return memo;
}

namespace {

// Replaces the bytes of column with those of fresh unless they are equal;
// true when it replaced them.
bool ReplaceIfDifferent(c4_Column& column, c4_Column& fresh) {
  t4_i64 n = fresh.ColSize();
  c4_Bytes bytes;
  fresh.FetchBytes(0, n, bytes, true);
  if (n == column.ColSize()) {
    c4_Bytes old;
    column.FetchBytes(0, n, old, true);
    if (n == 0 || memcmp(old.Contents(), bytes.Contents(), (size_t)n) == 0) return false;
  }
  column.SetLocation(0, n);
  if (n > 0) column.StoreBytes(0, bytes);
  return true;
}

}  // namespace

void c4_FormatB::Commit(c4_SaveContext& ctx) {
  int rows = _memos.GetSize();
  bool rebuild = _recalc || ctx.Serializing();
  for (int i = 0; i < rows && !rebuild; ++i) rebuild = Memo(i) != nullptr;

  if (rebuild) {
    // Rebuilt aside and kept only when they differ: a commit that changes
    // nothing here must write nothing.
    // The sizes take the file's byte order, as the column they replace.
    c4_Column memoList(nullptr);
    c4_ColOfInts sizes(_data.Persist(), 4);
    sizes.SetRowCount(rows);

    c4_Column* saved = ctx.SetWalkBuffer(&memoList);
    int skip = 0;
    for (int r = 0; r < rows; ++r) {
      ++skip;
      t4_i64 offset;
      c4_Column* column;
      t4_i64 n = ItemLenOffCol(r, offset, column);
      if (IsMemo(n, rows)) {
        if (column == &_data) column = GetNthMemoCol(r, true);
        ctx.StoreValue(skip - 1);
        skip = 0;
        ctx.CommitColumn(*column);
        SetOne(r, c4_Bytes(), true);  // the inline bytes are no longer needed
      } else if (column == &_data) {
        sizes.SetInt(r, (t4_i32)n);
      } else if (n > 0) {
        // Small again: back inline.
        sizes.SetInt(r, (t4_i32)n);
        c4_Bytes bytes;
        column->FetchBytes(0, n, bytes, true);
        delete column;
        _memos.SetAt(r, nullptr);
        SetOne(r, bytes, true);
      } else {
        // An empty memo stays, as a caller may be about to fill it; the
        // inline bytes it left behind must go, or data would no longer
        // match the sizes written for it.
        SetOne(r, c4_Bytes(), true);
      }
    }
    ctx.SetWalkBuffer(saved);
    sizes.FixSize(true);
    ReplaceIfDifferent(_memoCol, memoList);
    if (ReplaceIfDifferent(_sizeCol, sizes)) _sizeCol.SetRowCount(rows);
  }

  ctx.CommitColumn(_data);
  if (_data.ColSize() > 0) {
    _sizeCol.FixSize(true);
    ctx.CommitColumn(_sizeCol);
  }
  ctx.CommitColumn(_memoCol);

  // The sizing pass leaves the rebuilt columns dirty, so the writing pass
  // rebuilds the same layout; after it they are clean.
  if (_recalc && !ctx.Serializing())
    _recalc = (_sizeCol.ColSize() > 0 && _sizeCol.IsDirty()) || (_memoCol.ColSize() > 0 && _memoCol.IsDirty());
}

// Without rows there are no sizes and no memos; left as they were, a
// later commit that rebuilds equal bytes would keep their old extents,
// which may by then hold another column's bytes.
void c4_FormatB::LeftOut() {
  _sizeCol.SetLocation(0, 0);
  _memoCol.SetLocation(0, 0);
}

void c4_FormatB::Unmapped() {
  f4_UnmapColumn(_data);
  f4_UnmapColumn(_sizeCol);
  f4_UnmapColumn(_memoCol);
  for (int i = 0; i < _memos.GetSize(); ++i)
    if (Memo(i) != nullptr) f4_UnmapColumn(*Memo(i));
}

int c4_FormatB::DoCompare(const c4_Bytes& a, const c4_Bytes& b) {
  t4_i64 n = a.Size() < b.Size() ? a.Size() : b.Size();
  const t4_byte* p = a.Contents();
  const t4_byte* q = b.Contents();
  for (t4_i64 i = 0; i < n; ++i)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : +1;
  t4_i64 d = a.Size() - b.Size();
  return d < 0 ? -1 : d > 0 ? +1 : 0;
}

// --- c4_FormatS

t4_i64 c4_FormatS::ItemSize(int index) {
  t4_i64 n = c4_FormatB::ItemSize(index) - 1;
  return n > 0 ? n : 0;
}

const void* c4_FormatS::Get(int index, t4_i64& length) {
  const void* p = c4_FormatB::Get(index, length);
  if (length == 0) {
    length = 1;
    return kEmpty;
  }
  return p;
}

// The zero byte alone is the empty text, which is stored as no bytes.
void c4_FormatS::Set(int index, const c4_Bytes& value) {
  if (value.Size() == 1)
    SetOne(index, c4_Bytes(), false);
  else
    SetOne(index, value, false);
}

void c4_FormatS::Insert(int index, const c4_Bytes& value, int count) {
  if (value.Size() == 1)
    c4_FormatB::Insert(index, c4_Bytes(), count);
  else
    c4_FormatB::Insert(index, value, count);
}

int c4_FormatS::DoCompare(const c4_Bytes& a, const c4_Bytes& b) {
  const t4_byte* p = a.Contents();
  const t4_byte* q = b.Contents();
  for (t4_i64 i = 0;; ++i) {
    // f4_CompareNoCase over counted bytes: a value may lack its zero.
    int c = i < a.Size() ? f4_FoldCase(p[i]) : 0;
    int d = i < b.Size() ? f4_FoldCase(q[i]) : 0;
    if (c != d) return c < d ? -1 : +1;
    if (c == 0) return 0;
  }
}
