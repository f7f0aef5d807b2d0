// c4_Storage: a data file, or an in-memory storage, as seen from outside the
// engine.  A storage is a view of its root: one row whose properties are the
// top-level views.  Around that it opens, shapes, commits, rolls back and
// copies the whole storage to and from streams.
//
// Errors, across the engine: an operation that can fail returns false (or
// null, or -1 for a count), changing nothing it could not finish; an I/O
// failure is also recorded as the strategy's failure code (Failure(), an
// errno value or a count), which a commit reports and a rollback clears.
// A file that does not parse is a load failure, never a crash.  The engine
// throws only std::bad_alloc when memory runs out and std::length_error when
// the property name registry is full.
// Invariants that callers cannot break are checked with assert.
#ifndef VELLUM_STORAGE_H
#define VELLUM_STORAGE_H

#include <vector>

#include "vellum/view.h"

class c4_Differ;
class c4_Persist;
class c4_Strategy;
class c4_Stream;

class c4_Storage : public c4_View {
public:
  // Open modes.
  enum { kReadOnly = 0, kReadWrite = 1, kExtend = 2 };

  // In memory: nothing is loaded and commits do nothing.
  c4_Storage();
  // On strategy, loaded when the strategy is valid.  An owned strategy is
  // deleted with the storage's data.
  c4_Storage(c4_Strategy& strategy, bool owned = false, int mode = kReadWrite);
  // On the file name.  In mode 0 a file that cannot be opened gives an
  // empty storage whose commits fail; in modes 1 and 2 the file is created.
  c4_Storage(const char* name, int mode);
  // Shares the storage root belongs to (any view of it will do); for a view
  // of no storage, a new in-memory storage.
  c4_Storage(const c4_View& root);
  c4_Storage(const c4_Storage& other) : c4_View(other) {}
  c4_Storage& operator=(const c4_Storage& other) = default;
  ~c4_Storage();

  c4_Strategy& Strategy() const;
  c4_Persist* Persist() const;
  // Whether the storage was opened for writing (kReadWrite or kExtend).
  bool Writable() const;
  // Whether the file was damaged: nothing of it was loaded.
  bool LoadFailed() const;
  // Whether this storage is other, or leads to it through the chain of
  // aside stores.
  bool LeadsTo(const c4_Storage& other) const;
  // The file offset at which the last data file in the file name ends; -1
  // when it holds none, -2 when it cannot be opened for reading.
  static t4_i64 DataEndOf(const char* name);
  // Whether a storage, in this process or another, has the file name names
  // open for writing: then no other storage can open it for writing.
  static bool HasWriter(const char* name);

  // True when the storage works on the file that name names (the same
  // file, by device and inode, whatever the path).
  bool IsOnFile(const char* name) const;
  // The regions of the data file in use, as pairs of data offsets
  // [start, end); false for a storage with no file space.
  bool UsedRegions(std::vector<t4_i64>& out) const;

  // The top-level view name, the subview of the root's row.  A name the
  // structure lacks is added in memory only: commits do not save it, and a
  // read-write commit drops it.  (A view rather than a reference: a
  // reference would outlive the property it names.)
  c4_View View(const char* name);
  // Makes the top-level view described ("name[fields]") match, keeping its
  // place among the others, and returns it.  A bare name removes that view
  // from the structure and returns an empty view.  A description that is
  // malformed or changes a column's type letter changes nothing.
  c4_View GetAs(const char* description);
  // The same change; false when it was refused and nothing changed.
  bool DefineView(const char* description);
  // Replaces the whole structure ("a:I,dirs[name:S]").  False, changing
  // nothing, for a malformed description or one that changes the type
  // letter of an existing column.
  bool SetStructure(const char* description);
  // The structure text of the top-level view name, or with no name that of
  // the whole storage; null for a name the storage does not have.  Valid
  // until the next call.
  const char* Description(const char* name = nullptr);

  // False when the strategy is invalid or the commit failed.  A full commit
  // goes to the data file even when an aside store is attached.
  bool Commit(bool full = false);
  // Discards every change; full also detaches the aside store.  Views
  // fetched earlier are detached from the storage.
  bool Rollback(bool full = false);
  // Commit when the last view of the storage goes away; returns the old flag.
  bool AutoCommit(bool flag = true);

  // Commits of this storage then go as differences into aside; the newest
  // state recorded there becomes visible at once.
  bool SetAside(c4_Storage& aside);
  c4_Differ* GetAside() const;

  // Replaces the contents by a storage read from stream; false, changing
  // nothing, when the stream holds none.
  bool LoadFrom(c4_Stream& stream);
  // Writes the whole storage to stream as one data file; false when the
  // stream refused bytes.
  bool SaveTo(c4_Stream& stream);

protected:
  void Initialize(c4_Strategy& strategy, bool owned, int mode);
  // Makes persist's current root this view's sequence (an empty one when
  // the file did not load).
  void TakeRoot(c4_Persist* persist);
};

#endif
