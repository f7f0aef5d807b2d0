// c4_HandlerSeq: the storing sequence, one handler per property, shaped by a
// structure description and loaded from the serialised walk.
#include <cstring>
#include <string>

#include "persist/column.h"
#include "persist/field.h"
#include "persist/format.h"
#include "persist/format_view.h"
#include "persist/handler.h"
#include "persist/persist.h"

namespace {

// M is the old name of B; handlers are always made for B.
char HandlerType(char type) { return type == 'M' ? 'B' : type; }

// A field's name as a C string; c4_String may carry a zero byte, which no
// valid name contains.
const char* FieldName(const c4_Field& f) { return f.Name().Data(); }

// Names at one level: non-empty and distinct whatever their letter case.
bool CheckNames(const c4_Field& field) {
  if (field.IsRecursive()) return true;  // the fields of an ancestor, checked there
  int n = field.NumSubFields();
  for (int i = 0; i < n; ++i) {
    const c4_Field& f = field.SubField(i);
    if (f.Name().IsEmpty() || (int)strlen(FieldName(f)) != f.Name().GetLength()) return false;
    // Each field is compared with the earlier ones only, so a pair is met once. FindHandler
    // ignores letter case too, so two names differing only in case would lead to the same column.
    for (int j = 0; j < i; ++j)
      if (f.Name().CompareNoCase(FieldName(field.SubField(j))) == 0) return false;
    if (f.Type() == 'V' && !CheckNames(f)) return false;
  }
  return true;
}

// The fields of a structure as text; a recursive subview ("[^]") prints
// as the fields it shares rather than as "^".
c4_String FieldsText(const c4_Field& field) {
  c4_String s;
  for (int i = 0; i < field.NumSubFields(); ++i) {
    if (i > 0) s = s + ",";
    s = s + field.SubField(i).Description(false);
  }
  return s;
}

}  // namespace

c4_HandlerSeq::c4_HandlerSeq(c4_Persist* persist)
    : _persist(persist), _field(nullptr), _parent(nullptr), _numRows(0) {}

// The new sequence points at the owner's field for this handler and does not own it. When the
// handler lies past the owner's fields, FindField gives null, NumFields is 0 and no handlers are
// made.
c4_HandlerSeq::c4_HandlerSeq(c4_HandlerSeq& owner, c4_Handler* handler)
    : _persist(owner._persist), _field(owner.FindField(handler)), _parent(&owner), _numRows(0) {
  for (int i = 0; i < NumFields(); ++i) {
    const c4_Field& f = Field(i);
    c4_Property prop(HandlerType(f.Type()), FieldName(f));
    c4_Handler* h = f4_CreateFormat(prop, *this);
    if (h != nullptr) AddHandler(h);  // structures are checked before they are taken
  }
}

c4_HandlerSeq::~c4_HandlerSeq() {
  // Both values are saved first because the two detach calls below clear _parent and _persist.
  bool root = IsRoot();
  c4_Persist* persist = _persist;

  DetachFromParent();
  DetachFromStorage(true);

  for (int i = NumHandlers(); --i >= 0;) delete &NthHandler(i);
  _handlers.SetSize(0);
  ClearCache();

  if (root) {
    delete _field;
    delete persist;
  }
}

// A root is its own parent, has one row and starts with an empty structure. It owns its field
// tree, while sequences below it only point into that tree.
void c4_HandlerSeq::DefineRoot() {
  SetNumRows(1);
  const char* text = "[]";
  c4_Field* field = new c4_Field(text);
  if (IsRoot()) delete _field;
  _field = field;
  _parent = this;
}

c4_Handler* c4_HandlerSeq::CreateHandler(const c4_Property& prop) {
  if (prop.Type() == 'M') return f4_CreateFormat(c4_Property('B', prop.Name()), *this);
  return f4_CreateFormat(prop, *this);
}

const char* c4_HandlerSeq::Description() {
  if (_field == nullptr) return nullptr;
  return UseTempBuffer(_field->DescribeSubFields(false));
}

int c4_HandlerSeq::NumFields() const { return _field != nullptr ? _field->NumSubFields() : 0; }

c4_Field& c4_HandlerSeq::Field(int i) const { return _field->SubField(i); }

// Handler i belongs to field i for the first NumFields handlers. Handlers behind those have no
// field and give null.
c4_Field* c4_HandlerSeq::FindField(const c4_Handler* handler) const {
  for (int i = 0; i < NumFields(); ++i)
    if (&NthHandler(i) == handler) return &Field(i);
  return nullptr;
}

