// c4_FormatV: nested views in one serialised column, set up lazily.
#include "persist/format_view.h"

#include <cstring>

#include "persist/format_bytes.h"
#include "persist/persist.h"
#include "persist/savecontext.h"

c4_Sequence* f4_SequenceOf(const c4_Bytes& value) {
  c4_Sequence* seq = nullptr;
  if (value.Size() == (t4_i64)sizeof seq) memcpy(&seq, value.Contents(), sizeof seq);
  return seq;
}

c4_FormatV::c4_FormatV(const c4_Property& prop, c4_HandlerSeq& owner)
    : c4_FormatHandler(prop, owner), _data(owner.Persist()), _inited(false) {}

c4_FormatV::~c4_FormatV() {
  for (int i = 0; i < _subSeqs.GetSize(); ++i) ForgetSubview(i);
}

bool c4_FormatV::Define(int rows, const t4_byte** ptr, const t4_byte* end) {
  for (int i = 0; i < _subSeqs.GetSize(); ++i) ForgetSubview(i);
  _inited = false;
  _subSeqs.SetSize(0);
  _subSeqs.SetSize(rows > 0 ? rows : 0);

  if (ptr == nullptr) return true;
  _data.ReleaseAllSegments();
  return _data.PullLocation(*ptr, end);
}

bool c4_FormatV::OldDefine(char, c4_Persist& persist) {
  int rows = _owner.NumRows();
  Define(rows, nullptr, nullptr);
  _inited = true;  // the old layout keeps no data column: nothing to parse
  for (int i = 0; i < rows; ++i) {
    t4_i32 n = 0;
    if (!persist.FetchOldValue(n) || n < 0) return false;
    if (n > 0 && !persist.ClaimRows(n, At(i).NumFields())) return false;
    if (n == 0) continue;
    c4_HandlerSeq& seq = At(i);
    seq.SetNumRows(n);
    if (!seq.OldPrepare()) return false;
  }
  return true;
}

void c4_FormatV::Commit(c4_SaveContext& ctx) {
  SetupWhenNeeded();

  c4_Column walk(nullptr);
  c4_Column* saved = ctx.SetWalkBuffer(&walk);
  for (int i = 0; i < _subSeqs.GetSize(); ++i) {
    c4_HandlerSeq* seq = Entry(i);
    if (seq == nullptr) {
      ctx.StoreValue(0);
      ctx.StoreValue(0);
      continue;
    }
    ctx.CommitSequence(*seq, false);
    if (seq->NumRefs() == 1 && seq->NumRows() == 0) ForgetSubview(i);
  }
  ctx.SetWalkBuffer(saved);

  t4_i64 n = walk.ColSize();
  c4_Bytes fresh;
  walk.FetchBytes(0, n, fresh, true);
  bool same = n == _data.ColSize();
  if (same && n > 0) {
    c4_Bytes old;
    _data.FetchBytes(0, n, old, true);
    same = memcmp(old.Contents(), fresh.Contents(), (size_t)n) == 0;
  }
  if (!same) {
    _data.SetLocation(0, n);
    _data.StoreBytes(0, fresh);
  }
  ctx.CommitColumn(_data);
}

// Parses data into the subviews of all rows.  Damaged data (values that end
// early or run past the column) leaves the rows from the damaged one on
// with empty subviews; nothing is read beyond the copy of the column.
void c4_FormatV::SetupAllSubviews() {
  _inited = true;
  t4_i64 n = _data.ColSize();
  if (n <= 0) return;

  c4_Bytes walk;
  const t4_byte* p = _data.FetchBytes(0, n, walk, true);
  const t4_byte* end = p + n;
  for (int i = 0; i < _subSeqs.GetSize(); ++i) {
    const t4_byte* q = p;
    t4_i32 zero = 0, rows = 0;
    if (!c4_Column::PullValue(q, end, zero) || !c4_Column::PullValue(q, end, rows)) break;
    if (rows < 1) {
      p = q;
      continue;
    }
    if (!At(i).Prepare(&p, end, false)) {
      ForgetSubview(i);
      break;
    }
  }
}

c4_HandlerSeq& c4_FormatV::At(int index) {
  SetupWhenNeeded();
  c4_HandlerSeq* seq = Entry(index);
  if (seq == nullptr) {
    seq = new c4_HandlerSeq(_owner, this);
    seq->IncRef();
    _subSeqs.SetAt(index, seq);
  }
  return *seq;
}

bool c4_FormatV::HasSubview(int index) {
  SetupWhenNeeded();
  return Entry(index) != nullptr;
}

t4_i64 c4_FormatV::ItemSize(int index) {
  SetupWhenNeeded();
  c4_HandlerSeq* seq = Entry(index);
  return seq != nullptr ? seq->NumRows() : 0;
}

const void* c4_FormatV::Get(int index, t4_i64& length) {
  At(index);
  length = (t4_i64)sizeof(void*);
  return &_subSeqs.ElementAt(index);
}

void c4_FormatV::Set(int index, const c4_Bytes& value) {
  SetupWhenNeeded();
  c4_Sequence* seq = f4_SequenceOf(value);
  if (seq != Entry(index)) Replace(index, seq);
}

