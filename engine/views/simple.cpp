// The simple viewers: slice, product, remap-with, pair, concat, rename and
// read-only, with their factories and the view operations that use them.
//
// Their inputs are ordinary views that may change or shrink at any time, and
// a map's row numbers come from whoever filled it: every row taken from an
// input is checked against that input's current size, and values are found
// by property id, so an input that lost a column reads it as absent.
#include <climits>
#include <cstring>

#include "views/viewers.h"

namespace {

// False means that the value is absent, either because row lies outside view or because Get finds
// nothing for the property. An out-of-range row leaves out untouched.
bool ReadAt(const c4_View& view, int row, int propId, c4_Bytes& out) {
  if (row < 0 || row >= view.GetSize()) return false;
  return view.Sequence()->Get(row, propId, out);
}

// Writes only existing rows and columns: an input never gains a column
// through a view built on it.
bool WriteAt(const c4_View& view, int row, const c4_Property& prop, const c4_Bytes& value) {
  if (row < 0 || row >= view.GetSize() || view.FindProperty(prop.GetId()) < 0) return false;
  view.Sequence()->Set(row, prop, value);
  return true;
}

// seq's properties, then those of arg that seq lacks.
c4_View Combined(const c4_View& seq, const c4_View& arg) {
  // Putting seq's properties first lets the product and pair viewers tell from a column number
  // alone which input it belongs to. If seq has id and name and arg has name and city, the layout
  // is id, name, city, and name is then read from seq only.
  c4_View layout = seq.Clone();
  for (int i = 0; i < arg.NumProperties(); ++i)
    if (layout.FindProperty(arg.NthProperty(i).GetId()) < 0) layout.AddProperty(arg.NthProperty(i));
  return layout;
}

class c4_SliceViewer : public c4_CustomViewer {
public:
  c4_SliceViewer(c4_Sequence& seq, int first, int limit, int step)
      : _parent(&seq), _first(first), _limit(limit), _step(step), _layout(_parent.Clone()) {}

  c4_View GetTemplate() override { return _layout; }

  int GetSize() override {
    int first, limit;
    Range(first, limit);
    if (_step == 0 || limit <= first) return 0;
    // Rounding up counts a last, partial stride: ten parent rows with first 2, limit 9 and step 3
    // give (7 + 2) / 3 = 3 rows, namely 2, 5 and 8.
    t4_i64 s = Stride();
    return (int)((limit - first + s - 1) / s);
  }

  bool GetItem(int row, int col, c4_Bytes& out) override {
    return ReadAt(_parent, ParentRow(row), _layout.NthProperty(col).GetId(), out);
  }

  bool SetItem(int row, int col, const c4_Bytes& value) override {
    return WriteAt(_parent, ParentRow(row), _layout.NthProperty(col), value);
  }

  bool InsertRows(int pos, c4_Cursor value, int count) override {
    if (_step != 1 || pos < 0 || pos > GetSize() || count <= 0) return false;
    int first, limit;
    Range(first, limit);
    // A slice that starts past its parent's end (rows removed since it was
    // made) has no place in the parent for new rows.
    if (first > _parent.GetSize()) return false;
    _parent.Sequence()->InsertAt(first + pos, value, count);
    if (_limit >= 0) _limit += count;
    return true;
  }

  bool RemoveRows(int pos, int count) override {
    int size = GetSize();
    if (_step != 1 || pos < 0 || pos >= size || count <= 0) return false;
    if (count > size - pos) count = size - pos;
    int first, limit;
    Range(first, limit);
    _parent.Sequence()->RemoveAt(first + pos, count);
    // Without this, parent rows that follow the window would slide into it.
    if (_limit >= 0) _limit -= count;
    return true;
  }

private:
  // The limits that lie within the parent as it is now: rows removed from
  // it since the slice was made shorten the slice.
  void Range(int& first, int& limit) const {
    int n = _parent.GetSize();
    limit = _limit >= 0 && _limit < n ? _limit : n;
    first = _first > 0 ? _first : 0;
  }

