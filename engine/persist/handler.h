// Handlers keep the values of one property for all rows of a sequence;
// c4_HandlerSeq is the sequence made of them, the storing kind: the root of
// every storage and every subview of every row is one.
#ifndef VELLUM_PERSIST_HANDLER_H
#define VELLUM_PERSIST_HANDLER_H

#include "model/sequence.h"

class c4_ColOfInts;
class c4_Column;
class c4_Field;
class c4_Persist;
class c4_SaveContext;

class c4_Handler {
public:
  explicit c4_Handler(const c4_Property& prop) : _property(prop) {}
  virtual ~c4_Handler();

  // Prepares the handler for rows rows.  With ptr set, reads its column
  // locations from the serialised walk in [*ptr, end) and advances *ptr;
  // false when that input is damaged.  Without ptr, default values.
  virtual bool Define(int rows, const t4_byte** ptr, const t4_byte* end);
  // Reverses the byte order of every stored multi-byte value in place.
  virtual void FlipBytes();
  virtual void Commit(c4_SaveContext& ctx);
  // A commit leaves the handler out because its view has no rows: columns
  // it rebuilds only at commit may still name extents of an older state,
  // which that commit gives back to the free space.
  virtual void LeftOut();
  // Reads the handler from the old file layout; false for damaged input.
  virtual bool OldDefine(char type, c4_Persist& persist);

  virtual t4_i64 ItemSize(int index) = 0;
  // The value of row index, borrowed until the next change or read.
  virtual const void* Get(int index, t4_i64& length) = 0;
  // value may point into this handler's own memory (or its sequence's
  // scratch buffer): implementations copy it before changing anything.
  virtual void Set(int index, const c4_Bytes& value) = 0;
  virtual void Insert(int index, const c4_Bytes& value, int count) = 0;
  virtual void Remove(int index, int count) = 0;

  // The column holding row index's value for partial access, or null.
  virtual c4_Column* GetNthMemoCol(int index, bool alloc = false);
  virtual bool IsPersistent() const;
  // Lets go of every column segment that points into the file mapping.
  virtual void Unmapped();
  virtual bool HasSubview(int index);
  // The packed fixed-width column holding every value of this handler as
  // Get hands it out, or null (the default) for any other kind of handler.
  virtual c4_ColOfInts* PackedInts();

  const c4_Property& Property() const { return _property; }
  int PropId() const { return _property.GetId(); }

  // The zero value of the handler's type.
  void ClearBytes(c4_Bytes& value) const;
  // Row index's bytes: copied when copySmall is set and they are 8 bytes or
  // fewer, else borrowed.
  void GetBytes(int index, c4_Bytes& value, bool copySmall = false);
  // Compares row index's value with value in the order of the type letter.
  int Compare(int index, const c4_Bytes& value);
  // Moves the value of row from so that it lands in front of the value
  // that stood at row to.  Virtual so that a handler whose values cannot
  // travel as bytes (subviews) moves them its own way.
  virtual void Move(int from, int to);

protected:
  c4_Property _property;

private:
  c4_Handler(const c4_Handler&) = delete;
  c4_Handler& operator=(const c4_Handler&) = delete;
};

class c4_HandlerSeq : public c4_Sequence {
public:
  // A root-style sequence: no handlers, no definition, no parent, 0 rows.
  explicit c4_HandlerSeq(c4_Persist* persist);
  // The subview of owner held by the nested handler handler.
  c4_HandlerSeq(c4_HandlerSeq& owner, c4_Handler* handler);

  // Makes this a storage root: 1 row, the empty structure, its own parent.
  void DefineRoot();

  int NumRows() const override { return _numRows; }
  void SetNumRows(int n) override { _numRows = n; }
  int NumHandlers() const override { return _handlers.GetSize(); }
  c4_Handler& NthHandler(int i) const override { return *(c4_Handler*)_handlers.GetAt(i); }
  const c4_Sequence* HandlerContext(int) const override { return this; }
  int AddHandler(c4_Handler* handler) override {
    int n = _handlers.Add(handler);
    TellDependentsOfLayout();
    return n;
  }
  c4_Handler* CreateHandler(const c4_Property& prop) override;
  const char* Description() override;
  c4_Persist* Persist() const override { return _persist; }

  c4_Field* Definition() const { return _field; }
  c4_HandlerSeq* Parent() const { return _parent; }
  bool IsRoot() const { return _parent == this; }
  // True when this sequence is a subview of seq, at any depth.
  bool LiesBelow(const c4_Sequence* seq) const;

  int NumFields() const;
  c4_Field& Field(int i) const;
  char ColumnType(int i) const { return NthHandler(i).Property().Type(); }
  bool IsNested(int i) const { return ColumnType(i) == 'V'; }
  c4_Field* FindField(const c4_Handler* handler) const;
  c4_HandlerSeq& SubEntry(int col, int row) const;

  // Adapts the handlers to field.  Refuses, changing nothing, a structure
  // this sequence cannot take: an empty or repeated name (letter case
  // aside) at one level, a type letter without a handler, or a field whose
  // type letter differs from that of the existing column of its name, here
  // or in any subview.  On success the definition becomes field (null when
  // remove is set); a root owns it from then on.
  bool Restructure(c4_Field& field, bool remove);
  // Restructure with a field of the caller's: taken on success, deleted
  // otherwise (also when restructuring throws).
  bool AdoptStructure(c4_Field* field);

  // Loads the sequence from a serialised walk in [*ptr, end), advancing
  // *ptr.  With selfDesc (roots only), the walk starts with a structure
  // text, which is checked before anything changes.  False for damaged
  // input; the sequence may then be partly defined and is to be discarded.
  bool Prepare(const t4_byte** ptr, const t4_byte* end, bool selfDesc);
  bool OldPrepare();

  // Swaps row srcPos of this sequence with row dstPos of dst, which has
  // the same handlers in the same order (see HasLayoutOf): subviews trade
  // places as objects and take their new owners' fields; all other values
  // trade places as private copies.
  void ExchangeEntries(int srcPos, c4_HandlerSeq& dst, int dstPos);
  // True when rows can trade places with those of other by ExchangeEntries
  // without losing anything: one storage (or none for both), the same
  // properties in the same order, and the same structure, names included.
  bool HasLayoutOf(const c4_HandlerSeq& other) const;

  void DetachFromParent();
  void DetachFromStorage(bool full);
  void UnmappedAll();
  void FlipAllBytes();

  // True when description (a storage's text, without brackets) is well
  // formed and could structure a sequence.
  static bool IsValidStructure(const char* description);

protected:
  ~c4_HandlerSeq() override;

private:
  bool CanRestructure(c4_Field& field);
  void ApplyRestructure(c4_Field& field, bool remove);
  int FindHandler(const char* name) const;
  void Materialise();
  // Makes this subview the one held by owner's column col.
  void Adopt(c4_HandlerSeq& owner, int col);

  c4_PtrArray _handlers;  // owned c4_Handler*, in column order
  c4_Persist* _persist;
  c4_Field* _field;
  c4_HandlerSeq* _parent;
  int _numRows;
};

#endif