// The climb starts at the parent, so a sequence is not below itself. It ends at a root, which is
// its own parent, or at a detached sequence, whose parent is null.
bool c4_HandlerSeq::LiesBelow(const c4_Sequence* seq) const {
  for (const c4_HandlerSeq* p = this; p->_parent != nullptr && p->_parent != p;) {
    p = p->_parent;
    if (p == seq) return true;
  }
  return false;
}

c4_HandlerSeq& c4_HandlerSeq::SubEntry(int col, int row) const {
  t4_i64 length = 0;
  const void* p = NthHandler(col).Get(row, length);
  c4_HandlerSeq* seq = nullptr;
  memcpy(&seq, p, sizeof seq);
  return *seq;
}

int c4_HandlerSeq::FindHandler(const char* name) const {
  for (int i = 0; i < NumHandlers(); ++i)
    if (c4_String(NthHandler(i).Property().Name()).CompareNoCase(name) == 0) return i;
  return -1;
}

// --- restructuring

void c4_HandlerSeq::Materialise() {
  // The results of SubEntry are dropped; the calls are there to have the subviews built. A subview
  // takes its shape from the owner's field at construction, so this must happen before that field
  // is replaced.
  for (int col = 0; col < NumHandlers(); ++col) {
    if (!IsNested(col)) continue;
    c4_Handler& h = NthHandler(col);
    for (int row = 0; row < _numRows; ++row)
      if (h.HasSubview(row)) SubEntry(col, row);
  }
}

bool c4_HandlerSeq::IsValidStructure(const char* description) {
  if (!f4_CheckDescription(description)) return false;
  std::string wrapped = std::string("[") + description + "]";
  const char* text = wrapped.c_str();
  c4_Field field(text);
  return CheckNames(field);
}

// Decides without changing this sequence, so a refusal leaves the whole tree as it was.
// ApplyRestructure repeats none of these checks and relies on them.
bool c4_HandlerSeq::CanRestructure(c4_Field& field) {
  if (!CheckNames(field)) return false;

  for (int i = 0; i < field.NumSubFields(); ++i) {
    c4_Field& f = field.SubField(i);
    char type = HandlerType(f.Type());
    int col = FindHandler(FieldName(f));

    if (col < 0) {
      // A column to be created: its letter needs a handler, and so do those
      // of every field below it, since its subviews will be built from them.
      c4_Property prop(type, FieldName(f));
      c4_Handler* probe = f4_CreateFormat(prop, *this);
      if (probe == nullptr) return false;
      delete probe;
      if (type == 'V' && !f.IsRecursive()) {
        // A new column has no subviews to ask, so an empty sequence is asked instead. Having no
        // handlers, it treats each field as a column to be created, and nested fields are tested
        // level by level. Recursive fields are left out, as following them would not end.
        c4_HandlerSeq* empty = new c4_HandlerSeq(nullptr);
        empty->IncRef();
        bool ok = empty->CanRestructure(f);
        empty->DecRef();
        if (!ok) return false;
      }
      continue;
    }

    // An existing column keeps its handler, which must be of the new type:
    // a handler of another type under the new description would be written
    // and read back as the wrong format.
    if (HandlerType(ColumnType(col)) != type) return false;
    if (type != 'V') continue;
    // The subviews are asked row by row because each may hold columns of its own that the
    // description does not name, with types that could clash with the new fields.
    c4_Handler& h = NthHandler(col);
    for (int row = 0; row < _numRows; ++row)
      if (h.HasSubview(row) && !SubEntry(col, row).CanRestructure(f)) return false;
  }
  return true;
}

// Takes ownership of field whatever the outcome: it becomes _field on success and is deleted on
// refusal. A caller must not use or delete it after false.
bool c4_HandlerSeq::AdoptStructure(c4_Field* field) {
  bool ok;
  try {
    ok = Restructure(*field, false);
  } catch (...) {
    // Running out of memory half-way: the field is ours unless it was taken.
    if (_field != field) delete field;
    throw;
  }
  if (!ok) delete field;
  return ok;
}

bool c4_HandlerSeq::Restructure(c4_Field& field, bool remove) {
  Materialise();
  if (!CanRestructure(field)) return false;
  ApplyRestructure(field, remove);
  return true;
}

