// c4_ProjectSeq: the base's rows with a chosen subset and order of its
// columns.
#include "views/derived.h"

#include "persist/handler.h"

c4_ProjectSeq::c4_ProjectSeq(c4_Sequence& seq, c4_Sequence& in, bool reorder, c4_Sequence* out)
    : c4_DerivedSeq(seq), _frozen(!reorder && out == nullptr), _omitted(0) {
  for (int k = 0; k < in.NumHandlers(); ++k) {
    int id = in.NthPropId(k);
    int col = seq.PropIndex(id);
    if (col < 0) continue;
    if (out != nullptr && out->PropIndex(id) >= 0)
      ++_omitted;
    else
      _colMap.Add(col);
  }

  if (reorder)
    for (int c = 0; c < seq.NumHandlers(); ++c)
      if (in.PropIndex(seq.NthPropId(c)) < 0) _colMap.Add(c);
}

c4_ProjectSeq::~c4_ProjectSeq() {}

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
  if (_frozen && col >= before && PropIndex(prop.GetId()) < 0) _colMap.Add(col);
}

void c4_ProjectSeq::InsertAt(int index, c4_Cursor row, int count) { _seq.InsertAt(index, row, count); }

void c4_ProjectSeq::RemoveAt(int index, int count) { _seq.RemoveAt(index, count); }

void c4_ProjectSeq::Move(int from, int to) { _seq.Move(from, to); }
