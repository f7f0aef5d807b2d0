// Views.
//
// A view is a counted handle on a sequence: the rows, the columns and the
// values all live in the sequence, and the view adds the operation set that
// callers use.  Copying a view shares its sequence.
#ifndef VELLUM_VIEW_H
#define VELLUM_VIEW_H

#include "vellum/property.h"
#include "vellum/row.h"
#include "vellum/values.h"

class c4_CustomViewer;
class c4_Stream;

class c4_View {
public:
  // A null sequence gives a new, empty, free-standing view.
  c4_View(c4_Sequence* seq = nullptr);
  // Wraps viewer in a custom sequence, which takes ownership of it.
  // Defined with the custom views.
  explicit c4_View(c4_CustomViewer* viewer);
  // The view that loading stream yields; empty and free-standing when it
  // yields none.
  explicit c4_View(c4_Stream* stream);
  // A new empty free-standing view whose one column is prop.
  c4_View(const c4_Property& prop);
  c4_View(const c4_View& other);
  ~c4_View();
  c4_View& operator=(const c4_View& other);

  c4_Sequence* Sequence() const { return _seq; }

  // --- rows and values
  int GetSize() const;
  void SetSize(int n, int growBy = -1);
  c4_RowRef GetAt(int i) const { return c4_RowRef(c4_Cursor(*_seq, i)); }
  c4_RowRef operator[](int i) const { return GetAt(i); }
  // n copies of row at i; row may be a row of this very view.
  void InsertAt(int i, const c4_RowRef& row, int n = 1);
  void RemoveAt(int i, int n = 1);
  // Appends one copy of row; returns its index.
  int Add(const c4_RowRef& row);
  // Assigns row to row i, as c4_RowRef's assignment does.
  void SetAt(int i, const c4_RowRef& row);
  // Grows the view to i + 1 rows when needed, then assigns row to row i.
  void SetAtGrow(int i, const c4_RowRef& row);
  // Inserts a copy of every row of view at i.  view may be this view or a
  // view that follows it: its rows are copied before anything shifts.
  void InsertAt(int i, const c4_View& view);
  // One new row at i holding values[k] in the column of props[k] (a later
  // pair of the same column wins) and cleared values in the other columns,
  // as inserting a cleared row and setting each value would leave it, but
  // in one step.  Only for a view that stores its own columns and that
  // nothing watches, and for properties naming its columns with their own
  // letters (not subviews): false, with nothing done, for anything else.
  bool InsertValues(int i, int n, const c4_Property* props, const c4_Bytes* values);
  bool GetItem(int row, int col, c4_Bytes& out) const;
  void SetItem(int row, int col, const c4_Bytes& value) const;
  // Moves n rows (n < 0: to the end) from this view into dest at pos
  // (pos < 0: the end).  dest may be this view or another handle on its
  // sequence; a run moved into its own interior stays where it is.
  void RelocateRows(int from, int n, c4_View& dest, int pos);

  // --- structure
  int NumProperties() const;
  const c4_Property& NthProperty(int n) const;
  int FindProperty(int propId) const;
  // Ignores ASCII letter case; -1 when absent.
  int FindPropIndexByName(const char* name) const;
  // The column of prop, added with cleared values when missing.
  int AddProperty(const c4_Property& prop);
  // A property list: an empty clone of this view with prop appended.
  c4_View operator,(const c4_Property& prop) const;
  // The structure text of a storing sequence with a definition, else null.
  const char* Description() const;
  // A new empty free-standing view with the same properties in order.
  c4_View Clone() const;
  // A free-standing deep copy of all rows.
  c4_View Duplicate() const;
  // Whether rows can move between the two views by exchanging entries:
  // both are storing sequences of one storage with the same structure.
  bool IsCompatibleWith(const c4_View& dest) const;
  // Whether this is the root of a storage: the one row that holds its
  // top-level views (defined with the storage).
  bool IsStorageRoot() const;

  // --- searching and comparing
  // The first row at or after start equal to key on every property of key
  // (absent properties read as cleared values); -1 when none.
  int Find(const c4_RowRef& key, int start = 0) const;
  // On a view ordered by its own columns: the first row not less than key.
  int Search(const c4_RowRef& key) const;
  // On a view ordered on key's properties first: the number of rows equal
  // to key; *pos gets the first row not less than key.
  int Locate(const c4_RowRef& key, int* pos = nullptr) const;
  // 0 when candidates remain in [pos, pos + count), -1 when none.
  int RestrictSearch(const c4_RowRef& key, int& pos, int& count) const;
  // The index here of row of a view derived from this one, else -1.
  int GetIndexOf(const c4_RowRef& row) const;
  // -1, 0 or +1, row by row; a longer view with the same leading rows is
  // the greater.
  int Compare(const c4_View& other) const;

