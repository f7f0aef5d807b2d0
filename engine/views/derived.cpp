// The factories of the derived sequences, and the view operations that
// build views on them.
#include "views/derived.h"

// Builds sorted, filtered and projected views by wrapping a view's sequence in a derived one,
// without copying values. A sort compares columns in their order, so sorting on chosen keys first
// goes through a projection that puts those keys in front. SortRows uses the same projection but
// reorders the caller's row numbers.
c4_Sequence* f4_CreateFilter(c4_Sequence& seq, c4_Cursor low, c4_Cursor high) {
  return new c4_FilterSeq(seq, low, high);
}

c4_Sequence* f4_CreateSort(c4_Sequence& seq, c4_Sequence* down) { return new c4_SortSeq(seq, down); }

c4_Sequence* f4_CreateProject(c4_Sequence& seq, c4_Sequence& in, bool reorder, c4_Sequence* out) {
  return new c4_ProjectSeq(seq, in, reorder, out);
}

c4_View c4_View::Sort() const { return f4_CreateSort(*_seq, nullptr); }

// The keys first, then every other column: the sort uses them all.
c4_View c4_View::SortOn(const c4_View& cols) const {
  return f4_CreateSort(*f4_CreateProject(*_seq, *cols._seq, true), nullptr);
}

c4_View c4_View::SortOnReverse(const c4_View& cols, const c4_View& down) const {
  return f4_CreateSort(*f4_CreateProject(*_seq, *cols._seq, true), down._seq);
}

void c4_View::SortRows(const c4_View& cols, const c4_View& down, t4_i32* rows, int n) const {
  c4_View keyed = f4_CreateProject(*_seq, *cols._seq, true);
  c4_Sequence& seq = *keyed._seq;
  c4_Bytes flags;
  t4_byte* f = flags.SetBufferClear(seq.NumHandlers());
  // Flags go by column position in the projection: keys A, B with only B in down give 0, 1.
  for (int c = 0; c < seq.NumHandlers(); ++c) f[c] = down._seq->PropIndex(seq.NthPropId(c)) >= 0 ? 1 : 0;
  f4_SortRows(seq, f, rows, n);
}

// One row serves as both bounds, so only values equal to the criteria match.
c4_View c4_View::Select(const c4_RowRef& crit) const { return f4_CreateFilter(*_seq, crit.Cursor(), crit.Cursor()); }

c4_View c4_View::SelectRange(const c4_RowRef& low, const c4_RowRef& high) const {
  return f4_CreateFilter(*_seq, low.Cursor(), high.Cursor());
}

c4_View c4_View::Project(const c4_View& cols) const { return f4_CreateProject(*_seq, *cols._seq, false); }

c4_View c4_View::ProjectWithout(const c4_View& cols) const { return f4_CreateProject(*_seq, *_seq, false, cols._seq); }
