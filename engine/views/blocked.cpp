// c4_BlockedViewer: one long view kept as many small ones, so that an
// insertion or removal shifts one block of about a thousand rows instead
// of a whole column.
//
// The base view has a subview column "_B".  With k blocks it has k + 1
// rows: rows 0 .. k-1 hold the blocks, the last row holds the separators,
// where separator i is the long view's row between blocks i and i + 1.
// The long view reads block 0, separator 0, block 1, ..., block k-1.
// offsets[i] is the long view's position of separator i, the last entry
// its row count.
//
// Everything lives in the base, so a blocked view kept in a storage is
// saved with the data and picked up again by building a viewer on it.  A
// base whose layout does not add up is repaired without losing a row; one
// that cannot hold blocks at all is refused, leaving an empty view.
#include <algorithm>
#include <cstring>
#include <memory>

#include "views/viewers.h"

namespace {

// Block sizes: a block that grows past kMaxRows is split, one that falls
// under kMinRows is merged with a neighbour.
const int kMaxRows = 1000;
const int kMinRows = 500;
// Rows of a block past which an insertion splits off whole blocks, and
// the size of each of those.
const int kHugeRows = 2000;
const int kSplitOff = 1001;
// Where an append that takes the last block past kMaxRows splits it.
const int kAppendSplit = 999;

class c4_BlockedViewer : public c4_CustomViewer {
public:
  explicit c4_BlockedViewer(c4_Sequence& base);

  c4_View GetTemplate() override { return _layout; }
  int GetSize() override { return _ok ? _offsets.GetAt(NumBlocks() - 1) : 0; }
  bool GetItem(int row, int col, c4_Bytes& out) override;
  bool SetItem(int row, int col, const c4_Bytes& value) override;
  bool InsertRows(int pos, c4_Cursor value, int count) override;
  bool RemoveRows(int pos, int count) override;

  // The block that holds row, with row turned into its position there.
  int Slot(int& row) const;
  // Block block becomes two, its row at becoming the separator between.
  void Split(int block, int at);
  // Block block, the separator after it and the next block become one.
  void Merge(int block);
  int Blocks() const { return _ok ? NumBlocks() : 0; }
  // Block i (i = Blocks(): the separators' subview) with the view row of
  // its first row and its row count; null when it is not in step.
  c4_Sequence* BlockAt(int i, int& first, int& count) const;
  // The subview holding row and row's position there, or null; first and
  // count give the rows of the view that lie in that subview in a row.
  c4_Sequence* Where(int row, int& at, int& first, int& count) const;

private:
  int NumBlocks() const { return _offsets.GetSize(); }
  c4_Sequence* Entry(int row) const;
  c4_View Block(int i) const { return c4_View(Entry(i)); }
  c4_View Separators() const { return Block(_base.GetSize() - 1); }
  int BlockSize(int i) const { return _offsets.GetAt(i) - (i > 0 ? _offsets.GetAt(i - 1) + 1 : 0); }
  void Shift(int from, int delta);
  // Where row lives: its block's or the separators' subview and position.
  c4_Sequence* Locate(int row, int& at) const;
  // Whether the base still has the layout the offsets describe, checking
  // the blocks first .. last.
  bool InStep(int first, int last) const;
  // Checks the base, repairs its layout and computes the offsets.
  bool Layout();

  c4_View _base;
  c4_ViewProp _pBlock;
  c4_DWordArray _offsets;
  c4_View _layout;
  bool _ok;
};

bool OnlyColumnsOf(const c4_View& layout, c4_Cursor row) {
  for (int i = 0; i < row._seq->NumHandlers(); ++i)
    if (layout.FindProperty(row._seq->NthPropId(i)) < 0) return false;
  return true;
}

c4_BlockedViewer::c4_BlockedViewer(c4_Sequence& base) : _base(&base), _pBlock("_B"), _ok(false) {
  if (Layout()) _layout = Block(0).Clone();
}

c4_Sequence* c4_BlockedViewer::Entry(int row) const {
  // Straight from the base's subview column: this runs a few times for
  // every row that goes in or out.
  c4_Sequence& base = *_base.Sequence();
  int col = base.PropIndex(_pBlock.GetId());
  if (col < 0 || row < 0 || row >= base.NumRows()) return nullptr;
  c4_Handler& h = base.NthHandler(col);
  if (h.Property().Type() != 'V') return nullptr;
  t4_i64 length = 0;
  const void* data = h.Get(row, length);
  c4_Sequence* sub = nullptr;
  if (data != nullptr && length == (t4_i64)sizeof sub) memcpy(&sub, data, sizeof sub);
  return sub;
}

bool c4_BlockedViewer::Layout() {
  _ok = false;
  _offsets.SetSize(0);

  // Blocks must be subviews kept in a table of their own: a derived or
  // custom base would drop the rows that split and merge add.
  c4_Sequence* seq = _base.Sequence();
  if (dynamic_cast<c4_HandlerSeq*>(seq) == nullptr || dynamic_cast<c4_CustomSeq*>(seq) != nullptr) return false;
  int col = _base.FindProperty(_pBlock.GetId());
  if (col < 0) {
    // Only an empty base is made into one: rows of anything else stay
    // as they are.
    if (_base.GetSize() > 0) return false;
    _base.AddProperty(_pBlock);
  } else if (_base.NthProperty(col).Type() != 'V') {
    return false;
  }
  if (_base.GetSize() < 2) _base.SetSize(2);

  // k blocks need k - 1 separators.  Surplus separators join the last
  // block; blocks without a separator between them join up.
  int k = _base.GetSize() - 1;
  c4_View seps = Separators();
  if (seps.GetSize() > k - 1) {
    c4_View last = Block(k - 1);
    seps.RelocateRows(k - 1, -1, last, -1);
  }
  while (seps.GetSize() < k - 1) {
    c4_View from = Block(k - 1), to = Block(k - 2);
    from.RelocateRows(0, -1, to, -1);
    _base.RemoveAt(k - 1);
    --k;
  }

  int end = -1;
  for (int i = 0; i < k; ++i) {
    end += Block(i).GetSize() + 1;
    _offsets.Add(end);
  }
  _ok = true;
  return true;
}

bool c4_BlockedViewer::InStep(int first, int last) const {
  int k = NumBlocks();
  if (_base.GetSize() != k + 1 || Separators().GetSize() != k - 1) return false;
  for (int i = std::max(first, 0); i <= last && i < k; ++i)
    if (Block(i).GetSize() != BlockSize(i)) return false;
  return true;
}

int c4_BlockedViewer::Slot(int& row) const {
  int lo = 0, hi = NumBlocks() - 1;
  // Rows past the last separator, the place of every append, first.
  if (hi > 0 && row > _offsets.GetAt(hi - 1)) lo = hi;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (_offsets.GetAt(mid) >= row)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo > 0) row -= _offsets.GetAt(lo - 1) + 1;
  return lo;
}

