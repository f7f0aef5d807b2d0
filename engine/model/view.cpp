// c4_View: construction, rows, structure, and the row and subview
// references that hand out views.
#include "vellum/view.h"

#include <cstring>
#include <typeinfo>

#include "model/sequence.h"
#include "persist/field.h"
#include "persist/handler.h"
#include "persist/persist.h"
#include "vellum/stream.h"

namespace {

c4_Sequence* Counted(c4_Sequence* seq) {
  if (seq == nullptr) seq = new c4_HandlerSeq(nullptr);
  seq->IncRef();
  return seq;
}

c4_HandlerSeq* Storing(c4_Sequence* seq) { return dynamic_cast<c4_HandlerSeq*>(seq); }

// Copies the n rows of src to rows at .. at + n - 1 of dst, inserted as
// cleared rows first.  src must not change while dst does.
void CopyRows(c4_Sequence& dst, int at, c4_Sequence& src) {
  int n = src.NumRows();
  if (n <= 0) return;
  c4_Row empty;
  dst.InsertAt(at, empty.Cursor(), n);
  for (int k = 0; k < n; ++k) dst.SetAt(at + k, c4_Cursor(src, k));
}

}  // namespace

// --- construction and lifetime

c4_View::c4_View(c4_Sequence* seq) : _seq(Counted(seq)) {}

c4_View::c4_View(c4_Stream* stream) : _seq(Counted(c4_Persist::Load(stream))) {}

c4_View::c4_View(const c4_Property& prop) : _seq(Counted(nullptr)) { _seq->PropIndex(prop); }

c4_View::c4_View(const c4_View& other) : _seq(other._seq) { _seq->IncRef(); }

c4_View::~c4_View() { _seq->DecRef(); }

c4_View& c4_View::operator=(const c4_View& other) {
  if (_seq != other._seq) {
    // Counting in first keeps other's sequence alive should releasing ours
    // destroy the last holder of it (a subview, say).
    c4_Sequence* seq = other._seq;
    seq->IncRef();
    _seq->DecRef();
    _seq = seq;
  }
  return *this;
}

// --- rows and values

int c4_View::GetSize() const { return _seq->NumRows(); }

void c4_View::SetSize(int n, int growBy) { _seq->Resize(n, growBy); }

void c4_View::InsertAt(int i, const c4_RowRef& row, int n) { _seq->InsertAt(i, row.Cursor(), n); }

bool c4_View::InsertValues(int i, int n, const c4_Property* props, const c4_Bytes* values) {
  // Custom and derived views decide themselves where rows go.
  return typeid(*_seq) == typeid(c4_HandlerSeq) && _seq->InsertValues(i, n, props, values);
}

void c4_View::RemoveAt(int i, int n) { _seq->RemoveAt(i, n); }

int c4_View::NumProperties() const { return _seq->NumHandlers(); }

int c4_View::FindProperty(int propId) const { return _seq->PropIndex(propId); }

int c4_View::AddProperty(const c4_Property& prop) { return _seq->PropIndex(prop); }

const char* c4_View::Description() const { return _seq->Description(); }

int c4_View::Add(const c4_RowRef& row) {
  int i = GetSize();
  InsertAt(i, row, 1);
  return i;
}

void c4_View::SetAt(int i, const c4_RowRef& row) { _seq->SetAt(i, row.Cursor()); }

void c4_View::SetAtGrow(int i, const c4_RowRef& row) {
  if (i >= GetSize()) SetSize(i + 1);
  _seq->SetAt(i, row.Cursor());
}

void c4_View::InsertAt(int i, const c4_View& view) {
  int n = view.GetSize();
  if (n <= 0) return;

  if (view._seq == _seq) {
    // Our own rows: open the gap, then copy each row from where it went.
    c4_Row empty;
    _seq->InsertAt(i, empty.Cursor(), n);
    for (int k = 0; k < n; ++k) _seq->SetAt(i + k, c4_Cursor(*_seq, k < i ? k : k + n));
  } else if (Storing(view._seq) == nullptr || Storing(_seq) == nullptr) {
    // A derived or custom view may follow this one and change under the
    // insertion: copy its rows out first.
    c4_View snapshot = view.Clone();
    CopyRows(*snapshot._seq, 0, *view._seq);
    CopyRows(*_seq, i, *snapshot._seq);
  } else {
    CopyRows(*_seq, i, *view._seq);
  }
}

bool c4_View::GetItem(int row, int col, c4_Bytes& out) const {
  return _seq->Get(row, NthProperty(col).GetId(), out);
}

