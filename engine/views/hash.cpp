// c4_HashViewer: a base view shown unchanged, with an open-addressing hash
// index over its first key columns kept in a map view, so that key lookups
// need no scan and keys stay unique.
//
// The map holds S slots (a power of two, 4 to 2^30) and a header row:
//   slot  "_H" = 0,  "_R" < 0    empty
//         "_H" < 0,  "_R" < 0    deleted
//         "_H" = hash, "_R" = base row   used
//   S     "_H" = probe polynomial for S, "_R" = number of deleted slots
// A map kept in a storage is reused when it fits the base; one that does
// not is rebuilt, so no row number taken from it lies outside the base.
#include <cstring>
#include <vector>

#include "persist/format.h"
#include "views/viewers.h"

namespace {

// Probe polynomials for S = 4 << i.
const t4_i32 kPolys[] = {7,        11,        19,        37,        67,        131,     285,      529,
                         1033,     2053,      4179,      8219,      16427,     32771,   65581,    131081,
                         262183,   524327,    1048585,   2097157,   4194307,   8388641, 16777243, 33554441,
                         67108935, 134217767, 268435465, 536870917, 1073741907};
const int kNumPolys = (int)(sizeof kPolys / sizeof kPolys[0]);

// The number of slots for a table that must hold more than minUsed
// entries, or -1 beyond the largest table.
int SlotsFor(int minUsed, int* polyIndex) {
  int slots = 4;
  for (int i = 0; i < kNumPolys; ++i, slots <<= 1) {
    if (slots > minUsed) {
      if (polyIndex != nullptr) *polyIndex = i;
      return slots;
    }
  }
  return -1;
}

class c4_HashViewer : public c4_CustomViewer {
public:
  c4_HashViewer(c4_Sequence& base, int numKeys, c4_Sequence* map);

  c4_View GetTemplate() override { return _template; }
  int GetSize() override { return _base.GetSize(); }
  int Lookup(c4_Cursor key, int& count) override;
  bool GetItem(int row, int col, c4_Bytes& out) override;
  bool SetItem(int row, int col, const c4_Bytes& value) override;
  bool InsertRows(int pos, c4_Cursor value, int count) override;
  bool RemoveRows(int pos, int count) override;

private:
  t4_i32 CalcHash(c4_Cursor key) const;
  bool KeySame(int row, c4_Cursor key) const;
  int LookDict(t4_i32 hash, c4_Cursor key) const;
  void InsertDict(int row);
  void RemoveDict(int row);
  bool DictResize(int minUsed);
  // Rebuilds when used and deleted slots together reach two thirds.
  bool KeepLoad();
  bool MapFits() const;
  bool MapUsable() const;

  int Slots() const { return _map.GetSize() - 1; }
  t4_i32 MapInt(int row, const c4_IntProp& prop) const;
  void SetMapInt(int row, const c4_IntProp& prop, t4_i32 value);
  t4_i32 Hash(int slot) const { return MapInt(slot, _pHash); }
  t4_i32 Row(int slot) const { return MapInt(slot, _pRow); }
  bool IsDummy(int slot) const { return Row(slot) < 0 && Hash(slot) != 0; }
  t4_i32 GetPoly() const { return MapInt(Slots(), _pHash); }
  void SetPoly(t4_i32 v) { SetMapInt(Slots(), _pHash, v); }
  t4_i32 GetSpare() const { return MapInt(Slots(), _pRow); }
  void SetSpare(t4_i32 v) { SetMapInt(Slots(), _pRow, v); }

  // The key's value for key column i, the cleared value when it has none.
  void KeyValue(c4_Cursor key, int i, c4_Bytes& out) const;

