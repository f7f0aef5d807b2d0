// Shared by the fuzz target and the program that writes its seed corpus:
// data files held in anonymous memory files, byte streams, a walk that
// reads every value of a storage, and the fixed base file against which
// aside stores are fuzzed.
#ifndef VELLUM_FUZZ_SUPPORT_H
#define VELLUM_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vellum/storage.h"
#include "vellum/strategy.h"
#include "vellum/stream.h"

typedef std::vector<unsigned char> Bytes;

// Inputs start with a byte that says what the rest is.
enum FuzzMode { kAsDataFile = 0, kAsStream = 1, kAsAside = 2, kNumModes = 3 };

// A data file in an anonymous memory file, so that the engine maps it as it
// maps any file.
class MemFile {
public:
  explicit MemFile(const Bytes& bytes);
  MemFile(const unsigned char* data, size_t size);
  ~MemFile();
  FILE* File() const { return _file; }
  Bytes Contents() const;

private:
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  void Open(const unsigned char* data, size_t size);
  FILE* _file;
};

// A stream that reads from a byte range and appends what is written.
class MemStream : public c4_Stream {
public:
  MemStream(const unsigned char* data = nullptr, size_t size = 0) : _data(data), _size(size), _pos(0) {}
  t4_i64 Read(void* buffer, t4_i64 length) override;
  bool Write(const void* buffer, t4_i64 length) override;
  Bytes written;

private:
  const unsigned char* _data;
  size_t _size;
  size_t _pos;
};

// Reads every value of every view below view, at most budget values in
// all, and returns a hash of what it read (structure, sizes and bytes).
uint64_t WalkStorage(const c4_View& view, long budget = 20000);

// The base file of the aside mode: a small storage of every type, with a
// memo, nested subviews and an empty top-level view.
Bytes BaseFile();

#endif
