// c4_SortSeq: all base rows in sorted order, sorted once on typed keys
// (f4_SortRows) and then kept in order from the base's change notifications.
#include <vector>

#include "persist/format.h"
#include "views/derived.h"

c4_SortSeq::c4_SortSeq(c4_Sequence& seq, c4_Sequence* down) : c4_FilterSeq(seq), _width(-1) {
  int cols = seq.NumHandlers();
  t4_byte* flags = _revOrder.SetBufferClear(cols);
  if (down != nullptr)
    for (int c = 0; c < cols; ++c) flags[c] = down->PropIndex(seq.NthPropId(c)) >= 0 ? 1 : 0;

  int n = NumRows();
  if (n == 0) return;

  std::vector<t4_i32> rows((size_t)n);
  for (int i = 0; i < n; ++i) rows[(size_t)i] = i;
  _width = f4_SortRows(seq, flags, rows.data(), n);
  for (int i = 0; i < n; ++i) _rowMap.SetAt(i, rows[(size_t)i]);

  FixupReverseMap();
}

c4_SortSeq::~c4_SortSeq() {}

bool c4_SortSeq::IsDescending(int col) const {
  return col >= 0 && col < _revOrder.Size() && _revOrder.Contents()[col] != 0;
}

// --- order of the maintained view

int c4_SortSeq::Compare(int index, c4_Cursor other) const {
  int r = BaseRow(index);
  if (r < 0) return -1;

  for (int col = 0; col < _seq.NumHandlers(); ++col) {
    c4_Handler& h = _seq.NthHandler(col);
    c4_Bytes theirs;
    // A column of the other kind (subview or plain) counts as absent.
    if (!other._seq->GetOfKind(other._index, h.Property(), theirs)) h.ClearBytes(theirs);
    c4_Bytes copy(theirs.Contents(), theirs.Size(), true);  // other may share our memory
    c4_Bytes mine;
    h.GetBytes(_seq.RemapIndex(r, _seq.HandlerContext(col)), mine);

    int f = f4_CompareFormat(h.Property().Type(), mine, copy);
    if (f != 0) return IsDescending(col) ? -f : f;
  }
  return 0;
}

int c4_SortSeq::PosInMap(c4_Cursor row) const {
  // The view is in order: the first position not below row.
  int lo = 0, hi = NumRows();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (Compare(mid, row) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void c4_SortSeq::PostChange(c4_Notifier& nf) {
  int i = nf._index;
  int cols = _seq.NumHandlers();

  switch (nf._type) {
    case c4_Notifier::kSet:
      // Columns past every one that ever decided an order cannot upset it.
      if (_seq.PropIndex(nf._propId) > _width) return;
      [[fallthrough]];
    case c4_Notifier::kSetAt: {
      if (i < 0 || i >= _revMap.GetSize()) return;
      int p = _revMap.GetAt(i);
      if (p < 0) return;
      c4_Cursor row(_seq, i);
      int n = NumRows();
      if ((p > 0 && Compare(p - 1, row) > 0) || (p + 1 < n && Compare(p + 1, row) < 0)) {
        _rowMap.RemoveAt(p);
        _rowMap.InsertAt(PosInMap(row), i);
        FixupReverseMap();
      }
      _width = cols;
      return;
    }
    case c4_Notifier::kInsertAt: {
      int n = nf._count;
      for (int j = 0; j < _rowMap.GetSize(); ++j)
        if (_rowMap.GetAt(j) >= i) _rowMap.ElementAt(j) += n;
      // The base's new row rather than the caller's source row: the source
      // may have been a row of the base that the insertion shifted.
      int p = PosInMap(c4_Cursor(_seq, i));
      _rowMap.InsertAt(p, 0, n);
      for (int k = 0; k < n; ++k) _rowMap.SetAt(p + k, i + k);
      break;
    }
    case c4_Notifier::kRemoveAt: {
      int n = nf._count;
      int out = 0;
      for (int j = 0; j < _rowMap.GetSize(); ++j) {
        int e = _rowMap.GetAt(j);
        if (e >= i && e < i + n) continue;
        _rowMap.SetAt(out++, e >= i + n ? e - n : e);
      }
      _rowMap.SetSize(out);
      break;
    }
    case c4_Notifier::kMove:
      // Values keep their order; only the base row numbers change.
      for (int j = 0; j < _rowMap.GetSize(); ++j) _rowMap.SetAt(j, MovedRow(_rowMap.GetAt(j), i, nf._count));
      FixupReverseMap();
      return;
    default: return;
  }
  FixupReverseMap();
  _width = cols;
}
