// c4_FilterSeq: the base rows between two criterion rows, kept up to date
// from the base's change notifications.
#include "views/derived.h"

#include <algorithm>

#include "persist/handler.h"

namespace {

// Whether values of seq's column propId may be compared by h: subview
// addresses and plain bytes never pass for each other.
bool SameKindIn(c4_Sequence& seq, int propId, const c4_Handler& h) {
  int col = seq.PropIndex(propId);
  // A column the base lacks cannot clash with h, so the value may be compared as it is.
  if (col < 0) return true;
  return (seq.NthHandler(col).Property().Type() == 'V') == (h.Property().Type() == 'V');
}

}  // namespace

// Where base row number row ends up after a move. The target to counts rows before the moved one
// is taken out, so a forward move lands at to - 1: with from 1 and to 4, row 1 becomes 3, rows 2
// and 3 become 1 and 2, and row 4 stays.
int c4_FilterSeq::MovedRow(int row, int from, int to) {
  int t = to > from ? to - 1 : to;
  if (row == from) return t;
  if (from < row && row <= t) return row - 1;
  if (t <= row && row < from) return row + 1;
  return row;
}

c4_FilterSeq::c4_FilterSeq(c4_Sequence& seq) : c4_DerivedSeq(seq), _pendingCursor(_pending.Cursor()) {
  int n = seq.NumRows();
  _rowMap.SetSize(n);
  for (int i = 0; i < n; ++i) _rowMap.SetAt(i, i);
  FixupReverseMap();
}

c4_FilterSeq::c4_FilterSeq(c4_Sequence& seq, c4_Cursor low, c4_Cursor high)
    : c4_DerivedSeq(seq), _lowRow(c4_RowRef(low)), _highRow(c4_RowRef(high)), _pendingCursor(_pending.Cursor()) {
  c4_Sequence& lo = *_lowRow.Cursor()._seq;
  c4_Sequence& hi = *_highRow.Cursor()._seq;

  int limit = 0;
  for (int k = 0; k < lo.NumHandlers(); ++k) limit = std::max(limit, lo.NthPropId(k) + 1);
  for (int k = 0; k < hi.NumHandlers(); ++k) limit = std::max(limit, hi.NthPropId(k) + 1);
  // One flag byte per property id, bit 1 for the low criterion and bit 2 for the high one. With id
  // 3 in both rows and id 5 only in the high row, limit is 6, flags[3] is 3 and flags[5] is 2.
  t4_byte* flags = _rowIds.SetBufferClear(limit);
  for (int k = 0; k < lo.NumHandlers(); ++k) flags[lo.NthPropId(k)] |= 1;
  for (int k = 0; k < hi.NumHandlers(); ++k) flags[hi.NthPropId(k)] |= 2;

  // Rows are added in ascending order, which the binary search in PosInMap relies on.
  for (int r = 0; r < seq.NumRows(); ++r)
    if (Match(r, seq)) _rowMap.Add(r);
  FixupReverseMap();
}

c4_FilterSeq::~c4_FilterSeq() {}

// --- criteria

bool c4_FilterSeq::Match(int row, c4_Sequence& seq, int subId, const c4_Bytes* subValue) const {
  for (int side = 0; side < 2; ++side) {
    c4_Sequence& crit = *(side == 0 ? _lowRow : _highRow).Cursor()._seq;
    for (int k = 0; k < crit.NumHandlers(); ++k) {
      c4_Handler& h = crit.NthHandler(k);
      c4_Bytes value;
      // A column of the other kind (subview or plain) counts as absent.
      if (subValue != nullptr && h.PropId() == subId) {
        value = *subValue;
        if (value.Size() == 0 || !SameKindIn(_seq, subId, h)) h.ClearBytes(value);  // what the write will store
      } else if (!seq.GetOfKind(row, h.Property(), value)) {
        h.ClearBytes(value);
      }
      // f orders the criterion against the row's value, so both bounds are inclusive: a low bound
      // of 10 gives f = 0 for 10, which passes, and f > 0 for 9, which fails.
      int f = h.Compare(0, value);
      if (side == 0 ? f > 0 : f < 0) return false;
    }
  }
  return true;
}

