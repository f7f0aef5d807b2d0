// Derived views of the soak run, and what the model says they show.
#include "derived.h"

#include <algorithm>
#include <cstring>

namespace {

// Makes random selections and sorts over a top-level view and later checks the live views against
// the model. MakeDerived stores the criteria and keys next to the view, so CheckDerived can work
// out the expected result from the current rows alone. Shown rows are traced to base rows by
// index, so model row i must stand for base row i whenever a check runs. A field absent from a
// model row reads as a default Cell.
const Cell& CellOf(const Row& row, const std::string& name) {
  static const Cell cleared;
  auto it = row.cells.find(name);
  return it != row.cells.end() ? it->second : cleared;
}

// The pointers lead into defs, so they hold only while that vector is unchanged. MakeDerived
// copies the columns it picks.
std::vector<const ColDef*> OfType(const std::vector<ColDef>& defs, const char* types) {
  std::vector<const ColDef*> out;
  for (const ColDef& d : defs)
    if (strchr(types, d.type) != nullptr) out.push_back(&d);
  return out;
}

// A value the rows hold, so that selections often find something.
Cell SomeValue(const ColDef& def, const std::vector<Row>& rows, std::mt19937& rng) {
  // The empty test comes first, since the modulo by rows.size() would otherwise divide by zero.
  // With rows present, three draws in four take an existing value.
  if (!rows.empty() && rng() % 4 != 0) return CellOf(rows[rng() % rows.size()], def.name);
  return RandomCell(def.type, rng);
}

c4_View PropList(const std::vector<ColDef>& defs) {
  c4_View list;
  // The comma inside the parentheses is the view's own operator, which adds a property. The order
  // of defs becomes the order of the sort keys.
  for (const ColDef& d : defs) list = (list, *d.prop);
  return list;
}

// Both bounds are inclusive. Plain selections store the same cell as low and high, which turns the
// range test into equality, without regard to case for texts.
bool Matches(const Derived& d, const Row& row) {
  const ColDef& key = d.keys[0];
  const Cell& v = CellOf(row, key.name);
  return CompareCells(key.type, d.low, v) <= 0 && CompareCells(key.type, v, d.high) <= 0;
}

}  // namespace

bool MakeDerived(const c4_View& base, const std::string& top, const std::vector<ColDef>& defs,
                 const std::vector<Row>& rows, std::mt19937& rng, Derived& out) {
  std::vector<const ColDef*> ints = OfType(defs, "I"), texts = OfType(defs, "S"),
                             scalars = OfType(defs, "ILFDSB");
  if (scalars.empty()) return false;
  out = Derived();
  out.top = top;
  out.kind = (Derived::Kind)(rng() % 5);
  // The two sorts serve as fallbacks because they need just one scalar column, which the test
  // above has ensured.
  if ((out.kind == Derived::kSelect || out.kind == Derived::kRange) && ints.empty()) out.kind = Derived::kProjectSort;
  if (out.kind == Derived::kSelectText && texts.empty()) out.kind = Derived::kSortReverse;

  switch (out.kind) {
    case Derived::kSelect:
    case Derived::kRange: {
      out.keys.push_back(*ints[rng() % ints.size()]);
      out.low = SomeValue(out.keys[0], rows, rng);
      out.high = out.kind == Derived::kSelect ? out.low : SomeValue(out.keys[0], rows, rng);
      // Comparing n is enough because range keys are integers. Draws of 7 and -3 become the range
      // -3 to 7.
      if (out.low.n > out.high.n) std::swap(out.low, out.high);
      c4_Row low, high;
      SetCell(low, out.keys[0], out.low);
      SetCell(high, out.keys[0], out.high);
      out.view = out.kind == Derived::kSelect ? base.Select(low) : base.SelectRange(low, high);
      break;
    }
    case Derived::kSelectText: {
      out.keys.push_back(*texts[rng() % texts.size()]);
      out.low = SomeValue(out.keys[0], rows, rng);
      if (out.low.s.size() > 100) out.low.s.resize(3);
      // Flipping this bit turns 'b' into 'B' and back, but it changes case only for letters, which
      // is what RandomCell puts into texts.
      for (char& c : out.low.s)
        if (rng() % 2) c = (char)(c ^ 0x20);  // the same letters in the other case
      out.high = out.low;
      c4_Row crit;
      SetCell(crit, out.keys[0], out.low);
      out.view = base.Select(crit);
      break;
    }
    case Derived::kProjectSort:
    case Derived::kSortReverse: {
      std::vector<const ColDef*> pick = scalars;
      std::shuffle(pick.begin(), pick.end(), rng);
      // One to three keys, or fewer if there are fewer scalar columns. Taking them from the front
      // of the shuffled list keeps them distinct.
      size_t n = 1 + rng() % std::min<size_t>(3, pick.size());
      for (size_t i = 0; i < n; ++i) {
        out.keys.push_back(*pick[i]);
        // Every key gets an entry, false for a projection, because CheckDerived reads down in step
        // with keys.
        out.down.push_back(out.kind == Derived::kSortReverse && rng() % 2 == 0);
      }
      if (out.kind == Derived::kProjectSort) {
        out.view = base.Project(PropList(out.keys)).Sort();
      } else {
        std::vector<ColDef> down;
        for (size_t i = 0; i < n; ++i)
          if (out.down[i]) down.push_back(out.keys[i]);
        out.view = base.SortOnReverse(PropList(out.keys), PropList(down));
      }
      break;
    }
  }
  return true;
}

