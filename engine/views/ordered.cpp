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
#include <memory>
#include <typeinfo>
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
  int NumKeys() const { return (int)_ids.size(); }
  int IdOf(int i) const { return _ids[(size_t)i]; }
  char TypeOf(int i) const { return _types[(size_t)i]; }
  bool IsKey(int propId) const { return std::find(_ids.begin(), _ids.end(), propId) != _ids.end(); }

  // Whether row has every key property, so that the order can find it.
  bool Covers(c4_Cursor row) const {
    for (int id : _ids)
      if (row._seq->PropIndex(id) < 0) return false;
    return true;
  }

  // Owned copies of row's key values, cleared values for those it lacks.
  KeyValues Of(c4_Cursor row) const {
    KeyValues keys;
    Of(row, keys);
    return keys;
  }
  // The same into keys, which keeps its memory from one search to the next.
  void Of(c4_Cursor row, KeyValues& keys) const {
    keys.resize(_ids.size());
    for (size_t i = 0; i < _ids.size(); ++i) {
      c4_Bytes value;
      if (row._seq->Get(row._index, _ids[i], value))
        keys[i] = c4_Bytes(value.Contents(), value.Size(), true);
      else
        keys[i].SetBufferClear(f4_ClearFormat(_types[i]));
    }
  }

  // Negative when keys sort before row of seq, 0 when they are equal.
  int Compare(const KeyValues& keys, c4_Sequence& seq, int row) const {
    bool inside = row >= 0 && row < seq.NumRows();
    for (size_t i = 0; i < _ids.size(); ++i) {
      int f = CompareOne(i, keys[i], inside ? &seq : nullptr, row);
      if (f != 0) return f;
    }
    return 0;
  }

  // Key i against its value in row of seq (cleared without seq), read
  // the generic way: through seq's own Get.
  int CompareOne(size_t i, const c4_Bytes& key, c4_Sequence* seq, int row) const {
    c4_Bytes mine;
    if (seq == nullptr || !seq->Get(row, _ids[i], mine)) mine.SetBufferClear(f4_ClearFormat(_types[i]));
    return f4_CompareFormat(_types[i], key, mine);
  }

private:
  std::vector<int> _ids;
  std::vector<char> _types;
};

// Compares one set of key values with rows of one sequence, as
// c4_KeyOrder::Compare does, but with the key columns looked up once: a
// binary search makes some twenty comparisons, and each would otherwise
// find the column by property id and copy the value out.  A storing
// sequence is read through its handlers, an int column straight from its
// packed values; a blocked view is read in the block that holds the row.
// A viewer keeps one reader, started again for each search (which keeps
// the columns found when they are still the sequence's); between Start
// and the end of the search nothing may change the sequence.
class c4_KeyReader {
public:
  explicit c4_KeyReader(const c4_KeyOrder& order) : _order(order) {}

  void Start(c4_Sequence& seq, const KeyValues& keys);
  int Compare(int row);

  // With a single key, held in a packed int column of a storing sequence
  // (the common case): that column, for searches that read it in a tight
  // loop, else null.  SoleKey is the key's int.
  c4_ColOfInts* SoleInts() const { return _direct && _cols.size() == 1 ? _cols[0].ints : nullptr; }
  t4_i32 SoleKey() const { return _ints[0]; }
  // Bound for a blocked base, in two steps: the separators first, then
  // the one block that can hold the keys.  False when the blocks are not
  // in step with the viewer or not storing sequences: the caller then
  // searches row by row.
  bool BoundInBlocks(bool upper, int& result);
  int NumRows() const { return _rows; }

private:
  struct Column {
    c4_Handler* handler = nullptr;  // null: the sequence lacks the column
    char type = 0;                  // of the handler's property
    c4_ColOfInts* ints = nullptr;   // set for a packed 32-bit int column
  };