// Tests the one changed property against the bounds that name it. That settles membership only for
// a row already in the filter, whose other values are known to pass; a row outside needs the full
// Match.
bool c4_FilterSeq::MatchOne(int propId, const c4_Bytes& value) const {
  if (propId < 0 || propId >= _rowIds.Size()) return true;
  int flags = _rowIds.Contents()[propId];
  for (int side = 0; side < 2; ++side) {
    if ((flags & (side == 0 ? 1 : 2)) == 0) continue;
    c4_Sequence& crit = *(side == 0 ? _lowRow : _highRow).Cursor()._seq;
    c4_Handler& h = crit.NthHandler(crit.PropIndex(propId));
    c4_Bytes v = value;
    if (v.Size() == 0 || !SameKindIn(_seq, propId, h)) h.ClearBytes(v);
    int f = h.Compare(0, v);
    if (side == 0 ? f > 0 : f < 0) return false;
  }
  return true;
}

// --- row map

int c4_FilterSeq::PosInMap(int baseRow) const {
  // The row map of a filter ascends: the first entry at or above baseRow.
  int lo = 0, hi = _rowMap.GetSize();
  // With a map of {2, 5, 9}, row 5 gives 1, row 6 gives 2, and row 10 gives 3, the end of the map.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (_rowMap.GetAt(mid) < baseRow)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Rebuilds the base row to filter position table from _rowMap, with -1 for rows left out: {2, 5}
// over six base rows gives -1, -1, 0, -1, -1, 1.
void c4_FilterSeq::FixupReverseMap() {
  int n = _seq.NumRows();
  _revMap.SetSize(0);
  _revMap.InsertAt(0, -1, n);
  for (int p = 0; p < _rowMap.GetSize(); ++p) {
    int r = _rowMap.GetAt(p);
    if (r >= 0 && r < n) _revMap.SetAt(r, p);
  }
}

int c4_FilterSeq::BaseRow(int index) const {
  if (index < 0 || index >= _rowMap.GetSize()) return -1;
  int r = _rowMap.GetAt(index);
  // A map entry past the end of the base reads as no row, and callers take -1 as absent.
  return r < _seq.NumRows() ? r : -1;
}

// --- sequence operations

int c4_FilterSeq::RemapIndex(int index, const c4_Sequence* seq) const {
  if (seq == this) return index;
  int r = BaseRow(index);
  return r < 0 ? -1 : _seq.RemapIndex(r, seq);
}

int c4_FilterSeq::NumRows() const { return _rowMap.GetSize(); }

int c4_FilterSeq::Compare(int index, c4_Cursor other) const {
  int r = BaseRow(index);
  return r < 0 ? -1 : _seq.Compare(r, other);
}

bool c4_FilterSeq::Get(int index, int propId, c4_Bytes& out) {
  int r = BaseRow(index);
  return r >= 0 && _seq.Get(r, propId, out);
}

t4_i64 c4_FilterSeq::ItemSize(int index, int propId) {
  int r = BaseRow(index);
  return r < 0 ? -1 : _seq.ItemSize(r, propId);
}

void c4_FilterSeq::SetAt(int index, c4_Cursor row) {
  int r = BaseRow(index);
  if (r >= 0) _seq.SetAt(r, row);
}

// --- keeping up with the base

c4_Notifier* c4_FilterSeq::PreChange(c4_Notifier& nf) {
  if (GetDependencies() == nullptr) return nullptr;

  // Runs before the base changes, so both maps still describe the old rows; the base's change is
  // restated in filter positions, and PostChange updates the maps afterwards.
  c4_Notifier* chg = new c4_Notifier(this);
  int i = nf._index;
  int p = i >= 0 && i < _revMap.GetSize() ? _revMap.GetAt(i) : -1;
  bool in = p >= 0;

  switch (nf._type) {
    case c4_Notifier::kSetAt: {
      // Membership before (in) and after (m) picks the notice: a set, a removal, an insertion, or
      // none when the row stays outside.
      bool m = nf._cursor != nullptr && Match(nf._cursor->_index, *nf._cursor->_seq);
      if (in && m)
        chg->StartSetAt(p, *nf._cursor);
      else if (in)
        chg->StartRemoveAt(p, 1);
      else if (m)
        chg->StartInsertAt(PosInMap(i), *nf._cursor, 1);
      break;
    }
    case c4_Notifier::kSet: {
      int id = nf._propId;
      bool crit = id >= 0 && id < _rowIds.Size() && _rowIds.Contents()[id] != 0;
      // A property outside the criteria cannot alter membership. A row coming in is matched whole,
      // with the new bytes standing in for the stored value.
      bool m = !crit ? in : in ? MatchOne(id, *nf._bytes) : Match(i, _seq, id, nf._bytes);
      if (in && m) {
        chg->StartSet(p, id, *nf._bytes);
      } else if (in) {
        chg->StartRemoveAt(p, 1);
      } else if (m) {
        // Dependents get the row as it will be: the base's row with the
        // new value in place.
        _pending = c4_RowRef(c4_Cursor(_seq, i));
        int col = _seq.PropIndex(id);
        if (col >= 0) {
          c4_Property prop = _seq.NthHandler(col).Property();
          c4_Bytes value(nf._bytes->Contents(), nf._bytes->Size(), true);
          _pendingCursor._seq->Set(_pendingCursor._index, prop, value);
        }
        // The notifier outlives this call, so the row it refers to is kept in a member rather than
        // a local.
        chg->StartInsertAt(PosInMap(i), _pendingCursor, 1);
      }
      break;
    }
    case c4_Notifier::kInsertAt:
      if (nf._cursor != nullptr && Match(nf._cursor->_index, *nf._cursor->_seq))
        chg->StartInsertAt(PosInMap(i), *nf._cursor, nf._count);
      break;
    case c4_Notifier::kRemoveAt: {
      // The map ascends, so the removed base rows sit side by side in it: removing rows 4 to 7
      // from {2, 5, 9} gives lo 1 and hi 2, one filter row.
      int lo = PosInMap(i), hi = PosInMap(i + nf._count);
      if (hi > lo) chg->StartRemoveAt(lo, hi - lo);
      break;
    }
    case c4_Notifier::kMove:
      // For a move, _count holds the target row. In {2, 5, 9}, moving base row 2 to 7 is reported
      // as a move from 0 to 2, again counted before removal.
      if (in && nf._index != nf._count) chg->StartMove(p, PosInMap(nf._count));
      break;
  }

  // The base change does not show through the filter, so dependents get no notice.
  if (chg->_type == c4_Notifier::kNone) {
    delete chg;
    return nullptr;
  }
  return chg;
}

void c4_FilterSeq::PostChange(c4_Notifier& nf) {
  int i = nf._index;

  switch (nf._type) {
    case c4_Notifier::kSet: {
      int id = nf._propId;
      if (id < 0 || id >= _rowIds.Size() || _rowIds.Contents()[id] == 0) return;
      [[fallthrough]];  // a criterion value changed
    }
    case c4_Notifier::kSetAt: {
      // _revMap still holds the old membership here, while Match reads the value now stored in the
      // base.
      if (i < 0 || i >= _revMap.GetSize()) return;
      int p = _revMap.GetAt(i);
      bool m = Match(i, _seq);
      if ((p >= 0) == m) return;
      if (p >= 0)
        _rowMap.RemoveAt(p);
      else
        _rowMap.InsertAt(PosInMap(i), i);
      break;
    }
    case c4_Notifier::kInsertAt: {
      int n = nf._count;
      int p = PosInMap(i);
      if (Match(i, _seq)) {
        _rowMap.InsertAt(p, 0, n);
        for (int k = 0; k < n; ++k) _rowMap.SetAt(p + k, i + k);
        p += n;
      }
      // p has been advanced past the new entries, so only later ones shift: inserting two matching
      // rows at 3 turns {2, 5} into {2, 3, 4, 5} and then {2, 3, 4, 7}.
      for (int j = p; j < _rowMap.GetSize(); ++j) _rowMap.ElementAt(j) += n;
      break;
    }
    case c4_Notifier::kRemoveAt: {
      int n = nf._count;
      // Both positions must be found before any entry is renumbered: removing rows 4 to 7 from {2,
      // 5, 9} leaves {2, 9}, then {2, 5}.
      int p = PosInMap(i), q = PosInMap(i + n);
      _rowMap.RemoveAt(p, q - p);
      for (int j = p; j < _rowMap.GetSize(); ++j) _rowMap.ElementAt(j) -= n;
      break;
    }
    case c4_Notifier::kMove: {
      int from = i, to = nf._count;
      int p = from >= 0 && from < _revMap.GetSize() ? _revMap.GetAt(from) : -1;
      for (int j = 0; j < _rowMap.GetSize(); ++j) _rowMap.SetAt(j, MovedRow(_rowMap.GetAt(j), from, to));
      if (p >= 0) {
        // The others keep their order; the moved row goes where it now sorts.
        int t = _rowMap.GetAt(p);
        // After renumbering, only the moved entry can be out of order, so it is taken out before
        // PosInMap searches the map.
        _rowMap.RemoveAt(p);
        _rowMap.InsertAt(PosInMap(t), t);
      }
      break;
    }
    default: return;
  }
  // Needed even when no entry was added or dropped, since an insertion, removal or move in the
  // base shifts the rows that _revMap is indexed by.
  FixupReverseMap();
}
