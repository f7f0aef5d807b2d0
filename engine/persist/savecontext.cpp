// c4_SaveContext: the two passes of a commit, and the order in which its
// bytes reach the file.
//
// On disk, for a commit that does not fit inside the existing data:
//   1. a copy of the current tail marks at the new end of the file (the file
//      still opens as the committed state, now with room below its tail);
//      sync;
//   2. the appended-section mark, every changed column and the new walk,
//      all in space that no live extent uses; sync;
//   3. the new commit mark over the copied one, then the header; sync.
// A commit that fits in place skips step 1 and overwrites the commit mark
// in place.  Up to the single 8-byte write of the commit mark the file's
// last 16 bytes name the committed walk, whose extents are untouched.
#include "persist/savecontext.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "persist/allocator.h"
#include "persist/column.h"
#include "persist/filemark.h"
#include "persist/handler.h"
#include "persist/persist.h"
#include "persist/strategy.h"

namespace {

const t4_i64 kMark = c4_FileMark::kSize;
const t4_i64 kTail = 2 * c4_FileMark::kSize;
// The allocation limit of a new file holding only the header and the walk
// of an empty storage (three one-byte values).
const t4_i64 kEmptyLimit = kMark + 3;

}  // namespace

c4_SaveContext::c4_SaveContext(c4_Strategy& strategy, bool serializing, int mode, c4_Differ* differ,
                               c4_Allocator* space)
    : _strategy(strategy),
      _walk(nullptr),
      _differ(differ),
      _space(nullptr),
      _ownSpace(new c4_Allocator),
      _nextSpace(nullptr),
      _sizing(true),
      _serializing(serializing),
      _mode(mode),
      _nextPosIndex(0),
      _bytesWritten(0),
      _allocFailed(false),
      _bufPtr(_buffer),
      _curr(_buffer),
      _limit(_buffer + sizeof _buffer) {
  // The committed map is never changed here: should the commit fail, it
  // still describes the file.
  if (space != nullptr) _ownSpace->CopyFrom(*space);
  _space = _ownSpace;
  _nextSpace = mode == 1 && !serializing ? new c4_Allocator : _space;
}

c4_SaveContext::~c4_SaveContext() {
  if (_nextSpace != _space) delete _nextSpace;
  delete _ownSpace;
}

bool c4_SaveContext::IsFlipped() const { return _strategy._bytesFlipped; }

// --- the walk output

void c4_SaveContext::FlushBuffer() {
  t4_i64 n = _curr - _bufPtr;
  if (_walk != nullptr && n > 0) {
    t4_i64 at = _walk->ColSize();
    _walk->Grow(at, n);
    _walk->StoreBytes(at, c4_Bytes(_bufPtr, n));
  }
  _curr = _bufPtr;
}

void c4_SaveContext::StoreValue(t4_i64 v) {
  if (_walk == nullptr) return;
  if (v < INT32_MIN || v > INT32_MAX) {
    Fail(EFBIG);  // beyond what the file format can describe
    v = 0;
  }
  if (_limit - _curr < 10) FlushBuffer();
  c4_Column::PushValue(_curr, (t4_i32)v);
}

void c4_SaveContext::Write(const void* data, t4_i64 len) {
  if (_walk == nullptr || len <= 0) return;
  if (_curr + len <= _limit) {
    memcpy(_curr, data, (size_t)len);
    _curr += len;
    return;
  }
  FlushBuffer();
  t4_i64 at = _walk->ColSize();
  _walk->Grow(at, len);
  _walk->StoreBytes(at, c4_Bytes(data, len));
}

c4_Column* c4_SaveContext::SetWalkBuffer(c4_Column* column) {
  FlushBuffer();
  c4_Column* previous = _walk;
  _walk = column;
  return previous;
}

// --- failures

void c4_SaveContext::Fail(int code) {
  if (_strategy._failure == 0) _strategy._failure = code;
  _allocFailed = true;
}

bool c4_SaveContext::Failed() const { return _allocFailed || _strategy._failure != 0; }

// Makes everything written so far durable before anything that depends on
// it is written: flushes the strategy and, for a file, the disk cache.
void c4_SaveContext::Sync() {
  if (Failed()) return;
  _strategy.DataCommit(0);
  c4_FileStrategy* file = dynamic_cast<c4_FileStrategy*>(&_strategy);
  if (file != nullptr && file->File() != nullptr && _strategy._failure == 0) {
    int fd = fileno(file->File());
    if (fd >= 0 && fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) _strategy._failure = errno ? errno : EIO;
  }
}

void c4_SaveContext::WriteMark(t4_i64 pos, const t4_byte* bytes, t4_i64 len) {
  if (!Failed()) _strategy.DataWrite(pos, bytes, len);
}

// --- columns

