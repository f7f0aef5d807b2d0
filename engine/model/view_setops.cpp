// c4_View set operations: the distinct rows of one or two views, counted
// and sorted on all of this view's properties, as free-standing views.
#include <algorithm>
#include <numeric>
#include <vector>

#include "model/view.h"

namespace {

// Appends every row of src to all, on all's properties only: a property src
// lacks stays cleared, one all lacks is left out.
void AppendOn(c4_View& all, const c4_View& src) {
  int base = all.GetSize(), n = src.GetSize();
  if (n <= 0) return;
  c4_Sequence& dst = *all.Sequence();
  c4_Sequence& from = *src.Sequence();
  c4_Row empty;
  dst.InsertAt(base, empty.Cursor(), n);
  for (int k = 0; k < n; ++k)
    for (int c = 0; c < all.NumProperties(); ++c) {
      c4_Property prop = all.NthProperty(c);
      c4_Bytes value;
      if (from.Get(k, prop.GetId(), value)) dst.Set(base + k, prop, value);
    }
}

// The distinct rows of self and other together (other may be null), in
// sorted order, each kept when keep(occurrences in self, in other) holds.
// Rows that compare equal form one group, shown with the first one's values.
template <class Keep>
c4_View Counted(const c4_View& self, const c4_View* other, Keep keep) {
  c4_View all = self.Clone();
  AppendOn(all, self);
  if (other != nullptr) AppendOn(all, *other);

  int ownRows = self.GetSize();
  c4_Sequence& seq = *all.Sequence();
  auto compare = [&](int a, int b) { return seq.Compare(a, c4_Cursor(seq, b)); };

  std::vector<int> order((size_t)all.GetSize());
  std::iota(order.begin(), order.end(), 0);
  // Stable: ties stay in row order, so a group shows this view's spelling.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });

  c4_View result = self.Clone();
  for (size_t g = 0; g < order.size();) {
    int own = 0, others = 0;
    size_t e = g;
    do {
      (order[e] < ownRows ? own : others)++;
      ++e;
    } while (e < order.size() && compare(order[g], order[e]) == 0);
    if (keep(own, others)) result.Add(all[order[g]]);
    g = e;
  }
  return result;
}

}  // namespace

c4_View c4_View::Unique() const {
  return Counted(*this, nullptr, [](int, int) { return true; });
}

c4_View c4_View::Union(const c4_View& view) const {
  return Counted(*this, &view, [](int, int) { return true; });
}

c4_View c4_View::Intersect(const c4_View& view) const {
  return Counted(*this, &view, [](int own, int others) { return own + others == 2; });
}

c4_View c4_View::Different(const c4_View& view) const {
  return Counted(*this, &view, [](int own, int others) { return own + others == 1; });
}

c4_View c4_View::Minus(const c4_View& view) const {
  return Counted(*this, &view, [](int own, int others) { return own > 0 && others == 0; });
}
