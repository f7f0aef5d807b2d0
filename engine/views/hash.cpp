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
#include <typeinfo>
#include <vector>

#include "persist/format.h"
#include "vellum/strategy.h"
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

// One int column of a storing sequence, read and written in place: the
// handler it was last found as and its packed column.
struct c4_IntColumn {
  c4_Handler* handler = nullptr;
  c4_ColOfInts* ints = nullptr;
};

// The packed column of seq's int property propId, or null when seq is not a
// storing sequence or holds no int column of that id.  The cast is kept per
// handler, so that a sequence whose columns do not change is looked up once.
// A storing sequence makes every handler with f4_CreateFormat, whose int
// handler is a c4_FormatX: a new handler at the address of a freed one
// has its column at the same place.
c4_ColOfInts* IntColumnOf(c4_HandlerSeq* seq, int propId, c4_IntColumn& cache) {
  if (seq == nullptr) return nullptr;
  int col = seq->PropIndex(propId);
  if (col < 0) return nullptr;
  c4_Handler* h = &seq->c4_HandlerSeq::NthHandler(col);
  if (h->Property().Type() != 'I') return nullptr;
  if (h != cache.handler) {
    c4_FormatX* f = dynamic_cast<c4_FormatX*>(h);
    if (f == nullptr) return nullptr;
    cache.handler = h;
    cache.ints = &f->Column();
  }
  return cache.ints;
}

// An int column read and written without the column's accessor calls: 8,
// 16 and 32 bit values in machine order straight in its segments, anything
// else through GetInt and SetInt.  A probe then costs a few instructions
// around its memory reads, so that these reads overlap.  The width is
// looked at on every access, since a write may widen the column.
class c4_IntAccess {
public:
  void Bind(c4_ColOfInts* col) {
    _col = col;
    if (col == nullptr) return;
    // Segments are made on first access; byte order is the file's.
    if (col->NumSegments() == 0 && col->RowCount() > 0) col->GetInt(0);
    _flipped = col->Persist() != nullptr && col->Strategy().BytesFlipped();
  }

  t4_i32 Get(int index) const {
    int width = _col->AccessWidth();
    if (!Direct(width)) return _col->GetInt(index);
    const t4_byte* p = Address(index, width);
    if (p == nullptr) return 0;
    if (width == 8) return (signed char)*p;
    if (width == 16) {
      int16_t v;
      memcpy(&v, p, 2);
      return v;
    }
    t4_i32 v;
    memcpy(&v, p, 4);
    return v;
  }

  void Set(int index, t4_i32 v) {
    // Only at 32 bits does every value fit without widening.
    t4_byte* p = _col->AccessWidth() == 32 && !_flipped ? _col->CopyNow((t4_i64)index * 4) : nullptr;
    if (p != nullptr)
      memcpy(p, &v, 4);
    else
      _col->SetInt(index, v);
  }

  // Sets every byte of the column to b: at 8 bits and more, b = 0xff makes
  // every value -1 in either byte order.
  void FillBytes(t4_byte b) {
    t4_i64 size = _col->ColSize();
    for (t4_i64 off = 0; off < size;) {
      t4_i64 n = _col->AvailAt(off);
      if (n > size - off) n = size - off;
      t4_byte* p = _col->CopyNow(off);
      if (p == nullptr || n <= 0) break;
      memset(p, b, (size_t)n);
      off += n;
    }
  }

  // Asks for the memory of value index ahead of its read.
  void Prefetch(int index) const {
    int width = _col->AccessWidth();
    if (Direct(width)) {
      const t4_byte* p = Address(index, width);
      if (p != nullptr) __builtin_prefetch(p);
    }
  }

private:
  bool Direct(int width) const { return (width == 8 || width == 16 || width == 32) && !(_flipped && width > 8); }

  const t4_byte* Address(int index, int width) const {
    t4_i64 off = (t4_i64)index * (width >> 3);
    t4_i64 phys = off < _col->Gap() ? off : off + _col->Slack();
    int seg = (int)(phys >> c4_Column::kSegBits);
    const t4_byte* p = seg >= 0 && seg < _col->NumSegments() ? _col->Segment(seg) : nullptr;
    return p != nullptr ? p + (phys & c4_Column::kSegMask) : nullptr;
  }

  c4_ColOfInts* _col = nullptr;
  bool _flipped = false;
};

// seq itself when it stores its own values (not a derived or custom view).
c4_HandlerSeq* StoringSeq(c4_Sequence* seq) {
  return seq != nullptr && typeid(*seq) == typeid(c4_HandlerSeq) ? static_cast<c4_HandlerSeq*>(seq) : nullptr;
}