  // Finds the key columns of a storing sequence (false for any other
  // kind), reusing what cols held for the same handlers.
  bool Resolve(c4_Sequence& seq, std::vector<Column>& cols) const;
  int CompareIn(const std::vector<Column>& cols, int row);
  // Resolve for a subview of the blocked view, with the view's columns:
  // false also when it lacks a column the view shows.
  bool ResolveShown(c4_Sequence& sub, std::vector<Column>& cols) const;
  // The first of rows 0 .. n - 1 of a resolved sequence that does not sort
  // before the keys (with upper, that sorts after them).
  int BoundIn(const std::vector<Column>& cols, int n, bool upper);

  const c4_KeyOrder& _order;
  c4_Sequence* _seq = nullptr;
  const KeyValues* _keys = nullptr;
  int _rows = 0;
  std::vector<t4_i32> _ints;  // the keys as ints, for int columns
  bool _direct = false;       // _seq is a storing sequence, read in _cols
  std::vector<Column> _cols;
  const c4_CustomViewer* _blocked = nullptr;  // _seq is a blocked view
  std::vector<bool> _shown;                   // key columns the blocked view has
  c4_Sequence* _block = nullptr;              // the block last read, read in _blockCols
  int _blockFirst = 0, _blockCount = 0;       // the view's rows in it
  int _blockStart = 0;                        // the position of row _blockFirst there
  std::vector<Column> _sepCols, _oneCols;     // BoundInBlocks's separators and block
  bool _blockDirect = false;
  std::vector<Column> _blockCols;
};

void c4_KeyReader::Start(c4_Sequence& seq, const KeyValues& keys) {
  bool same = &seq == _seq;
  _seq = &seq;
  _keys = &keys;
  _rows = seq.NumRows();
  _ints.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    // As the int order reads a value: its first 4 bytes, zero-filled.
    t4_i32 v = 0;
    memcpy(&v, keys[i].Contents(), (size_t)std::min<t4_i64>(keys[i].Size(), 4));
    _ints[i] = v;
  }
  if (!same) _cols.clear();
  _direct = Resolve(seq, _cols);
  // Blocks come and go between searches: none is kept from the last one.
  _block = nullptr;
  _blocked = nullptr;
  _shown.clear();
  if (!_direct) {
    _blocked = f4_BlockedViewerOf(seq);
    for (int i = 0; _blocked != nullptr && i < _order.NumKeys(); ++i)
      _shown.push_back(seq.PropIndex(_order.IdOf(i)) >= 0);
  }
}

bool c4_KeyReader::Resolve(c4_Sequence& seq, std::vector<Column>& cols) const {
  // Storing sequences only: a custom view's handlers ask its viewer, and
  // derived views override Get.
  if (typeid(seq) != typeid(c4_HandlerSeq)) return false;
  cols.resize((size_t)_order.NumKeys());
  for (int i = 0; i < _order.NumKeys(); ++i) {
    int col = seq.PropIndex(_order.IdOf(i));
    Column& c = cols[(size_t)i];
    c4_Handler* h = col >= 0 ? &seq.NthHandler(col) : nullptr;
    // A handler of the same sequence, property type and address is of the
    // same class: the one that type's format gives.
    if (h != nullptr && h == c.handler && h->Property().Type() == c.type) continue;
    c = Column();
    if (h == nullptr) continue;
    c.handler = h;
    c.type = h->Property().Type();
    if (_order.TypeOf(i) == 'I' && c.type == 'I' && typeid(*h) == typeid(c4_FormatX)) {
      c4_ColOfInts& ints = static_cast<c4_FormatX*>(h)->Column();
      if (ints.DataSize() == 4) c.ints = &ints;
    }
  }
  return true;
}

