// A simulated file with the faults of real disks on top of MemFile's stops
// and failing writes: a disk that runs full, reads that fail, flushes that
// fail and mappings that cannot be made.  Shared by the fault tests and the
// soak program.
#ifndef VELLUM_TESTS_FAULT_FIXTURES_H
#define VELLUM_TESTS_FAULT_FIXTURES_H

#include <cerrno>

#include "test_persist_fixtures.h"

class FaultFile : public MemFile {
public:
  explicit FaultFile(const ByteVec& contents = ByteVec(), bool mapped = false) : MemFile(contents, mapped) {}

  // --- faults (counts start at the call; 0 or less turns a fault off)
  // The file cannot grow past size bytes: a write that would fails with
  // ENOSPC, writing nothing, or with cut, writing the part that fits (as a
  // file size limit does, or a disk whose last free block ends there).
  void DiskSize(t4_i64 size, bool cut = false) {
    _capacity = size;
    _cut = cut;
  }
  // The n-th read from now fails (EIO), and with sticky all later ones too.
  void FailRead(long n, bool sticky = false) {
    _readCount = 0;
    _failRead = n;
    _stickyRead = sticky;
  }
  // The n-th flush from now fails (EIO); nothing it would flush is durable.
  void FailFlush(long n) {
    _flushCount = 0;
    _failFlush = n;
  }
  // Mappings: every new one fails from now on (on), or only the n-th.
  void FailMaps(bool on) { _mapsFail = on; }
  void FailMap(long n) {
    _mapCount = 0;
    _failMap = n;
  }
  void Heal() {
    FailFrom(-1);
    _capacity = -1;
    _cut = false;
    _failRead = _failFlush = _failMap = 0;
    _stickyRead = _mapsFail = false;
  }

  // How many reads, flushes and mappings were tried since the last call of
  // the fault setter of each (or construction).
  long ReadsTried() const { return _readCount; }
  long FlushesTried() const { return _flushCount; }
  long MapsTried() const { return _mapCount; }
  // Whether a fault struck since the last ClearHits.
  bool Hit() const { return _hit; }
  void ClearHits() { _hit = false; }

  t4_i64 DataRead(t4_i64 pos, void* buffer, t4_i64 length) override {
    ++_readCount;
    if (_failRead > 0 && (_readCount == _failRead || (_stickyRead && _readCount > _failRead))) {
      _hit = true;
      RecordFailure(EIO);
      return -1;
    }
    return MemFile::DataRead(pos, buffer, length);
  }

  void DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) override {
    t4_i64 at = BaseOffset() + pos;
    if (_capacity >= 0 && at + length > _capacity) {
      _hit = true;
      t4_i64 fits = _capacity - at;
      if (_cut && fits > 0) MemFile::DataWrite(pos, buffer, fits);
      RecordFailure(ENOSPC);
      return;
    }
    long before = Writes();
    t4_i32 failure = Failure();
    MemFile::DataWrite(pos, buffer, length);
    if (Writes() > before && Failure() != failure) _hit = true;
  }

  void DataCommit(t4_i64 limit) override {
    ++_flushCount;
    if (_failFlush > 0 && _flushCount == _failFlush) {
      _hit = true;
      RecordFailure(EIO);
      // A shared mapping of a real file keeps showing what was written even
      // when the flush fails; a fresh snapshot stands in for that.
      if (limit > 0) ResetFileMapping();
      return;
    }
    MemFile::DataCommit(limit);
  }

  void ResetFileMapping() override {
    MemFile::ResetFileMapping();
    ++_mapCount;
    if (_mapsFail || (_failMap > 0 && _mapCount == _failMap)) {
      // The snapshot stays with MemFile until the next mapping; the engine
      // sees none and falls back to reads.
      if (MapStart() != nullptr) _hit = true;
      SetMapping(nullptr, 0);
    }
  }

private:
  t4_i64 _capacity = -1;
  bool _cut = false;
  long _failRead = 0, _readCount = 0;
  bool _stickyRead = false;
  long _failFlush = 0, _flushCount = 0;
  bool _mapsFail = false;
  long _failMap = 0, _mapCount = 0;
  bool _hit = false;
};

#endif
