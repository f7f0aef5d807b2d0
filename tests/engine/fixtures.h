// Helpers shared by the engine tests: a private temporary directory, whole
// files, and data files laid out byte by byte.
#ifndef VELLUM_TESTS_FIXTURES_H
#define VELLUM_TESTS_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "persist/filemark.h"

typedef std::vector<unsigned char> ByteVec;

// A directory that lives as long as the object.
class TempDir {
public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vellum-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp needs a writable, zero-terminated string, because it replaces the X's in place.
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    _path = buf.data();
  }
  ~TempDir() {
    // With an error code, remove_all reports failures here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  std::string File(const std::string& name) const { return _path + "/" + name; }

private:
  std::string _path;
};

inline void WriteFile(const std::string& path, const ByteVec& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  fclose(f);
}

inline ByteVec ReadFile(const std::string& path) {
  ByteVec bytes;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty result as an empty one.
  if (f == nullptr) return bytes;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

inline ByteVec RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  ByteVec bytes(n);
  for (auto& b : bytes) b = (unsigned char)rng();
  return bytes;
}

inline void Put(ByteVec& bytes, size_t at, const c4_FileMark& mark) {
  // Grows only when the mark would run past the end; otherwise the eight bytes there are
  // overwritten.
  if (bytes.size() < at + 8) bytes.resize(at + 8);
  std::copy(mark.Bytes(), mark.Bytes() + 8, bytes.begin() + (long)at);
}

inline void Append(ByteVec& bytes, const ByteVec& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

// A data file: header, body (the walk at offset 8), skip mark, commit mark.
inline ByteVec DataFile(const ByteVec& walk, bool flipped = false) {
  // For a 20-byte walk, tail is 28, the marks land at 28 and 36, and the header carries 44, the
  // full length.
  size_t tail = 8 + walk.size();
  ByteVec file;
  Put(file, 0, c4_FileMark((t4_i64)(tail + 16), flipped, false));
  Append(file, walk);
  Put(file, tail, c4_FileMark((t4_i64)tail, 0));
  Put(file, tail + 8, c4_FileMark(8, (t4_i64)walk.size()));
  return file;
}

#endif
