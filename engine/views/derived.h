// Derived sequences: a base sequence shown filtered, sorted or projected,
// without copying its values.  Filters and sorted views keep a row map into
// their base and bring it up to date from the base's change notifications.
#ifndef VELLUM_VIEWS_DERIVED_H
#define VELLUM_VIEWS_DERIVED_H

#include "model/arrays.h"
#include "model/sequence.h"
#include "vellum/view.h"

// The base rows that lie between a low and a high criterion row, in base
// order.  Values cannot be changed through it.
class c4_FilterSeq : public c4_DerivedSeq {
public:
  c4_FilterSeq(c4_Sequence& seq, c4_Cursor low, c4_Cursor high);
  ~c4_FilterSeq() override;

  int RemapIndex(int index, const c4_Sequence* seq) const override;
  int NumRows() const override;
  int Compare(int index, c4_Cursor other) const override;
  bool Get(int index, int propId, c4_Bytes& out) override;
  t4_i64 ItemSize(int index, int propId) override;
  void Set(int, const c4_Property&, const c4_Bytes&) override {}
  void InsertAt(int, c4_Cursor, int) override {}
  void RemoveAt(int, int) override {}
  void Move(int, int) override {}
  c4_Notifier* PreChange(c4_Notifier& nf) override;
  void PostChange(c4_Notifier& nf) override;

  // A whole row assigned through this view goes to the base row it shows,
  // through the base, so that every view of the base follows.
  void SetAt(int index, c4_Cursor row) override;

  // Whether row of seq (whose values are looked up by property id) lies
  // between the criteria.  With subValue set, subId reads as *subValue.
  bool Match(int row, c4_Sequence& seq, int subId = -1, const c4_Bytes* subValue = nullptr) const;
  // The criteria that name propId, applied to value alone.
  bool MatchOne(int propId, const c4_Bytes& value) const;
  // The position in the row map where base row baseRow belongs.
  int PosInMap(int baseRow) const;
  void FixupReverseMap();

  // The base row that row index shows, or -1 when index or the entry lies
  // outside the base (a base changed behind this view's back).
  int BaseRow(int index) const;

protected:
  // All base rows in base order, without criteria: the start of a sort.
  explicit c4_FilterSeq(c4_Sequence& seq);
  // Where base row row lands when a move takes row from to the front of
  // the row that stood at to.
  static int MovedRow(int row, int from, int to);

  c4_DWordArray _rowMap;
  c4_DWordArray _revMap;
  c4_Row _lowRow;
  c4_Row _highRow;
  c4_Bytes _rowIds;  // per property id: 1 the low row has it, 2 the high row

private:
  // A copy of a base row with one value replaced, handed to dependents as
  // the source of a row that a value change brings into the filter.
  c4_Row _pending;
  c4_Cursor _pendingCursor;
};

// Sorts rows[0, n), row numbers of seq, stably on every column of seq in
// column order; descending, when given, flags the columns sorted in
// reverse.  Returns the last column that decided an order: -1 when none
// did, the column count when rows tied on all of them.
int f4_SortRows(c4_Sequence& seq, const t4_byte* descending, t4_i32* rows, int n);

// All base rows in sorted order: every base column in column order, some
// of them descending, ties broken by base row number.
class c4_SortSeq : public c4_FilterSeq {
public:
  c4_SortSeq(c4_Sequence& seq, c4_Sequence* down);
  ~c4_SortSeq() override;

  int Compare(int index, c4_Cursor other) const override;
  // Changes are not passed on below a sorted view.
  c4_Notifier* PreChange(c4_Notifier&) override { return nullptr; }
  void PostChange(c4_Notifier& nf) override;

  // The sorted position for row: in front of the rows that equal it.
  int PosInMap(c4_Cursor row) const;

private:
  bool IsDescending(int col) const;

  c4_Bytes _revOrder;
  // The last column that decided the order of two rows (the column count
  // once two rows tied on all): changes to columns past it keep the order.
  int _width;
};

// A chosen subset and order of the base's columns.  Rows are the base's.
class c4_ProjectSeq : public c4_DerivedSeq {
public:
  c4_ProjectSeq(c4_Sequence& seq, c4_Sequence& in, bool reorder, c4_Sequence* out);
  ~c4_ProjectSeq() override;

  int NumHandlers() const override;
  c4_Handler& NthHandler(int n) const override;
  const c4_Sequence* HandlerContext(int n) const override;
  int AddHandler(c4_Handler* handler) override;
  bool Get(int index, int propId, c4_Bytes& out) override;
  t4_i64 ItemSize(int index, int propId) override;
  void Set(int index, const c4_Property& prop, const c4_Bytes& value) override;
  // Rows are the base's rows: row changes go to the base, which notifies.
  void InsertAt(int index, c4_Cursor row, int count) override;
  void RemoveAt(int index, int count) override;
  void Move(int from, int to) override;
  void BaseLayoutChanged() override;

private:
  void MapColumns();
  int BaseColumn(int n) const;

  c4_DWordArray _inIds;   // the chosen properties, in their order
  c4_DWordArray _outIds;  // the properties left out
  c4_DWordArray _colMap;  // base column of each shown column
  bool _reorder;
  bool _frozen;
  int _omitted;
};

c4_Sequence* f4_CreateFilter(c4_Sequence& seq, c4_Cursor low, c4_Cursor high);
c4_Sequence* f4_CreateSort(c4_Sequence& seq, c4_Sequence* down);
c4_Sequence* f4_CreateProject(c4_Sequence& seq, c4_Sequence& in, bool reorder, c4_Sequence* out = nullptr);

#endif
