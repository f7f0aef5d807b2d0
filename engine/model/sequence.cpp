// c4_Sequence: reference counting, the property cache, the scratch buffer
// and the generic row operations every sequence starts from.
#include "model/sequence.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "vellum/view.h"
#include "persist/handler.h"

namespace {

// The source row of a cleared insertion: one row, no columns.
class c4_EmptyRowSeq : public c4_Sequence {
public:
  int NumRows() const override { return 1; }
  int NumHandlers() const override { return 0; }
  c4_Handler& NthHandler(int) const override { std::abort(); }  // no columns
  const c4_Sequence* HandlerContext(int) const override { return this; }
  int AddHandler(c4_Handler*) override { return -1; }
  c4_Handler* CreateHandler(const c4_Property&) override { return nullptr; }
  void SetNumRows(int) override {}
};

// Subview values are sequence addresses, all others plain bytes: a value
// passes between two columns of one name only when both hold the same kind,
// else the receiving column takes its cleared value.  Other letters of one
// name (an I value in an L column, say) pass as bytes, as they always have:
// every plain format reads such bytes within their size.
bool SameKind(char a, char b) { return (a == 'V') == (b == 'V'); }

// Whether the values of row live in a subview of seq (at any depth).
bool LiesBelow(c4_Cursor row, const c4_Sequence* seq) {
  c4_Sequence* src = row._seq;
  const c4_Sequence* store = src->NumHandlers() > 0 ? src->HandlerContext(0) : src;
  const c4_HandlerSeq* h = dynamic_cast<const c4_HandlerSeq*>(store);
  return h != nullptr && h->LiesBelow(seq);
}

}  // namespace

// Every value of a source row, as owned copies: the row may lie in the very
// sequence about to change, and handlers hand out borrowed bytes that any
// later read or any shift of the columns would overwrite.
struct c4_Sequence::RowCopy {
  struct Item {
    Item(const c4_Property& p, const c4_Bytes& v) : prop(p), value(v.Contents(), v.Size(), true) {}
    c4_Property prop;
    c4_Bytes value;
  };

  explicit RowCopy(c4_Cursor row) {
    c4_Sequence* src = row._seq;
    int n = src->NumHandlers();
    items.reserve((size_t)n);
    for (int i = 0; i < n; ++i) {
      c4_Handler& h = src->NthHandler(i);
      c4_Bytes data;
      h.GetBytes(src->RemapIndex(row._index, src->HandlerContext(i)), data);
      items.emplace_back(h.Property(), data);
    }
  }

  bool Has(int propId) const {
    for (const Item& item : items)
      if (item.prop.GetId() == propId) return true;
    return false;
  }

  std::vector<Item> items;
};

c4_Sequence::c4_Sequence()
    : _refCount(0),
      _dependencies(nullptr),
      _propertyLimit(0),
      _propertyMap(nullptr),
      _packedId(-1),
      _packed(nullptr),
      _tempBuf(nullptr) {}

c4_Sequence::~c4_Sequence() {
  ClearCache();
  delete _tempBuf;
  delete _dependencies;  // only non-null when a dependent outlived its base's count
}

void c4_Sequence::DecRef() {
  if (--_refCount == 0) delete this;
}

void c4_Sequence::Attach(c4_Sequence* child) {
  IncRef();
  if (_dependencies == nullptr) _dependencies = new c4_Dependencies;
  _dependencies->Add(child);
}

void c4_Sequence::Detach(c4_Sequence* child) {
  if (_dependencies != nullptr && !_dependencies->Remove(child)) {
    delete _dependencies;
    _dependencies = nullptr;
  }
  DecRef();
}

// --- columns

int c4_Sequence::FindPropIndex(int propId) const {
  if (propId < 0) return -1;
  int n = NumHandlers();
  do {
    if (--n < 0) return -1;  // misses are not cached
  } while (NthPropId(n) != propId);

  if (propId >= _propertyLimit) {
    int limit = (propId + 8) & ~7;
    short* map = new short[limit];
    for (int i = 0; i < limit; ++i) map[i] = i < _propertyLimit ? _propertyMap[i] : (short)-1;
    delete[] _propertyMap;
    _propertyMap = map;
    _propertyLimit = limit;
  }
  _propertyMap[propId] = (short)n;
  return n;
}

int c4_Sequence::PropIndex(const c4_Property& prop) {
  int pos = PropIndex(prop.GetId());
  if (pos >= 0) return pos;

  c4_Handler* h = CreateHandler(prop);
  if (h == nullptr) return -1;
  pos = AddHandler(h);
  if (pos >= 0) {
    // The handler holds the rows of its context (the base of a derived view).
    int rows = HandlerContext(pos)->NumRows();
    if (rows > 0) {
      c4_Bytes empty;
      h->ClearBytes(empty);
      h->Insert(0, empty, rows);
    }
  }
  return pos;
}