bool CheckDerived(const Derived& d, const c4_View& base, const std::vector<ColDef>& defs,
                  const std::vector<Row>& rows, std::string& why) {
  // Indexed by kind, so the order must follow Derived::Kind.
  static const char* kNames[] = {"select", "select range", "select text", "sort of a projection",
                                 "reverse sort"};
  std::string where = std::string(kNames[d.kind]) + " on " + d.top + "." + d.keys[0].name;
  int n = d.view.GetSize();
  std::vector<int> map((size_t)std::max(n, 0));
  for (int k = 0; k < n; ++k) map[(size_t)k] = base.GetIndexOf(d.view[k]);

  if (d.kind == Derived::kSelect || d.kind == Derived::kRange || d.kind == Derived::kSelectText) {
    std::vector<int> want;
    for (size_t i = 0; i < rows.size(); ++i)
      if (Matches(d, rows[i])) want.push_back((int)i);
    // Comparing the whole lists catches missing, extra and misplaced rows at once. For {0,2,5}
    // against {0,3,5} the message names row 1 as base row 2, not 3; if one list merely continues
    // the other, only the counts differ.
    if (map != want) {
      why = where + ": shows " + std::to_string(n) + " rows, " + std::to_string(want.size()) + " match";
      for (int k = 0; k < n && k < (int)want.size(); ++k)
        if (map[(size_t)k] != want[(size_t)k]) {
          why += "; row " + std::to_string(k) + " is base row " + std::to_string(map[(size_t)k]) + ", not " +
                 std::to_string(want[(size_t)k]);
          break;
        }
      return false;
    }
    for (int k = 0; k < n; ++k)
      if (!SameRow(d.view[k], defs, rows[(size_t)map[(size_t)k]], where + "!" + std::to_string(k), why)) return false;
    return true;
  }

  // Sorted: every base row once, in key order.
  if (n != (int)rows.size())
    return why = where + ": " + std::to_string(n) + " rows for " + std::to_string(rows.size()), false;
  std::vector<bool> seen(rows.size(), false);
  for (int k = 0; k < n; ++k) {
    int i = map[(size_t)k];
    // With n equal to the number of model rows, in-range indexes without repeats mean that each
    // base row appears exactly once. This must pass before the order check uses map to index rows.
    if (i < 0 || i >= n || seen[(size_t)i])
      return why = where + ": row " + std::to_string(k) + " maps to base row " + std::to_string(i), false;
    seen[(size_t)i] = true;
  }
  for (int k = 1; k < n; ++k) {
    const Row& a = rows[(size_t)map[(size_t)k - 1]];
    const Row& b = rows[(size_t)map[(size_t)k]];
    for (size_t j = 0; j < d.keys.size(); ++j) {
      int f = CompareCells(d.keys[j].type, CellOf(a, d.keys[j].name), CellOf(b, d.keys[j].name));
      // The first key that differs decides. On a descending key, 5 before 3 compares as +1 and is
      // turned to -1, which is in order; rows equal on all keys may stand either way.
      if (d.down[j]) f = -f;
      if (f < 0) break;
      if (f > 0)
        return why = where + ": rows " + std::to_string(k - 1) + " and " + std::to_string(k) + " out of order on " +
                     d.keys[j].name,
               false;
    }
  }
  // A projection shows just its key columns, so only those can be compared.
  const std::vector<ColDef>& shown = d.kind == Derived::kProjectSort ? d.keys : defs;
  for (int k = 0; k < n; ++k)
    if (!SameRow(d.view[k], shown, rows[(size_t)map[(size_t)k]], where + "!" + std::to_string(k), why)) return false;
  return true;
}
