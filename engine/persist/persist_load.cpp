// c4_Persist, load side: finding the data file, reading the structure walk
// into the root, the reader of the old layout, and loading from a stream.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "persist/allocator.h"
#include "persist/column.h"
#include "persist/field.h"
#include "persist/filemark.h"
#include "persist/handler.h"
#include "persist/persist.h"
#include "persist/stream_strategy.h"
#include "vellum/strategy.h"
#include "vellum/stream.h"

namespace {

// The smallest data file: header, a one-byte walk, skip and commit marks.
const t4_i64 kMinDataFile = 3 * c4_FileMark::kSize + 1;
const t4_i64 kStreamPiece = 4096;

t4_i64 ReadFully(c4_Stream* stream, t4_byte* buffer, t4_i64 length) {
  t4_i64 done = 0;
  while (done < length) {
    t4_i64 n = stream->Read(buffer + done, length - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

bool c4_Persist::LoadFailure() {
  _loadFailed = true;
  return false;
}

bool c4_Persist::LoadIt(c4_Column& walk) {
  t4_i64 limit = _strategy.FileSize();
  if (_strategy.Failure() != 0 || limit < 0) return false;

  t4_i64 last = _strategy.EndOfData(limit);
  if (_strategy.Failure() != 0) return LoadFailure();  // unreadable, or marks that lead outside the file
  if (last < 0) {
    // A file that ends in the tail marks of a data file (a skip mark, then
    // a commit mark) is a damaged data file, not foreign bytes to append to.
    c4_FileMark tail[2];
    t4_i64 at = limit - _strategy.BaseOffset() - 2 * c4_FileMark::kSize;
    if (at >= -_strategy.BaseOffset() &&
        _strategy.DataRead(at, tail[0].Bytes(), 2 * c4_FileMark::kSize) == 2 * c4_FileMark::kSize &&
        tail[0].IsSkipMark() && tail[1].IsCommitMark())
      return LoadFailure();
    _strategy.ClearFailure();
    _strategy.SetBase(limit);
    _dataEnd = 0;
    _cutTo = -1;
    _walkPos = _walkLen = 0;
    return false;
  }

  _dataEnd = last - _strategy.BaseOffset();
  _cutTo = -1;  // what the file holds now is what was loaded
  _walkPos = _strategy.RootPos();
  _walkLen = _strategy.RootLen();
  if (_walkLen > 0) {
    if (_walkPos < c4_FileMark::kSize || _walkPos + _walkLen > _dataEnd - 2 * c4_FileMark::kSize)
      return LoadFailure();
    walk.SetLocation((t4_i32)_walkPos, _walkLen);
  } else if (_walkLen < 0) {
    if (_walkPos < c4_FileMark::kSize || _walkPos >= _dataEnd) return LoadFailure();
  } else {
    return LoadFailure();
  }

  if (_strategy.MapStart() != nullptr && _strategy.MapSize() + _strategy.BaseOffset() < limit)
    _strategy.ResetFileMapping();
  return true;
}

bool c4_Persist::LoadAll() {
  _loadFailed = false;
  _readFailed = false;
  _cellsClaimed = 0;
  _walkBytes = c4_Bytes();

  c4_Column walk(this);
  if (!LoadIt(walk)) return !_loadFailed;
  if (_walkLen < 0) {
    try {
      return LoadOldLayout();
    } catch (const std::bad_alloc&) {
      return LoadFailure();
    }
  }

  c4_Bytes copy;
  walk.FetchBytes(0, _walkLen, copy, true);
  _walkBytes = copy;
  AsideWalk(_walkBytes);
  // The live walk must never be taken for free space.
  OccupySpace(_walkPos, _walkLen);

  const t4_byte* ptr = _walkBytes.Contents();
  bool ok;
  try {
    ok = _root->Prepare(&ptr, ptr + _walkBytes.Size(), true);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok || _strategy.Failure() != 0) return LoadFailure();
  return true;
}

// --- the old layout

bool c4_Persist::LoadOldLayout() {
  if (_oldBuf == nullptr) _oldBuf = new t4_byte[kOldBufSize];
  _oldCurr = _oldLimit = _oldBuf;
  _oldNext = _walkPos;

  t4_i32 skip = 0, n = 0;
  if (!FetchOldValue(skip) || !FetchOldValue(n) || n < 0 || n > _dataEnd) return LoadFailure();
  std::string text((size_t)n, '\0');
  if (OldRead((t4_byte*)&text[0], n) != n || memchr(text.data(), 0, (size_t)n) != nullptr) return LoadFailure();
  if (n > 0 && !c4_HandlerSeq::IsValidStructure(text.c_str())) return LoadFailure();

  std::string wrapped = "[" + text + "]";
  const char* p = wrapped.c_str();
  if (!_root->AdoptStructure(new c4_Field(p))) return LoadFailure();

  if (!_root->OldPrepare() || _strategy.Failure() != 0) return LoadFailure();

  // Old files are only ever appended to.
  OccupySpace(1, _dataEnd - 1);
  return true;
}

bool c4_Persist::RefillOld() {
  t4_i64 keep = _oldLimit - _oldCurr;
  if (keep > 0) memmove(_oldBuf, _oldCurr, (size_t)keep);
  t4_i64 want = kOldFill - keep;
  if (want > _dataEnd - _oldNext) want = _dataEnd - _oldNext;
  t4_i64 n = want > 0 ? _strategy.DataRead(_oldNext, _oldBuf + keep, want) : 0;
  if (n < 0) n = 0;
  _oldNext += n;
  _oldCurr = _oldBuf;
  _oldLimit = _oldBuf + keep + n;
  return n > 0;
}

bool c4_Persist::FetchOldValue(t4_i32& value) {
  if (_oldBuf == nullptr || _oldNext < 0) return false;
  // A value is at most kMaxVarInt bytes: make sure it cannot be cut by the
  // end of the buffered bytes unless the data itself ends there.
  if (_oldLimit - _oldCurr < c4_Column::kMaxVarInt) RefillOld();
  const t4_byte* p = _oldCurr;
  if (!c4_Column::PullValue(p, _oldLimit, value)) return false;
  _oldCurr = (t4_byte*)p;
  return true;
}

bool c4_Persist::FetchOldLocation(c4_Column& column) {
  t4_i32 size = 0, pos = 0;
  if (!FetchOldValue(size) || size < 0) return false;
  if (size > 0 && (!FetchOldValue(pos) || pos < c4_FileMark::kSize || (t4_i64)pos + size > _dataEnd)) return false;
  column.SetLocation(pos, size);
  OccupySpace(pos, size);
  return true;
}

t4_i64 c4_Persist::OldRead(t4_byte* buffer, t4_i64 length) {
  if (_oldBuf == nullptr || _oldNext < 0) return 0;
  t4_i64 at = _oldNext - (_oldLimit - _oldCurr);
  if (length > _dataEnd - at) length = _dataEnd - at;
  t4_i64 n = length > 0 ? _strategy.DataRead(at, buffer, length) : 0;
  if (n < 0) n = 0;
  _oldNext = at + n;
  _oldCurr = _oldLimit = _oldBuf;
  return n;
}

// --- streams

c4_HandlerSeq* c4_Persist::Load(c4_Stream* stream) {
  if (stream == nullptr) return nullptr;
  c4_FileMark head;
  if (ReadFully(stream, head.Bytes(), c4_FileMark::kSize) != c4_FileMark::kSize || !head.IsHeader() ||
      head.IsOldHeader())
    return nullptr;

  // The length is only believed as far as the stream delivers bytes: the
  // buffer grows with what arrives, never to what the header claims.
  t4_i64 total = head.Offset();
  if (total < kMinDataFile || total > c4_Allocator::kLimit) return nullptr;
  std::vector<t4_byte> data(head.Bytes(), head.Bytes() + c4_FileMark::kSize);
  while ((t4_i64)data.size() < total) {
    size_t have = data.size();
    t4_i64 piece = total - (t4_i64)have < kStreamPiece ? total - (t4_i64)have : kStreamPiece;
    data.resize(have + (size_t)piece);
    t4_i64 n = stream->Read(data.data() + have, piece);
    if (n <= 0) return nullptr;
    data.resize(have + (size_t)n);
  }

  c4_StreamStrategy* strategy = new c4_StreamStrategy(total);
  strategy->DataWrite(0, data.data(), total);
  std::vector<t4_byte>().swap(data);
  strategy->SetBytesFlipped(head.IsFlipped());

  c4_HandlerSeq* root = OpenRoot(*strategy, true, 0);
  if (root == nullptr) return nullptr;
  // The data must be exactly what the header announced: its tail marks at
  // the end, leading back to the header at the start.
  c4_Persist* persist = root->Persist();
  if (strategy->BaseOffset() != 0 || persist->_dataEnd != total || persist->_walkLen <= 0) {
    root->IncRef();
    root->DecRef();
    return nullptr;
  }
  return root;
}