// Reorders the handlers until handler i matches field i; those no field names slide to the back
// and keep their data. With handlers A, B and fields B, C, the first round moves B to the front
// (B, A) and the second inserts C at 1 (B, C, A). A is then at index 2, past the two fields.
void c4_HandlerSeq::ApplyRestructure(c4_Field& field, bool remove) {
  Materialise();

  for (int i = 0; i < field.NumSubFields(); ++i) {
    const c4_Field& f = field.SubField(i);
    c4_Property prop(HandlerType(f.Type()), FieldName(f));
    int n = PropIndex(prop.GetId());
    if (n == i) continue;

    if (n < 0) {
      c4_Handler* h = f4_CreateFormat(prop, *this);  // checked to exist
      _handlers.InsertAt(i, h);
      // The column starts with the rows the sequence already has; the null pointers mean there is
      // no walk to read values from.
      h->Define(_numRows, nullptr, nullptr);
    } else {
      void* h = _handlers.GetAt(n);
      _handlers.RemoveAt(n);
      _handlers.InsertAt(i, h);
    }
    LayoutChanged();
  }

  // The old tree is kept until the end, because subviews still point into it until the loop below
  // has redirected them.
  c4_Field* old = _field;
  _field = remove ? nullptr : &field;

  const char* text = "[]";
  // This local may be passed down because those calls have remove set: the subview's _field
  // becomes null and the address of empty is not kept.
  c4_Field empty(text);
  for (int col = 0; col < NumHandlers(); ++col) {
    if (!IsNested(col)) continue;
    c4_Handler& h = NthHandler(col);
    for (int row = 0; row < _numRows; ++row) {
      if (!h.HasSubview(row)) continue;
      c4_HandlerSeq& sub = SubEntry(col, row);
      if (col < NumFields())
        sub.ApplyRestructure(Field(col), false);
      else if (sub.Definition() != nullptr)
        sub.ApplyRestructure(empty, true);
    }
  }

  // Only a root deletes the tree, since other sequences share parts of it.
  if (IsRoot() && old != nullptr && old != _field) delete old;
}

// --- loading

bool c4_HandlerSeq::Prepare(const t4_byte** ptr, const t4_byte* end, bool selfDesc) {
  if (ptr == nullptr) return true;
  // Reading goes through a local copy, so the caller's pointer moves only when the whole view has
  // parsed.
  const t4_byte* p = *ptr;

  t4_i32 skip = 0;
  if (!c4_Column::PullValue(p, end, skip)) return false;

  if (selfDesc) {
    t4_i32 n = 0;
    if (!IsRoot() || !c4_Column::PullValue(p, end, n) || n < 0) return false;
    if (n > 0) {
      // A zero byte would end c_str() early, and a shorter structure than the one stored would be
      // checked.
      if (end - p < n || memchr(p, 0, (size_t)n) != nullptr) return false;
      std::string text((const char*)p, (size_t)n);
      if (!IsValidStructure(text.c_str())) return false;
      std::string wrapped = "[" + text + "]";
      const char* t = wrapped.c_str();
      c4_Field* field = new c4_Field(t);
      if (!AdoptStructure(field)) return false;
      p += n;
    }
  }

  // A storage root is one row, the row that holds its top-level views.
  t4_i32 rows = 0;
  if (!c4_Column::PullValue(p, end, rows) || rows < 0 || (selfDesc && rows != 1)) return false;
  // The claim comes before SetNumRows, so a refused count costs no memory. For example, 1000 rows
  // with 3 fields claim 1000 * (3 + 1) = 4000 cells.
  if (_persist != nullptr && !_persist->ClaimRows(rows, NumFields())) return false;
  if (rows > 0) {
    SetNumRows(rows);
    for (int i = 0; i < NumFields(); ++i)
      if (!NthHandler(i).Define(rows, &p, end)) return false;
  }

  *ptr = p;
  return true;
}

bool c4_HandlerSeq::OldPrepare() {
  if (_persist == nullptr) return false;
  // The fields must be read in order, as they draw on one stream of values in the persist. The
  // field's own letter is passed, so M is not turned into B here.
  for (int i = 0; i < NumFields(); ++i)
    if (!NthHandler(i).OldDefine(Field(i).Type(), *_persist)) return false;
  return true;
}

// --- trading rows

