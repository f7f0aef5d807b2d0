// The 8-byte marks of a data file: headers at its start and the tail marks
// that lead back to the header.  All numbers are big-endian except the root
// offset of an old header, which is little-endian.
#ifndef VELLUM_PERSIST_FILEMARK_H
#define VELLUM_PERSIST_FILEMARK_H

#include "vellum/values.h"

class c4_FileMark {
public:
  enum { kSize = 8, kHeaderTag = 0x1a, kAppendTag = 0x0a, kOldTag = 0x80, kTailTag = 0x80 };

  c4_FileMark() {}  // uninitialised, to be read into

  // A header ("JL", or "LJ" when flipped); extend gives an appended-section mark.
  c4_FileMark(t4_i64 pos, bool flipped, bool extend) {
    _data[0] = flipped ? 'L' : 'J';
    _data[1] = flipped ? 'J' : 'L';
    _data[2] = extend ? kAppendTag : kHeaderTag;
    _data[3] = 0;
    PutOffset((uint32_t)pos);
  }

  // A tail mark: a commit mark when len is above 0, else a skip mark.
  c4_FileMark(t4_i64 pos, t4_i64 len) {
    _data[0] = kTailTag;
    _data[1] = (t4_byte)(len >> 16);
    _data[2] = (t4_byte)(len >> 8);
    _data[3] = (t4_byte)len;
    PutOffset((uint32_t)pos);
  }

  uint32_t Offset() const {
    return (uint32_t)_data[4] << 24 | (uint32_t)_data[5] << 16 | (uint32_t)_data[6] << 8 | _data[7];
  }
  uint32_t OldOffset() const {
    return (uint32_t)_data[7] << 24 | (uint32_t)_data[6] << 16 | (uint32_t)_data[5] << 8 | _data[4];
  }
  uint32_t Count() const { return (uint32_t)_data[1] << 16 | (uint32_t)_data[2] << 8 | _data[3]; }

  bool IsHeader() const {
    return (_data[0] == 'J' || _data[0] == 'L') && (_data[0] ^ _data[1]) == ('J' ^ 'L') && _data[2] == kHeaderTag;
  }
  bool IsOldHeader() const { return IsHeader() && _data[3] == kOldTag; }
  bool IsSkipMark() const { return _data[0] == kTailTag && Count() == 0 && Offset() > 0; }
  bool IsCommitMark() const { return _data[0] == kTailTag && Count() > 0 && Offset() > 0; }
  bool IsFlipped() const { return _data[0] == 'L' && _data[1] == 'J'; }

  const t4_byte* Bytes() const { return _data; }
  t4_byte* Bytes() { return _data; }

private:
  void PutOffset(uint32_t v) {
    _data[4] = (t4_byte)(v >> 24);
    _data[5] = (t4_byte)(v >> 16);
    _data[6] = (t4_byte)(v >> 8);
    _data[7] = (t4_byte)v;
  }

  t4_byte _data[kSize];
};

#endif
