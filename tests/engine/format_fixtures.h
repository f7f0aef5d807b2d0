// Helpers shared by the byte, string and subview format tests: serialised
// walks built by hand, byte patterns, and a root on a mapped memory "file".
#ifndef VELLUM_TESTS_FORMAT_FIXTURES_H
#define VELLUM_TESTS_FORMAT_FIXTURES_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "persist/column.h"
#include "persist/field.h"
#include "persist/file_strategy.h"
#include "persist/persist.h"
#include "persist/stream_strategy.h"
#include "seq_fixtures.h"
#include "vellum/strategy.h"

typedef std::vector<t4_byte> Bytes;

// A serialised walk or column, built value by value.
class Serial {
public:
  Serial& Value(t4_i32 v) {
    t4_byte buf[c4_Column::kMaxVarInt];
    t4_byte* p = buf;
    c4_Column::PushValue(p, v);
    bytes.insert(bytes.end(), buf, p);
    return *this;
  }
  Serial& Location(t4_i32 size, t4_i32 pos) {
    Value(size);
    return size > 0 ? Value(pos) : *this;
  }
  Serial& Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  Bytes bytes;
};

inline std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = (char)(seed * 131 + i * 7 + (i >> 8));
  return s;
}

// Equal byte strings; a mismatch reports lengths and the first difference
// rather than whole values of many kilobytes.
inline ::testing::AssertionResult Same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << ", first difference at " << i;
}

inline c4_Bytes Of(const std::string& s) { return c4_Bytes(s.data(), (t4_i64)s.size()); }

inline std::string Read(c4_Handler& h, int row) {
  t4_i64 n = -1;
  const void* p = h.Get(row, n);
  return std::string((const char*)p, (size_t)n);
}

inline std::string ColumnBytes(c4_Column& col) {
  c4_Bytes buf;
  const t4_byte* p = col.FetchBytes(0, col.ColSize(), buf, true);
  return std::string((const char*)p, (size_t)col.ColSize());
}

// A root whose "file" is a mapped memory buffer into which columns are
// placed by hand.
class BytesFile : public ::testing::Test {
protected:
  explicit BytesFile(t4_i64 size = 1 << 16) : strategy(size), persist(new c4_Persist(strategy, false, 1)) {}

  // A root on the buffer with rows rows; it takes the persist over.
  c4_HandlerSeq* Root(const std::string& description, int rows) {
    c4_HandlerSeq* seq = NewRoot(description, rows, persist);
    persist = nullptr;
    return seq;
  }
  void Place(t4_i32 pos, const std::string& bytes) { memcpy(strategy.Buffer() + pos, bytes.data(), bytes.size()); }
  void Place(t4_i32 pos, const Bytes& bytes) { memcpy(strategy.Buffer() + pos, bytes.data(), bytes.size()); }

  static bool Define(c4_Handler& h, int rows, const Serial& walk) {
    const t4_byte* p = walk.bytes.data();
    return h.Define(rows, &p, p + walk.bytes.size());
  }

  ~BytesFile() override { delete persist; }

  c4_StreamStrategy strategy;
  c4_Persist* persist;
};

// A storage root on a real file, reopened at will; committing writes the
// formats out and reopening reads them back through the whole loader.
class StoredFile : public ::testing::Test {
protected:
  StoredFile() : path(dir.File("formats.db")) {}

  // A root on the file in mode 1 (read-write), not yet referenced.
  c4_HandlerSeq* Open() {
    c4_FileStrategy* strategy = new c4_FileStrategy();
    strategy->DataOpen(path.c_str(), 1);
    c4_HandlerSeq* root = c4_Persist::OpenRoot(*strategy, true, 1);
    EXPECT_NE(root, nullptr);
    return root;
  }
  static void Structure(c4_HandlerSeq& root, const std::string& description) {
    c4_Field* field = ParseStructure(description);
    if (!root.Restructure(*field, false)) {
      delete field;
      ADD_FAILURE() << description;
    }
  }
  static bool Commit(c4_HandlerSeq& root) { return root.Persist()->Commit(false); }

  TempDir dir;
  std::string path;
};

#endif