// What seq.Get gives for a storing sequence: the handler's bytes, or the
// cleared value of a column it lacks.
int c4_KeyReader::CompareIn(const std::vector<Column>& cols, int row) {
  for (size_t i = 0; i < cols.size(); ++i) {
    const Column& c = cols[i];
    int f;
    if (c.ints != nullptr) {
      t4_i32 mine = c.ints->GetInt(row);
      f = _ints[i] == mine ? 0 : _ints[i] < mine ? -1 : +1;
    } else if (c.handler != nullptr) {
      c4_Bytes mine;
      c.handler->GetBytes(row, mine);
      f = f4_CompareFormat(_order.TypeOf((int)i), (*_keys)[i], mine);
    } else {
      f = _order.CompareOne(i, (*_keys)[i], nullptr, row);
    }
    if (f != 0) return f;
  }
  return 0;
}

int c4_KeyReader::Compare(int row) {
  if (row < 0 || row >= _rows) return _order.Compare(*_keys, *_seq, row);
  if (_direct) return CompareIn(_cols, row);
  int at = 0;
  c4_Sequence* block = nullptr;
  if (_block != nullptr && row >= _blockFirst && row < _blockFirst + _blockCount) {
    // A binary search ends in one block: no need to ask for it each time.
    block = _block;
    at = _blockStart + (row - _blockFirst);
  } else {
    int first = 0, count = 0;
    block = _blocked != nullptr ? f4_BlockedRow(*_blocked, row, at, first, count) : nullptr;
    if (block == nullptr) return _order.Compare(*_keys, *_seq, row);
    _blockFirst = first;
    _blockCount = count;
    _blockStart = at - (row - first);
  }
  if (block != _block) {
    _block = block;
    _blockCols.clear();
    _blockDirect = Resolve(*block, _blockCols);
    // A block lacking a column the view shows reads it as the view does.
    for (size_t i = 0; _blockDirect && i < _blockCols.size(); ++i)
      if (_shown[i] && _blockCols[i].handler == nullptr)
        _blockDirect = false;
      else if (!_shown[i])
        _blockCols[i] = Column();  // the view lacks it: read as cleared
  }
  if (!_blockDirect) return _order.Compare(*_keys, *_seq, row);
  return CompareIn(_blockCols, at);
}

bool c4_KeyReader::ResolveShown(c4_Sequence& sub, std::vector<Column>& cols) const {
  cols.clear();
  if (!Resolve(sub, cols)) return false;
  for (size_t i = 0; i < cols.size(); ++i)
    if (!_shown[i])
      cols[i] = Column();  // the view lacks it: read as cleared
    else if (cols[i].handler == nullptr)
      return false;  // the view reads it as cleared of its own type
  return true;
}

