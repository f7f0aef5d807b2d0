// c4_SaveContext: the two passes of a commit, and the order in which its
// bytes reach the file.
//
// On disk, for a commit that does not fit inside the existing data:
//   1. a copy of the current tail marks at the new end of the file (the file
//      still opens as the committed state, now with room below its tail);
//      sync;
//   2. the appended-section mark, every changed column and the new walk,
//      all in space that no live extent uses; sync;
//   3. the header, then the new commit mark over the copied one; sync.
// A commit that fits in place skips step 1 and overwrites the commit mark
// in place.  Up to the single 8-byte write of the commit mark the file's
// last 16 bytes name the committed walk, whose extents are untouched.
#include "persist/savecontext.h"

#include <cerrno>
#include <cstring>

#include "persist/allocator.h"
#include "persist/column.h"
#include "persist/differ.h"
#include "persist/filemark.h"
#include "persist/handler.h"
#include "persist/persist.h"
#include "vellum/strategy.h"

namespace {

const t4_i64 kMark = c4_FileMark::kSize;
const t4_i64 kTail = 2 * c4_FileMark::kSize;
// The allocation limit of a new file holding only the header and the walk
// of an empty storage (three one-byte values).
const t4_i64 kEmptyLimit = kMark + 3;

// Writes a new data file that starts shift bytes further on in the file.
class c4_ShiftedStrategy : public c4_Strategy {
public:
  c4_ShiftedStrategy(c4_Strategy& file, t4_i64 shift) : _file(file), _shift(shift) {}
  bool IsValid() const override { return _file.IsValid(); }
  void DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) override {
    _file.DataWrite(pos + _shift, buffer, length);
  }

private:
  c4_Strategy& _file;
  t4_i64 _shift;
};

}  // namespace

c4_SaveContext::c4_SaveContext(c4_Strategy& strategy, bool serializing, int mode, c4_Differ* differ,
                               c4_Allocator* space)
    : _strategy(strategy),
      _out(&strategy),
      _walk(nullptr),
      _differ(differ),
      _space(nullptr),
      _ownSpace(new c4_Allocator),
      _nextSpace(nullptr),
      _sizing(true),
      _serializing(serializing),
      _mode(mode),
      _rewriteAll(false),
      _columnChanged(false),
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

bool c4_SaveContext::IsFlipped() const { return _strategy.BytesFlipped(); }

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
  _strategy.KeepFirstFailure(code);
  _allocFailed = true;
}

bool c4_SaveContext::Failed() const { return _allocFailed || _strategy.Failure() != 0; }

// Makes everything written so far durable before anything that depends on
// it is written.
void c4_SaveContext::Sync() {
  if (!Failed()) _strategy.Sync();
}

void c4_SaveContext::WriteMark(t4_i64 pos, const t4_byte* bytes, t4_i64 len) {
  if (!Failed()) _out->DataWrite(pos, bytes, len);
}

// --- columns

// Re-points a column at pos without touching its bytes in memory: a clean
// column whose location is (pos, size).
void c4_SaveContext::PointAt(c4_Column& column, t4_i32 pos) {
  column.Relocate(column.ColSize() > 0 ? pos : 0, column.ColSize());
}

bool c4_SaveContext::CommitColumn(c4_Column& column) {
  t4_i64 size = column.ColSize();
  StoreValue(size);
  if (size <= 0) return false;

  // A column without bytes of its own in the file (position 0, or a
  // difference when committing to the file itself) is written whole.
  t4_i32 pos = column.Position();
  bool ownChange = column.IsDirty() || pos == 0 || (pos < 0 && _differ == nullptr);
  if (_sizing && ownChange) _columnChanged = true;
  bool changed = ownChange || _serializing || _rewriteAll;

  if (_differ != nullptr) {
    // Aside: the bytes go into a difference, recorded in the one pass.
    if (changed && _sizing) {
      int id = pos < 0 ? ~pos : _differ->NewDiffID();
      if (id < 0) Fail(EIO);  // an aside store that cannot take differences
      else _differ->CreateDiff(id, column);
      pos = ~id;
    }
    StoreValue(pos);
    return changed;
  }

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
      column.SaveNow(*_out, pos);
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
  else
    for (int i = 0; i < seq.NumFields(); ++i) seq.NthHandler(i).LeftOut();
}

