// c4_Persist: the persistence manager of one storage.  This is the part that
// columns rely on: the strategy, the record of occupied file space, and the
// commit-aside lookups.  Loading and committing build on it.
#ifndef VELLUM_PERSIST_PERSIST_H
#define VELLUM_PERSIST_PERSIST_H

#include "model/values.h"

class c4_Column;
class c4_Strategy;

class c4_Persist {
public:
  // mode: 0 read-only, 1 read-write, 2 extend.  An owned strategy is deleted
  // with the persist.
  c4_Persist(c4_Strategy& strategy, bool owned, int mode);
  ~c4_Persist();

  c4_Strategy& Strategy() const { return _strategy; }
  int Mode() const { return _mode; }

  // Records that a column's bytes occupy [pos, pos + len) of the file.
  void OccupySpace(t4_i64 pos, t4_i64 len);

  // The file position of the base bytes of commit-aside difference id, and
  // the replay of that difference onto a freshly loaded column.  Without an
  // aside store there are no differences: position 0, nothing to replay.
  t4_i32 LookupAside(t4_i32 id);
  void ApplyAside(t4_i32 id, c4_Column& column);

private:
  c4_Persist(const c4_Persist&) = delete;
  c4_Persist& operator=(const c4_Persist&) = delete;

  c4_Strategy& _strategy;
  bool _owned;
  int _mode;
};

#endif
