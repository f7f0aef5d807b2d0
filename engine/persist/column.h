// Columns: one contiguous run of bytes per property (or per piece of
// bookkeeping), kept in memory as a gap buffer over 4096-byte segments.
// Segments of an unchanged column point straight into the read-only mapping
// of the data file; a segment becomes a private copy only when written.
//
// Also the variable-length integers used by every serialised structure:
// 7-bit groups, most significant first, bit 7 set on the last byte, and a
// leading 0x00 for a negative value stored as its one's complement.
#ifndef VELLUM_PERSIST_COLUMN_H
#define VELLUM_PERSIST_COLUMN_H

#include "model/arrays.h"
#include "vellum/values.h"

class c4_Persist;
class c4_Strategy;

class c4_Column {
public:
  enum { kSegBits = 12, kSegMax = 1 << kSegBits, kSegMask = kSegMax - 1 };
  enum { kMaxVarInt = 6 };  // the longest encoding of a 32-bit value

  explicit c4_Column(c4_Persist* persist);
  virtual ~c4_Column();

  // --- variable-length integers
  static void PushValue(t4_byte*& ptr, t4_i32 v);
  // Decodes one value from [ptr, end) and advances ptr past it.  Returns false
  // (ptr unchanged) for a value that is unterminated before end, longer than
  // any 32-bit value needs, or out of the 32-bit range.
  static bool PullValue(const t4_byte*& ptr, const t4_byte* end, t4_i32& value);

  // --- location and state
  void SetLocation(t4_i32 pos, t4_i64 size);
  // Reads a location (size, then position when the size is positive) from a
  // serialised structure in [ptr, end).  False for damaged input: a bad value,
  // a negative size, or bytes without a place: position 0, an extent beyond
  // the end of the data, or an aside difference that does not fit.
  bool PullLocation(const t4_byte*& ptr, const t4_byte* end);
  // Points the column at (pos, size) as PullLocation does, unchecked and
  // keeping the bytes in memory: for a commit that moves a column back.
  void Relocate(t4_i32 pos, t4_i64 size);

  t4_i32 Position() const { return _position; }
  t4_i64 ColSize() const { return _size; }
  // How many bytes from Position() on are this column's own bytes in the
  // file: all it had there for a column read from the file, and for one
  // rebuilt from an aside difference those the difference takes from the
  // base.  What lies behind them belongs to other columns or is free space,
  // which any commit into the file may overwrite.
  t4_i64 BaseSize() const { return _baseSize; }
  bool IsDirty() const { return _dirty; }
  void SetDirty() { _dirty = true; }
  c4_Persist* Persist() const { return _persist; }
  c4_Strategy& Strategy() const;

  bool IsMapped() const;
  bool UsesMap(const t4_byte* ptr) const;
  bool RequiresMap() const;
  void ReleaseAllSegments();

  // --- contents; offsets are logical and callers keep them within [0, size]
  const t4_byte* FetchBytes(t4_i64 pos, t4_i64 len, c4_Bytes& buffer, bool forceCopy);
  void StoreBytes(t4_i64 pos, const c4_Bytes& data);

  // Grow inserts diff zero bytes at off; Shrink removes diff bytes at off.
  void Grow(t4_i64 off, t4_i64 diff);
  void Shrink(t4_i64 off, t4_i64 diff);
  void InsertData(t4_i64 off, t4_i64 diff, bool clear);
  void RemoveData(t4_i64 off, t4_i64 diff);

  t4_byte* CopyNow(t4_i64 off);        // writable pointer; marks dirty
  const t4_byte* LoadNow(t4_i64 off);  // read pointer, or null at the physical end
  t4_i64 AvailAt(t4_i64 off) const;    // contiguous bytes readable at off
  // The run of bytes around off that lies contiguous in memory, within a
  // few segments either side: its logical bounds [*lo, *hi) and a pointer to
  // the byte at *lo.  Null when off is outside the column or unbacked.
  const t4_byte* PieceAt(t4_i64 off, t4_i64& lo, t4_i64& hi);

  void SaveNow(c4_Strategy& strategy, t4_i64 pos);
  void RemoveGap();

  // --- inspection of the layout (used by tests and the commit)
  int NumSegments() const { return _segments.GetSize(); }
  const t4_byte* Segment(int index) const { return (const t4_byte*)_segments.GetAt(index); }
  t4_i64 Gap() const { return _gap; }
  t4_i64 Slack() const { return _slack; }

protected:
  void SetupSegments();
  void EnsureSegments() {
    if (_segments.GetSize() == 0) SetupSegments();
  }
  t4_i64 Physical(t4_i64 off) const { return off < _gap ? off : off + _slack; }
  t4_byte* SegPtr(int index) const { return (t4_byte*)_segments.GetAt(index); }
  t4_byte* MakePrivate(int index);
  void ReleaseSegment(int index);
  void CopyPhysical(t4_i64 to, t4_i64 from, t4_i64 n);
  void MoveGapTo(t4_i64 pos);
  void MoveGapUp(t4_i64 pos);
  void MoveGapDown(t4_i64 pos);
  void FinishSlack();
  t4_i64 DataLimit() const;
  // Forgets the read window (below): every change of the segments, of the
  // gap or of the size calls it.
  void DropWindow() { _winLen = 0; }

  c4_PtrArray _segments;
  t4_i32 _position;  // data offset of the bytes in the file; 0 none; <0 aside id
  t4_i64 _size;
  t4_i64 _baseSize;
  c4_Persist* _persist;
  t4_i64 _gap;
  t4_i64 _slack;
  bool _dirty;
  // A read window that a subclass opens over a run of its bytes, so that
  // reads inside it skip the segment walk: logical bytes
  // [_winLo, _winLo + _winLen) start at _winPtr.  The column only ever
  // drops it (DropWindow); it never points at bytes that moved or at a
  // mapped segment that was replaced by a private copy.
  const t4_byte* _winPtr;
  t4_i64 _winLo;
  t4_i64 _winLen;

private:
  c4_Column(const c4_Column&) = delete;
  c4_Column& operator=(const c4_Column&) = delete;
};

// Walks a column in contiguous pieces.
class c4_ColIter {
public:
  c4_ColIter(c4_Column& column, t4_i64 offset, t4_i64 limit)
      : _column(column), _limit(limit), _pos(offset), _len(0), _ptr(nullptr) {}

  // The next piece, merged with following pieces that are contiguous in memory.
  bool Next();
  // The next piece without merging, at most max bytes long.
  bool Next(t4_i64 max);

  t4_i64 Offset() const { return _pos; }
  t4_i64 BufLen() const { return _len; }
  const t4_byte* BufLoad() const { return _ptr; }
  t4_byte* BufSave() { return _column.CopyNow(_pos); }

private:
  c4_Column& _column;
  t4_i64 _limit;
  t4_i64 _pos;
  t4_i64 _len;
  const t4_byte* _ptr;
};

#endif
