// Sequences: the abstract table behind every view, with the generic row
// operations, the property-to-column cache, reference counting and the
// change notification that keeps derived sequences in step with their base.
#ifndef VELLUM_MODEL_SEQUENCE_H
#define VELLUM_MODEL_SEQUENCE_H

#include "model/arrays.h"
#include "vellum/property.h"

class c4_ColOfInts;
class c4_Handler;
class c4_Notifier;
class c4_Persist;

// The derived sequences attached to one sequence.
class c4_Dependencies {
public:
  void Add(c4_Sequence* seq) { _refs.Add(seq); }
  // Removes seq by moving the last entry into its place.  True when entries
  // remain, and also when seq was not listed.
  bool Remove(c4_Sequence* seq);

  int Count() const { return _refs.GetSize(); }
  c4_Sequence* At(int i) const { return (c4_Sequence*)_refs.GetAt(i); }

private:
  c4_PtrArray _refs;
};

class c4_Sequence {
public:
  c4_Sequence();

  // --- the operations sequences supply or override
  virtual int Compare(int index, c4_Cursor other) const;
  virtual bool RestrictSearch(c4_Cursor key, int& pos, int& count);
  virtual int RemapIndex(int index, const c4_Sequence* seq) const;
  virtual int NumRows() const = 0;
  virtual void InsertAt(int index, c4_Cursor row, int count = 1);
  virtual void RemoveAt(int index, int count = 1);
  virtual void Move(int from, int to);
  virtual int NumHandlers() const = 0;
  virtual c4_Handler& NthHandler(int n) const = 0;
  virtual const c4_Sequence* HandlerContext(int n) const = 0;
  virtual int AddHandler(c4_Handler* handler) = 0;
  // A new handler for prop, or null when its type letter has none.
  virtual c4_Handler* CreateHandler(const c4_Property& prop) = 0;
  virtual const char* Description();
  virtual t4_i64 ItemSize(int index, int propId);
  virtual bool Get(int index, int propId, c4_Bytes& out);
  virtual void Set(int index, const c4_Property& prop, const c4_Bytes& value);
  virtual c4_Notifier* PreChange(c4_Notifier& nf);
  virtual void PostChange(c4_Notifier& nf);
  virtual ~c4_Sequence();
  virtual void SetNumRows(int n) = 0;
  virtual c4_Persist* Persist() const;

  // --- reference counting; the last DecRef destroys the sequence
  void IncRef() { ++_refCount; }
  void DecRef();
  int NumRefs() const { return _refCount; }

  // --- dependents
  void Attach(c4_Sequence* child);
  void Detach(c4_Sequence* child);
  c4_Dependencies* GetDependencies() const { return _dependencies; }

  // --- columns
  int PropIndex(int propId) const {  // -1 when absent
    if ((unsigned)propId < (unsigned)_propertyLimit && _propertyMap[propId] >= 0) return _propertyMap[propId];
    return FindPropIndex(propId);
  }
  int PropIndex(const c4_Property& prop);  // adds the column when absent
  int NthPropId(int n) const;
  // Also drops the packed column remembered by PackedInts.
  void ClearCache();
  // Columns were inserted, moved or removed: clears the cache here and tells
  // every dependent, whose own column numbers may now be wrong.
  void LayoutChanged();
  // Tells the dependents only: enough when a column was added at the end.
  void TellDependentsOfLayout();
  // How a dependent hears that its base's columns changed.
  virtual void BaseLayoutChanged() { LayoutChanged(); }

  // The packed column whose values Get hands out for propId, when this is
  // a plain storing sequence (c4_HandlerSeq itself, no subclass) and the
  // column is a fixed-width one: its GetLong reads what Get would give as
  // dataSize bytes.  Null otherwise.  The last answer is remembered until
  // ClearCache, which every change of the handlers calls.
  c4_ColOfInts* PackedInts(int propId) {
    if (propId == _packedId) return _packed;
    return FindPackedInts(propId);
  }
  int CacheLimit() const { return _propertyLimit; }  // for tests

  // Get of prop's column, but false also when just one of prop and that
  // column is a subview column: sequence addresses and plain bytes never
  // pass for each other.
  bool GetOfKind(int index, const c4_Property& prop, c4_Bytes& out);

  // --- rows
  virtual void SetAt(int index, c4_Cursor row);
  void Resize(int n, int growBy = -1);
  // One row at index with values[k] in the column of props[k], cleared
  // values elsewhere, for a sequence of its own columns (the caller knows)
  // without dependents; false, with nothing done, when there are
  // dependents or a property names no column of its letter (or a subview).
  bool InsertValues(int index, int n, const c4_Property* props, const c4_Bytes* values);

  // --- scratch space; valid until its next use
  c4_Bytes& Buffer();
  const char* UseTempBuffer(const char* text);

private:
  c4_Sequence(const c4_Sequence&) = delete;
  c4_Sequence& operator=(const c4_Sequence&) = delete;

  // Owned copies of every value of row, per column of row's sequence, taken
  // before anything here changes (row may lie in this very sequence).
  struct RowCopy;

  int FindPropIndex(int propId) const;
  c4_ColOfInts* FindPackedInts(int propId);

  int _refCount;
  c4_Dependencies* _dependencies;
  mutable int _propertyLimit;
  mutable short* _propertyMap;
  int _packedId;  // the property PackedInts last answered for, or -1
  c4_ColOfInts* _packed;
  c4_Bytes* _tempBuf;
};

// One change of one sequence, carried to its dependents before and after.
class c4_Notifier {
public:
  enum { kNone, kSetAt, kInsertAt, kRemoveAt, kMove, kSet };

  explicit c4_Notifier(c4_Sequence* origin);
  // Runs PostChange on the origin's dependents, each followed by its own
  // dependents (the post-change half), also when the change threw.
  ~c4_Notifier();

  void StartSetAt(int index, c4_Cursor& row);
  void StartInsertAt(int index, c4_Cursor& row, int count);
  void StartRemoveAt(int index, int count);
  void StartMove(int from, int to);
  void StartSet(int index, int propId, const c4_Bytes& value);

  // Runs PreChange on every dependent, chaining the notifiers they return.
  void Notify();

  c4_Sequence* _origin;
  c4_Notifier* _chain;
  c4_Notifier* _next;
  int _type;
  int _index;
  int _propId;
  int _count;
  c4_Cursor* _cursor;
  const c4_Bytes* _bytes;

private:
  c4_Notifier(const c4_Notifier&) = delete;
  c4_Notifier& operator=(const c4_Notifier&) = delete;
};

// A sequence presenting its base's rows: it shows the base's columns and
// stores nothing of its own.  It keeps the base alive.
class c4_DerivedSeq : public c4_Sequence {
public:
  explicit c4_DerivedSeq(c4_Sequence& base);
  ~c4_DerivedSeq() override;

  int RemapIndex(int index, const c4_Sequence* seq) const override;
  int NumRows() const override;
  int NumHandlers() const override;
  c4_Handler& NthHandler(int n) const override;
  const c4_Sequence* HandlerContext(int n) const override;
  int AddHandler(c4_Handler* handler) override;
  c4_Handler* CreateHandler(const c4_Property& prop) override;
  void SetNumRows(int n) override;
  c4_Notifier* PreChange(c4_Notifier& nf) override;

  c4_Sequence& Base() const { return _seq; }

protected:
  c4_Sequence& _seq;
};

#endif