// The hash of one key column's bytes; keys of several columns combine these
// by exclusive or.
uint32_t HashBytes(const t4_byte* p, t4_i64 n, int col) {
  if (n == 0) return 0;
  uint32_t x = (uint32_t)p[0] << 7;
  if (n <= 200) {
    for (t4_i64 k = 0; k < n; ++k) x = (x * 1000003u) ^ p[k];
  } else {
    for (t4_i64 k = 0; k < 100; ++k) x = (x * 1000003u) ^ p[k];
    for (t4_i64 k = n - 100; k < n; ++k) x = (x * 1000003u) ^ p[k];
  }
  return x ^ (uint32_t)n ^ (uint32_t)col;
}

t4_i32 FinalHash(uint32_t h) { return h == 0 ? -1 : (t4_i32)h; }

// The hash of a key of one int column: its 4 bytes as the handler hands
// them out.
t4_i32 HashInt(t4_i32 v) {
  t4_byte p[4];
  memcpy(p, &v, 4);
  return FinalHash(HashBytes(p, 4, 0));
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
  // The key of one operation, read once.  A key of one int column that
  // reads as 4 bytes is kept as an int (isInt); any other as owned copies
  // of its values, which may be of other sizes than the base's.
  struct Probe {
    t4_i32 hash = 0;
    bool isInt = false;
    t4_i32 intValue = 0;
    std::vector<c4_Bytes> values;
  };

  void ReadKey(c4_Cursor key, Probe& probe);
  // The key's int when its one key column reads as an int in place.
  bool CursorInt(c4_Cursor key, t4_i32& v);
  bool KeySame(int row, const Probe& key);
  int LookDict(const Probe& key);
  void InsertDict(int row);
  void PlaceInSlot(int slot, t4_i32 hash, int row);
  void RemoveDict(int row);
  bool DictResize(int minUsed);
  // Rebuilds when used and deleted slots together reach two thirds.
  bool KeepLoad();
  bool MapFits();
  bool MapUsable() const;

  // Finds the columns read and written in place for this operation; each
  // public operation starts with it.
  void Bind();

  int Slots() const { return _map.GetSize() - 1; }
  t4_i32 MapInt(int row, const c4_IntProp& prop) const;
  void SetMapInt(int row, const c4_IntProp& prop, t4_i32 value);
  t4_i32 Hash(int slot) const { return _hashCol != nullptr ? _hashRead.Get(slot) : MapInt(slot, _pHash); }
  t4_i32 Row(int slot) const { return _rowCol != nullptr ? _rowRead.Get(slot) : MapInt(slot, _pRow); }
  void SetHash(int slot, t4_i32 v);
  void SetRow(int slot, t4_i32 v);
  bool IsDummy(int slot) const { return Row(slot) < 0 && Hash(slot) != 0; }
  t4_i32 GetPoly() const { return Hash(Slots()); }
  void SetPoly(t4_i32 v) { SetHash(Slots(), v); }
  t4_i32 GetSpare() const { return Row(Slots()); }
  void SetSpare(t4_i32 v) { SetRow(Slots(), v); }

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

  // In-place access.  The map's and the base's columns are read straight
  // from their packed columns when those sequences store their own values;
  // the map is written in place only while nothing depends on it (no view
  // derived from it is to be told of the change).  Null: through the
  // sequence, as any view is read.
  c4_HandlerSeq* _baseStore;
  c4_HandlerSeq* _mapStore;
  c4_IntColumn _hashCache, _rowCache, _baseKeyCache, _keyCache;
  c4_ColOfInts* _hashCol = nullptr;
  c4_ColOfInts* _rowCol = nullptr;
  c4_ColOfInts* _baseKey = nullptr;  // the base's one int key column
  c4_IntAccess _hashRead, _rowRead, _baseKeyRead;
  bool _writeInPlace = false;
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

  // A map that is its own base is left to the generic reads and writes.
  bool apart = _map.Sequence() != _base.Sequence();
  _baseStore = apart ? StoringSeq(_base.Sequence()) : nullptr;
  _mapStore = apart ? StoringSeq(_map.Sequence()) : nullptr;
  Bind();
  _ok = MapFits() || DictResize(2 * _base.GetSize());
}

