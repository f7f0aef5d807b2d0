// c4_GroupByViewer: one row per distinct key of a view, holding the key
// values and either the number of rows in the group or a subview of them.
//
// The groups are found once, when the viewer is built, in the parent
// sorted on the keys.  That sorted view follows its parent, so a parent
// that shrinks later leaves group boundaries past its end: those read as
// absent, never outside the sorted view.
#include <memory>
#include <vector>

#include "views/viewers.h"

namespace {

class c4_GroupByViewer : public c4_CustomViewer {
public:
  c4_GroupByViewer(c4_Sequence& seq, const c4_View& keys, const c4_Property& result);

  c4_View GetTemplate() override { return _layout; }
  int GetSize() override { return _map.GetSize() - 1; }
  bool GetItem(int row, int col, c4_Bytes& out) override;

private:
  int ScanTransitions(int lo, int hi, t4_byte* flags, c4_Sequence& keyed) const;

  c4_View _parent;
  c4_View _keys;
  c4_View _sorted;
  // Each group's subview, made on its first read and kept while the viewer
  // lives: a value read out is a bare sequence address, so callers that
  // hold two groups at once (sorts, set operations, key compares) need
  // both to stay alive.
  std::vector<std::unique_ptr<c4_View>> _groups;
  c4_Property _result;
  c4_DWordArray _map;  // first sorted row of each group, then the row count
  c4_View _layout;
};

c4_GroupByViewer::c4_GroupByViewer(c4_Sequence& seq, const c4_View& keys, const c4_Property& result)
    : _parent(&seq), _keys(keys.Clone()), _result(result) {
  _sorted = _parent.SortOn(_keys);
  _layout = (_keys, _result);

  int n = _sorted.GetSize();
  std::vector<t4_byte> flags((size_t)n, 0);
  int count = 0;
  if (n > 0) {
    c4_View keyed = _sorted.Project(_keys);
    flags[0] = 1;
    count = ScanTransitions(1, n, flags.data(), *keyed.Sequence()) + 1;
  }

  _map.SetSize(count + 1);
  int g = 0;
  for (int i = 0; i < n; ++i)
    if (flags[(size_t)i]) _map.SetAt(g++, i);
  _map.SetAt(count, n);
  if (_result.Type() == 'V') _groups.resize((size_t)count);
}

// Flags and counts the rows in [lo, hi) whose keys differ from the row
// before.  keyed is sorted, so a stretch whose ends agree is one group and
// costs a single comparison.
int c4_GroupByViewer::ScanTransitions(int lo, int hi, t4_byte* flags, c4_Sequence& keyed) const {
  auto differs = [&](int a, int b) { return keyed.Compare(a, c4_Cursor(keyed, b)) != 0; };
  if (lo >= hi || !differs(lo - 1, hi - 1)) return 0;
  if (hi == lo + 1) {
    flags[lo] = 1;
    return 1;
  }
  if (hi - lo > 4) {
    int mid = lo + (hi - lo) / 2;
    return ScanTransitions(lo, mid, flags, keyed) + ScanTransitions(mid, hi, flags, keyed);
  }
  int count = 0;
  for (int i = lo; i < hi; ++i)
    if (differs(i, i - 1)) {
      flags[i] = 1;
      ++count;
    }
  return count;
}

bool c4_GroupByViewer::GetItem(int row, int col, c4_Bytes& out) {
  if (row < 0 || row >= GetSize()) return false;
  int first = _map.GetAt(row), limit = _map.GetAt(row + 1);

  if (col < _keys.NumProperties()) {
    if (first >= _sorted.GetSize()) return false;
    return _sorted.Sequence()->Get(first, _keys.NthProperty(col).GetId(), out);
  }

  switch (_result.Type()) {
    case 'I': {
      t4_i32 size = limit - first;
      out = c4_Bytes(&size, sizeof size, true);
      return true;
    }
    case 'V': {
      std::unique_ptr<c4_View>& group = _groups[(size_t)row];
      if (!group) group.reset(new c4_View(_sorted.Slice(first, limit, 1).ProjectWithout(_keys)));
      c4_Sequence* sub = group->Sequence();
      out = c4_Bytes(&sub, sizeof sub, true);
      return true;
    }
  }
  return false;  // no other result type has a value: it reads as cleared
}

}  // namespace

c4_CustomViewer* f4_CustGroupBy(c4_Sequence& seq, const c4_View& keys, const c4_Property& result) {
  return new c4_GroupByViewer(seq, keys, result);
}

c4_View c4_View::GroupBy(const c4_View& keys, const c4_ViewProp& sub) const {
  return c4_View(f4_CustGroupBy(*_seq, keys, sub));
}

c4_View c4_View::Counts(const c4_View& keys, const c4_IntProp& count) const {
  return c4_View(f4_CustGroupBy(*_seq, keys, count));
}