  // Widening before the negation keeps the smallest int from overflowing.
  t4_i64 Stride() const { return _step < 0 ? -(t4_i64)_step : (t4_i64)_step; }

  int ParentRow(int row) {
    int first, limit;
    Range(first, limit);
    // Going backwards, row 0 is the last row that strides from first can reach, which need not be
    // limit - 1: with first 2, limit 9 and step -3 the size is 3, so row 0 is 2 + 3 * 2 = 8 and
    // row 2 is parent row 2.
    t4_i64 r = _step > 0 ? first + (t4_i64)row * _step : first + Stride() * ((t4_i64)GetSize() - 1 - row);
    // A result that is no usable row number becomes -1, which ReadAt and WriteAt refuse.
    return r >= 0 && r < INT_MAX ? (int)r : -1;
  }

  // Must stay declared ahead of _layout, whose initializer clones it: members are initialized in
  // declaration order.
  c4_View _parent;
  int _first, _limit, _step;
  c4_View _layout;
};

// Pairs each parent row with each argument row, the argument's row changing fastest. Nothing is
// stored: the two row numbers are worked out from the product's row number on each read.
class c4_ProductViewer : public c4_CustomViewer {
public:
  c4_ProductViewer(c4_Sequence& seq, const c4_View& arg)
      : _parent(&seq), _argView(arg), _template(Combined(_parent, arg)), _parentCols(_parent.NumProperties()) {}

  c4_View GetTemplate() override { return _template; }

  int GetSize() override {
    // The multiplication is done in 64 bits because two views of 70000 rows already exceed an int;
    // the size is then capped.
    t4_i64 n = (t4_i64)_parent.GetSize() * _argView.GetSize();
    return n < INT_MAX ? (int)n : INT_MAX;
  }

  bool GetItem(int row, int col, c4_Bytes& out) override {
    int m = _argView.GetSize();
    // An empty argument would otherwise make the division below divide by zero.
    if (m <= 0) return false;
    int id = _template.NthProperty(col).GetId();
    // With three argument rows, row 7 is parent row 7 / 3 = 2 joined with argument row 7 % 3 = 1.
    return col < _parentCols ? ReadAt(_parent, row / m, id, out) : ReadAt(_argView, row % m, id, out);
  }

private:
  c4_View _parent;
  c4_View _argView;
  c4_View _template;
  int _parentCols;
};

class c4_RemapWithViewer : public c4_CustomViewer {
public:
  c4_RemapWithViewer(c4_Sequence& seq, const c4_View& map) : _parent(&seq), _map(map), _layout(_parent.Clone()) {}

  c4_View GetTemplate() override { return _layout; }
  int GetSize() override { return _map.GetSize(); }

  bool GetItem(int row, int col, c4_Bytes& out) override {
    return ReadAt(_parent, ParentRow(row), _layout.NthProperty(col).GetId(), out);
  }

  bool SetItem(int row, int col, const c4_Bytes& value) override {
    return WriteAt(_parent, ParentRow(row), _layout.NthProperty(col), value);
  }

private:
  // The row number that the map's first property holds, -1 when there is
  // no integer there; the caller checks it against the parent.
  int ParentRow(int row) {
    if (_map.NumProperties() == 0) return -1;
    c4_Bytes data;
    if (!_map.GetItem(row, 0, data)) return -1;
    switch (_map.NthProperty(0).Type()) {
      case 'I': {
        // The size test keeps memcpy within the data; memcpy itself is used because the bytes need
        // not be aligned for an integer.
        if (data.Size() < 4) return -1;
        t4_i32 v;
        memcpy(&v, data.Contents(), sizeof v);
        return v;
      }
      case 'L': {
        if (data.Size() < 8) return -1;
        t4_i64 v;
        memcpy(&v, data.Contents(), sizeof v);
        // The range is tested before narrowing, since a large 64-bit value cut down to an int
        // could name some other, existing row.
        return v >= 0 && v < INT_MAX ? (int)v : -1;
      }
      default: return -1;
    }
  }