void c4_HashViewer::Bind() {
  _hashCol = IntColumnOf(_mapStore, _pHash.GetId(), _hashCache);
  _rowCol = IntColumnOf(_mapStore, _pRow.GetId(), _rowCache);
  _writeInPlace = _hashCol != nullptr && _rowCol != nullptr && _map.Sequence()->GetDependencies() == nullptr;
  _baseKey = _numKeys == 1 && _keyTypes[0] == 'I' ? IntColumnOf(_baseStore, _keyIds[0], _baseKeyCache) : nullptr;
  _hashRead.Bind(_hashCol);
  _rowRead.Bind(_rowCol);
  _baseKeyRead.Bind(_baseKey);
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
bool c4_HashViewer::MapFits() {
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

void c4_HashViewer::SetHash(int slot, t4_i32 v) {
  if (_writeInPlace)
    _hashRead.Set(slot, v);
  else
    SetMapInt(slot, _pHash, v);
}

void c4_HashViewer::SetRow(int slot, t4_i32 v) {
  if (_writeInPlace)
    _rowRead.Set(slot, v);
  else
    SetMapInt(slot, _pRow, v);
}

// --- keys, hashing and probing

void c4_HashViewer::KeyValue(c4_Cursor key, int i, c4_Bytes& out) const {
  // A key column of the other kind (subview or plain) counts as absent.
  if (!key._seq->GetOfKind(key._index, _template.NthProperty(i), out))
    out.SetBufferClear(f4_ClearFormat(_keyTypes[(size_t)i]));
}

bool c4_HashViewer::CursorInt(c4_Cursor key, t4_i32& v) {
  c4_HandlerSeq* seq = StoringSeq(key._seq);
  if (seq == nullptr) return false;
  int col = seq->PropIndex(_keyIds[0]);
  char type = col >= 0 ? seq->c4_HandlerSeq::NthHandler(col).Property().Type() : 'V';
  if (type == 'V') {  // absent, or a subview: the cleared value, 4 zero bytes
    v = 0;
    return true;
  }
  c4_ColOfInts* ints = IntColumnOf(seq, _keyIds[0], _keyCache);
  if (ints == nullptr) return false;
  v = ints->GetInt(key._index);
  return true;
}

void c4_HashViewer::ReadKey(c4_Cursor key, Probe& probe) {
  if (_numKeys == 1 && _keyTypes[0] == 'I' && CursorInt(key, probe.intValue)) {
    probe.isInt = true;
    probe.hash = HashInt(probe.intValue);
    return;
  }
  uint32_t h = 0;
  probe.values.resize((size_t)_numKeys);
  for (int i = 0; i < _numKeys; ++i) {
    c4_Bytes data;
    KeyValue(key, i, data);
    // Owned: the key may be a row of the base, whose column hands out each
    // value in the same memory.
    c4_Bytes& value = probe.values[(size_t)i];
    value = c4_Bytes(data.Contents(), data.Size(), true);
    h ^= HashBytes(value.Contents(), value.Size(), i);
  }
  probe.hash = FinalHash(h);
}

bool c4_HashViewer::KeySame(int row, const Probe& key) {
  if (key.isInt && _baseKey != nullptr) return _baseKeyRead.Get(row) == key.intValue;
  c4_Bytes intValue(&key.intValue, 4);
  for (int i = 0; i < _numKeys; ++i) {
    const c4_Bytes& theirs = key.isInt ? intValue : key.values[(size_t)i];
    c4_Bytes mine;
    KeyValue(c4_Cursor(*_base.Sequence(), row), i, mine);
    if (f4_CompareFormat(_keyTypes[(size_t)i], mine, theirs) != 0) return false;
  }
  return true;
}

// The slot holding key, else the slot where it would go (the first deleted
// one on its path, else the empty one that ends it).  -1 only when the
// table has no room left on key's path at all.
int c4_HashViewer::LookDict(const Probe& key) {
  int slots = Slots();
  uint32_t mask = (uint32_t)slots - 1;
  t4_i32 hash = key.hash;
  uint32_t h = (uint32_t)hash;
  int n = _base.GetSize();

  // 1 empty, 2 holds key, 3 deleted, 0 another key.  A used slot never
  // has hash 0, so an empty slot needs only its hash; the row number is
  // read beside it (both reads may then miss the cache at once), and the
  // key is compared only when the hashes agree.
  int freeSlot = -1;
  auto probe = [&](int slot) {
    t4_i32 sh = Hash(slot);
    t4_i32 r = _rowCol != nullptr ? _rowRead.Get(slot) : 0;
    if (sh == 0) return 1;
    if (sh != hash && freeSlot >= 0) return 0;
    if (_rowCol == nullptr) r = Row(slot);
    if (r < 0) return 3;
    return sh == hash && r < n && KeySame(r, key) ? 2 : 0;
  };

  int i = (int)(~h & mask);
  uint32_t incr = (h ^ (h >> 3)) & mask;
  if (incr == 0) incr = mask;
  // The first two slots of the path are fetched at once: a second probe
  // then waits for no memory read of its own.
  if (_rowCol != nullptr) {
    int next = (int)((i + incr) & mask);
    _hashRead.Prefetch(i);
    _rowRead.Prefetch(i);
    _hashRead.Prefetch(next);
    _rowRead.Prefetch(next);
  }
  int kind = probe(i);
  if (kind == 1 || kind == 2) return i;
  if (kind == 3) freeSlot = i;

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

// Row's entry goes into slot, the one LookDict gave for its key; without
// one, into any free slot.
void c4_HashViewer::PlaceInSlot(int slot, t4_i32 hash, int row) {
  if (slot < 0) {
    // Not reachable while the load bound holds; take any free slot.
    for (int s = 0; s < Slots() && slot < 0; ++s)
      if (Row(s) < 0) slot = s;
    if (slot < 0) return;
  }
  if (IsDummy(slot)) SetSpare(GetSpare() - 1);
  SetHash(slot, hash);
  SetRow(slot, row);
}

void c4_HashViewer::InsertDict(int row) {
  Probe key;
  ReadKey(c4_Cursor(*_base.Sequence(), row), key);
  PlaceInSlot(LookDict(key), key.hash, row);
}

void c4_HashViewer::RemoveDict(int row) {
  Probe key;
  ReadKey(c4_Cursor(*_base.Sequence(), row), key);
  int i = LookDict(key);
  if (i < 0 || Row(i) < 0) return;  // not in the table
  SetHash(i, -1);
  SetRow(i, -1);
  SetSpare(GetSpare() + 1);
}

bool c4_HashViewer::DictResize(int minUsed) {
  int index = 0;
  int slots = SlotsFor(minUsed, &index);
  if (slots < 0) return false;

  _map.SetSize(0);
  if (_writeInPlace) {
    // Cleared rows, then every row number -1 at once.  The first value
    // written sets the width the table's row numbers end up with (-1 needs
    // 8 bits, the largest row number may need more), so that no value is
    // widened one by one later.
    int last = _base.GetSize() - 1;
    _map.SetSize(slots + 1);
    SetRow(0, last >= 128 ? last : -1);
    _rowRead.FillBytes(0xff);
  } else {
    c4_Row empty;
    _pHash(empty) = 0;
    _pRow(empty) = -1;
    _map.InsertAt(0, empty, slots + 1);
  }
  SetPoly(kPolys[index]);
  SetSpare(0);

  int n = _base.GetSize();
  if (_baseKey == nullptr) {
    for (int r = 0; r < n; ++r) InsertDict(r);
    return true;
  }
  // One int key: each row's key read once, straight from its column, and
  // the first two slots on the path of a row some rows ahead fetched
  // meanwhile, so that the rows' random slot reads overlap.
  const int kAhead = 16;
  uint32_t mask = (uint32_t)Slots() - 1;
  auto prefetch = [&](int r) {
    if (r >= n || _hashCol == nullptr || _rowCol == nullptr) return;
    uint32_t h = (uint32_t)HashInt(_baseKeyRead.Get(r));
    uint32_t incr = (h ^ (h >> 3)) & mask;
    int first = (int)(~h & mask), second = (int)((first + (incr != 0 ? incr : mask)) & mask);
    for (int slot : {first, second}) {
      _hashRead.Prefetch(slot);
      _rowRead.Prefetch(slot);
    }
  };
  for (int r = 0; r < kAhead; ++r) prefetch(r);
  Probe key;
  key.isInt = true;
  for (int r = 0; r < n; ++r) {
    prefetch(r + kAhead);
    key.intValue = _baseKeyRead.Get(r);
    key.hash = HashInt(key.intValue);
    PlaceInSlot(LookDict(key), key.hash, r);
  }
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

  Bind();
  Probe probe;
  ReadKey(key, probe);
  int i = LookDict(probe);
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

  Bind();
  c4_Bytes copy(value.Contents(), value.Size(), true);
  RemoveDict(row);
  base.Set(row, prop, copy);

  // A row that already has the new key makes way.
  Probe key;
  ReadKey(c4_Cursor(base, row), key);
  int i = LookDict(key);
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

  Bind();
  Probe key;
  ReadKey(value, key);
  int i = LookDict(key);
  t4_i32 r = i >= 0 ? Row(i) : -1;
  if (r >= 0) {
    base.SetAt(r, value);  // same key: the row is replaced, not added
    return true;
  }

  if (pos < n) {
    for (int s = 0; s < Slots(); ++s) {
      t4_i32 e = Row(s);
      if (e >= pos) SetRow(s, e + 1);
    }
  }
  // The insertion may add columns to the base, but takes none away: the
  // columns found before stay where they are.
  base.InsertAt(pos, value, 1);
  // An int key that the base holds as it was read hashes as it did, and
  // goes into the slot its probe ended on: renumbering moved no entry.
  if (key.isInt && _baseKey != nullptr && base.NumRows() == n + 1)
    PlaceInSlot(i, key.hash, pos);
  else
    InsertDict(pos);
  return KeepLoad();
}

bool c4_HashViewer::RemoveRows(int pos, int count) {
  if (!_ok) return false;
  c4_Sequence& base = *_base.Sequence();
  Bind();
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
      if (e > pos) SetRow(s, e - 1);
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