bool c4_HandlerSeq::HasLayoutOf(const c4_HandlerSeq& other) const {
  // The persist must be the same because Adopt gives a traded subview a new parent and field but
  // leaves its _persist alone.
  if (_persist != other._persist || NumHandlers() != other.NumHandlers()) return false;
  for (int i = 0; i < NumHandlers(); ++i)
    if (NthHandler(i).PropId() != other.NthHandler(i).PropId() || ColumnType(i) != other.ColumnType(i))
      return false;
  if (_field == nullptr || other._field == nullptr) return _field == other._field;
  return FieldsText(*_field) == FieldsText(*other._field);
}

// Both sequences must have matching columns, as HasLayoutOf tests: the loop uses one index for
// both and counts only the handlers of this one.
void c4_HandlerSeq::ExchangeEntries(int srcPos, c4_HandlerSeq& dst, int dstPos) {
  if (&dst == this && srcPos == dstPos) return;
  for (int col = 0; col < NumHandlers(); ++col) {
    c4_Handler& a = NthHandler(col);
    c4_Handler& b = dst.NthHandler(col);
    c4_FormatV* va = IsNested(col) ? dynamic_cast<c4_FormatV*>(&a) : nullptr;
    c4_FormatV* vb = dst.IsNested(col) ? dynamic_cast<c4_FormatV*>(&b) : nullptr;
    if (va != nullptr && vb != nullptr) {
      c4_FormatV::Exchange(*va, srcPos, *vb, dstPos);
      // After the exchange each subview still names its former owner as parent, so both are
      // adopted by the sequence that now holds them.
      if (va->HasSubview(srcPos)) SubEntry(col, srcPos).Adopt(*this, col);
      if (vb->HasSubview(dstPos)) dst.SubEntry(col, dstPos).Adopt(dst, col);
      continue;
    }
    // Each value is copied out before the next read: both may come out of
    // one scratch buffer.
    c4_Bytes data;
    a.GetBytes(srcPos, data);
    c4_Bytes mine(data.Contents(), data.Size(), true);
    b.GetBytes(dstPos, data);
    c4_Bytes theirs(data.Contents(), data.Size(), true);
    a.Set(srcPos, theirs);
    b.Set(dstPos, mine);
  }
}

void c4_HandlerSeq::Adopt(c4_HandlerSeq& owner, int col) {
  _parent = &owner;
  // The field is looked up again even when the layouts read the same, because the new owner may
  // point into a different tree and the old one can be deleted separately.
  c4_Field* field = owner.FindField(&owner.NthHandler(col));
  if (field != nullptr) {
    ApplyRestructure(*field, false);
  } else if (_field != nullptr) {
    const char* text = "[]";
    c4_Field empty(text);
    ApplyRestructure(empty, true);
  }
}

// --- detaching

void c4_HandlerSeq::DetachFromParent() {
  const char* text = "[]";
  c4_Field empty(text);
  Materialise();
  ApplyRestructure(empty, true);
  // The parent is cleared last, since ApplyRestructure deletes the old tree only while this is
  // still a root. Afterwards the destructor no longer sees a root, so a rollback can let the old
  // sequence go without losing the persist its new root uses.
  _parent = nullptr;
}

void c4_HandlerSeq::DetachFromStorage(bool full) {
  if (_persist == nullptr) return;

  // With 3 fields and 5 handlers, a partial detach considers columns 4 and 3 only, while a full
  // one goes from 4 down to 0. Counting down keeps the remaining indexes right after RemoveAt.
  int limit = full ? 0 : NumFields();
  for (int col = NumHandlers(); --col >= 0;) {
    c4_Handler& h = NthHandler(col);
    if (IsNested(col)) {
      for (int row = 0; row < _numRows; ++row)
        if (h.HasSubview(row)) SubEntry(col, row).DetachFromStorage(full);
    }
    if (col >= limit && h.IsPersistent()) {
      delete &h;
      _handlers.RemoveAt(col);
      LayoutChanged();
    }
  }

  // A partial detach keeps the persist, since the columns that have fields still rely on it.
  if (full) _persist = nullptr;
}

void c4_HandlerSeq::UnmappedAll() {
  for (int i = 0; i < NumFields(); ++i) NthHandler(i).Unmapped();
}

// Handlers past the fields are included, as they still hold values although no description names
// them.
void c4_HandlerSeq::FlipAllBytes() {
  for (int i = 0; i < NumHandlers(); ++i) NthHandler(i).FlipBytes();
}
