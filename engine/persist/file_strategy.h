// c4_FileStrategy: the strategy of storages opened on a file name.
#ifndef VELLUM_PERSIST_FILE_STRATEGY_H
#define VELLUM_PERSIST_FILE_STRATEGY_H

#include <cstdio>

#include "vellum/strategy.h"

// A strategy on a C file, mapped read-only and shared when possible.
class c4_FileStrategy : public c4_Strategy {
public:
  explicit c4_FileStrategy(FILE* file = nullptr);  // file is not owned
  ~c4_FileStrategy() override;

  // Opens name read-write (mode above 0) or read-only.  When it cannot be
  // opened in mode above 0 it is created, and false is returned all the same.
  // A reader announces itself with a shared lock; a writer takes the
  // writer's lock, and when another open of the file holds it, the strategy
  // stays invalid (see WriterPresent).
  bool DataOpen(const char* name, int mode);
  // Whether another open of the file name names holds the writer's lock.
  static bool WriterPresent(const char* name);

  bool IsValid() const override;
  t4_i64 DataRead(t4_i64 pos, void* buffer, t4_i64 length) override;
  void DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) override;
  void DataCommit(t4_i64 limit) override;
  void ResetFileMapping() override;
  t4_i64 FileSize() override;
  bool FreshGeneration() override;
  bool DataTruncate(t4_i64 pos) override;
  void Sync() override;
  bool SharedWithReaders() override;

  FILE* File() const { return _file; }

protected:
  FILE* _file;
  FILE* _cleanup;  // the file this strategy opened and must close

private:
  bool Seek(t4_i64 pos);
  // Takes the reader's or the writer's lock; false when the writer's is held.
  bool Announce(bool writer);
  void RecordFileFailure();
  void Unmap();

  void* _mapRegion;  // the whole mapped file, for munmap
  size_t _mapLength;
};

#endif