  friend bool operator==(const c4_View& a, const c4_View& b) { return a.Compare(b) == 0; }
  friend bool operator!=(const c4_View& a, const c4_View& b) { return a.Compare(b) != 0; }
  friend bool operator<(const c4_View& a, const c4_View& b) { return a.Compare(b) < 0; }
  friend bool operator>(const c4_View& a, const c4_View& b) { return a.Compare(b) > 0; }
  friend bool operator<=(const c4_View& a, const c4_View& b) { return a.Compare(b) <= 0; }
  friend bool operator>=(const c4_View& a, const c4_View& b) { return a.Compare(b) >= 0; }

  // --- derived views that follow this one (defined with the derived views)
  c4_View Sort() const;
  c4_View SortOn(const c4_View& cols) const;
  c4_View SortOnReverse(const c4_View& cols, const c4_View& down) const;
  // Puts rows[0, n), row numbers of this view, in the order of
  // SortOnReverse(cols, down) without making the sorted view; rows that
  // tie keep the order they are given in.
  void SortRows(const c4_View& cols, const c4_View& down, t4_i32* rows, int n) const;
  // The values of int property prop in rows [first, first + count), into
  // out; false (nothing read) when the view has no such int column or the
  // rows lie outside it.
  bool ReadInts(const c4_Property& prop, int first, int count, t4_i32* out) const;
  // Calls visit(context, row, text) for the rows [first, first + count) of
  // text property prop in turn, while it returns true; text is what
  // c4_StringRef gives and lasts until the next call.  False (nothing
  // read) when the view holds no such text column itself (a derived view
  // reads its base's) or the rows lie outside it.
  bool ReadTexts(const c4_Property& prop, int first, int count, bool (*visit)(void* context, int row, const char* text),
                 void* context) const;
  c4_View Select(const c4_RowRef& crit) const;
  c4_View SelectRange(const c4_RowRef& low, const c4_RowRef& high) const;
  c4_View Project(const c4_View& cols) const;
  c4_View ProjectWithout(const c4_View& cols) const;

  // --- views computed by viewers (defined with the custom views)
  c4_View Slice(int first, int limit = -1, int step = 1) const;
  c4_View Product(const c4_View& view) const;
  c4_View RemapWith(const c4_View& map) const;
  c4_View Pair(const c4_View& view) const;
  c4_View Concat(const c4_View& view) const;
  c4_View Rename(const c4_Property& old, const c4_Property& now) const;
  c4_View ReadOnly() const;
  c4_View GroupBy(const c4_View& keys, const c4_ViewProp& sub) const;
  c4_View Counts(const c4_View& keys, const c4_IntProp& count) const;
  c4_View JoinProp(const c4_ViewProp& sub, bool outer = false) const;
  c4_View Join(const c4_View& keys, const c4_View& view, bool outer = false) const;
  c4_View Hash(const c4_View& map, int numKeys = 1) const;
  c4_View Blocked() const;
  c4_View Ordered(int numKeys = 1) const;
  c4_View Indexed(const c4_View& map, const c4_View& props, bool unique = false) const;

  // --- set operations: free-standing results with this view's properties,
  // their distinct rows sorted on all properties in column order
  c4_View Unique() const;
  c4_View Union(const c4_View& view) const;
  // Distinct rows occurring exactly twice in the two views together.
  c4_View Intersect(const c4_View& view) const;
  // Distinct rows occurring exactly once in the two views together.
  c4_View Different(const c4_View& view) const;
  // Distinct rows of this view that view lacks.
  c4_View Minus(const c4_View& view) const;

protected:
  c4_Sequence* _seq;  // never null; counted
};

// Notes whether a view changes from the moment the watch is made: a row
// inserted, removed, moved or replaced, or a value set, through any view
// of its rows.  The watch keeps the view alive.
class c4_ChangeWatch {
public:
  explicit c4_ChangeWatch(const c4_View& view);
  bool Changed() const;

private:
  c4_View _view;     // released after its watcher has left it
  c4_View _watcher;  // a dependent of the view, marked by its notifications
};

#endif