// The first position in [0, n) whose row does not sort before the key
// (with upper, the first whose row sorts after it); order(i) compares the
// key with the row at position i.
template <class Order>
int FirstNotBefore(int n, bool upper, Order order) {
  int lo = 0, hi = n;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    int f = order(mid);
    if (f > 0 || (upper && f == 0))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int KeyOrder(t4_i32 key, t4_i32 v) { return (key > v) - (key < v); }

int c4_KeyReader::BoundIn(const std::vector<Column>& cols, int n, bool upper) {
  if (cols.size() == 1 && cols[0].ints != nullptr) {
    t4_i32 key = _ints[0];
    c4_ColOfInts* ints = cols[0].ints;
    return FirstNotBefore(n, upper, [&](int mid) { return KeyOrder(key, ints->GetInt(mid)); });
  }
  return FirstNotBefore(n, upper, [&](int mid) { return CompareIn(cols, mid); });
}

bool c4_KeyReader::BoundInBlocks(bool upper, int& result) {
  int k = _blocked != nullptr ? f4_BlockedCount(*_blocked) : 0;
  int first = 0, count = 0;
  c4_Sequence* seps = k > 0 ? f4_BlockedBlock(*_blocked, k, first, count) : nullptr;
  if (seps == nullptr || !ResolveShown(*seps, _sepCols)) return false;
  // The view is in key order: the rows up to separator j - 1 sort before
  // the keys, and separator j does not.
  int j = BoundIn(_sepCols, k - 1, upper);
  c4_Sequence* block = f4_BlockedBlock(*_blocked, j, first, count);
  if (block == nullptr || !ResolveShown(*block, _oneCols)) return false;
  // Past the block's last row: separator j, or the end for the last block.
  result = first + BoundIn(_oneCols, count, upper);
  return true;
}

// The first position in [0, n) whose row does not sort before the reader's
// keys (with upper, the first whose row sorts after them); rowAt gives the
// base row of a position.
template <class RowAt>
int Bound(c4_KeyReader& reader, int n, bool upper, RowAt rowAt) {
  if (c4_ColOfInts* ints = reader.SoleInts()) {
    t4_i32 key = reader.SoleKey();
    return FirstNotBefore(n, upper, [&](int mid) {
      int row = rowAt(mid);
      if (row >= 0 && row < reader.NumRows()) return KeyOrder(key, ints->GetInt(row));
      return reader.Compare(row);
    });
  }
  return FirstNotBefore(n, upper, [&](int mid) { return reader.Compare(rowAt(mid)); });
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
  int Bound(c4_KeyReader& reader, bool upper) const {
    int pos = 0;
    if (reader.BoundInBlocks(upper, pos)) return pos;
    return ::Bound(reader, _base.GetSize(), upper, [](int m) { return m; });
  }
  // Whether value can go into the base as it is: a free-standing row (not
  // one of the base's, which the insertion may move) whose columns the
  // base has, with the same types.  Any other is copied first.
  bool Insertable(c4_Cursor value) const;

  bool InOrder() const;
  void Reorder();

  c4_View _base;
  int _numKeys;
  c4_View _layout;
  c4_KeyOrder _order;
  c4_KeyReader _reader{_order};
  KeyValues _keys;  // those of the latest search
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
  KeyValues& keys = _keys;
  _order.Of(key, keys);
  c4_KeyReader& reader = _reader;
  reader.Start(*_base.Sequence(), keys);
  int n = _base.GetSize();
  int pos = Bound(reader, false);
  // Keys are mostly unique: look for the end of the run only when the
  // next row has the key too.
  if (pos >= n || reader.Compare(pos) != 0)
    count = 0;
  else if (pos + 1 >= n || reader.Compare(pos + 1) != 0)
    count = 1;
  else
    count = Bound(reader, true) - pos;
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
  std::unique_ptr<c4_Row> copy;
  if (!Insertable(value)) {
    copy.reset(new c4_Row(f4_RowOn(_layout, value)));
    value = copy->Cursor();
  }
  KeyValues& keys = _keys;
  _order.Of(value, keys);
  c4_Sequence& base = *_base.Sequence();
  c4_KeyReader& reader = _reader;
  reader.Start(base, keys);
  int i = Bound(reader, false);
  bool same = i < base.NumRows() && reader.Compare(i) == 0;
  if (same)
    base.SetAt(i, value);
  else
    base.InsertAt(i, value, 1);
  return true;
}

bool c4_OrderedViewer::Insertable(c4_Cursor value) const {
  c4_HandlerSeq* seq = dynamic_cast<c4_HandlerSeq*>(value._seq);
  if (seq == nullptr || dynamic_cast<c4_CustomSeq*>(seq) != nullptr || seq == _base.Sequence() ||
      seq->Parent() != nullptr || seq->Persist() != nullptr)
    return false;
  for (int i = 0; i < seq->NumHandlers(); ++i) {
    const c4_Property& prop = seq->NthHandler(i).Property();
    int col = _layout.FindProperty(prop.GetId());
    if (col < 0 || _layout.NthProperty(col).Type() != prop.Type()) return false;
  }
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
    _reader.Start(*_base.Sequence(), keys);
    return ::Bound(_reader, _map.GetSize(), upper, [this](int m) { return MapRow(m); });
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
  mutable c4_KeyReader _reader{_order};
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
