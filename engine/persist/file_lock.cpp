// Reader and writer locks on data files (see file_lock.h).
#include "persist/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Two bytes below 2 GB, so that the offsets fit a 32-bit off_t.
const off_t kWriterByte = 0x7FFFFF00;
const off_t kReaderByte = kWriterByte + 1;

#ifdef F_OFD_SETLK
const int kSetLock = F_OFD_SETLK;
const int kGetLock = F_OFD_GETLK;
#else
// Classic locks: per process, so readers inside the writer's own process
// go unseen there.
const int kSetLock = F_SETLK;
const int kGetLock = F_GETLK;
#endif

struct flock LockOf(short type, off_t at) {
  struct flock lk = {};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = at;
  lk.l_len = 1;
  lk.l_pid = 0;  // required for open-file-description locks
  return lk;
}

// Whether another holder's lock on byte at stands in the way of a lock of
// type; false also when the file system cannot tell.
bool Held(int fd, short type, off_t at) {
  struct flock lk = LockOf(type, at);
  return fcntl(fd, kGetLock, &lk) == 0 && lk.l_type != F_UNLCK;
}

}  // namespace

void f4_LockAsReader(int fd) {
  struct flock lk = LockOf(F_RDLCK, kReaderByte);
  (void)fcntl(fd, kSetLock, &lk);
}

bool f4_LockAsWriter(int fd) {
  struct flock lk = LockOf(F_WRLCK, kWriterByte);
  if (fcntl(fd, kSetLock, &lk) == 0) return true;
  return errno != EAGAIN && errno != EACCES;  // no locks on this file system: nobody to refuse
}

bool f4_ReadersPresent(int fd) { return Held(fd, F_WRLCK, kReaderByte); }

bool f4_WriterPresent(const char* name) {
#ifndef F_OFD_SETLK
  (void)name;
  return false;  // closing a probe would drop this process's classic locks
#else
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = Held(fd, F_RDLCK, kWriterByte);
  close(fd);
  return held;
#endif
}
