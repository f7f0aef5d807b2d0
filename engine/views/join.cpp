// c4_JoinPropViewer flattens a subview property: one row per row of each
// parent row's subview, beside the parent's other values.  c4_JoinViewer
// joins two views on key properties, inner or left outer.
//
// Both work out their row maps once, when they are built, and read values
// from their inputs on demand.  Inputs may shrink afterwards: every parent
// row and subview row taken from a map is checked against the input's
// current size, and one that is gone reads as absent.
#include "views/viewers.h"

namespace {

bool ReadRow(const c4_View& view, int row, int propId, c4_Bytes& out) {
  if (row < 0 || row >= view.GetSize()) return false;
  return view.Sequence()->Get(row, propId, out);
}

// --- flattening a subview property

class c4_JoinPropViewer : public c4_CustomViewer {
public:
  c4_JoinPropViewer(c4_Sequence& seq, const c4_ViewProp& sub, bool outer);

  c4_View GetTemplate() override { return _layout; }
  int GetSize() override { return _base.GetSize(); }
  bool GetItem(int row, int col, c4_Bytes& out) override;

private:
  // The subview of parent row row; an empty view when there is none.
  c4_View SubviewOf(int row) const;

  c4_View _parent;
  c4_View _layout;
  c4_ViewProp _sub;
  int _subCol;    // the parent column of _sub, -1 when the parent lacks it
  int _subWidth;  // template columns taken from the subviews
  c4_DWordArray _base;
  c4_DWordArray _offset;  // row in the subview, -1 for an outer row
};

c4_JoinPropViewer::c4_JoinPropViewer(c4_Sequence& seq, const c4_ViewProp& sub, bool outer)
    : _parent(&seq), _sub(sub), _subCol(_parent.FindProperty(sub.GetId())), _subWidth(0) {
  // All subviews of one property share one structure: the first row's
  // subview tells it.
  c4_View first = _parent.GetSize() > 0 ? SubviewOf(0) : c4_View();
  // A name that is already a column keeps its first place.
  auto add = [&](const c4_Property& prop) {
    if (_layout.FindProperty(prop.GetId()) >= 0) return false;
    _layout.AddProperty(prop);
    return true;
  };
  for (int i = 0; i < _parent.NumProperties(); ++i) {
    if (i != _subCol) {
      add(_parent.NthProperty(i));
      continue;
    }
    for (int j = 0; j < first.NumProperties(); ++j)
      if (add(first.NthProperty(j))) ++_subWidth;
  }

  for (int j = 0; j < _parent.GetSize(); ++j) {
    int n = _subCol >= 0 ? SubviewOf(j).GetSize() : 0;
    for (int k = 0; k < n; ++k) {
      _base.Add(j);
      _offset.Add(k);
    }
    if (n == 0 && outer) {
      _base.Add(j);
      _offset.Add(-1);
    }
  }
}

c4_View c4_JoinPropViewer::SubviewOf(int row) const {
  if (_subCol < 0 || row < 0 || row >= _parent.GetSize()) return c4_View();
  return _sub(_parent[row]);
}

bool c4_JoinPropViewer::GetItem(int row, int col, c4_Bytes& out) {
  int p = _base.GetAt(row);
  if (_subCol < 0 || col < _subCol) return ReadRow(_parent, p, _layout.NthProperty(col).GetId(), out);
  if (col >= _subCol + _subWidth) return ReadRow(_parent, p, _layout.NthProperty(col).GetId(), out);

  int offset = _offset.GetAt(row);
  if (offset < 0) return false;
  c4_View sub = SubviewOf(p);
  if (!ReadRow(sub, offset, _layout.NthProperty(col).GetId(), out)) return false;
  // The subview handle goes when this returns: keep an owned copy, as the
  // subview may hand out bytes that live only as long as it does.
  out = c4_Bytes(out.Contents(), out.Size(), true);
  return true;
}

// --- joining two views on keys

class c4_JoinViewer : public c4_CustomViewer {
public:
  c4_JoinViewer(c4_Sequence& seq, const c4_View& keys, const c4_View& with, bool outer);

  c4_View GetTemplate() override { return _layout; }
  int GetSize() override { return _base.GetSize(); }
  bool GetItem(int row, int col, c4_Bytes& out) override;

private:
  c4_View _parent;
  c4_View _argument;  // the right view sorted on the keys
  c4_View _layout;
  int _leftWidth;  // template columns taken from the parent
  c4_DWordArray _base;
  c4_DWordArray _offset;  // row of _argument, -1 for an outer row
};

c4_JoinViewer::c4_JoinViewer(c4_Sequence& seq, const c4_View& keys, const c4_View& with, bool outer)
    : _parent(&seq), _argument(with.SortOn(keys)), _layout(_parent.Clone()), _leftWidth(_layout.NumProperties()) {
  for (int i = 0; i < _argument.NumProperties(); ++i)
    if (_layout.FindProperty(_argument.NthProperty(i).GetId()) < 0) _layout.AddProperty(_argument.NthProperty(i));

  c4_View sorted = _parent.SortOn(keys);
  c4_View left = sorted.Project(keys);
  c4_View right = _argument.Project(keys);
  c4_Sequence& lseq = *left.Sequence();
  c4_Sequence& rseq = *right.Sequence();
  // The left key row against right row j, values by property id.
  auto order = [&](int i, int j) { return lseq.Compare(i, c4_Cursor(rseq, j)); };

  int nl = left.GetSize(), nr = right.GetSize();
  int j = 0, last = 0;  // last: entries appended for the previous left row
  for (int i = 0; i < nl; ++i) {
    int p = _parent.GetIndexOf(left[i]);
    if (i > 0 && lseq.Compare(i, c4_Cursor(lseq, i - 1)) == 0) {
      // Same keys as the row before: the same matches.
      int from = _offset.GetSize() - last;
      for (int k = 0; k < last; ++k) {
        _base.Add(p);
        _offset.Add(_offset.GetAt(from + k));
      }
      continue;
    }
    while (j < nr && order(i, j) > 0) ++j;
    if (j < nr && order(i, j) == 0) {
      last = 0;
      do {
        _base.Add(p);
        _offset.Add(j);
        ++last;
        ++j;
      } while (j < nr && rseq.Compare(j, c4_Cursor(rseq, j - 1)) == 0);
    } else if (outer) {
      _base.Add(p);
      _offset.Add(-1);
      last = 1;
    } else {
      last = 0;
    }
  }
}

bool c4_JoinViewer::GetItem(int row, int col, c4_Bytes& out) {
  int id = _layout.NthProperty(col).GetId();
  if (col < _leftWidth) return ReadRow(_parent, _base.GetAt(row), id, out);
  return ReadRow(_argument, _offset.GetAt(row), id, out);
}

}  // namespace

c4_CustomViewer* f4_CustJoinProp(c4_Sequence& seq, const c4_ViewProp& sub, bool outer) {
  return new c4_JoinPropViewer(seq, sub, outer);
}

c4_CustomViewer* f4_CustJoin(c4_Sequence& seq, const c4_View& keys, const c4_View& with, bool outer) {
  return new c4_JoinViewer(seq, keys, with, outer);
}

c4_View c4_View::JoinProp(const c4_ViewProp& sub, bool outer) const {
  return c4_View(f4_CustJoinProp(*_seq, sub, outer));
}

c4_View c4_View::Join(const c4_View& keys, const c4_View& view, bool outer) const {
  return c4_View(f4_CustJoin(*_seq, keys, view, outer));
}
