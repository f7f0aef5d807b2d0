// c4_View: finding rows, binary searches and comparing views.
#include "vellum/view.h"

#include <typeinfo>

#include "model/sequence.h"
#include "persist/handler.h"

namespace {

// The first row at or after start of seq equal to the key at cursor key,
// which nothing that reading seq does may change.
int FindKey(c4_Sequence& seq, c4_Cursor key, int start) {
  c4_Sequence& keys = *key._seq;
  int count = seq.NumRows() - start;
  if (!seq.RestrictSearch(key, start, count)) return -1;

  for (int r = start; r < start + count; ++r) {
    bool match = true;
    for (int i = 0; match && i < keys.NumHandlers(); ++i) {
      c4_Handler& h = keys.NthHandler(i);
      c4_Bytes value;
      if (!seq.GetOfKind(r, h.Property(), value)) h.ClearBytes(value);
      match = h.Compare(key._index, value) == 0;
    }
    if (match) return r;
  }
  return -1;
}

}  // namespace

int c4_View::Find(const c4_RowRef& key, int start) const {
  // A key that is the one row of a storing sequence (a free-standing row)
  // is read where it is: whatever reading this view reads of that sequence
  // is the key itself.  Any other key is copied first: it may be a row of
  // this view, or of a view whose values live in scratch memory that
  // reading this view reuses.
  c4_Sequence& keys = *key.Cursor()._seq;
  if (typeid(keys) == typeid(c4_HandlerSeq) && keys.NumRows() == 1) return FindKey(*_seq, key.Cursor(), start);
  c4_Row copy(key);
  return FindKey(*_seq, copy.Cursor(), start);
}

int c4_View::Search(const c4_RowRef& key) const {
  // Rows up to lo are less than the key and rows from hi on are not. Both bounds start just
  // outside the view, so mid is a real row and an empty view gives 0.
  int lo = -1, hi = GetSize();
  while (hi != lo + 1) {
    int mid = (lo + hi) >> 1;
    if (_seq->Compare(mid, key.Cursor()) < 0)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

int c4_View::Locate(const c4_RowRef& key, int* pos) const {
  c4_Cursor k = key.Cursor();
  int rows = GetSize();

  // Compares the key with row i of this view on the key's properties only.
  auto order = [&](int i) { return k._seq->Compare(k._index, c4_Cursor(*_seq, i)); };

  int lo = -1, hi = rows;
  while (hi != lo + 1) {
    int mid = (lo + hi) >> 1;
    if (order(mid) <= 0)
      hi = mid;
    else
      lo = mid;
  }
  if (pos != nullptr) *pos = hi;
  // The end test comes first because order(hi) would otherwise read a row past the last one.
  if (hi == rows || order(hi) != 0) return 0;

  int hi2 = rows;
  // The second search finds the first row greater than the key. With rows 3, 5, 5, 8 and key 5, hi
  // is 1 and hi2 is 3, so 2 rows match.
  lo = -1;
  while (hi2 != lo + 1) {
    int mid = (lo + hi2) >> 1;
    if (order(mid) >= 0)
      lo = mid;
    else
      hi2 = mid;
  }
  return hi2 - hi;
}

int c4_View::RestrictSearch(const c4_RowRef& key, int& pos, int& count) const {
  return _seq->RestrictSearch(key.Cursor(), pos, count) ? 0 : -1;
}

int c4_View::GetIndexOf(const c4_RowRef& row) const {
  c4_Cursor c = row.Cursor();
  return c._seq->RemapIndex(c._index, _seq);
}

int c4_View::Compare(const c4_View& other) const {
  if (_seq == other._seq) return 0;

  int na = GetSize(), nb = other.GetSize();
  for (int i = 0; i < na && i < nb; ++i) {
    int f = _seq->Compare(i, c4_Cursor(*other._seq, i));
    if (f != 0) return f < 0 ? -1 : +1;
  }
  return na == nb ? 0 : na > nb ? +1 : -1;
}