// Re-points a column at pos without touching its bytes in memory: a clean
// column whose location is (pos, size).
void c4_SaveContext::PointAt(c4_Column& column, t4_i32 pos) {
  t4_byte loc[2 * c4_Column::kMaxVarInt];
  t4_byte* p = loc;
  c4_Column::PushValue(p, (t4_i32)column.ColSize());
  if (column.ColSize() > 0) c4_Column::PushValue(p, pos);
  const t4_byte* q = loc;
  if (!column.PullLocation(q, p)) Fail(EIO);
}

bool c4_SaveContext::CommitColumn(c4_Column& column) {
  t4_i64 size = column.ColSize();
  StoreValue(size);
  if (size <= 0) return false;

  // A column without bytes in the file (position 0) is rewritten whole.
  bool changed = column.IsDirty() || _serializing || column.Position() <= 0;
  t4_i32 pos = column.Position();

  if (_sizing) {
    if (changed) {
      pos = _allocFailed ? 0 : _space->Allocate(size);
      if (pos <= 0) Fail(EFBIG);  // no room left in a 32-bit file: nothing is written
    }
    if (pos > 0) _nextSpace->Occupy(pos, size);
    _extents.push_back(Extent{pos, size, changed});
  } else if (_nextPosIndex >= _extents.size() || _extents[_nextPosIndex].size != size ||
             _extents[_nextPosIndex].fresh != changed) {
    Fail(EIO);  // the passes disagree: never write at a position not chosen for these bytes
    pos = 0;
  } else {
    pos = _extents[_nextPosIndex++].pos;
    if (changed && !Failed()) {
      column.SaveNow(_strategy, pos);
      _bytesWritten += size;
      if (!_serializing && !Failed()) {
        _moved.push_back(Moved{&column, pos, column.Position(), size});
        PointAt(column, pos);
      }
    }
  }

  StoreValue(pos);
  return changed;
}

void c4_SaveContext::CommitSequence(c4_HandlerSeq& seq, bool selfDesc) {
  StoreValue(0);
  if (selfDesc) {
    const char* desc = seq.Description();
    t4_i64 n = desc != nullptr ? (t4_i64)strlen(desc) : 0;
    StoreValue(n);
    Write(desc, n);
  }
  StoreValue(seq.NumRows());
  if (seq.NumRows() > 0)
    for (int i = 0; i < seq.NumFields(); ++i) seq.NthHandler(i).Commit(*this);
}

// A failed commit: every column moved by the writing pass points at its old
// extent again and holds its changes as before.  The extents this commit
// used stay occupied in the kept map, since a failed flush leaves unknown
// which state the file is in.
void c4_SaveContext::UndoMoves(c4_Allocator* kept) {
  for (size_t i = _moved.size(); i-- > 0;) {
    Moved& m = _moved[i];
    t4_byte loc[2 * c4_Column::kMaxVarInt];
    t4_byte* p = loc;
    c4_Column::PushValue(p, (t4_i32)m.size);
    c4_Column::PushValue(p, m.oldPos);
    const t4_byte* q = loc;
    m.column->PullLocation(q, p);
    m.column->SetDirty();
  }
  _moved.clear();
  if (kept != nullptr)
    for (const Extent& e : _extents)
      if (e.fresh && e.pos > 0) kept->Occupy(e.pos, e.size);
}

// The commit is in the file: written columns give up their memory and are
// read from the file again on next use.
void c4_SaveContext::FinishMoves() {
  for (const Moved& m : _moved) m.column->SetLocation(m.newPos, m.size);
  _moved.clear();
}

// Lets go of every segment that points into the mapping, in every sequence
// of the tree and for every handler, also those of properties that left the
// structure, so that nothing points into a mapping that is re-created.
void c4_SaveContext::ReleaseMappedColumns(c4_HandlerSeq& seq) {
  for (int col = 0; col < seq.NumHandlers(); ++col) {
    c4_Handler& h = seq.NthHandler(col);
    if (seq.IsNested(col))
      for (int row = 0; row < seq.NumRows(); ++row)
        if (h.HasSubview(row)) ReleaseMappedColumns(seq.SubEntry(col, row));
    h.Unmapped();
  }
}

// --- the whole commit