void c4_View::SetItem(int row, int col, const c4_Bytes& value) const {
  // The property is copied: the write may replace the handler holding it.
  c4_Property prop = NthProperty(col);
  _seq->Set(row, prop, value);
}

void c4_View::RelocateRows(int from, int n, c4_View& dest, int pos) {
  if (n < 0) n = GetSize() - from;
  if (pos < 0) pos = dest.GetSize();
  if (n <= 0) return;

  // Handles differ but the rows are the same rows: compare the sequences.
  bool same = dest._seq == _seq;
  // Moving a run into its own interior leaves every row where it was.
  if (same && pos > from && pos < from + n) return;

  // Storing sequences of one layout trade entries: values move without
  // being copied, and subviews arrive as the very objects they were.  Any
  // other pair gets each row assigned whole (subviews as copies).  So do
  // sequences that others derive from: they are told of assignments, and
  // an exchange would change rows behind their back.  And so do a view and
  // one of its own subviews, one of which a moved row may hold: traded, it
  // would end up inside itself.
  c4_HandlerSeq* src = Storing(_seq);
  c4_HandlerSeq* dst = Storing(dest._seq);
  bool exchange = src != nullptr && dst != nullptr && src->HasLayoutOf(*dst) &&
                  src->GetDependencies() == nullptr && dst->GetDependencies() == nullptr &&
                  !src->LiesBelow(dst) && !dst->LiesBelow(src);

  c4_Row empty;
  dest._seq->InsertAt(pos, empty.Cursor(), n);
  if (same && pos <= from) from += n;

  for (int k = 0; k < n; ++k) {
    if (exchange)
      src->ExchangeEntries(from + k, *dst, pos + k);
    else
      dest._seq->SetAt(pos + k, c4_Cursor(*_seq, from + k));
  }

  _seq->RemoveAt(from, n);
}

// --- structure

const c4_Property& c4_View::NthProperty(int n) const { return _seq->NthHandler(n).Property(); }

int c4_View::FindPropIndexByName(const char* name) const {
  for (int i = 0; i < NumProperties(); ++i)
    if (c4_String(NthProperty(i).Name()).CompareNoCase(name) == 0) return i;
  return -1;
}

c4_View c4_View::operator,(const c4_Property& prop) const {
  c4_View view = Clone();
  view.AddProperty(prop);
  return view;
}

c4_View c4_View::Clone() const {
  c4_View view;
  for (int i = 0; i < NumProperties(); ++i) view.AddProperty(NthProperty(i));
  return view;
}

c4_View c4_View::Duplicate() const {
  c4_View view = Clone();
  CopyRows(*view._seq, 0, *_seq);  // a fresh sequence: nothing shifts under the copy
  return view;
}

bool c4_View::IsCompatibleWith(const c4_View& dest) const {
  if (NumProperties() == 0 || dest.NumProperties() == 0) return false;
  if (_seq->HandlerContext(0) != _seq || dest._seq->HandlerContext(0) != dest._seq) return false;

  c4_HandlerSeq* a = Storing(_seq);
  c4_HandlerSeq* b = Storing(dest._seq);
  if (a == nullptr || b == nullptr) return false;
  if (a->NumHandlers() != a->NumFields() || b->NumHandlers() != b->NumFields()) return false;
  if (a->Persist() == nullptr || a->Persist() != b->Persist()) return false;

  c4_String da = a->Definition()->Description(true);
  c4_String db = b->Definition()->Description(true);
  return da == db;
}

// --- references that produce views

c4_View c4_RowRef::Container() const { return c4_View(_cursor._seq); }

c4_ViewRef::operator c4_View() const {
  // Only a subview column holds sequence addresses: the bytes of any other
  // column (file bytes, perhaps) are never taken for one.
  c4_Sequence& seq = *_cursor._seq;
  int col = seq.PropIndex(_property.GetId());
  c4_Sequence* sub = nullptr;
  c4_Bytes data;
  if (col >= 0 && seq.NthHandler(col).Property().Type() == 'V' && GetData(data) &&
      data.Size() == (t4_i64)sizeof sub)
    memcpy(&sub, data.Contents(), sizeof sub);
  return c4_View(sub);  // null: a new empty view, stored nowhere
}

c4_ViewRef& c4_ViewRef::operator=(const c4_View& view) {
  c4_Sequence* seq = view.Sequence();
  SetData(c4_Bytes(&seq, sizeof seq));
  return *this;
}
