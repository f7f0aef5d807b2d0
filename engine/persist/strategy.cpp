// c4_Strategy: the default operations, base offset moves and the
// end-of-data scan that finds a data file inside a larger file.
#include "vellum/strategy.h"

#include <cerrno>

#include "persist/filemark.h"

c4_Strategy::c4_Strategy()
    : _bytesFlipped(false),
      _failure(0),
      _mapStart(nullptr),
      _dataSize(0),
      _baseOffset(0),
      _rootPos(-1),
      _rootLen(-1) {}

c4_Strategy::~c4_Strategy() {}

bool c4_Strategy::IsValid() const { return false; }

t4_i64 c4_Strategy::DataRead(t4_i64, void*, t4_i64) {
  ++_failure;
  return -1;
}

void c4_Strategy::DataWrite(t4_i64, const void*, t4_i64) { ++_failure; }

void c4_Strategy::DataCommit(t4_i64) {}

void c4_Strategy::ResetFileMapping() {}

t4_i64 c4_Strategy::FileSize() { return _dataSize; }

void c4_Strategy::Sync() { DataCommit(0); }

bool c4_Strategy::FreshGeneration() { return true; }

bool c4_Strategy::DataTruncate(t4_i64) { return false; }

bool c4_Strategy::SharedWithReaders() { return false; }

void c4_Strategy::RecordFailure(int code) { _failure = code != 0 ? code : EIO; }

void c4_Strategy::SetBase(t4_i64 base) {
  t4_i64 shift = base - _baseOffset;
  if (_mapStart != nullptr) {
    _mapStart += shift;
    _dataSize -= shift;
  }
  _baseOffset = base;
}

t4_i64 c4_Strategy::EndOfData(t4_i64 end) {
  // The states of the backward walk over the marks.
  enum State { kLastMark, kSkipBeforeCommit, kHeader, kOldLayout, kFound };
  const t4_i64 kOldSearchLimit = 4096;  // an old header lies in the first 4 KB

  c4_FileMark mark;
  t4_i64 pos = (end >= 0 ? end : FileSize()) - _baseOffset;
  t4_i64 last = pos;
  t4_i64 rootPos = 0, rootLen = -1;
  State state = kLastMark;

  while (state != kFound) {
    pos -= c4_FileMark::kSize;
    if (_baseOffset + pos < 0 && state != kOldLayout) {
      pos = -_baseOffset;  // before the start of the file: search from offset 0
      state = kOldLayout;
    }
    if (DataRead(pos, mark.Bytes(), c4_FileMark::kSize) < c4_FileMark::kSize) return -1;

    switch (state) {
      case kLastMark:
        if (mark.IsSkipMark()) {  // foreign bytes follow the data file
          pos -= mark.Offset();
          last = pos;
        } else if (mark.IsCommitMark()) {
          rootPos = mark.Offset();
          rootLen = mark.Count();
          state = kSkipBeforeCommit;
        } else {
          pos = c4_FileMark::kSize;
          state = kOldLayout;
        }
        break;

      case kSkipBeforeCommit:
        if (!mark.IsSkipMark()) return -1;
        pos = pos - mark.Offset() + c4_FileMark::kSize;  // next read: the header
        state = kHeader;
        break;

      case kHeader:
        if (mark.IsHeader()) {
          state = kFound;
        } else {
          pos = c4_FileMark::kSize;
          state = kOldLayout;
        }
        break;

      case kOldLayout:
        if (mark.IsOldHeader()) {
          // Whatever marks the walk back passed on the way belong to the
          // old file's data: it has no walk length of its own.
          rootPos = mark.OldOffset();
          rootLen = -1;
          state = kFound;
        } else {
          pos += 2 * c4_FileMark::kSize;
          if (pos > kOldSearchLimit) return -1;
        }
        break;

      case kFound:
        break;
    }
  }

  last += _baseOffset;
  if (end >= 0) {
    SetBase(_baseOffset + pos);
    _rootPos = rootPos;
    _rootLen = rootLen;
  }
  _bytesFlipped = mark.Bytes()[0] != 'J';
  return last;
}