void c4_FormatV::Replace(int index, c4_Sequence* seq) {
  SetupWhenNeeded();
  c4_HandlerSeq* current = Entry(index);
  if (seq == current) return;

  // The copy is made before the current subview goes: seq may lie below it.
  c4_HandlerSeq* fresh = nullptr;
  if (seq != nullptr) {
    fresh = new c4_HandlerSeq(_owner, this);
    fresh->IncRef();
    int rows = seq->NumRows();
    fresh->Resize(rows);
    // Without a structure (a free-standing owner, or a column added beyond
    // the stored ones) nothing shapes the copy: it takes every column of
    // seq, with its type, and its subviews do the same one level down.
    bool shaped = fresh->Definition() != nullptr;
    for (int col = 0; col < seq->NumHandlers(); ++col) {
      c4_Property prop = seq->NthHandler(col).Property();
      int to = shaped ? fresh->PropIndex(prop.GetId()) : fresh->PropIndex(prop);
      if (to < 0) continue;  // not in this property's structure
      c4_Handler& h = fresh->NthHandler(to);
      // Subview pointers and plain bytes never stand in for each other.
      bool nested = prop.Type() == 'V';
      if (nested != (h.Property().Type() == 'V')) continue;
      // A stored subview column tells which rows hold subviews without
      // creating empty ones for all the others.
      c4_FormatV* stored = nested ? dynamic_cast<c4_FormatV*>(&seq->NthHandler(col)) : nullptr;
      const c4_Sequence* context = seq->HandlerContext(col);
      for (int row = 0; row < rows; ++row) {
        if (stored != nullptr && !stored->HasSubview(seq->RemapIndex(row, context))) continue;
        c4_Bytes data;
        if (!seq->Get(row, prop.GetId(), data)) continue;
        if (nested) {
          c4_Sequence* sub = f4_SequenceOf(data);
          if (sub == nullptr || sub->NumRows() == 0) continue;  // the row has one already
        }
        if (data.Size() > 0) {
          h.Set(row, data);
        } else {
          h.ClearBytes(data);
          h.Set(row, data);
        }
      }
    }
  }

  // Reading seq may have materialised this row's subview (seq may be the
  // owner itself): what goes is whatever the row holds now.
  current = Entry(index);
  _subSeqs.SetAt(index, fresh);
  if (current != nullptr) {
    current->DetachFromParent();
    current->DetachFromStorage(true);
    current->DecRef();
  }
}

void c4_FormatV::ForgetSubview(int index) {
  c4_HandlerSeq* seq = Entry(index);
  if (seq == nullptr) return;
  _subSeqs.SetAt(index, nullptr);
  seq->DetachFromParent();
  seq->DetachFromStorage(true);
  seq->UnmappedAll();
  seq->DecRef();
}

void c4_FormatV::Exchange(c4_FormatV& a, int ia, c4_FormatV& b, int ib) {
  a.SetupWhenNeeded();
  b.SetupWhenNeeded();
  void* seq = a._subSeqs.GetAt(ia);
  a._subSeqs.SetAt(ia, b._subSeqs.GetAt(ib));
  b._subSeqs.SetAt(ib, seq);
}

void c4_FormatV::Insert(int index, const c4_Bytes&, int count) {
  SetupWhenNeeded();
  if (count > 0) _subSeqs.InsertAt(index, nullptr, count);
}

void c4_FormatV::Remove(int index, int count) {
  SetupWhenNeeded();
  if (count <= 0) return;
  for (int j = 0; j < count; ++j) ForgetSubview(index + j);
  _subSeqs.RemoveAt(index, count);
}

void c4_FormatV::Move(int from, int to) {
  SetupWhenNeeded();
  if (from == to) return;
  void* seq = _subSeqs.GetAt(from);
  _subSeqs.RemoveAt(from);
  _subSeqs.InsertAt(to > from ? to - 1 : to, seq);
}

// Without rows there are no subviews to serialise: see c4_FormatB::LeftOut.
void c4_FormatV::LeftOut() {
  _inited = true;
  _data.SetLocation(0, 0);
}

void c4_FormatV::Unmapped() {
  if (_inited) {
    for (int i = 0; i < _subSeqs.GetSize(); ++i) {
      c4_HandlerSeq* seq = Entry(i);
      if (seq == nullptr) continue;
      seq->UnmappedAll();
      if (seq->NumRefs() == 1 && seq->NumRows() == 0) ForgetSubview(i);
    }
  }
  f4_UnmapColumn(_data);
}

void c4_FormatV::FlipBytes() {
  SetupWhenNeeded();
  for (int i = 0; i < _subSeqs.GetSize(); ++i) At(i).FlipAllBytes();
}

int c4_FormatV::DoCompare(const c4_Bytes& a, const c4_Bytes& b) {
  c4_Sequence* x = f4_SequenceOf(a);
  c4_Sequence* y = f4_SequenceOf(b);
  if (x == y) return 0;
  int nx = x != nullptr ? x->NumRows() : 0;
  int ny = y != nullptr ? y->NumRows() : 0;
  for (int i = 0; i < nx && i < ny; ++i) {
    int f = x->Compare(i, c4_Cursor(*y, i));
    if (f != 0) return f < 0 ? -1 : +1;
  }
  return nx == ny ? 0 : nx > ny ? +1 : -1;
}
