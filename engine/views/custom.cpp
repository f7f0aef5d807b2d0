// The custom viewer framework: c4_CustomViewer's defaults, c4_CustomSeq and
// c4_CustomHandler, and the view constructor that wraps a viewer.
#include "views/viewers.h"

// --- c4_CustomViewer

c4_CustomViewer::~c4_CustomViewer() {}

int c4_CustomViewer::Lookup(c4_Cursor, int& count) {
  count = GetSize();
  return 0;
}

bool c4_CustomViewer::SetItem(int, int, const c4_Bytes&) { return false; }

bool c4_CustomViewer::InsertRows(int, c4_Cursor, int) { return false; }

bool c4_CustomViewer::RemoveRows(int, int) { return false; }

// --- c4_CustomSeq

c4_CustomSeq::c4_CustomSeq(c4_CustomViewer* viewer) : c4_HandlerSeq(nullptr), _viewer(viewer), _inited(false) {
  // While _inited is false the view has no rows, so the new columns get no
  // values.
  c4_View layout = _viewer->GetTemplate();
  for (int i = 0; i < layout.NumProperties(); ++i) PropIndex(layout.NthProperty(i));
  _inited = true;
}

c4_CustomSeq::~c4_CustomSeq() { delete _viewer; }

int c4_CustomSeq::NumRows() const {
  if (!_inited) return 0;
  int n = _viewer->GetSize();
  return n > 0 ? n : 0;
}

bool c4_CustomSeq::RestrictSearch(c4_Cursor key, int& pos, int& count) {
  if (count <= 0) {
    count = 0;
    return false;
  }
  int n = 0;
  int o = _viewer->Lookup(key, n);
  if (o < 0) return true;  // the viewer cannot tell: search it all
  if (n <= 0) {
    count = 0;
    return false;
  }
  if (pos < o) {
    count -= o - pos;
    pos = o;
  }
  if (pos + count > o + n) count = o + n - pos;
  if (count > 0) return true;
  count = 0;
  return false;
}

void c4_CustomSeq::InsertAt(int pos, c4_Cursor row, int count) { _viewer->InsertRows(pos, row, count); }

void c4_CustomSeq::RemoveAt(int pos, int count) { _viewer->RemoveRows(pos, count); }

void c4_CustomSeq::Move(int, int) {}

c4_Handler* c4_CustomSeq::CreateHandler(const c4_Property& prop) {
  return _inited ? nullptr : new c4_CustomHandler(prop, *this);
}

void c4_CustomSeq::Set(int index, const c4_Property& prop, const c4_Bytes& value) {
  if (PropIndex(prop.GetId()) < 0) return;
  // A copy first: value may lie in this view's scratch buffer, which the
  // dependents told of the change may reuse when they read this view.
  c4_Bytes copy(value.Contents(), value.Size(), true);
  c4_HandlerSeq::Set(index, prop, copy);
}

bool c4_CustomSeq::DoGet(int row, int col, c4_Bytes& out) const {
  if (row < 0 || row >= NumRows() || col < 0) return false;
  return _viewer->GetItem(row, col, out);
}

void c4_CustomSeq::DoSet(int row, int col, const c4_Bytes& value) {
  if (row < 0 || row >= NumRows() || col < 0) return;
  _viewer->SetItem(row, col, value);  // a refusal is ignored
}

// --- c4_CustomHandler

const void* c4_CustomHandler::Get(int index, t4_i64& length) {
  c4_Bytes& buf = _seq.Buffer();
  if (!_seq.DoGet(index, _seq.PropIndex(PropId()), buf)) ClearBytes(buf);
  length = buf.Size();
  return buf.Contents();
}

t4_i64 c4_CustomHandler::ItemSize(int index) {
  c4_Bytes& buf = _seq.Buffer();
  return _seq.DoGet(index, _seq.PropIndex(PropId()), buf) ? buf.Size() : 0;
}

void c4_CustomHandler::Set(int index, const c4_Bytes& value) { _seq.DoSet(index, _seq.PropIndex(PropId()), value); }

// --- views on viewers

c4_View::c4_View(c4_CustomViewer* viewer) : _seq(new c4_CustomSeq(viewer)) { _seq->IncRef(); }

c4_Row f4_RowOn(const c4_View& layout, c4_Cursor row) {
  c4_Row copy;
  c4_Sequence& dst = *copy.Cursor()._seq;
  for (int i = 0; i < layout.NumProperties(); ++i) {
    const c4_Property& prop = layout.NthProperty(i);
    c4_Bytes value;
    if (!row._seq->Get(row._index, prop.GetId(), value)) continue;
    c4_Bytes owned(value.Contents(), value.Size(), true);
    dst.Set(0, prop, owned);
  }
  return copy;
}
