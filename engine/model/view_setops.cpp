// c4_View set operations: the distinct rows of one or two views, counted
// by the group-by viewer on all of this view's properties under a hidden
// count property "#N#", and returned as free-standing views in sorted
// order.  Rows that compare equal form one group, shown with the first
// one's values.
#include "model/sequence.h"
#include "vellum/view.h"

namespace {

// Each distinct row of v on the properties of like, with its number of
// occurrences in "#N#".
c4_View Counted(const c4_View& like, const c4_View& v, const c4_IntProp& count) {
  return v.Counts(like.Clone(), count);
}

// A free-standing copy of the counted rows, without the count.
c4_View Stripped(const c4_View& like, const c4_View& counted, const c4_IntProp& count) {
  c4_View result = like.Clone();
  c4_View rows = counted.ProjectWithout(c4_View(count));
  // Row by row at the end: each value is appended to its column, where
  // filling rows inserted up front would shift every later value.
  for (int i = 0; i < rows.GetSize(); ++i) result.Add(rows[i]);
  return result;
}

// The counted rows of v occurring exactly n times.
c4_View Occurring(const c4_View& like, const c4_View& v, int n) {
  c4_IntProp count("#N#");
  c4_Row crit;
  count(crit) = n;
  return Stripped(like, Counted(like, v, count).Select(crit), count);
}

}  // namespace

c4_View c4_View::Unique() const {
  c4_IntProp count("#N#");
  return Stripped(*this, Counted(*this, *this, count), count);
}

c4_View c4_View::Union(const c4_View& view) const { return Concat(view).Unique(); }

c4_View c4_View::Intersect(const c4_View& view) const { return Occurring(*this, Concat(view), 2); }

c4_View c4_View::Different(const c4_View& view) const { return Occurring(*this, Concat(view), 1); }

// With this view's distinct rows once and the other's (on this view's
// properties) twice, a row occurs once exactly when only this view has it.
c4_View c4_View::Minus(const c4_View& view) const {
  c4_View mine = Unique();
  c4_View theirs = Clone().Concat(view).Unique();
  return Occurring(*this, mine.Concat(theirs).Concat(theirs), 1);
}
