// c4_Persist: the persistence manager of one storage.  It finds the data
// file through its strategy, loads the root sequence from the structure walk
// (lazily: columns are mapped or read on first use), keeps the map of free
// space in the file, and runs commits, rollbacks and the automatic commit.
//
// Every number read from a file is checked before use: a walk or a column
// that does not lie inside the data, or a walk that does not parse, makes
// the load fail (LoadAll returns false, LoadFailed() tells), and a storage
// whose file failed to load never commits over it.
#ifndef VELLUM_PERSIST_PERSIST_H
#define VELLUM_PERSIST_PERSIST_H

#include "vellum/stream.h"
#include "vellum/values.h"

class c4_Allocator;
class c4_Column;
class c4_Differ;
class c4_HandlerSeq;
class c4_Storage;
class c4_Stream;
class c4_Strategy;

class c4_Persist {
public:
  enum { kOldBufSize = 512, kOldFill = 500 };

  // mode: 0 read-only, 1 read-write, 2 extend.  An owned strategy is deleted
  // with the persist.  The free-space map exists in mode 1 only.
  c4_Persist(c4_Strategy& strategy, bool owned, int mode);
  ~c4_Persist();

  c4_HandlerSeq* Root() const { return _root; }
  void SetRoot(c4_HandlerSeq* root) { _root = root; }
  c4_Strategy& Strategy() const { return _strategy; }
  int Mode() const { return _mode; }

  // --- loading

  // Finds the data file and points walk at its structure walk.  False when
  // there is none (the base then moves to the end of the file, so that a
  // commit appends a new data file) or when the file is damaged.
  bool LoadIt(c4_Column& walk);
  // Loads the root from the file.  False only for a damaged file.
  bool LoadAll();
  bool LoadFailed() const { return _loadFailed; }
  // A read of column bytes failed since the last load: memory may hold
  // zeros in place of the file's values, so commits are refused until a
  // rollback reads the file again.
  void ReadFailure() { _readFailed = true; }
  bool ReadFailed() const { return _readFailed; }
  // Reads a whole storage from a stream into a new, independent root, or
  // returns null.  The root carries no reference yet.
  static c4_HandlerSeq* Load(c4_Stream* stream);

  // A new storage root on strategy, loaded from it.  Null when the file is
  // damaged.  The root carries no reference yet; it owns the persist.
  static c4_HandlerSeq* OpenRoot(c4_Strategy& strategy, bool owned, int mode);

  // The reader of the old file layout: one stream of values from the old
  // root on.  False for damaged input.
  bool FetchOldValue(t4_i32& value);
  bool FetchOldLocation(c4_Column& column);
  t4_i64 OldRead(t4_byte* buffer, t4_i64 length);

  // Records that a column's bytes occupy [pos, pos + len) of the file.
  void OccupySpace(t4_i64 pos, t4_i64 len);

  // Every view parsed from the file claims its rows, weighed by its columns
  // plus one: the rows of all views loaded since the last load may not
  // exceed kFreeCells plus kCellsPerByte per byte of data (the file's and
  // the aside store's).  Columns whose values are all zero or empty take no
  // bytes, so a few bytes could otherwise claim billions of rows, each of
  // which costs memory and time.  False when a view claims too much: that
  // walk is damaged.  The free allowance is generous, so that views of
  // millions of empty rows, which commits write in a few bytes, reopen.
  enum : t4_i64 { kFreeCells = (t4_i64)1 << 25, kCellsPerByte = 16 };
  bool ClaimRows(t4_i64 rows, int columns);
  // Whether [pos, pos + size) lies between the header and the tail marks
  // of the data, which commits rewrite in place.
  bool DataHolds(t4_i64 pos, t4_i64 size) const;
  // An aside column must name a difference that rebuilds exactly size
  // bytes.
  bool CheckAside(t4_i32 id, t4_i64 size);

  // The file position of the base bytes of commit-aside difference id, and
  // the replay of that difference onto a freshly loaded column, which
  // returns how many base bytes the column keeps (see c4_Differ::ApplyDiff).
  // Without an aside store there are no differences: position 0, nothing
  // to replay.
  t4_i32 LookupAside(t4_i32 id);
  t4_i64 ApplyAside(t4_i32 id, c4_Column& column);
  // Replaces any attached aside store by one on aside and reloads.
  bool SetAside(c4_Storage& aside);
  c4_Differ* GetAside() const { return _aside; }

  // --- committing

  // Writes the changes to the file (or, in mode 0, to the aside store).
  // True when no I/O failure was recorded.
  bool Commit(bool full);
  // Discards all changes: a new root is loaded from the file.
  bool Rollback(bool full);
  // Sets or clears the commit run when the root is destroyed; returns
  // whether it was set.
  bool AutoCommit(bool flag);
  void DoAutoCommit();
  // Writes root as a complete data file to stream; true on success.
  static bool Save(c4_Stream* stream, c4_HandlerSeq& root);

  // --- the committed state, kept between commits (data offsets)
  t4_i64 DataEnd() const { return _dataEnd; }  // 0 while there is no data file
  t4_i64 WalkPos() const { return _walkPos; }
  t4_i64 WalkLen() const { return _walkLen; }  // -1 for the old layout
  c4_Allocator* Space() const { return _space; }
  const c4_Bytes& WalkBytes() const { return _walkBytes; }
  // Called by a commit once its tail marks are in place.
  void Committed(t4_i64 dataEnd, t4_i64 walkPos, t4_i64 walkLen);
  // A failed commit could not cut the file back to data offset pos (readers
  // had it open): the next commit does, when the file still ends beyond it.
  void HoldCut(t4_i64 pos) {
    if (_cutTo < 0 || pos < _cutTo) _cutTo = pos;
  }
  // Bytes the last commit wrote for columns and the walk (for benchmarks).
  t4_i64 LastCommitBytes() const { return _lastCommitBytes; }

private:
  c4_Persist(const c4_Persist&) = delete;
  c4_Persist& operator=(const c4_Persist&) = delete;

  bool LoadFailure();
  void DropAside();
  // Replaces walk by the newest walk the aside store holds, if any.
  void AsideWalk(c4_Bytes& walk);
  bool LoadOldLayout();
  bool RefillOld();
  t4_i64 DataLimit();

  c4_Allocator* _space;
  c4_Strategy& _strategy;
  c4_HandlerSeq* _root;
  c4_Differ* _aside;
  c4_Bytes _walkBytes;
  bool (c4_Persist::*_fCommit)(bool);
  int _mode;
  bool _owned;
  bool _loadFailed;
  bool _readFailed;

  t4_i64 _cellsClaimed;  // by the views parsed since the last load
  t4_i64 _dataEnd;
  t4_i64 _walkPos;
  t4_i64 _walkLen;
  t4_i64 _lastCommitBytes;
  t4_i64 _cutTo;  // see HoldCut; -1 when no cut is due

  t4_byte* _oldBuf;
  t4_byte* _oldCurr;
  t4_byte* _oldLimit;
  t4_i64 _oldNext;
};

#endif
