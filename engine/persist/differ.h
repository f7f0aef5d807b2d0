// c4_Differ: the commit-aside store.  Changes of a storage whose file must
// not change are committed into a second storage as differences against the
// base file, in that storage's view
//
//   _C[_O:I,_D[_K:I,_R:I,_B:B]]
//
// One row of _C per difference (the row index is its id): _O is the data
// offset of the base bytes it starts from, and _D the edits replayed onto
// them in order: step over _K bytes, open (_R > 0) or close (_R < 0) that
// many bytes, store _B.  A column whose position in the walk is ~id is built
// from difference id.  The newest walk is the _B of the first edit of the
// last row.
//
// What the aside store holds is file data like any other and is checked
// before use: a walk naming a difference that is missing, starts outside
// the base data or whose edits do not fit the column they rebuild does not
// load, and such a difference is never applied.
#ifndef VELLUM_PERSIST_DIFFER_H
#define VELLUM_PERSIST_DIFFER_H

#include "model/sequence.h"
#include "vellum/storage.h"

class c4_Column;

class c4_Differ {
public:
  explicit c4_Differ(c4_Storage& aside);
  ~c4_Differ();

  c4_Storage& Storage() { return _storage; }
  // False when the aside storage's _C has some other shape (its columns are
  // of other types): such a store yields nothing.
  bool IsUsable() const { return _usable; }
  int NumDiffs() const { return _diffs.GetSize(); }

  // --- writing (commit aside)
  int NewDiffID();
  // Records column's contents under id: as the edits that turn the base
  // file's bytes into them when that base cannot change under the store
  // (a storage opened read-only, its bytes mapped) and the changes are
  // few; else, and always with whole set, as one edit of all its bytes.
  void CreateDiff(int id, c4_Column& column, bool whole = false);
  // Records walk, a walk of the base file alone, as the newest walk: after a
  // full commit, later loads through this store show what was committed.
  void RecordWalk(const c4_Bytes& walk);
  // The edits of the changed byte ranges of column against base, the
  // column's own baseLen bytes in the base file; every byte behind those is
  // recorded, since the base may hold anything there by the time the
  // difference is loaded.  False (none added) when the edits would not be
  // much smaller than the whole column.
  bool AddChanges(c4_Column& column, const t4_byte* base, t4_i64 baseLen);
  // Appends one edit to the scratch list that CreateDiff stores.
  void AddEntry(t4_i64 keep, t4_i64 resize, const c4_Bytes& data);

  // --- reading (load)
  // The base offset of id, or 0 (no base bytes) for a missing difference or
  // an offset outside [0, baseLimit].
  t4_i32 BaseOfDiff(int id, t4_i64 baseLimit = INT32_MAX);
  // Whether id exists and its edits rebuild exactly size bytes, taking at
  // most baseLimit - _O bytes from the base.
  bool CheckDiff(int id, t4_i64 size, t4_i64 baseLimit = INT32_MAX);
  // Replays id onto column (set up from the base at the column's size).  A
  // difference that fails CheckDiff leaves the column cleared.  The column
  // is marked changed either way: its bytes are no longer the base file's.
  // Returns how many bytes from _O on the rebuilt column takes from the
  // base: the end of the last run no edit covers, 0 when there is none or
  // when the edits resize the column.
  t4_i64 ApplyDiff(int id, c4_Column& column, t4_i64 baseLimit = INT32_MAX);
  // The newest walk recorded aside, when there is one.
  void GetRoot(c4_Bytes& walk);

private:
  c4_Differ(const c4_Differ&) = delete;
  c4_Differ& operator=(const c4_Differ&) = delete;

  bool ValidId(int id) const { return _usable && id >= 0 && id < _diffs.GetSize(); }

  c4_ViewProp pCols;
  c4_IntProp pOrig;
  c4_ViewProp pDiff;
  c4_IntProp pKeep;
  c4_IntProp pResize;
  c4_BytesProp pBytes;

  c4_Storage _storage;
  c4_View _diffs;  // _C
  c4_View _temp;   // the edit list being built
  bool _usable;
};

#endif
