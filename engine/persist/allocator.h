// c4_Allocator: the map of free space inside a data file, which decides
// where the commit puts changed columns.
//
// The map is a flat, sorted list of boundaries: each pair (start, end) is
// the free range [start, end).  The first pair is always (0, 0), so offset 0
// is never handed out, and the last pair always ends at kLimit: everything
// behind the last allocation is one open-ended free range whose start is
// the allocation limit.  Offsets are data offsets (relative to the header)
// and stay within the 32-bit signed range of the file format.
#ifndef VELLUM_PERSIST_ALLOCATOR_H
#define VELLUM_PERSIST_ALLOCATOR_H

#include "model/arrays.h"
#include "vellum/values.h"

class c4_Allocator : public c4_DWordArray {
public:
  enum : t4_i32 { kLimit = 2147483647 };
  // The list is shortened when it grows beyond this many entries.
  enum { kMaxEntries = 7500, kReduceGoal = 5000, kReduceHigh = 12, kReduceLow = 6 };

  c4_Allocator() { Initialize(1); }

  // Everything from first on is free; with first 0 nothing is.
  void Initialize(t4_i32 first);
  // The same free ranges as other.
  void CopyFrom(const c4_Allocator& other);

  // First fit: the start of a free range of len bytes, now in use, or 0 when
  // none fits (or len is not positive).
  t4_i32 Allocate(t4_i64 len);
  // Marks [pos, pos + len) used / free.  Ranges may cover any mix of used
  // and free space; parts outside [1, kLimit) are ignored.
  void Occupy(t4_i64 pos, t4_i64 len);
  void Release(t4_i64 pos, t4_i64 len);

  // The first offset behind everything in use.
  t4_i32 AllocationLimit() const { return GetAt(GetSize() - 2); }
  // True when [pos, pos + len) is wholly free.
  bool IsFree(t4_i64 pos, t4_i64 len) const;
  // Bytes free below the allocation limit.
  t4_i64 FreeCount() const;

  // The index of the first boundary at or above pos.
  int Locate(t4_i64 pos) const;
  // Inserts the boundaries from and to before entry index, unless to is not
  // below the boundary there; then shortens the list when it is too long.
  void InsertPair(int index, t4_i32 from, t4_i32 to);
  // Drops the smallest free ranges until fewer than goal entries remain,
  // measuring "small" against the allocation limit shifted right by sHi down
  // to sLo.  Dropped space is never handed out again.  Returns its size.
  t4_i64 ReduceFrags(int goal, int sHi, int sLo);

private:
  int NumPairs() const { return GetSize() / 2; }
  t4_i32 Start(int pair) const { return GetAt(2 * pair); }
  t4_i32 End(int pair) const { return GetAt(2 * pair + 1); }
  void RemovePairs(int pair, int count);
};

#endif
