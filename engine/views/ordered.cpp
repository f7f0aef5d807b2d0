// c4_OrderedViewer keeps a base view in order of its first key columns;
// c4_IndexedViewer keeps, besides the base, a map view listing the base's
// row numbers in key order.  Both find keys by binary search and answer
// lookups, so that searches and selections look only at matching rows.
//
// The indexed viewer's map is an ordinary view: kept in a storage, it is
// saved with the data and reused when it still fits the base.  It is kept
// in step with every change made through the viewer, and all searches go
// through it, so the base itself need not be in key order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "persist/format.h"
#include "views/viewers.h"

namespace {

typedef std::vector<c4_Bytes> KeyValues;

// The key properties of a viewer and the order they give.
class c4_KeyOrder {
public:
  void Add(const c4_Property& prop) {
    _ids.push_back(prop.GetId());
    _types.push_back(prop.Type());
  }
  bool IsKey(int propId) const { return std::find(_ids.begin(), _ids.end(), propId) != _ids.end(); }

  // Whether row has every key property, so that the order can find it.
  bool Covers(c4_Cursor row) const {
    for (int id : _ids)
      if (row._seq->PropIndex(id) < 0) return false;
    return true;
  }

  // Owned copies of row's key values, cleared values for those it lacks.
  KeyValues Of(c4_Cursor row) const {
    KeyValues keys(_ids.size());
    for (size_t i = 0; i < _ids.size(); ++i) {
      c4_Bytes value;
      if (row._seq->Get(row._index, _ids[i], value))
        keys[i] = c4_Bytes(value.Contents(), value.Size(), true);
      else
        keys[i].SetBufferClear(f4_ClearFormat(_types[i]));
    }
    return keys;
  }