void c4_BlockedViewer::Shift(int from, int delta) {
  for (int i = from; i < NumBlocks(); ++i) _offsets.ElementAt(i) += delta;
}

void c4_BlockedViewer::Split(int block, int at) {
  c4_View rows = Block(block);
  _offsets.InsertAt(block, _offsets.GetAt(block) - rows.GetSize() + at);
  c4_Row empty;
  _base.InsertAt(block + 1, empty);
  c4_View fresh = Block(block + 1), seps = Separators();
  rows.RelocateRows(at + 1, -1, fresh, 0);
  rows.RelocateRows(at, 1, seps, block);
}

void c4_BlockedViewer::Merge(int block) {
  c4_View rows = Block(block), next = Block(block + 1), seps = Separators();
  _offsets.RemoveAt(block);
  seps.RelocateRows(block, 1, rows, -1);
  next.RelocateRows(0, -1, rows, -1);
  _base.RemoveAt(block + 1);
}

c4_Sequence* c4_BlockedViewer::Locate(int row, int& at) const {
  at = row;
  int i = Slot(at);
  c4_Sequence* sub;
  if (i < NumBlocks() - 1 && row == _offsets.GetAt(i)) {
    sub = Entry(_base.GetSize() - 1);
    at = i;
  } else {
    sub = Entry(i);
  }
  // Blocks changed behind the viewer's back are not followed, but never
  // read or written past their end.
  return sub != nullptr && at >= 0 && at < sub->NumRows() ? sub : nullptr;
}

c4_Sequence* c4_BlockedViewer::BlockAt(int i, int& first, int& count) const {
  int k = Blocks();
  if (i < 0 || i > k || _base.GetSize() != k + 1) return nullptr;
  c4_Sequence* sub = Entry(i);
  first = i == k ? -1 : i > 0 ? _offsets.GetAt(i - 1) + 1 : 0;
  count = i == k ? k - 1 : BlockSize(i);
  return sub != nullptr && sub->NumRows() == count ? sub : nullptr;
}

c4_Sequence* c4_BlockedViewer::Where(int row, int& at, int& first, int& count) const {
  if (!_ok) return nullptr;
  at = row;
  int i = Slot(at);
  c4_Sequence* sub;
  if (i < NumBlocks() - 1 && row == _offsets.GetAt(i)) {
    sub = Entry(_base.GetSize() - 1);  // a separator
    at = i;
    first = row;
    count = 1;
  } else {
    sub = Entry(i);
    first = i > 0 ? _offsets.GetAt(i - 1) + 1 : 0;
    count = BlockSize(i);
  }
  // As Locate: never past the end of a block changed behind our back.
  if (sub == nullptr || at < 0 || at >= sub->NumRows()) return nullptr;
  if (count > 1) count = std::min(count, sub->NumRows());
  return sub;
}

bool c4_BlockedViewer::GetItem(int row, int col, c4_Bytes& out) {
  int at;
  c4_Sequence* sub = _ok ? Locate(row, at) : nullptr;
  return sub != nullptr && sub->Get(at, _layout.NthProperty(col).GetId(), out);
}

bool c4_BlockedViewer::SetItem(int row, int col, const c4_Bytes& value) {
  int at;
  c4_Sequence* sub = _ok ? Locate(row, at) : nullptr;
  if (sub == nullptr) return false;
  sub->Set(at, _layout.NthProperty(col), value);
  return true;
}

