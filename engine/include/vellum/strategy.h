// The strategy: the engine's only door to the bytes of a data file.  The
// engine's own are a file (persist/file_strategy.h) and a memory buffer or a
// stream (persist/stream_strategy.h); a caller may supply another, such as
// the bytes of one value.
//
// Positions passed to DataRead and DataWrite are data offsets, relative to
// the base offset (the file offset of the data file's header).
#ifndef VELLUM_STRATEGY_H
#define VELLUM_STRATEGY_H

#include "vellum/values.h"

class c4_Strategy {
public:
  c4_Strategy();
  virtual ~c4_Strategy();

  virtual bool IsValid() const;
  // Returns the number of bytes read, or -1 on failure.
  virtual t4_i64 DataRead(t4_i64 pos, void* buffer, t4_i64 length);
  virtual void DataWrite(t4_i64 pos, const void* buffer, t4_i64 length);
  virtual void DataCommit(t4_i64 limit);
  virtual void ResetFileMapping();
  virtual t4_i64 FileSize();
  virtual bool FreshGeneration();
  // Cuts the file back so that it ends at data offset pos, durably; false
  // when this strategy cannot.  A failed commit drops what it appended.
  virtual bool DataTruncate(t4_i64 pos);

  // Makes everything written so far durable: flushes what the strategy
  // buffers and, on a file, the disk cache.  A failure is recorded.
  virtual void Sync();
  // True while another open of the file reads it: a commit then leaves
  // every byte of the committed state in place and only appends.
  virtual bool SharedWithReaders();

  // Moves the base offset, keeping the mapping aimed at data offset 0.
  void SetBase(t4_i64 base);

  // Finds the data file that ends at or before end (the file size when end
  // is negative).  Returns the absolute offset at which it ends, or -1.  With
  // end of 0 or more, the base offset moves to its header and the walk found
  // is recorded (RootPos, RootLen).
  t4_i64 EndOfData(t4_i64 end = -1);

  // True when [pos, pos + length) lies inside the mapping.
  bool MapCovers(t4_i64 pos, t4_i64 length) const {
    return _mapStart != nullptr && pos >= 0 && length >= 0 && pos + length <= _dataSize;
  }

  // 0 while all went well; else an error code or a count of failures.
  t4_i32 Failure() const { return _failure; }
  void ClearFailure() { _failure = 0; }
  // Records code (not 0) unless a failure is recorded already.
  void KeepFirstFailure(t4_i32 code) {
    if (_failure == 0) _failure = code;
  }
  // Data offset 0 inside the mapping, or null; the mapped bytes from the
  // base offset on (0 when unmapped).
  const t4_byte* MapStart() const { return _mapStart; }
  t4_i64 MapSize() const { return _dataSize; }
  // The file offset of the data file's header.
  t4_i64 BaseOffset() const { return _baseOffset; }
  // The data was written in the other byte order.
  bool BytesFlipped() const { return _bytesFlipped; }
  void SetBytesFlipped(bool flipped) { _bytesFlipped = flipped; }
  // The data offset and length of the structure walk: -1 until found (the
  // length also for the old layout, which has none).
  t4_i64 RootPos() const { return _rootPos; }
  t4_i64 RootLen() const { return _rootLen; }
  void SetRoot(t4_i64 pos, t4_i64 len) {
    _rootPos = pos;
    _rootLen = len;
  }

protected:
  // Records a failure: the given code, or a generic I/O error code when the
  // C library left none, so a failure is never recorded as 0.
  void RecordFailure(int code);
  // Counts one more failure.
  void CountFailure() { ++_failure; }
  // Aims the mapping at start (data offset 0), size bytes long; null for none.
  void SetMapping(const t4_byte* start, t4_i64 size) {
    _mapStart = start;
    _dataSize = size;
  }

private:
  c4_Strategy(const c4_Strategy&) = delete;
  c4_Strategy& operator=(const c4_Strategy&) = delete;

  bool _bytesFlipped;
  t4_i32 _failure;
  const t4_byte* _mapStart;
  t4_i64 _dataSize;
  t4_i64 _baseOffset;
  t4_i64 _rootPos;
  t4_i64 _rootLen;
};

#endif
