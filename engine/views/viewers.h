// Custom views: views whose rows a viewer object (c4_CustomViewer, in
// vellum/viewer.h) computes on demand from other views.  c4_CustomSeq turns any viewer into a sequence whose columns
// (c4_CustomHandler) ask the viewer for each value.  Custom views are not
// attached to their inputs: every read sees the inputs as they are then.
#ifndef VELLUM_VIEWS_VIEWERS_H
#define VELLUM_VIEWS_VIEWERS_H

#include "model/sequence.h"
#include "persist/handler.h"
#include "vellum/view.h"
#include "vellum/viewer.h"

// A free-standing copy of row on the properties of layout only: taken before
// an input changes (row may be one of its own rows), and adding no column
// the layout lacks.
c4_Row f4_RowOn(const c4_View& layout, c4_Cursor row);

// A storage-less handler sequence driven by a viewer, which it owns.
class c4_CustomSeq : public c4_HandlerSeq {
public:
  explicit c4_CustomSeq(c4_CustomViewer* viewer);

  int NumRows() const override;
  bool RestrictSearch(c4_Cursor key, int& pos, int& count) override;
  void InsertAt(int pos, c4_Cursor row, int count = 1) override;
  void RemoveAt(int pos, int count = 1) override;
  void Move(int from, int to) override;
  // Template columns only: once built, a custom view gains no columns, so
  // writes of other properties are ignored.
  c4_Handler* CreateHandler(const c4_Property& prop) override;
  void Set(int index, const c4_Property& prop, const c4_Bytes& value) override;

  // Rows outside the view read as absent and are not written.
  bool DoGet(int row, int col, c4_Bytes& out) const;
  void DoSet(int row, int col, const c4_Bytes& value);

  c4_CustomViewer& Viewer() const { return *_viewer; }

protected:
  ~c4_CustomSeq() override;

private:
  c4_CustomViewer* _viewer;
  bool _inited;
};

// One column of a custom view: every access goes to the viewer.
class c4_CustomHandler : public c4_Handler {
public:
  c4_CustomHandler(const c4_Property& prop, c4_CustomSeq& seq) : c4_Handler(prop), _seq(seq) {}

  t4_i64 ItemSize(int index) override;
  // Bytes stay valid until the next read through the same custom view.
  const void* Get(int index, t4_i64& length) override;
  void Set(int index, const c4_Bytes& value) override;
  void Insert(int, const c4_Bytes&, int) override {}
  void Remove(int, int) override {}

private:
  c4_CustomSeq& _seq;
};

// The simple viewers; each returns a new viewer for the caller to wrap in
// a view, which then owns it.
// Every step-th row from first up to limit (negative: the row count); a
// negative step walks the same rows backwards.  A step of 0 is refused:
// the slice is empty and takes no rows.
c4_CustomViewer* f4_CustSlice(c4_Sequence& seq, int first, int limit, int step);
// Every row of seq combined with every row of arg, seq's rows outermost.
c4_CustomViewer* f4_CustProduct(c4_Sequence& seq, const c4_View& arg);
// The rows of seq that the first property of map lists by number.
c4_CustomViewer* f4_CustRemapWith(c4_Sequence& seq, const c4_View& map);
// Row i of seq beside row i of arg; arg's properties seq lacks are added.
c4_CustomViewer* f4_CustPair(c4_Sequence& seq, const c4_View& arg);
// The rows of seq, then those of arg, on seq's properties.
c4_CustomViewer* f4_CustConcat(c4_Sequence& seq, const c4_View& arg);
c4_CustomViewer* f4_CustRename(c4_Sequence& seq, const c4_Property& old, const c4_Property& now);
c4_CustomViewer* f4_CreateReadOnly(c4_Sequence& seq);

// The base shown unchanged, with an open-addressing hash index over its
// first numKeys columns kept in map ("_H" and "_R" integer columns; a
// stored index is reused when it fits the base).  Keys are unique:
// inserting a row whose key exists overwrites that row.
c4_CustomViewer* f4_CreateHash(c4_Sequence& base, int numKeys, c4_Sequence* map);

// Grouping and joins.  Read-only; their row structure is worked out once,
// when they are built, while values are read afresh from their inputs.
// One row per distinct key of seq on keys, in key order: the keys, then
// result, the group's row count (type I) or its rows without the keys (V).
c4_CustomViewer* f4_CustGroupBy(c4_Sequence& seq, const c4_View& keys, const c4_Property& result);
// One row per row of each row's subview in sub, beside the row's other
// values; with outer, a row with an empty subview is listed once.
c4_CustomViewer* f4_CustJoinProp(c4_Sequence& seq, const c4_ViewProp& sub, bool outer);
// seq's rows in key order, each with every row of with that has its keys;
// with outer, a row without a match is listed once.
c4_CustomViewer* f4_CustJoin(c4_Sequence& seq, const c4_View& keys, const c4_View& with, bool outer);

// One long view kept in blocks: the subviews "_B" of base's rows, the last
// of which holds the rows that separate the blocks.
c4_CustomViewer* f4_CreateBlocked(c4_Sequence& base);
// The blocked viewer behind seq, or null when seq is no blocked view.
const c4_CustomViewer* f4_BlockedViewerOf(c4_Sequence& seq);
// The block (or the separators' subview) holding row of that viewer's
// view, with at set to the row's position there; null when the blocks do
// not reach row.  A value read there is the one the view shows.  The
// view's rows first .. first + count - 1 lie there in a row, from
// position at - (row - first): until the view changes, they are found
// there without asking again.
c4_Sequence* f4_BlockedRow(const c4_CustomViewer& blocked, int row, int& at, int& first, int& count);
// The number of blocks of that viewer's view (0 when it holds none).
int f4_BlockedCount(const c4_CustomViewer& blocked);
// Block i of them, with first set to the view row of its first row and
// count to its rows; i = f4_BlockedCount gives the separators' subview
// (separator j is the view row after block j).  Null when that subview
// does not hold the rows the viewer counts in it.
c4_Sequence* f4_BlockedBlock(const c4_CustomViewer& blocked, int i, int& first, int& count);
// base kept in order of its first numKeys columns, with unique keys.
c4_CustomViewer* f4_CreateOrdered(c4_Sequence& base, int numKeys);
// base with an index in map: base's row numbers in order of the key
// properties props.  With unique, inserting a row whose key exists
// overwrites that row; without, rows with equal keys are kept.
c4_CustomViewer* f4_CreateIndexed(c4_Sequence& base, c4_Sequence& map, const c4_View& props, bool unique);

#endif
