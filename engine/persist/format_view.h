// c4_FormatV: a subview property.  Every row holds a whole nested view,
// shaped by the V field's sub-fields.
//
// On file the subviews of all rows are serialised one after another into a
// single column: per row the value 0, the subview's row count and, when
// that is positive, the serialised forms of its fields; a row without a
// subview is 0 and 0.  In memory each row's subview is a c4_HandlerSeq held
// with one reference, created only when first needed.  Nothing is parsed
// until a row is used; then all rows are set up at once, while the
// subviews' own columns stay unloaded until they are used.
//
// A subview value crossing the handler interface is the address of a
// sequence, pointer-sized.
#ifndef VELLUM_PERSIST_FORMAT_VIEW_H
#define VELLUM_PERSIST_FORMAT_VIEW_H

#include "persist/format.h"

class c4_FormatV : public c4_FormatHandler {
public:
  c4_FormatV(const c4_Property& prop, c4_HandlerSeq& owner);
  ~c4_FormatV() override;

  bool Define(int rows, const t4_byte** ptr, const t4_byte* end) override;
  // The old layout: per row the subview's row count, each non-zero count
  // followed at once by that subview's fields.
  bool OldDefine(char type, c4_Persist& persist) override;
  // Serialises every row's subview; data is rewritten only when that
  // changed its bytes.
  void Commit(c4_SaveContext& ctx) override;
  void LeftOut() override;
  void FlipBytes() override;
  t4_i64 ItemSize(int index) override;
  // The subview of row index (created when missing), as a pointer.
  const void* Get(int index, t4_i64& length) override;
  // value holds a sequence pointer; the row gets a copy of its contents.
  void Set(int index, const c4_Bytes& value) override;
  // New rows hold empty subviews, whatever value holds.
  void Insert(int index, const c4_Bytes& value, int count) override;
  void Remove(int index, int count) override;
  // The subview itself moves with its row.
  void Move(int from, int to) override;
  void Unmapped() override;
  bool HasSubview(int index) override;

  // The subview of row index, created when missing.
  c4_HandlerSeq& At(int index);
  // Gives row index a copy of seq's contents, shaped by this property's
  // structure; null leaves the row with an empty subview.  seq itself is
  // not adopted, and may be any sequence, also one below this row.
  void Replace(int index, c4_Sequence* seq);
  // Detaches row index's subview from this storage and lets go of it.
  void ForgetSubview(int index);
  // Swaps the subviews of row ia of a and row ib of b as they are (the
  // objects, not copies); re-parenting them is the caller's business.
  static void Exchange(c4_FormatV& a, int ia, c4_FormatV& b, int ib);

  // a and b each hold a sequence pointer (null: an empty view); compared
  // row by row, then by row count.
  static int DoCompare(const c4_Bytes& a, const c4_Bytes& b);

  // Inspection, for the commit and for tests.
  c4_Column& DataColumn() { return _data; }
  bool IsSetUp() const { return _inited; }

private:
  void SetupAllSubviews();
  void SetupWhenNeeded() {
    if (!_inited) SetupAllSubviews();
  }
  c4_HandlerSeq* Entry(int index) const {
    return index >= 0 && index < _subSeqs.GetSize() ? (c4_HandlerSeq*)_subSeqs.GetAt(index) : nullptr;
  }

  c4_Column _data;       // the serialised subviews of all rows
  c4_PtrArray _subSeqs;  // per row, the subview (one reference held) or null
  bool _inited;          // data has been parsed since the last Define
};

// The sequence held by a subview value, or null when value is no such
// value: it must be exactly pointer-sized.
c4_Sequence* f4_SequenceOf(const c4_Bytes& value);

#endif
