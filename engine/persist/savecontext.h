// c4_SaveContext: one commit, or one save of a whole storage to a stream.
//
// A commit runs every handler twice.  The sizing pass serialises the tree
// into a new structure walk and chooses a file position for every changed
// column without writing a byte; the writing pass writes those columns at
// the chosen positions.  The tail marks that make the new state the one a
// reader finds are written last, after the data has reached the file.
//
// Live bytes are never overwritten: positions come from a map in which every
// extent of the committed state (columns, the walk, the tail marks and any
// foreign bytes behind the data) is occupied, and nothing re-points a column
// at its new extent for good until the new tail marks are in place.  A commit
// that fails leaves every column as it was before the commit began.
#ifndef VELLUM_PERSIST_SAVECONTEXT_H
#define VELLUM_PERSIST_SAVECONTEXT_H

#include <vector>

#include "vellum/values.h"

class c4_Allocator;
class c4_Column;
class c4_Differ;
class c4_HandlerSeq;
class c4_Persist;
class c4_Strategy;

class c4_SaveContext {
public:
  // mode: the storage's mode (0 read-only, 1 read-write, 2 extend).  space is
  // the map of the file in its committed state; the context works on a copy
  // and hands the map of the new state back through SaveIt.  Without space
  // the context uses a map of its own in which everything from 1 on is free.
  c4_SaveContext(c4_Strategy& strategy, bool serializing, int mode, c4_Differ* differ, c4_Allocator* space);
  ~c4_SaveContext();

  bool IsFlipped() const;
  bool Serializing() const { return _serializing; }

  // Appends to the walk output; dropped while there is none.
  void StoreValue(t4_i64 v);
  void Write(const void* data, t4_i64 len);
  void FlushBuffer();
  // Makes column the walk output (null: none) and returns the previous one.
  c4_Column* SetWalkBuffer(c4_Column* column);

  // Writes column's location into the walk; in the sizing pass chooses its
  // extent, in the writing pass writes its bytes when they changed.
  // Returns whether its bytes are (to be) written.
  bool CommitColumn(c4_Column& column);
  // The value 0, the structure text when selfDesc is set, the row count, and
  // each field's columns.
  void CommitSequence(c4_HandlerSeq& seq, bool selfDesc);

  // The whole commit of root.  On success the map of the new state replaces
  // *spacePtr (when given) and walkBytes becomes the new walk.  Returns false
  // when nothing could be committed; the strategy's failure tells why.
  bool SaveIt(c4_HandlerSeq& root, c4_Allocator** spacePtr, c4_Bytes& walkBytes);

  // Bytes the writing pass wrote into the file for columns and the walk
  // (tail marks and headers not included).
  t4_i64 BytesWritten() const { return _bytesWritten; }

private:
  c4_SaveContext(const c4_SaveContext&) = delete;
  c4_SaveContext& operator=(const c4_SaveContext&) = delete;

  // One column of the sizing pass, in commit order.
  struct Extent {
    t4_i32 pos;
    t4_i64 size;
    bool fresh;  // newly allocated: the column's bytes go there
  };
  // A column the writing pass re-pointed at its new extent, with what to
  // restore should the commit fail.
  struct Moved {
    c4_Column* column;
    t4_i32 newPos;
    t4_i32 oldPos;
    t4_i64 size;
  };

  void Fail(int code);
  bool Failed() const;
  void Sync();
  void WriteMark(t4_i64 pos, const t4_byte* bytes, t4_i64 len);
  void PointAt(c4_Column& column, t4_i32 pos);
  void UndoMoves(c4_Allocator* kept);
  void DropAppended(c4_Persist& persist, t4_i64 fileEnd);
  void FinishMoves();
  void ReleaseMappedColumns(c4_HandlerSeq& seq);

  c4_Strategy& _strategy;
  c4_Strategy* _out;  // where the data goes: the strategy, or a new data file behind foreign bytes
  c4_Column* _walk;
  c4_Differ* _differ;
  c4_Allocator* _space;
  c4_Allocator* _ownSpace;
  c4_Allocator* _nextSpace;
  bool _sizing;
  bool _serializing;
  int _mode;
  bool _rewriteAll;  // every column is written: the storage moves to a new data file
  bool _columnChanged;  // the sizing pass met a column whose bytes changed

  std::vector<Extent> _extents;  // the new positions, in commit order
  size_t _nextPosIndex;
  std::vector<Moved> _moved;
  t4_i64 _bytesWritten;
  bool _allocFailed;

  t4_byte* _bufPtr;
  t4_byte* _curr;
  t4_byte* _limit;
  t4_byte _buffer[512];
};

#endif
