// c4_Persist: construction, the services columns use, and the automatic
// commit.  Loading is in persist_load.cpp, committing in persist_commit.cpp.
#include "persist/persist.h"

#include "persist/allocator.h"
#include "persist/differ.h"
#include "persist/filemark.h"
#include "persist/handler.h"
#include "vellum/strategy.h"

c4_Persist::c4_Persist(c4_Strategy& strategy, bool owned, int mode)
    : _space(mode == 1 ? new c4_Allocator : nullptr),
      _strategy(strategy),
      _root(nullptr),
      _aside(nullptr),
      _fCommit(nullptr),
      _mode(mode),
      _owned(owned),
      _loadFailed(false),
      _readFailed(false),
      _cellsClaimed(0),
      _dataEnd(0),
      _walkPos(0),
      _walkLen(0),
      _lastCommitBytes(0),
      _cutTo(-1),
      _oldBuf(nullptr),
      _oldCurr(nullptr),
      _oldLimit(nullptr),
      _oldNext(-1) {}

// The root destroys its persist only after it has let go of every column,
// so nothing here still points into the strategy's mapping.
c4_Persist::~c4_Persist() {
  DropAside();
  if (_owned) delete &_strategy;
  delete _space;
  delete[] _oldBuf;
}

void c4_Persist::OccupySpace(t4_i64 pos, t4_i64 len) {
  if (_space != nullptr) _space->Occupy(pos, len);
}

bool c4_Persist::DataHolds(t4_i64 pos, t4_i64 size) const {
  if (pos < c4_FileMark::kSize) return false;
  return _dataEnd <= 0 || pos + size <= _dataEnd - 2 * c4_FileMark::kSize;
}

bool c4_Persist::ClaimRows(t4_i64 rows, int columns) {
  if (rows <= 0) return true;
  t4_i64 bytes = _dataEnd;
  if (_aside != nullptr && _aside->Storage().Persist() != nullptr) bytes += _aside->Storage().Persist()->DataEnd();
  t4_i64 limit = kFreeCells + kCellsPerByte * bytes;
  t4_i64 cells = rows * ((t4_i64)columns + 1);
  if (cells > limit - _cellsClaimed) return false;
  _cellsClaimed += cells;
  return true;
}

bool c4_Persist::AutoCommit(bool flag) {
  bool was = _fCommit != nullptr;
  _fCommit = flag ? &c4_Persist::Commit : nullptr;
  return was;
}

void c4_Persist::DoAutoCommit() {
  if (_fCommit != nullptr) (this->*_fCommit)(false);
}

void c4_Persist::Committed(t4_i64 dataEnd, t4_i64 walkPos, t4_i64 walkLen) {
  _dataEnd = dataEnd;
  _cutTo = -1;  // the file now ends with a newer tail
  _walkPos = walkPos;
  _walkLen = walkLen;
  _strategy.SetRoot(walkPos, walkLen);
}

c4_HandlerSeq* c4_Persist::OpenRoot(c4_Strategy& strategy, bool owned, int mode) {
  c4_Persist* persist = new c4_Persist(strategy, owned, mode);
  c4_HandlerSeq* root = new c4_HandlerSeq(persist);
  root->DefineRoot();
  persist->SetRoot(root);
  if (strategy.IsValid() && !persist->LoadAll()) {
    root->IncRef();
    root->DecRef();  // deletes the persist, and with it an owned strategy
    return nullptr;
  }
  return root;
}