int c4_Sequence::NthPropId(int n) const { return NthHandler(n).PropId(); }

void c4_Sequence::ClearCache() {
  delete[] _propertyMap;
  _propertyMap = nullptr;
  _propertyLimit = 0;
  _packedId = -1;
  _packed = nullptr;
}

void c4_Sequence::LayoutChanged() {
  ClearCache();
  TellDependentsOfLayout();
}

void c4_Sequence::TellDependentsOfLayout() {
  if (_dependencies != nullptr)
    for (int i = 0; i < _dependencies->Count(); ++i) _dependencies->At(i)->BaseLayoutChanged();
}

c4_ColOfInts* c4_Sequence::FindPackedInts(int propId) {
  int col = PropIndex(propId);
  if (col < 0) return nullptr;  // absent: not remembered, the column may come
  // Every other kind of sequence may override Get or remap rows; only the
  // storing sequence itself is known to hand out its handlers' values as is.
  bool plain = typeid(*this) == typeid(c4_HandlerSeq);
  _packed = plain ? NthHandler(col).PackedInts() : nullptr;
  _packedId = propId;
  return _packed;
}

// --- default operations

int c4_Sequence::Compare(int index, c4_Cursor other) const {
  for (int col = 0; col < NumHandlers(); ++col) {
    c4_Handler& h = NthHandler(col);
    c4_Bytes data;
    // A column of the other kind under this name counts as absent.
    if (!other._seq->GetOfKind(other._index, h.Property(), data)) h.ClearBytes(data);
    // Handler::Compare copies data before it reads its own value.
    int f = h.Compare(RemapIndex(index, HandlerContext(col)), data);
    if (f != 0) return f;
  }
  return 0;
}

bool c4_Sequence::RestrictSearch(c4_Cursor, int&, int&) { return true; }

int c4_Sequence::RemapIndex(int index, const c4_Sequence* seq) const {
  return seq == this ? index : -1;
}

const char* c4_Sequence::Description() { return nullptr; }

c4_Persist* c4_Sequence::Persist() const { return nullptr; }

c4_Notifier* c4_Sequence::PreChange(c4_Notifier&) { return nullptr; }

void c4_Sequence::PostChange(c4_Notifier&) {}

t4_i64 c4_Sequence::ItemSize(int index, int propId) {
  int col = PropIndex(propId);
  return col < 0 ? -1 : NthHandler(col).ItemSize(index);
}

bool c4_Sequence::Get(int index, int propId, c4_Bytes& out) {
  int col = PropIndex(propId);
  if (col < 0) return false;
  NthHandler(col).GetBytes(index, out);
  return true;
}

bool c4_Sequence::GetOfKind(int index, const c4_Property& prop, c4_Bytes& out) {
  int col = PropIndex(prop.GetId());
  if (col < 0 || !SameKind(prop.Type(), NthHandler(col).Property().Type())) return false;
  return Get(index, prop.GetId(), out);
}

void c4_Sequence::Set(int index, const c4_Property& prop, const c4_Bytes& value) {
  int col = PropIndex(prop);
  if (col < 0) return;  // a type letter without a handler
  c4_Handler& h = NthHandler(col);

  // Dependents are told the value the column will really hold.
  bool fits = value.Size() > 0 && SameKind(prop.Type(), h.Property().Type());
  c4_Bytes empty;
  if (!fits) h.ClearBytes(empty);
  const c4_Bytes& stored = fits ? value : empty;

  c4_Notifier change(this);
  if (GetDependencies() != nullptr) change.StartSet(index, prop.GetId(), stored);
  h.Set(index, stored);
}

void c4_Sequence::SetAt(int index, c4_Cursor row) {
  c4_Notifier change(this);
  if (GetDependencies() != nullptr) change.StartSetAt(index, row);

  // A row of a subview of this sequence may lie in the very row being
  // replaced: replacing its subview would detach the source, and its other
  // subviews with it, before they are copied.  Such a row is copied out
  // whole first.
  std::unique_ptr<c4_Row> detour;
  if (LiesBelow(row, this)) detour.reset(new c4_Row(c4_RowRef(row)));

  RowCopy copy(detour != nullptr ? detour->Cursor() : row);
  for (const RowCopy::Item& item : copy.items) {
    int col = PropIndex(item.prop);
    if (col < 0) continue;
    c4_Handler& h = NthHandler(col);
    if (item.value.Size() > 0 && SameKind(item.prop.Type(), h.Property().Type())) {
      h.Set(index, item.value);
    } else {
      c4_Bytes empty;
      h.ClearBytes(empty);
      h.Set(index, empty);
    }
  }

  // Every source column exists here now, so equal counts mean equal sets.
  if ((int)copy.items.size() < NumHandlers()) {
    for (int col = 0; col < NumHandlers(); ++col) {
      c4_Handler& h = NthHandler(col);
      if (copy.Has(h.PropId())) continue;
      c4_Bytes empty;
      h.ClearBytes(empty);
      h.Set(index, empty);
    }
  }
}

