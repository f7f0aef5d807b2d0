// Advisory locks by which readers and one writer share a data file.
//
// Every storage that opens a file by name locks it: a reader takes a shared
// lock on the reader byte, a writer an exclusive lock on the writer byte
// (so a second writer is refused).  A writer asks, at each commit, whether
// any reader holds the reader byte; while one does, the commit appends only,
// and the file is never cut shorter.
//
// The locks are open-file-description locks (F_OFD_SETLK) where the system
// has them: they belong to one open of the file, so two storages of one
// process see each other, and closing another descriptor of the same file
// (which drops all of a process's classic fcntl locks) leaves them alone.
// The lock bytes lie far beyond any data; the locks guard no bytes, only
// announce who has the file open.
#ifndef VELLUM_PERSIST_FILE_LOCK_H
#define VELLUM_PERSIST_FILE_LOCK_H

// Takes the reader's shared lock on fd.  A file system without locks leaves
// the reader unannounced; that is not an error.
void f4_LockAsReader(int fd);
// Takes the writer's exclusive lock on fd; false when another open of the
// file holds it.
bool f4_LockAsWriter(int fd);
// True when another open of the file holds the reader's lock.
bool f4_ReadersPresent(int fd);
// True when some open of the file name names holds the writer's lock.
bool f4_WriterPresent(const char* name);

#endif
