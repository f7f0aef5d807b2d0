// c4_FileStrategy: data files through C standard I/O, mapped read-only.
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "persist/file_lock.h"
#include "persist/file_strategy.h"
#include "vellum/strategy.h"

namespace {
// Reads and writes a data file through a stdio stream and keeps a read-only mapping of the whole
// file beside it. Transfers seek first, with positions counted from _baseOffset, and stream errors
// reach RecordFailure as errno values. Opening an existing file, or committing with a limit above
// 0, replaces the mapping, so pointers into the old one must not be kept. _cleanup is set only for
// a stream opened here, which is then also closed here.
void SetCloseOnExec(FILE* file) {
  int fd = fileno(file);
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
}
}  // namespace

c4_FileStrategy::c4_FileStrategy(FILE* file)
    : _file(file), _cleanup(nullptr), _mapRegion(nullptr), _mapLength(0) {
  ResetFileMapping();
}

c4_FileStrategy::~c4_FileStrategy() {
  Unmap();
  if (_cleanup != nullptr) fclose(_cleanup);
}

bool c4_FileStrategy::DataOpen(const char* name, int mode) {
  if (_cleanup != nullptr) {
    Unmap();
    fclose(_cleanup);
  }
  _file = _cleanup = nullptr;

  _file = fopen(name, mode > 0 ? "r+b" : "rb");
  bool existed = _file != nullptr;
  if (!existed && mode > 0) {
    // Created without truncating: another writer may have created it first,
    // and the lock below decides which of the two writes.
    int fd = open(name, O_RDWR | O_CREAT, 0666);
    if (fd >= 0 && (_file = fdopen(fd, "r+b")) == nullptr) close(fd);
  }
  if (_file == nullptr) return false;
  SetCloseOnExec(_file);
  _cleanup = _file;
  if (!Announce(mode > 0)) {
    fclose(_cleanup);
    _file = _cleanup = nullptr;
    RecordFailure(EBUSY);
    return false;
  }
  if (existed) ResetFileMapping();
  return existed;
}

bool c4_FileStrategy::IsValid() const { return _file != nullptr; }

bool c4_FileStrategy::Announce(bool writer) {
  int fd = fileno(_file);
  if (fd < 0) return true;
  if (writer) return f4_LockAsWriter(fd);
  f4_LockAsReader(fd);
  return true;
}

bool c4_FileStrategy::WriterPresent(const char* name) { return f4_WriterPresent(name); }

// Only a file this strategy opened by name is announced, and only such a
// file is known to have readers beside it.
bool c4_FileStrategy::SharedWithReaders() {
  int fd = _cleanup != nullptr ? fileno(_cleanup) : -1;
  return fd >= 0 && f4_ReadersPresent(fd);
}

bool c4_FileStrategy::FreshGeneration() { return false; }

void c4_FileStrategy::RecordFileFailure() {
  // errno is saved before another call can change it. Clearing the stream's error flag keeps a
  // later ferror from reporting this failure again.
  int code = errno;
  clearerr(_file);
  RecordFailure(code);
}

bool c4_FileStrategy::Seek(t4_i64 pos) {
  errno = 0;
  if (pos < 0) {
    errno = EINVAL;
  } else if (fseeko(_file, (off_t)pos, SEEK_SET) == 0) {
    return true;
  }
  RecordFileFailure();
  return false;
}

t4_i64 c4_FileStrategy::DataRead(t4_i64 pos, void* buffer, t4_i64 length) {
  if (_file == nullptr || !Seek(BaseOffset() + pos)) {
    if (_file == nullptr) RecordFailure(EBADF);
    return -1;
  }
  if (length <= 0) return 0;
  size_t n = fread(buffer, 1, (size_t)length, _file);
  if (n < (size_t)length && ferror(_file)) RecordFileFailure();
  return (t4_i64)n;
}

void c4_FileStrategy::DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) {
  if (_file == nullptr) {
    RecordFailure(EBADF);
    return;
  }
  if (!Seek(BaseOffset() + pos) || length <= 0) return;
  if (fwrite(buffer, 1, (size_t)length, _file) < (size_t)length) RecordFileFailure();
}

void c4_FileStrategy::DataCommit(t4_i64 limit) {
  if (_file == nullptr) return;
  errno = 0;
  // fwrite may only have filled the buffer, so a full disk can first show up here. On failure the
  // old mapping stays in place.
  if (fflush(_file) != 0) {
    RecordFileFailure();
    return;
  }
  if (limit > 0) ResetFileMapping();
}

// The flush, then the disk cache.  A file that cannot be synced (EINVAL: a
// pipe or a special file; EROFS: nothing was written) has nothing to lose.
void c4_FileStrategy::Sync() {
  c4_Strategy::Sync();
  if (_file == nullptr || Failure() != 0) return;
  int fd = fileno(_file);
  if (fd >= 0 && fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) RecordFailure(errno);
}

bool c4_FileStrategy::DataTruncate(t4_i64 pos) {
  if (_file == nullptr) return false;
  t4_i64 at = BaseOffset() + pos;
  int fd = fileno(_file);
  if (at < 0 || fd < 0) return false;
  if (_mapRegion != nullptr && (t4_i64)_mapLength > at) return false;  // mapped pages must stay backed
  if (SharedWithReaders()) return false;  // a reader's mapping may reach beyond the cut
  // What stdio still buffers goes out (or is dropped by a failing write)
  // first, so that nothing lands beyond the cut later on.
  if (fflush(_file) != 0) clearerr(_file);
  if (ftruncate(fd, (off_t)at) != 0) return false;
  if (fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) return false;
  return true;
}

t4_i64 c4_FileStrategy::FileSize() {
  if (_file == nullptr) return -1;
  errno = 0;
  off_t old = ftello(_file);
  if (old >= 0 && fseeko(_file, 0, SEEK_END) == 0) {
    off_t size = ftello(_file);
    if (size >= 0 && fseeko(_file, old, SEEK_SET) == 0) return (t4_i64)size;
  }
  RecordFileFailure();
  return -1;
}

void c4_FileStrategy::Unmap() {
  if (_mapRegion != nullptr) munmap(_mapRegion, _mapLength);
  _mapRegion = nullptr;
  _mapLength = 0;
  SetMapping(nullptr, 0);
}

void c4_FileStrategy::ResetFileMapping() {
  Unmap();
  if (_file == nullptr) return;

  t4_i64 size = FileSize();
  int fd = fileno(_file);
  if (size <= 0 || fd < 0) return;  // nothing to map, or no descriptor: use reads

  void* region = mmap(nullptr, (size_t)size, PROT_READ, MAP_SHARED, fd, 0);
  if (region == MAP_FAILED) return;  // all reads go through DataRead

  _mapRegion = region;
  _mapLength = (size_t)size;
  SetMapping((const t4_byte*)region + BaseOffset(), size - BaseOffset());
}