  // Negative when keys sort before row of seq, 0 when they are equal.
  int Compare(const KeyValues& keys, c4_Sequence& seq, int row) const {
    bool inside = row >= 0 && row < seq.NumRows();
    for (size_t i = 0; i < _ids.size(); ++i) {
      c4_Bytes mine;
      if (!inside || !seq.Get(row, _ids[i], mine)) mine.SetBufferClear(f4_ClearFormat(_types[i]));
      int f = f4_CompareFormat(_types[i], keys[i], mine);
      if (f != 0) return f;
    }
    return 0;
  }

private:
  std::vector<int> _ids;
  std::vector<char> _types;
};

// The first position in [0, n) whose row does not sort before keys (with
// upper, the first whose row sorts after them); rowAt gives the base row
// of a position.
template <class RowAt>
int Bound(const c4_KeyOrder& order, const KeyValues& keys, c4_Sequence& base, int n, bool upper, RowAt rowAt) {
  int lo = 0, hi = n;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    int f = order.Compare(keys, base, rowAt(mid));
    if (f > 0 || (upper && f == 0))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// --- the ordered viewer

class c4_OrderedViewer : public c4_CustomViewer {
public:
  c4_OrderedViewer(c4_Sequence& base, int numKeys);

  c4_View GetTemplate() override { return _layout; }
  int GetSize() override { return _base.GetSize(); }
  int Lookup(c4_Cursor key, int& count) override;
  bool GetItem(int row, int col, c4_Bytes& out) override;
  bool SetItem(int row, int col, const c4_Bytes& value) override;
  bool InsertRows(int pos, c4_Cursor value, int count) override;
  bool RemoveRows(int pos, int count) override;

private:
  int Bound(const KeyValues& keys, bool upper) const {
    return ::Bound(_order, keys, *_base.Sequence(), _base.GetSize(), upper, [](int m) { return m; });
  }

  bool InOrder() const;
  void Reorder();

  c4_View _base;
  int _numKeys;
  c4_View _layout;
  c4_KeyOrder _order;
};

c4_OrderedViewer::c4_OrderedViewer(c4_Sequence& base, int numKeys) : _base(&base), _numKeys(0), _layout(_base.Clone()) {
  _numKeys = std::min(std::max(numKeys, 0), _layout.NumProperties());
  for (int i = 0; i < _numKeys; ++i) _order.Add(_layout.NthProperty(i));
  if (!InOrder()) Reorder();
}

bool c4_OrderedViewer::InOrder() const {
  c4_Sequence& base = *_base.Sequence();
  for (int i = 1; i < base.NumRows(); ++i)
    if (_order.Compare(_order.Of(c4_Cursor(base, i - 1)), base, i) > 0) return false;
  return true;
}

// A base stored in another order (one kept under an older text order, or
// one changed behind the viewer's back) is put in key order again, so that
// binary searches find every row.
void c4_OrderedViewer::Reorder() {
  c4_View keys;
  for (int i = 0; i < _numKeys; ++i) keys.AddProperty(_layout.NthProperty(i));
  c4_View sorted = _base.SortOn(keys);
  c4_View copy = _base.Clone();
  for (int i = 0; i < sorted.GetSize(); ++i) copy.Add(sorted[i]);
  for (int i = 0; i < copy.GetSize(); ++i) _base.Sequence()->SetAt(i, copy[i].Cursor());
}

// The rows with key's keys: the run of them found by binary search on the
// key columns only.
int c4_OrderedViewer::Lookup(c4_Cursor key, int& count) {
  if (!_order.Covers(key)) return -1;
  KeyValues keys = _order.Of(key);
  c4_Sequence& base = *_base.Sequence();
  int n = base.NumRows();
  int pos = Bound(keys, false);
  // Keys are mostly unique: look for the end of the run only when the
  // next row has the key too.
  if (pos >= n || _order.Compare(keys, base, pos) != 0)
    count = 0;
  else if (pos + 1 >= n || _order.Compare(keys, base, pos + 1) != 0)
    count = 1;
  else
    count = Bound(keys, true) - pos;
  return pos;
}

bool c4_OrderedViewer::GetItem(int row, int col, c4_Bytes& out) {
  if (row < 0 || row >= _base.GetSize()) return false;
  return _base.Sequence()->Get(row, _layout.NthProperty(col).GetId(), out);
}

bool c4_OrderedViewer::SetItem(int row, int col, const c4_Bytes& value) {
  if (row < 0 || row >= _base.GetSize()) return false;
  c4_Sequence& base = *_base.Sequence();
  const c4_Property& prop = _layout.NthProperty(col);
  bool key = col < _numKeys;
  if (key) {
    c4_Bytes old;
    base.Get(row, prop.GetId(), old);
    if (old == value) return true;
  }
  c4_Bytes copy(value.Contents(), value.Size(), true);
  base.Set(row, prop, copy);
  if (key) {
    // The row moves to its new place, or onto the row that has its key.
    c4_Row moved = f4_RowOn(_layout, c4_Cursor(base, row));
    base.RemoveAt(row, 1);
    InsertRows(0, moved.Cursor(), 1);
  }
  return true;
}

// One row at its sorted place, or onto the row that has its key; the
// position asked for plays no part.  Key values the row lacks count as
// cleared, so that it still lands in order.
bool c4_OrderedViewer::InsertRows(int, c4_Cursor value, int count) {
  if (count <= 0) return false;
  c4_Row copy = f4_RowOn(_layout, value);
  KeyValues keys = _order.Of(copy.Cursor());
  c4_Sequence& base = *_base.Sequence();
  int i = Bound(keys, false);
  if (i < base.NumRows() && _order.Compare(keys, base, i) == 0)
    base.SetAt(i, copy.Cursor());
  else
    base.InsertAt(i, copy.Cursor(), 1);
  return true;
}

bool c4_OrderedViewer::RemoveRows(int pos, int count) {
  int n = _base.GetSize();
  if (pos < 0 || pos >= n) return false;
  _base.RemoveAt(pos, std::min(count, n - pos));
  return true;
}

// --- the indexed viewer

class c4_IndexedViewer : public c4_CustomViewer {
public:
  c4_IndexedViewer(c4_Sequence& base, c4_Sequence& map, const c4_View& props, bool unique);

  c4_View GetTemplate() override { return _layout; }
  int GetSize() override { return _base.GetSize(); }
  int Lookup(c4_Cursor key, int& count) override;
  bool GetItem(int row, int col, c4_Bytes& out) override;
  bool SetItem(int row, int col, const c4_Bytes& value) override;
  bool InsertRows(int pos, c4_Cursor value, int count) override;
  bool RemoveRows(int pos, int count) override;

private:
  t4_i32 MapRow(int m) const;
  void SetMapRow(int m, t4_i32 row);
  void InsertMapRow(int m, t4_i32 row);
  // Adds delta to every map entry at or above from.
  void Renumber(int from, int delta);
  int Bound(const KeyValues& keys, bool upper) const {
    return ::Bound(_order, keys, *_base.Sequence(), _map.GetSize(), upper, [this](int m) { return MapRow(m); });
  }
  // Removes base rows and their map entries, renumbering the others.
  void DropRows(int pos, int count);
  // The map position holding row, or -1.
  int MapPosOf(int row) const;
  bool MapFits() const;
  void Rebuild();
  // A base that changed size behind the viewer's back gets a new map, so
  // that no row number taken from the map lies outside the base.
  void Sync() {
    if (_map.GetSize() != _base.GetSize()) Rebuild();
  }

  c4_View _base;
  c4_View _map;
  c4_View _props;
  bool _unique;
  c4_Property _mapProp;
  c4_View _layout;
  c4_KeyOrder _order;
};

// A map whose first property is not an integer column, or a view that
// would not keep its rows, cannot hold the index: a private map takes its
// place.  A map without properties gets an integer column "_I".
c4_Property MapPropertyOf(c4_View& map) {
  bool usable = dynamic_cast<c4_CustomSeq*>(map.Sequence()) == nullptr &&
                dynamic_cast<c4_DerivedSeq*>(map.Sequence()) == nullptr &&
                (map.NumProperties() == 0 || map.NthProperty(0).Type() == 'I');
  if (!usable) map = c4_View();
  if (map.NumProperties() == 0) map.AddProperty(c4_IntProp("_I"));
  return map.NthProperty(0);
}

c4_IndexedViewer::c4_IndexedViewer(c4_Sequence& base, c4_Sequence& map, const c4_View& props, bool unique)
    : _base(&base),
      _map(&map),
      _props(props.Clone()),
      _unique(unique),
      _mapProp(MapPropertyOf(_map)),
      _layout(_base.Clone()) {
  // Keys are found by property id: whatever their columns in the base.
  for (int i = 0; i < _props.NumProperties(); ++i) _order.Add(_props.NthProperty(i));
  if (!MapFits()) Rebuild();
}

t4_i32 c4_IndexedViewer::MapRow(int m) const {
  c4_Bytes data;
  t4_i32 v = -1;
  if (_map.Sequence()->Get(m, _mapProp.GetId(), data) && data.Size() == 4) memcpy(&v, data.Contents(), 4);
  return v;
}

void c4_IndexedViewer::SetMapRow(int m, t4_i32 row) { _map.Sequence()->Set(m, _mapProp, c4_Bytes(&row, 4)); }

void c4_IndexedViewer::InsertMapRow(int m, t4_i32 row) {
  c4_Row empty;
  _map.InsertAt(m, empty);
  SetMapRow(m, row);
}

void c4_IndexedViewer::Renumber(int from, int delta) {
  for (int m = 0; m < _map.GetSize(); ++m) {
    t4_i32 v = MapRow(m);
    if (v >= from) SetMapRow(m, v + delta);
  }
}

int c4_IndexedViewer::MapPosOf(int row) const {
  for (int m = 0; m < _map.GetSize(); ++m)
    if (MapRow(m) == row) return m;
  return -1;
}

// A stored map is reused only when it lists every base row exactly once,
// in key order: row numbers from anywhere else could reach outside the
// base, and a map out of order would make searches miss.
bool c4_IndexedViewer::MapFits() const {
  int n = _base.GetSize();
  if (_map.GetSize() != n) return false;
  std::vector<bool> seen((size_t)n, false);
  c4_Sequence& base = *_base.Sequence();
  for (int m = 0; m < n; ++m) {
    t4_i32 r = MapRow(m);
    if (r < 0 || r >= n || seen[(size_t)r]) return false;
    seen[(size_t)r] = true;
    if (m > 0 && _order.Compare(_order.Of(c4_Cursor(base, MapRow(m - 1))), base, r) > 0) return false;
  }
  return true;
}

void c4_IndexedViewer::Rebuild() {
  c4_View sorted = _base.SortOn(_props);
  int n = sorted.GetSize();
  _map.SetSize(n);
  for (int m = 0; m < n; ++m) SetMapRow(m, _base.GetIndexOf(sorted[m]));
}

// The matching rows are consecutive in the map; in the base they lie
// between the first and the last of them (all of them when the base is in
// key order, as it is when its rows come in through this viewer).
int c4_IndexedViewer::Lookup(c4_Cursor key, int& count) {
  if (!_order.Covers(key)) return -1;
  Sync();
  KeyValues keys = _order.Of(key);
  int lo = Bound(keys, false), hi = Bound(keys, true);
  if (lo == hi) {
    count = 0;
    return lo < _map.GetSize() ? MapRow(lo) : _base.GetSize();
  }
  t4_i32 first = MapRow(lo), last = first;
  for (int m = lo + 1; m < hi; ++m) {
    first = std::min(first, MapRow(m));
    last = std::max(last, MapRow(m));
  }
  count = last - first + 1;
  return first;
}

bool c4_IndexedViewer::GetItem(int row, int col, c4_Bytes& out) {
  if (row < 0 || row >= _base.GetSize()) return false;
  return _base.Sequence()->Get(row, _layout.NthProperty(col).GetId(), out);
}

// The row stays where it is; a key change moves its map entry to the new
// key's place (with unique keys, a row that has that key makes way).
bool c4_IndexedViewer::SetItem(int row, int col, const c4_Bytes& value) {
  if (row < 0 || row >= _base.GetSize()) return false;
  c4_Sequence& base = *_base.Sequence();
  const c4_Property& prop = _layout.NthProperty(col);
  bool key = _order.IsKey(prop.GetId());
  Sync();
  if (key) {
    c4_Bytes old;
    base.Get(row, prop.GetId(), old);
    if (old == value) return true;
  }
  c4_Bytes copy(value.Contents(), value.Size(), true);
  base.Set(row, prop, copy);
  if (!key) return true;

  int m = MapPosOf(row);
  if (m >= 0) _map.RemoveAt(m);
  KeyValues keys = _order.Of(c4_Cursor(base, row));
  if (_unique) {
    int lo = Bound(keys, false);
    if (lo < _map.GetSize() && _order.Compare(keys, base, MapRow(lo)) == 0) {
      int other = MapRow(lo);
      DropRows(other, 1);
      if (other < row) --row;
    }
  }
  InsertMapRow(Bound(keys, !_unique), row);
  return true;
}

// With unique keys, a row whose key exists overwrites that row; otherwise
// the row goes after the rows with equal keys.  In the base it goes in
// front of the first row with a greater key, so that a base in key order
// stays in key order.
bool c4_IndexedViewer::InsertRows(int, c4_Cursor value, int count) {
  if (count <= 0) return false;
  c4_Row copy = f4_RowOn(_layout, value);
  KeyValues keys = _order.Of(copy.Cursor());
  c4_Sequence& base = *_base.Sequence();
  Sync();
  int n = base.NumRows();

  int lo = Bound(keys, false);
  if (_unique && lo < n && _order.Compare(keys, base, MapRow(lo)) == 0) {
    base.SetAt(MapRow(lo), copy.Cursor());
    return true;
  }
  int m = _unique ? lo : Bound(keys, true);
  t4_i32 at = m < n ? MapRow(m) : n;
  Renumber(at, 1);
  base.InsertAt(at, copy.Cursor(), 1);
  InsertMapRow(m, at);
  return true;
}

bool c4_IndexedViewer::RemoveRows(int pos, int count) {
  int n = _base.GetSize();
  if (pos < 0 || pos >= n) return false;
  count = std::min(count, n - pos);
  if (count <= 0) return true;
  Sync();
  DropRows(pos, count);
  return true;
}

void c4_IndexedViewer::DropRows(int pos, int count) {
  _base.RemoveAt(pos, count);
  for (int m = _map.GetSize(); --m >= 0;) {
    t4_i32 v = MapRow(m);
    if (v >= pos && v < pos + count)
      _map.RemoveAt(m);
    else if (v >= pos + count)
      SetMapRow(m, v - count);
  }
}

}  // namespace

c4_CustomViewer* f4_CreateOrdered(c4_Sequence& base, int numKeys) { return new c4_OrderedViewer(base, numKeys); }

c4_CustomViewer* f4_CreateIndexed(c4_Sequence& base, c4_Sequence& map, const c4_View& props, bool unique) {
  return new c4_IndexedViewer(base, map, props, unique);
}

c4_View c4_View::Ordered(int numKeys) const { return c4_View(f4_CreateOrdered(*_seq, numKeys)); }

c4_View c4_View::Indexed(const c4_View& map, const c4_View& props, bool unique) const {
  return c4_View(f4_CreateIndexed(*_seq, *map.Sequence(), props, unique));
}
