// SiasStrategy: partial reads and writes of one bytes value, by row number.
#include "siasStrategy.h"

#include <climits>
#include <cstring>

namespace {
// Slices handed to the partial-access calls, which take an int length.
const t4_i64 kSlice = 1 << 20;
}

SiasStrategy::SiasStrategy(c4_Storage& storage, const c4_View& view, const c4_BytesProp& prop, int row)
    : _storage(storage),
      _view(view),
      _memo(prop),
      _row(row),
      _position(0),
      _chan(nullptr),
      _validMask(0),
      _watchMask(0),
      _interp(nullptr) {}

SiasStrategy::~SiasStrategy() {
  // Lets go of the view here in the body, ahead of the members' own destruction, so it is released
  // while _storage still holds the storage.
  _view = c4_View();
  SetMapping(nullptr, 0);
}

t4_i64 SiasStrategy::ValueSize() const {
  if (!RowExists()) return 0;
  t4_i64 n = _memo(_view[_row]).GetSize();
  return n < 0 ? 0 : n;
}

// Checks nothing itself: WideSeekProc keeps the position within 0 to INT32_MAX before calling.
void SiasStrategy::DataSeek(t4_i64 pos) { _position = pos; }

t4_i64 SiasStrategy::DataRead(t4_i64 pos, void* buffer, t4_i64 length) {
  if (pos != -1) _position = pos;
  if (!RowExists()) return -1;

  t4_byte* out = (t4_byte*)buffer;
  t4_i64 done = 0;
  c4_BytesRef ref = _memo(_view[_row]);
  // A read of 2,621,440 bytes asks for 1,048,576 twice, then 524,288. A short piece doesn't end
  // the loop; only an empty one does.
  while (done < length) {
    t4_i64 want = length - done < kSlice ? length - done : kSlice;
    c4_Bytes piece = ref.Access(_position + done, (int)want);
    t4_i64 n = piece.Size();
    if (n <= 0) break;
    if (n > want) n = want;
    memcpy(out + done, piece.Contents(), (size_t)n);
    done += n;
  }
  // Moves by the bytes actually copied, so InputProc's next read, with pos -1, carries on from
  // there.
  _position += done;
  return done;
}

void SiasStrategy::DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) {
  if (pos != -1) _position = pos;
  // There is no return value, so the failure count is how OutputProc learns of this and reports
  // EINVAL.
  if (!RowExists() || _view.FindProperty(_memo.GetId()) < 0) {
    CountFailure();
    return;
  }
  c4_BytesRef ref = _memo(_view[_row]);
  if (!ref.Modify(c4_Bytes(buffer, length), _position, 0)) {
    CountFailure();
    return;
  }
  // Reached only after Modify succeeds; a refused write leaves the position where it was.
  _position += length;
}

void SiasStrategy::DataCommit(t4_i64 limit) {
  if (limit > 0 && RowExists()) _memo(_view[_row]).Modify(c4_Bytes(), limit, 0);
}

void SiasStrategy::ResetFileMapping() { SetMapping(nullptr, 0); }