bool c4_Sequence::InsertValues(int index, int n, const c4_Property* props, const c4_Bytes* values) {
  if (GetDependencies() != nullptr || index < 0 || index > NumRows()) return false;
  // The value of each column, the last pair of a column winning as with
  // one Set after another; null for a cleared value.
  int numCols = NumHandlers();
  const c4_Bytes* few[16];
  std::vector<const c4_Bytes*> many;
  const c4_Bytes** byCol = few;
  if (numCols > 16) {
    many.resize((size_t)numCols);
    byCol = many.data();
  }
  for (int col = 0; col < numCols; ++col) byCol[col] = nullptr;
  for (int k = 0; k < n; ++k) {
    int col = PropIndex(props[k].GetId());
    if (col < 0 || props[k].Type() == 'V' || NthHandler(col).Property().Type() != props[k].Type()) return false;
    byCol[col] = values[k].Size() > 0 ? &values[k] : nullptr;
  }

  SetNumRows(NumRows() + 1);
  for (int col = 0; col < numCols; ++col) {
    c4_Handler& h = NthHandler(col);
    if (byCol[col] != nullptr) {
      h.Insert(index, *byCol[col], 1);
    } else {
      c4_Bytes empty;
      h.ClearBytes(empty);
      h.Insert(index, empty, 1);
    }
  }
  return true;
}

void c4_Sequence::InsertAt(int index, c4_Cursor row, int count) {
  // A position past the end would leave every column with a hole in it.
  if (count <= 0 || index < 0 || index > NumRows()) return;

  c4_Notifier change(this);
  if (GetDependencies() != nullptr) change.StartInsertAt(index, row, count);

  RowCopy copy(row);
  // Missing columns are added while the row count is still the old one, so
  // that they receive a cleared value for each existing row only.
  std::vector<int> cols;
  cols.reserve(copy.items.size());
  for (const RowCopy::Item& item : copy.items) cols.push_back(PropIndex(item.prop));

  SetNumRows(NumRows() + count);

  for (size_t k = 0; k < cols.size(); ++k) {
    if (cols[k] < 0) continue;
    c4_Handler& h = NthHandler(cols[k]);
    c4_Bytes empty;
    h.ClearBytes(empty);
    bool fits = SameKind(copy.items[k].prop.Type(), h.Property().Type());
    const c4_Bytes& value = fits ? copy.items[k].value : empty;
    if (h.Property().Type() == 'V') {
      // Each new row gets its own copy of the subview.
      h.Insert(index, empty, count);
      for (int j = 0; j < count; ++j) h.Set(index + j, value.Size() > 0 ? value : empty);
    } else {
      h.Insert(index, value.Size() > 0 ? value : empty, count);
    }
  }

  if ((int)copy.items.size() < NumHandlers()) {
    for (int col = 0; col < NumHandlers(); ++col) {
      c4_Handler& h = NthHandler(col);
      if (copy.Has(h.PropId())) continue;
      c4_Bytes empty;
      h.ClearBytes(empty);
      h.Insert(index, empty, count);
    }
  }
}

void c4_Sequence::RemoveAt(int index, int count) {
  if (count <= 0 || index < 0 || index >= NumRows()) return;
  if (count > NumRows() - index) count = NumRows() - index;

  c4_Notifier change(this);
  if (GetDependencies() != nullptr) change.StartRemoveAt(index, count);

  SetNumRows(NumRows() - count);
  for (int col = NumHandlers(); --col >= 0;) NthHandler(col).Remove(index, count);
}

void c4_Sequence::Move(int from, int to) {
  c4_Notifier change(this);
  if (GetDependencies() != nullptr) change.StartMove(from, to);

  for (int col = NumHandlers(); --col >= 0;) NthHandler(col).Move(from, to);
}

void c4_Sequence::Resize(int n, int) {
  if (NumHandlers() == 0) {
    SetNumRows(n);
    return;
  }
  int d = n - NumRows();
  if (d > 0) {
    c4_EmptyRowSeq empty;
    InsertAt(NumRows(), c4_Cursor(empty, 0), d);
  } else if (d < 0) {
    RemoveAt(n, -d);
  }
}

// --- scratch buffer

c4_Bytes& c4_Sequence::Buffer() {
  if (_tempBuf == nullptr) _tempBuf = new c4_Bytes;
  return *_tempBuf;
}

const char* c4_Sequence::UseTempBuffer(const char* text) {
  size_t n = strlen(text) + 1;
  t4_byte* p = Buffer().SetBuffer((t4_i64)n);
  memcpy(p, text, n);
  return (const char*)p;
}
