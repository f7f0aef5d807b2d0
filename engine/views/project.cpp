// c4_ProjectSeq: the base's rows with a chosen subset and order of its
// columns.
#include "views/derived.h"

#include "persist/handler.h"

c4_ProjectSeq::c4_ProjectSeq(c4_Sequence& seq, c4_Sequence& in, bool reorder, c4_Sequence* out)
    : c4_DerivedSeq(seq), _reorder(reorder), _frozen(!reorder && out == nullptr), _omitted(0) {
  for (int k = 0; k < in.NumHandlers(); ++k) _inIds.Add(in.NthPropId(k));
  if (out != nullptr)
    for (int k = 0; k < out->NumHandlers(); ++k) _outIds.Add(out->NthPropId(k));
  MapColumns();
}

c4_ProjectSeq::~c4_ProjectSeq() {}

static bool Lists(const c4_DWordArray& ids, int id) {
  for (int i = 0; i < ids.GetSize(); ++i)
    if (ids.GetAt(i) == id) return true;
  return false;
}

// The map is made from property ids, so that it can be made again when the
// base's columns move or go (a restructure, or the storage closing).
void c4_ProjectSeq::MapColumns() {
  _colMap.SetSize(0);
  _omitted = 0;
  for (int k = 0; k < _inIds.GetSize(); ++k) {
    int id = _inIds.GetAt(k);
    int col = _seq.PropIndex(id);
    if (col < 0) continue;
    if (Lists(_outIds, id))
      ++_omitted;
    else
      _colMap.Add(col);
  }

  if (_reorder)
    for (int c = 0; c < _seq.NumHandlers(); ++c)
      if (!Lists(_inIds, _seq.NthPropId(c))) _colMap.Add(c);
}

void c4_ProjectSeq::BaseLayoutChanged() {
  if (!_frozen) {
    // Base columns added since the projection was made keep showing.
    for (int c = 0; c < _seq.NumHandlers(); ++c) {
      int id = _seq.NthPropId(c);
      if (!Lists(_inIds, id) && !Lists(_outIds, id)) _inIds.Add(id);
    }
  }
  MapColumns();
  LayoutChanged();
}

// Columns past the map are base columns added after the projection was
// made; the omitted ones all lie within the map's range.
int c4_ProjectSeq::BaseColumn(int n) const { return n < _colMap.GetSize() ? _colMap.GetAt(n) : n + _omitted; }

int c4_ProjectSeq::NumHandlers() const { return _frozen ? _colMap.GetSize() : _seq.NumHandlers() - _omitted; }

c4_Handler& c4_ProjectSeq::NthHandler(int n) const { return _seq.NthHandler(BaseColumn(n)); }

const c4_Sequence* c4_ProjectSeq::HandlerContext(int n) const { return _seq.HandlerContext(BaseColumn(n)); }

int c4_ProjectSeq::AddHandler(c4_Handler* handler) {
  int n = _seq.AddHandler(handler);
  if (n < 0) return n;
  if (!_frozen) return n - _omitted;
  _inIds.Add(_seq.NthPropId(n));
  return _colMap.Add(n);
}

bool c4_ProjectSeq::Get(int index, int propId, c4_Bytes& out) {
  return PropIndex(propId) >= 0 && _seq.Get(index, propId, out);
}

t4_i64 c4_ProjectSeq::ItemSize(int index, int propId) {
  return PropIndex(propId) < 0 ? -1 : _seq.ItemSize(index, propId);
}

void c4_ProjectSeq::Set(int index, const c4_Property& prop, const c4_Bytes& value) {
  int before = _seq.NumHandlers();
  _seq.Set(index, prop, value);
  // A plain projection shows a property that a write through it added.
  int col = _seq.PropIndex(prop.GetId());
  if (_frozen && col >= before && PropIndex(prop.GetId()) < 0) {
    _inIds.Add(prop.GetId());
    _colMap.Add(col);
  }
}

void c4_ProjectSeq::InsertAt(int index, c4_Cursor row, int count) { _seq.InsertAt(index, row, count); }

void c4_ProjectSeq::RemoveAt(int index, int count) { _seq.RemoveAt(index, count); }

void c4_ProjectSeq::Move(int from, int to) { _seq.Move(from, to); }