// A failed commit: every column moved by the writing pass points at its old
// extent again and holds its changes as before.  The extents this commit
// used stay occupied in the kept map, since a failed flush leaves unknown
// which state the file is in.
void c4_SaveContext::UndoMoves(c4_Allocator* kept) {
  for (size_t i = _moved.size(); i-- > 0;) {
    Moved& m = _moved[i];
    m.column->Relocate(m.oldPos, m.size);
    m.column->SetDirty();
  }
  _moved.clear();
  if (kept != nullptr)
    for (const Extent& e : _extents)
      if (e.fresh && e.pos > 0) kept->Occupy(e.pos, e.size);
}

// A commit that failed before its tail was due cuts the file back to where
// it ended: a write cut short by a full disk may have left part of a mark as
// the file's last bytes, which would hide the committed data from readers.
// The failure recorded stays the one that stopped the commit.  While readers
// have the file open it is not cut (their mappings may reach beyond the
// cut); the persist makes the cut once none has.
void c4_SaveContext::DropAppended(c4_Persist& persist, t4_i64 fileEnd) {
  t4_i32 failure = _strategy.Failure();
  if (!_strategy.DataTruncate(fileEnd)) persist.HoldCut(fileEnd);
  _strategy.ClearFailure();
  _strategy.KeepFirstFailure(failure);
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
  if (_strategy.Failure() != 0) return false;
  c4_Persist* persist = root.Persist();
  if (!_serializing && persist == nullptr) return false;

  // end: where the committed data ends; fileEnd: where the file ends, which
  // lies further on when foreign bytes follow the data.
  t4_i64 end = 0, fileEnd = 0;
  if (!_serializing && _differ == nullptr) {
    end = persist->DataEnd();
    t4_i64 size = _strategy.FileSize();
    if (size < 0 || _strategy.Failure() != 0) return false;
    fileEnd = size - _strategy.BaseOffset();
    if (fileEnd < end || fileEnd + kMark > c4_Allocator::kLimit) {
      Fail(EIO);  // the file changed under us, or has no room left
      return false;
    }
  }

  // Foreign bytes behind the data (counted by the file's last skip mark):
  // the storage moves whole into a new data file behind them, so that they
  // become part of the foreign bytes in front of it, which no commit ever
  // writes to.  Until the new commit mark is in place, a skip mark at the
  // new end of the file leads back to the committed data.
  t4_i64 oldEnd = end, shift = 0;
  if (!_serializing && _differ == nullptr && end > 0 && fileEnd > end) {
    shift = fileEnd;
    end = 0;
    _rewriteAll = true;
  }
  c4_ShiftedStrategy shifted(_strategy, shift);
  if (shift > 0) _out = &shifted;

  // The maps: the header, and for an existing data file its tail marks and
  // the place of an appended-section mark behind them.
  if (_differ != nullptr) {
    // Aside: the base file and its maps are not touched.
  } else if (_mode != 1 || _serializing || shift > 0) {
    _space->Initialize(1);
  }
  if (_differ == nullptr && _mode == 2 && end > 0) {
    _space->Occupy(1, fileEnd);
    _nextSpace->Occupy(1, fileEnd);
  }
  // Readers beside this writer go on reading the state they opened, which
  // may be older than the committed one: nothing in the file is reused, the
  // commit only appends.  The new map stays exact, so that free space is
  // reused again by the first commit that finds no reader.
  if (_differ == nullptr && !_serializing && _mode == 1 && end > 0 && _strategy.SharedWithReaders())
    _space->Occupy(1, fileEnd);
  _space->Occupy(1, kMark - 1);
  _nextSpace->Occupy(1, kMark - 1);
  if (end > 0) {
    _space->Occupy(end - kTail, kTail + kMark);
    _nextSpace->Occupy(end - kTail, kTail + kMark);
  }

  // Sizing pass: serialise the tree and choose every extent.
  c4_Column walk(persist);
  SetWalkBuffer(&walk);
  CommitSequence(root, true);
  bool columnChanged = _columnChanged;  // the walk itself is always new
  SetWalkBuffer(nullptr);
  CommitColumn(walk);
  if (Failed()) return false;

  c4_Bytes newWalk;
  walk.FetchBytes(0, walk.ColSize(), newWalk, true);
  t4_i64 limit = _nextSpace->AllocationLimit();
  // A storage that moves into a new data file lays its columns out afresh
  // from the start, where changed bytes can land at the places they had
  // before: the walk alone does not tell then whether anything changed.
  bool changed = _serializing || newWalk != walkBytes || (_differ == nullptr && columnChanged);
  _sizing = false;

  if (!_serializing && _differ == nullptr && limit <= kEmptyLimit) {
    // An empty storage on a file without data: nothing to write.
    if (spacePtr != nullptr && *spacePtr != nullptr) (*spacePtr)->Initialize(1);
    walkBytes = newWalk;
    return true;
  }
  if (!changed) return true;

  if (_differ != nullptr) {
    int id = _differ->NewDiffID();
    if (id < 0) {
      Fail(EIO);
      return false;
    }
    _differ->CreateDiff(id, walk, true);  // the newest walk is read whole
    walkBytes = newWalk;
    return true;
  }

  bool inPlace = !_serializing && end > 0 && limit == end + kMark;
  t4_i64 pos = end;
  if (inPlace) {
    _space->Release(end, kMark);
    _nextSpace->Release(end, kMark);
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
  } else if (shift > 0) {
    t4_i64 at = shift + pos + kMark;
    c4_FileMark back(at - oldEnd, 0);
    if (!Failed()) _strategy.DataWrite(at, back.Bytes(), kMark);
    Sync();
  }

  // 2. The data, and the skip mark of the new tail.
  if (!inPlace) {
    c4_FileMark mark(pos + kTail - end, _strategy.BytesFlipped(), end > 0);
    WriteMark(end, mark.Bytes(), kMark);
    if (!tailFirst && !_serializing) WriteMark(pos, skip.Bytes(), kMark);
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

  // 3. The header (its length is not what readers follow, so it may go
  // first), then the commit mark, one 8-byte write, which makes the new
  // state the one a reader finds.  A failure up to here leaves the file as
  // it was.
  bool tailDue = !Failed();
  c4_FileMark commit(walk.Position(), walk.ColSize());
  if (walk.Position() <= 0) Fail(EIO);
  if (_mode == 1 || end == 0) {
    c4_FileMark header(pos + kTail, _strategy.BytesFlipped(), false);
    WriteMark(0, header.Bytes(), kMark);
  }
  WriteMark(pos + kMark, commit.Bytes(), kMark);
  Sync();

  if (Failed()) {
    if (!tailDue) DropAppended(*persist, fileEnd);
    UndoMoves(spacePtr != nullptr ? *spacePtr : nullptr);
    return false;
  }

  walkBytes = newWalk;
  t4_i64 walkPos = walk.Position(), walkLen = walk.ColSize();
  FinishMoves();
  if (_strategy.MapStart() != nullptr) ReleaseMappedColumns(root);
  if (shift > 0) _strategy.SetBase(_strategy.BaseOffset() + shift);
  _strategy.DataCommit(pos + kTail);
  persist->Committed(pos + kTail, walkPos, walkLen);

  if (spacePtr != nullptr && _nextSpace != _space) {
    delete *spacePtr;
    *spacePtr = _nextSpace;
    _nextSpace = _space;
  }
  return _strategy.Failure() == 0;
}