bool c4_BlockedViewer::InsertRows(int pos, c4_Cursor value, int count) {
  if (!_ok || count <= 0) return false;
  // A row with columns the blocks lack is cut down to the blocks' columns
  // first.  Any other goes in as it is: a block copies the values it
  // inserts before anything moves, also when they come from this view.
  // (An unused c4_Row would cost a sequence of its own on every call.)
  std::unique_ptr<c4_Row> copy;
  if (!OnlyColumnsOf(_layout, value)) {
    copy.reset(new c4_Row(f4_RowOn(_layout, value)));
    value = copy->Cursor();
  }

  int p = 0, i = 0;
  c4_Sequence* block = nullptr;
  for (int attempt = 0;; ++attempt) {
    pos = std::min(std::max(pos, 0), GetSize());
    p = pos;
    i = Slot(p);
    // InStep(i, i), on the block kept at hand for the insertion.
    c4_Sequence* seps = _base.GetSize() == NumBlocks() + 1 ? Entry(NumBlocks()) : nullptr;
    if (seps != nullptr && seps->NumRows() == NumBlocks() - 1) {
      block = Entry(i);
      if (block != nullptr && block->NumRows() == BlockSize(i)) break;
    }
    if (attempt > 0 || !Layout()) return false;
  }
  bool append = pos == GetSize();

  // A pos at separator i gives the end of block i, before the separator.
  block->InsertAt(p, value, count);
  Shift(i, count);

  while (BlockSize(i) >= kHugeRows) Split(i, BlockSize(i) - kSplitOff - 1);
  // Appends fill blocks; a block with others after it is halved, so that
  // only the last block can be left small.
  int n = BlockSize(i);
  if (n > kMaxRows) Split(i, append && i == NumBlocks() - 1 ? kAppendSplit : n / 2);
  return true;
}

bool c4_BlockedViewer::RemoveRows(int pos, int count) {
  if (!_ok) return false;
  int p = 0, i = 0;
  for (int attempt = 0;; ++attempt) {
    int size = GetSize();
    if (pos < 0 || pos >= size) return true;
    count = std::min(count, size - pos);
    if (count <= 0) return true;
    p = pos;
    i = Slot(p);
    int e = pos + count - 1;
    int last = Slot(e);
    // The blocks the removal reaches, and the neighbours it may merge.
    if (InStep(i - 1, last + 1)) break;
    if (attempt > 0 || !Layout()) return false;
  }

  int k = NumBlocks();
  int b = BlockSize(i);
  int over = p + count - b;  // rows past block i; separator i comes first
  if (over > 0) {
    // Whole stretches of separator i and the next block go at once.
    while (i + 1 < k) {
      int j = i + 1;
      int span = _offsets.GetAt(j) - _offsets.GetAt(i);
      if (over < span) break;
      count -= span;
      over -= span;
      Shift(j, -span);
      _offsets.RemoveAt(j);
      _base.RemoveAt(j);
      Separators().RemoveAt(i);
      --k;
    }
    if (over > 1 && i + 1 < k) {
      // The start of the next block goes; when that block stays big
      // enough, its new first row takes the place of separator i.
      int j = i + 1;
      c4_View next = Block(j);
      next.RemoveAt(0, over - 1);
      count -= over - 1;
      Shift(j, -(over - 1));
      if (next.GetSize() > kMinRows) {
        Separators()[i] = next[0];
        next.RemoveAt(0);
        --count;
        Shift(j, -1);
      }
    }
    if (p + count > b && i + 1 < k) {
      Merge(i);
      --k;
    }
  }
  if (count > 0) {
    Block(i).RemoveAt(p, count);
    Shift(i, -count);
  }

  if (BlockSize(i) < kMinRows) {
    if (i > 0) --i;
    if (i < k - 1) Merge(i);
  }
  if (BlockSize(i) > kMaxRows) Split(i, BlockSize(i) / 2);
  return true;
}

}  // namespace

c4_CustomViewer* f4_CreateBlocked(c4_Sequence& base) { return new c4_BlockedViewer(base); }

const c4_CustomViewer* f4_BlockedViewerOf(c4_Sequence& seq) {
  c4_CustomSeq* custom = dynamic_cast<c4_CustomSeq*>(&seq);
  return custom != nullptr ? dynamic_cast<const c4_BlockedViewer*>(&custom->Viewer()) : nullptr;
}

int f4_BlockedCount(const c4_CustomViewer& blocked) { return static_cast<const c4_BlockedViewer&>(blocked).Blocks(); }

c4_Sequence* f4_BlockedBlock(const c4_CustomViewer& blocked, int i, int& first, int& count) {
  return static_cast<const c4_BlockedViewer&>(blocked).BlockAt(i, first, count);
}

c4_Sequence* f4_BlockedRow(const c4_CustomViewer& blocked, int row, int& at, int& first, int& count) {
  return static_cast<const c4_BlockedViewer&>(blocked).Where(row, at, first, count);
}

c4_View c4_View::Blocked() const { return c4_View(f4_CreateBlocked(*_seq)); }