  c4_View _parent;
  c4_View _map;
  c4_View _layout;
};

// Joins two views side by side by row number. The parent sets the size: surplus argument rows stay
// hidden, and where the argument is shorter its columns read as absent.
class c4_PairViewer : public c4_CustomViewer {
public:
  c4_PairViewer(c4_Sequence& seq, const c4_View& arg)
      : _parent(&seq), _argView(arg), _template(Combined(_parent, arg)), _parentCols(_parent.NumProperties()) {}

  c4_View GetTemplate() override { return _template; }
  int GetSize() override { return _parent.GetSize(); }

  bool GetItem(int row, int col, c4_Bytes& out) override {
    return ReadAt(Side(col), row, _template.NthProperty(col).GetId(), out);
  }

  bool SetItem(int row, int col, const c4_Bytes& value) override {
    return WriteAt(Side(col), row, _template.NthProperty(col), value);
  }

  bool InsertRows(int pos, c4_Cursor value, int count) override {
    if (pos < 0 || pos > _parent.GetSize() || count <= 0) return false;
    // Each side gets its own properties, taken from value before either
    // changes (value may be a row of this very view).
    c4_Row mine = f4_RowOn(_parent, value);
    c4_Row theirs = f4_RowOn(_argView, value);
    _parent.InsertAt(pos, mine, count);
    // The argument may end before pos, in which case its new rows go at its end.
    int at = pos < _argView.GetSize() ? pos : _argView.GetSize();
    _argView.InsertAt(at, theirs, count);
    return true;
  }

  bool RemoveRows(int pos, int count) override {
    if (pos < 0 || count <= 0 || pos >= _parent.GetSize()) return false;
    // Comparing count with the rows left, instead of adding it to pos, keeps a very large count
    // from overflowing.
    int n = _parent.GetSize() - pos;
    _parent.RemoveAt(pos, count < n ? count : n);
    n = _argView.GetSize() - pos;  // a shorter argument loses what it has
    if (n > 0) _argView.RemoveAt(pos, count < n ? count : n);
    return true;
  }

private:
  // A property that both views have counts as the parent's, so writing it leaves the argument's
  // value alone.
  const c4_View& Side(int col) const { return col < _parentCols ? _parent : _argView; }

  c4_View _parent;
  c4_View _argView;
  c4_View _template;
  int _parentCols;
};

class c4_ConcatViewer : public c4_CustomViewer {
public:
  c4_ConcatViewer(c4_Sequence& seq, const c4_View& arg) : _parent(&seq), _argView(arg), _layout(_parent.Clone()) {}

  c4_View GetTemplate() override { return _layout; }
  int GetSize() override {
    t4_i64 n = (t4_i64)_parent.GetSize() + _argView.GetSize();
    return n < INT_MAX ? (int)n : INT_MAX;
  }

  bool GetItem(int row, int col, c4_Bytes& out) override {
    // The boundary is read afresh because it moves with the parent's size: with three parent rows,
    // row 4 is argument row 1.
    int n = _parent.GetSize();
    int id = _layout.NthProperty(col).GetId();
    return row < n ? ReadAt(_parent, row, id, out) : ReadAt(_argView, row - n, id, out);
  }

  bool SetItem(int row, int col, const c4_Bytes& value) override {
    int n = _parent.GetSize();
    const c4_Property& prop = _layout.NthProperty(col);
    return row < n ? WriteAt(_parent, row, prop, value) : WriteAt(_argView, row - n, prop, value);
  }

private:
  c4_View _parent;
  c4_View _argView;
  c4_View _layout;
};

class c4_RenameViewer : public c4_CustomViewer {
public:
  c4_RenameViewer(c4_Sequence& seq, const c4_Property& old, const c4_Property& now)
      : _parent(&seq), _parentLayout(_parent.Clone()) {
    for (int i = 0; i < _parentLayout.NumProperties(); ++i) {
      const c4_Property& prop = _parentLayout.NthProperty(i);
      // Both layouts are filled in the same order, so a column number found in _template also
      // serves for _parentLayout. GetItem and SetItem rely on this to reach the parent under the
      // old property.
      _template.AddProperty(prop.GetId() == old.GetId() ? now : prop);
    }
  }