bool c4_SaveContext::SaveIt(c4_HandlerSeq& root, c4_Allocator** spacePtr, c4_Bytes& walkBytes) {
  if (_strategy._failure != 0) return false;
  c4_Persist* persist = root.Persist();
  if (!_serializing && persist == nullptr) return false;

  // end: where the committed data ends; fileEnd: where the file ends, which
  // lies further on when foreign bytes follow the data.
  t4_i64 end = 0, fileEnd = 0;
  if (!_serializing) {
    end = persist->DataEnd();
    t4_i64 size = _strategy.FileSize();
    if (size < 0 || _strategy._failure != 0) return false;
    fileEnd = size - _strategy._baseOffset;
    if (fileEnd < end || fileEnd + kMark > c4_Allocator::kLimit) {
      Fail(EIO);  // the file changed under us, or has no room left
      return false;
    }
  }

  // The maps: the header, and for an existing data file its tail marks, the
  // foreign bytes behind it and the place of an appended-section mark.
  if (_mode != 1 || _serializing) _space->Initialize(1);
  if (_mode == 2 && end > 0) {
    _space->Occupy(1, fileEnd);
    _nextSpace->Occupy(1, fileEnd);
  }
  _space->Occupy(1, kMark - 1);
  _nextSpace->Occupy(1, kMark - 1);
  if (end > 0) {
    _space->Occupy(end - kTail, fileEnd + kMark - (end - kTail));
    _nextSpace->Occupy(end - kTail, fileEnd + kMark - (end - kTail));
  }

  // Sizing pass: serialise the tree and choose every extent.
  c4_Column walk(persist);
  SetWalkBuffer(&walk);
  CommitSequence(root, true);
  SetWalkBuffer(nullptr);
  CommitColumn(walk);
  if (Failed()) return false;

  c4_Bytes newWalk;
  walk.FetchBytes(0, walk.ColSize(), newWalk, true);
  t4_i64 limit = _nextSpace->AllocationLimit();
  bool changed = _serializing || newWalk != walkBytes;
  _sizing = false;

  if (!_serializing && limit <= kEmptyLimit) {
    // An empty storage on a file without data: nothing to write.
    if (spacePtr != nullptr && *spacePtr != nullptr) (*spacePtr)->Initialize(1);
    walkBytes = newWalk;
    return true;
  }
  if (!changed) return true;

  bool inPlace = !_serializing && end > 0 && limit == fileEnd + kMark;
  t4_i64 pos = end;
  if (inPlace) {
    _space->Release(fileEnd, kMark);
    _nextSpace->Release(fileEnd, kMark);
    pos = end - kTail;
  } else if (pos < limit) {
    pos = limit;
  }
  _space->Occupy(pos, kTail);
  _nextSpace->Occupy(pos, kTail);

  c4_FileMark skip(pos, 0);
  t4_byte tail[kTail];
  memcpy(tail, skip.Bytes(), kMark);

  // 1. Room for the new data below a copy of the committed tail.
  t4_i64 oldWalkLen = _serializing ? 0 : persist->WalkLen();
  bool tailFirst = !_serializing && !inPlace && end > 0 && oldWalkLen > 0;
  if (tailFirst) {
    c4_FileMark old(persist->WalkPos(), oldWalkLen);
    memcpy(tail + kMark, old.Bytes(), kMark);
    WriteMark(pos, tail, kTail);
    Sync();
  }

  // 2. The data.
  if (!inPlace) {
    t4_i64 at = end > 0 ? fileEnd : 0;
    c4_FileMark mark(pos + kTail - at, _strategy._bytesFlipped, end > 0);
    WriteMark(at, mark.Bytes(), kMark);
  }
  CommitSequence(root, true);
  CommitColumn(walk);

  if (_serializing) {
    c4_FileMark last(limit, 0);
    c4_FileMark commit(limit - walk.ColSize(), walk.ColSize());
    memcpy(tail, last.Bytes(), kMark);
    memcpy(tail + kMark, commit.Bytes(), kMark);
    WriteMark(limit, tail, kTail);
    return !Failed();
  }
  Sync();

  // 3. The commit mark makes the new state the one a reader finds.
  c4_FileMark commit(walk.Position(), walk.ColSize());
  if (walk.Position() <= 0) Fail(EIO);
  memcpy(tail + kMark, commit.Bytes(), kMark);
  if (inPlace || tailFirst)
    WriteMark(pos + kMark, commit.Bytes(), kMark);
  else
    WriteMark(pos, tail, kTail);
  if (!Failed() && (_mode == 1 || end == 0)) {
    _strategy.DataCommit(0);
    c4_FileMark header(pos + kTail, _strategy._bytesFlipped, false);
    WriteMark(0, header.Bytes(), kMark);
  }
  Sync();

  if (Failed()) {
    UndoMoves(spacePtr != nullptr ? *spacePtr : nullptr);
    return false;
  }

  walkBytes = newWalk;
  t4_i64 walkPos = walk.Position(), walkLen = walk.ColSize();
  FinishMoves();
  if (_strategy._mapStart != nullptr) ReleaseMappedColumns(root);
  _strategy.DataCommit(pos + kTail);
  persist->Committed(pos + kTail, walkPos, walkLen);

  if (spacePtr != nullptr && _nextSpace != _space) {
    delete *spacePtr;
    *spacePtr = _nextSpace;
    _nextSpace = _space;
  }
  return _strategy._failure == 0;
}
