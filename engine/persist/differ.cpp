// c4_Differ: differences against a base file, kept in an aside storage.
#include "persist/differ.h"

#include <cstring>
#include <utility>
#include <vector>

#include "persist/column.h"
#include "persist/persist.h"
#include "vellum/strategy.h"

namespace {

const char kLayout[] = "_C[_O:I,_D[_K:I,_R:I,_B:B]]";
const char kShape[] = "_O:I,_D[_K:I,_R:I,_B:B]";

}  // namespace

c4_Differ::c4_Differ(c4_Storage& aside)
    : pCols("_C"), pOrig("_O"), pDiff("_D"), pKeep("_K"), pResize("_R"), pBytes("_B"), _storage(aside), _usable(false) {
  _diffs = _storage.GetAs(kLayout);
  // GetAs refuses to retype columns: a _C of some other shape stays as it
  // was, and nothing is taken from it or written into it.
  const char* shape = _storage.Description("_C");
  _usable = shape != nullptr && c4_String(shape).CompareNoCase(kShape) == 0;
  _temp = (c4_View(pKeep), pResize, pBytes);
}

c4_Differ::~c4_Differ() {}

int c4_Differ::NewDiffID() {
  if (!_usable) return -1;
  int id = _diffs.GetSize();
  _diffs.SetSize(id + 1);
  return id;
}

void c4_Differ::AddEntry(t4_i64 keep, t4_i64 resize, const c4_Bytes& data) {
  int n = _temp.GetSize();
  _temp.SetSize(n + 1);
  c4_RowRef row = _temp[n];
  pKeep(row) = (t4_i32)keep;
  pResize(row) = (t4_i32)resize;
  pBytes(row) = data;
}

bool c4_Differ::AddChanges(c4_Column& column, const t4_byte* base, t4_i64 baseLen) {
  const t4_i64 kChunk = 65536;
  const t4_i64 kJoin = 64;  // nearer changes share one edit
  t4_i64 size = column.ColSize();
  t4_i64 same = baseLen < size ? baseLen : size;  // bytes that may equal the base
  std::vector<std::pair<t4_i64, t4_i64>> ranges;  // [from, to) that differ
  t4_i64 changed = 0;
  c4_Bytes buffer;
  for (t4_i64 off = 0; off < same; off += kChunk) {
    t4_i64 n = same - off < kChunk ? same - off : kChunk;
    const t4_byte* now = column.FetchBytes(off, n, buffer, false);
    const t4_byte* was = base + off;
    if (memcmp(now, was, (size_t)n) == 0) continue;
    for (t4_i64 i = 0; i < n; ++i) {
      if (now[i] == was[i]) continue;
      t4_i64 at = off + i;
      if (!ranges.empty() && at - ranges.back().second <= kJoin) {
        changed += at + 1 - ranges.back().second;
        ranges.back().second = at + 1;
      } else {
        ranges.emplace_back(at, at + 1);
        ++changed;
      }
    }
    if (changed > size / 4) return false;
  }
  if (same < size) {
    // Grown beyond its base bytes: the rest is new, whatever lies there.
    if (!ranges.empty() && same - ranges.back().second <= kJoin) {
      changed += size - ranges.back().second;
      ranges.back().second = size;
    } else {
      ranges.emplace_back(same, size);
      changed += size - same;
    }
    if (changed > size / 4) return false;
  }

  t4_i64 end = 0;
  for (const auto& r : ranges) {
    c4_Bytes bytes;
    column.FetchBytes(r.first, r.second - r.first, bytes, true);
    AddEntry(r.first - end, 0, bytes);
    end = r.second;
  }
  return true;
}

void c4_Differ::CreateDiff(int id, c4_Column& column, bool whole) {
  if (!ValidId(id)) return;
  c4_RowRef row = _diffs[id];

  // Where the column's bytes came from: its file position, or, for one
  // never set up since it was loaded from a difference, that difference's.
  t4_i32 pos = column.Position();
  if (pos < 0) pos = BaseOfDiff(~pos);

  _temp.SetSize(0);
  // A load sets the column up from the base at its current size, then
  // replays the edits: only bytes that differ from there need recording.
  // A storage opened read-only is the one whose committed columns this
  // process never moves, so the base bytes the edits rely on stay; but only
  // the column's own bytes there: the free space and the tail behind them
  // change with any commit into the file, also with one that fails and
  // leaves the committed state as it was.
  c4_Persist* persist = column.Persist();
  t4_i64 baseLen = column.Position() > 0 ? column.BaseSize() : 0;
  if (baseLen > column.ColSize()) baseLen = column.ColSize();
  bool fromBase = !whole && pos > 0 && baseLen > 0 && persist != nullptr && persist->Mode() == 0 &&
                  persist->Strategy().MapCovers(pos, baseLen);
  if (!fromBase || !AddChanges(column, persist->Strategy().MapStart() + pos, baseLen)) {
    _temp.SetSize(0);
    c4_Bytes contents;
    column.FetchBytes(0, column.ColSize(), contents, true);
    AddEntry(0, 0, contents);
  }

  pOrig(row) = pos > 0 ? pos : 0;
  pDiff(row) = _temp;
  _temp.SetSize(0);
}