  c4_View GetTemplate() override { return _template; }
  int GetSize() override { return _parent.GetSize(); }

  bool GetItem(int row, int col, c4_Bytes& out) override {
    return ReadAt(_parent, row, _parentLayout.NthProperty(col).GetId(), out);
  }

  bool SetItem(int row, int col, const c4_Bytes& value) override {
    return WriteAt(_parent, row, _parentLayout.NthProperty(col), value);
  }

private:
  c4_View _parent;
  c4_View _parentLayout;
  c4_View _template;
};

// Passes reads and searches on to the parent but overrides none of the methods that change rows,
// leaving those to c4_CustomViewer.
class c4_ReadOnlyViewer : public c4_CustomViewer {
public:
  explicit c4_ReadOnlyViewer(c4_Sequence& seq) : _parent(&seq), _layout(_parent.Clone()) {}

  c4_View GetTemplate() override { return _layout; }
  int GetSize() override { return _parent.GetSize(); }

  bool GetItem(int row, int col, c4_Bytes& out) override {
    return ReadAt(_parent, row, _layout.NthProperty(col).GetId(), out);
  }

  // The parent's own narrowing.
  int Lookup(c4_Cursor key, int& count) override {
    // The search starts from the parent's whole range, which RestrictSearch narrows in place
    // through pos and count; when it returns false, the result is an empty run.
    int pos = 0;
    count = _parent.GetSize();
    if (!_parent.Sequence()->RestrictSearch(key, pos, count)) {
      count = 0;
      return 0;
    }
    return pos;
  }

private:
  c4_View _parent;
  c4_View _layout;
};

}  // namespace

// The factories allocate the viewer and keep no pointer to it; the view operations below hand it
// straight to a c4_View.
c4_CustomViewer* f4_CustSlice(c4_Sequence& seq, int first, int limit, int step) {
  return new c4_SliceViewer(seq, first, limit, step);
}

c4_CustomViewer* f4_CustProduct(c4_Sequence& seq, const c4_View& arg) { return new c4_ProductViewer(seq, arg); }

c4_CustomViewer* f4_CustRemapWith(c4_Sequence& seq, const c4_View& map) { return new c4_RemapWithViewer(seq, map); }

c4_CustomViewer* f4_CustPair(c4_Sequence& seq, const c4_View& arg) { return new c4_PairViewer(seq, arg); }

c4_CustomViewer* f4_CustConcat(c4_Sequence& seq, const c4_View& arg) { return new c4_ConcatViewer(seq, arg); }

c4_CustomViewer* f4_CustRename(c4_Sequence& seq, const c4_Property& old, const c4_Property& now) {
  return new c4_RenameViewer(seq, old, now);
}

c4_CustomViewer* f4_CreateReadOnly(c4_Sequence& seq) { return new c4_ReadOnlyViewer(seq); }

// --- the view operations

c4_View c4_View::Slice(int first, int limit, int step) const {
  // The viewer is built on this view's own sequence, so changes made through the result reach this
  // view's rows even though the method is const.
  return c4_View(f4_CustSlice(*_seq, first, limit, step));
}

c4_View c4_View::Product(const c4_View& view) const { return c4_View(f4_CustProduct(*_seq, view)); }

c4_View c4_View::RemapWith(const c4_View& map) const { return c4_View(f4_CustRemapWith(*_seq, map)); }

c4_View c4_View::Pair(const c4_View& view) const { return c4_View(f4_CustPair(*_seq, view)); }

c4_View c4_View::Concat(const c4_View& view) const { return c4_View(f4_CustConcat(*_seq, view)); }

c4_View c4_View::Rename(const c4_Property& old, const c4_Property& now) const {
  return c4_View(f4_CustRename(*_seq, old, now));
}

c4_View c4_View::ReadOnly() const { return c4_View(f4_CreateReadOnly(*_seq)); }