  c4_View _base;
  c4_View _map;
  int _numKeys;
  c4_IntProp _pHash;
  c4_IntProp _pRow;
  c4_View _template;
  std::vector<int> _keyIds;     // property ids of the key columns
  std::vector<char> _keyTypes;  // and their type letters
  bool _ok;                     // false only when no table could be built
};

c4_HashViewer::c4_HashViewer(c4_Sequence& base, int numKeys, c4_Sequence* map)
    : _base(&base), _map(map), _numKeys(0), _pHash("_H"), _pRow("_R"), _template(_base.Clone()), _ok(false) {
  int cols = _template.NumProperties();
  _numKeys = numKeys < cols ? numKeys : cols;
  for (int i = 0; i < _numKeys; ++i) {
    _keyIds.push_back(_template.NthProperty(i).GetId());
    _keyTypes.push_back(_template.NthProperty(i).Type());
  }

  // A map that cannot hold the table (columns of another type, a view that
  // takes no writes) is replaced by a private one.
  if (map == nullptr || !MapUsable()) _map = c4_View();
  _map.AddProperty(_pHash);
  _map.AddProperty(_pRow);
  if (_map.GetSize() == 0) _map.SetSize(1);

  _ok = MapFits() || DictResize(2 * _base.GetSize());
}

bool c4_HashViewer::MapUsable() const {
  for (const c4_IntProp* p : {&_pHash, &_pRow}) {
    int col = _map.FindProperty(p->GetId());
    if (col >= 0 && _map.NthProperty(col).Type() != 'I') return false;
  }
  return dynamic_cast<c4_CustomSeq*>(_map.Sequence()) == nullptr &&
         dynamic_cast<c4_DerivedSeq*>(_map.Sequence()) == nullptr;
}

// A stored table is taken as it is only when every row number in it is a
// row of the base, each base row has exactly one slot (whose hash is not
// 0, the mark of an empty slot), the header is right and the load bound
// holds: anything else could send a lookup outside the
// base or make probing run without end.
bool c4_HashViewer::MapFits() const {
  int slots = Slots();
  int index = -1;
  if (slots < 4 || (slots & (slots - 1)) != 0 || SlotsFor(slots - 1, &index) != slots) return false;
  if (GetPoly() != kPolys[index]) return false;

  int n = _base.GetSize();
  std::vector<bool> seen((size_t)n, false);
  int used = 0, deleted = 0;
  for (int s = 0; s < slots; ++s) {
    t4_i32 r = Row(s);
    if (r >= 0) {
      if (r >= n || seen[(size_t)r] || Hash(s) == 0) return false;
      seen[(size_t)r] = true;
      ++used;
    } else if (Hash(s) != 0) {
      ++deleted;
    }
  }
  return used == n && GetSpare() == deleted && (t4_i64)(used + deleted) * 3 < (t4_i64)slots * 2;
}

// --- map access

t4_i32 c4_HashViewer::MapInt(int row, const c4_IntProp& prop) const {
  c4_Bytes data;
  t4_i32 v = 0;
  if (_map.Sequence()->Get(row, prop.GetId(), data) && data.Size() >= 4) memcpy(&v, data.Contents(), 4);
  return v;
}

void c4_HashViewer::SetMapInt(int row, const c4_IntProp& prop, t4_i32 value) {
  _map.Sequence()->Set(row, prop, c4_Bytes(&value, 4));
}

// --- hashing and probing

void c4_HashViewer::KeyValue(c4_Cursor key, int i, c4_Bytes& out) const {
  // A key column of the other kind (subview or plain) counts as absent.
  if (!key._seq->GetOfKind(key._index, _template.NthProperty(i), out))
    out.SetBufferClear(f4_ClearFormat(_keyTypes[(size_t)i]));
}

t4_i32 c4_HashViewer::CalcHash(c4_Cursor key) const {
  uint32_t h = 0;
  for (int i = 0; i < _numKeys; ++i) {
    c4_Bytes data;
    KeyValue(key, i, data);
    t4_i64 n = data.Size();
    if (n == 0) continue;
    const t4_byte* p = data.Contents();
    uint32_t x = (uint32_t)p[0] << 7;
    if (n <= 200) {
      for (t4_i64 k = 0; k < n; ++k) x = (x * 1000003u) ^ p[k];
    } else {
      for (t4_i64 k = 0; k < 100; ++k) x = (x * 1000003u) ^ p[k];
      for (t4_i64 k = n - 100; k < n; ++k) x = (x * 1000003u) ^ p[k];
    }
    x ^= (uint32_t)n ^ (uint32_t)i;
    h ^= x;
  }
  return h == 0 ? -1 : (t4_i32)h;
}

bool c4_HashViewer::KeySame(int row, c4_Cursor key) const {
  for (int i = 0; i < _numKeys; ++i) {
    c4_Bytes theirs;
    KeyValue(key, i, theirs);
    // Owned: the key may be a row of the base, whose column hands out each
    // value in the same memory.
    c4_Bytes copy(theirs.Contents(), theirs.Size(), true);
    c4_Bytes mine;
    KeyValue(c4_Cursor(*_base.Sequence(), row), i, mine);
    if (f4_CompareFormat(_keyTypes[(size_t)i], mine, copy) != 0) return false;
  }
  return true;
}

// The slot holding key, else the slot where it would go (the first deleted
// one on its path, else the empty one that ends it).  -1 only when the
// table has no room left on key's path at all.
int c4_HashViewer::LookDict(t4_i32 hash, c4_Cursor key) const {
  int slots = Slots();
  uint32_t mask = (uint32_t)slots - 1;
  uint32_t h = (uint32_t)hash;
  int n = _base.GetSize();

  // 1 empty, 2 holds key, 3 deleted, 0 another key.  A used slot never
  // has hash 0, so an empty slot takes one read; the row number is read
  // only when the hashes agree or a first deleted slot is still wanted.
  int freeSlot = -1;
  auto probe = [&](int slot) {
    t4_i32 sh = Hash(slot);
    if (sh == 0) return 1;
    if (sh != hash && freeSlot >= 0) return 0;
    t4_i32 r = Row(slot);
    if (r < 0) return 3;
    return sh == hash && r < n && KeySame(r, key) ? 2 : 0;
  };

  int i = (int)(~h & mask);
  int kind = probe(i);
  if (kind == 1 || kind == 2) return i;
  if (kind == 3) freeSlot = i;

  uint32_t incr = (h ^ (h >> 3)) & mask;
  if (incr == 0) incr = mask;
  uint32_t poly = (uint32_t)GetPoly();
  // The increments run through every non-zero value below S, and after two
  // such rounds the probe is back where it started: past that, nothing new.
  for (t4_i64 steps = 2 * (t4_i64)slots; steps > 0; --steps) {
    i = (int)((i + incr) & mask);
    kind = probe(i);
    if (kind == 1) return freeSlot >= 0 ? freeSlot : i;
    if (kind == 2) return i;
    if (kind == 3 && freeSlot < 0) freeSlot = i;
    incr <<= 1;
    if (incr > mask) incr ^= poly;
  }
  return freeSlot;
}

void c4_HashViewer::InsertDict(int row) {
  c4_Cursor key(*_base.Sequence(), row);
  t4_i32 h = CalcHash(key);
  int i = LookDict(h, key);
  if (i < 0) {
    // Not reachable while the load bound holds; take any free slot.
    for (int s = 0; s < Slots() && i < 0; ++s)
      if (Row(s) < 0) i = s;
    if (i < 0) return;
  }
  if (IsDummy(i)) SetSpare(GetSpare() - 1);
  SetMapInt(i, _pHash, h);
  SetMapInt(i, _pRow, row);
}

void c4_HashViewer::RemoveDict(int row) {
  c4_Cursor key(*_base.Sequence(), row);
  int i = LookDict(CalcHash(key), key);
  if (i < 0 || Row(i) < 0) return;  // not in the table
  SetMapInt(i, _pHash, -1);
  SetMapInt(i, _pRow, -1);
  SetSpare(GetSpare() + 1);
}

bool c4_HashViewer::DictResize(int minUsed) {
  int index = 0;
  int slots = SlotsFor(minUsed, &index);
  if (slots < 0) return false;

  c4_Row empty;
  _pHash(empty) = 0;
  _pRow(empty) = -1;
  _map.SetSize(0);
  _map.InsertAt(0, empty, slots + 1);
  SetPoly(kPolys[index]);
  SetSpare(0);

  for (int r = 0; r < _base.GetSize(); ++r) InsertDict(r);
  return true;
}

bool c4_HashViewer::KeepLoad() {
  int n = _base.GetSize();
  if ((t4_i64)(n + GetSpare()) * 3 < (t4_i64)Slots() * 2) return true;
  return DictResize(2 * n);
}

// --- viewer operations

int c4_HashViewer::Lookup(c4_Cursor key, int& count) {
  // Key properties are found by id, whatever order the key lists them in.
  for (int id : _keyIds)
    if (key._seq->PropIndex(id) < 0) return -1;
  if (!_ok) return -1;

  int i = LookDict(CalcHash(key), key);
  t4_i32 r = i >= 0 ? Row(i) : -1;  // a used slot that LookDict returns holds key
  if (r >= 0) {
    count = 1;
    return r;
  }
  count = 0;
  return 0;
}

bool c4_HashViewer::GetItem(int row, int col, c4_Bytes& out) {
  if (row < 0 || row >= _base.GetSize()) return false;
  return _base.Sequence()->Get(row, _template.NthProperty(col).GetId(), out);
}

bool c4_HashViewer::SetItem(int row, int col, const c4_Bytes& value) {
  if (row < 0 || row >= _base.GetSize()) return false;
  c4_Sequence& base = *_base.Sequence();
  const c4_Property& prop = _template.NthProperty(col);
  if (col >= _numKeys || !_ok) {
    base.Set(row, prop, value);
    return true;
  }

  c4_Bytes old;
  base.Get(row, prop.GetId(), old);
  if (old == value) return true;

  c4_Bytes copy(value.Contents(), value.Size(), true);
  RemoveDict(row);
  base.Set(row, prop, copy);

  // A row that already has the new key makes way.
  c4_Cursor key(base, row);
  int i = LookDict(CalcHash(key), key);
  t4_i32 d = i >= 0 ? Row(i) : -1;
  if (d >= 0 && d != row) {
    RemoveRows(d, 1);
    if (d < row) --row;
  }
  InsertDict(row);
  return KeepLoad();
}

bool c4_HashViewer::InsertRows(int pos, c4_Cursor value, int) {
  if (!_ok) return false;
  c4_Sequence& base = *_base.Sequence();
  int n = base.NumRows();
  if (pos < 0) pos = 0;
  if (pos > n) pos = n;

  int i = LookDict(CalcHash(value), value);
  t4_i32 r = i >= 0 ? Row(i) : -1;
  if (r >= 0) {
    base.SetAt(r, value);  // same key: the row is replaced, not added
    return true;
  }

  if (pos < n) {
    for (int s = 0; s < Slots(); ++s) {
      t4_i32 e = Row(s);
      if (e >= pos) SetMapInt(s, _pRow, e + 1);
    }
  }
  base.InsertAt(pos, value, 1);
  InsertDict(pos);
  return KeepLoad();
}

bool c4_HashViewer::RemoveRows(int pos, int count) {
  if (!_ok) return false;
  c4_Sequence& base = *_base.Sequence();
  for (; count > 0; --count) {
    int n = base.NumRows();
    if (pos < 0 || pos >= n) break;
    // Shrink below one third full, to a table under two thirds full.
    if ((t4_i64)n * 3 < Slots()) {
      int smaller = SlotsFor(n + n / 2, nullptr);
      if (smaller < 0) return false;
      if (smaller < Slots() && !DictResize(n + n / 2)) return false;
    }
    RemoveDict(pos);
    for (int s = 0; s < Slots(); ++s) {
      t4_i32 e = Row(s);
      if (e > pos) SetMapInt(s, _pRow, e - 1);
    }
    base.RemoveAt(pos, 1);
  }
  return true;
}

}  // namespace

c4_CustomViewer* f4_CreateHash(c4_Sequence& base, int numKeys, c4_Sequence* map) {
  return new c4_HashViewer(base, numKeys, map);
}

c4_View c4_View::Hash(const c4_View& map, int numKeys) const {
  return c4_View(f4_CreateHash(*_seq, numKeys, map.Sequence()));
}