void c4_Differ::RecordWalk(const c4_Bytes& walk) {
  int id = NewDiffID();
  if (id < 0) return;
  _temp.SetSize(0);
  AddEntry(0, 0, walk);
  c4_RowRef row = _diffs[id];
  pOrig(row) = 0;
  pDiff(row) = _temp;
  _temp.SetSize(0);
}

t4_i32 c4_Differ::BaseOfDiff(int id, t4_i64 baseLimit) {
  if (!ValidId(id)) return 0;
  t4_i32 pos = pOrig(_diffs[id]);
  return pos > 0 && pos <= baseLimit ? pos : 0;
}

bool c4_Differ::CheckDiff(int id, t4_i64 size, t4_i64 baseLimit) {
  if (!ValidId(id) || size < 0) return false;
  t4_i32 base = pOrig(_diffs[id]);
  if (base < 0 || base > baseLimit) return false;

  c4_View edits = pDiff(_diffs[id]);
  int n = edits.GetSize();
  t4_i64 supplied = 0;  // bytes the edits carry
  for (int i = 0; i < n; ++i) {
    t4_i64 len = pBytes(edits[i]).GetSize();
    if (len > 0) supplied += len;
  }

  // Every byte of the result comes from the base or from the edits; this
  // bounds the column, and how far the edits may open it on the way.
  t4_i64 fromBase = base > 0 ? baseLimit - base : 0;
  t4_i64 ceiling = size + supplied;
  if (size > fromBase + supplied) return false;

  t4_i64 cur = size, offset = 0;
  for (int i = 0; i < n; ++i) {
    c4_RowRef edit = edits[i];
    t4_i64 keep = (t4_i32)pKeep(edit);
    t4_i64 resize = (t4_i32)pResize(edit);
    t4_i64 len = pBytes(edit).GetSize();
    if (len < 0) len = 0;
    if (keep < 0 || keep > cur - offset) return false;
    offset += keep;
    if (resize < 0 && -resize > cur - offset) return false;
    if (resize > 0 && resize > ceiling - cur) return false;
    cur += resize;
    if (len > cur - offset) return false;
    offset += len;
  }
  return cur == size;
}

t4_i64 c4_Differ::ApplyDiff(int id, c4_Column& column, t4_i64 baseLimit) {
  t4_i64 size = column.ColSize();
  if (!CheckDiff(id, size, baseLimit)) {
    // Damaged: the column reads as cleared bytes, never as base bytes that
    // no difference vouches for.
    c4_Bytes zeros;
    zeros.SetBufferClear(c4_Column::kSegMax);
    for (t4_i64 off = 0; off < size; off += c4_Column::kSegMax) {
      t4_i64 n = size - off < (t4_i64)c4_Column::kSegMax ? size - off : (t4_i64)c4_Column::kSegMax;
      column.StoreBytes(off, c4_Bytes(zeros.Contents(), n));
    }
    column.SetDirty();
    return 0;
  }

  c4_View edits = pDiff(_diffs[id]);
  t4_i64 offset = 0, kept = 0;
  bool resized = false;  // base offsets no longer line up with the column's
  for (int i = 0; i < edits.GetSize(); ++i) {
    c4_RowRef edit = edits[i];
    t4_i32 keep = pKeep(edit);
    offset += keep;
    if (keep > 0) kept = offset;
    t4_i32 resize = pResize(edit);
    resized = resized || resize != 0;
    if (resize < 0)
      column.Shrink(offset, -(t4_i64)resize);
    else if (resize > 0)
      column.Grow(offset, resize);
    c4_Bytes data = pBytes(edit);
    column.StoreBytes(offset, data);
    offset += data.Size();
  }
  column.SetDirty();
  if (offset < size) kept = size;
  return resized ? 0 : kept;
}

void c4_Differ::GetRoot(c4_Bytes& walk) {
  if (!_usable) return;
  int last = _diffs.GetSize() - 1;
  if (last < 0) return;
  c4_View edits = pDiff(_diffs[last]);
  if (edits.GetSize() <= 0) return;
  c4_Bytes newest = pBytes(edits[0]);
  walk = c4_Bytes(newest.Contents(), newest.Size(), true);
}
