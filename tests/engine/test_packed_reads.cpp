// Direct reads of packed integer columns: the column's read window, which
// must follow every change of the bytes under it, and the typed row
// references that read a stored view's packed column without the byte path,
// which must give what that path gives on every kind of view and column.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "fixtures.h"
#include "persist/colofints.h"
#include "persist/file_strategy.h"
#include "persist/persist.h"
#include "persist/stream_strategy.h"
#include "vellum/storage.h"
#include "vellum/view.h"

namespace {

// --- the read window

// A column of rows values of width bits (8 and more), loaded from a mapped
// file or built in memory.
class WindowBed {
public:
  WindowBed(bool mapped, int width, const std::vector<t4_i64>& values, int dataSize) {
    ByteVec bytes;
    for (t4_i64 v : values)
      for (int b = 0; b < width / 8; ++b) bytes.push_back((unsigned char)((uint64_t)v >> (8 * b)));
    if (mapped) {
      ByteVec file(16 + bytes.size() + 64, 0xa5);  // the column starts at offset 16
      std::copy(bytes.begin(), bytes.end(), file.begin() + 16);
      std::string path = _dir.File("data");
      WriteFile(path, file);
      auto* fs = new c4_FileStrategy;
      _strategy.reset(fs);
      EXPECT_TRUE(fs->DataOpen(path.c_str(), 0));
      EXPECT_NE(fs->MapStart(), nullptr);
    } else {
      _strategy.reset(new c4_StreamStrategy);
    }
    _persist.reset(new c4_Persist(*_strategy, false, 0));
    column.reset(new c4_ColOfInts(_persist.get(), dataSize));
    if (mapped) {
      column->SetLocation(16, (t4_i64)bytes.size());
    } else {
      column->InsertData(0, (t4_i64)bytes.size(), true);
      column->StoreBytes(0, c4_Bytes(bytes.data(), (t4_i64)bytes.size()));
    }
    EXPECT_TRUE(column->SetRowCount((int)values.size()));
    EXPECT_EQ(column->AccessWidth(), width);
  }
  ~WindowBed() {
    column.reset();
    _persist.reset();
  }

  std::unique_ptr<c4_ColOfInts> column;

private:
  TempDir _dir;
  std::unique_ptr<c4_Strategy> _strategy;
  std::unique_ptr<c4_Persist> _persist;
};

// A value that needs exactly width bits.
t4_i64 OfWidth(int width, std::mt19937& rng) {
  uint64_t r = ((uint64_t)rng() << 32) | rng();
  switch (width) {
    case 8: return (signed char)r;
    case 16: return (int16_t)r | (r & 1 ? -0x4000 : 0x4000);
    case 32: return (t4_i32)r | (r & 1 ? -0x40000000 : 0x40000000);
    default: return (t4_i64)r | (r & 1 ? -(t4_i64(1) << 60) : (t4_i64(1) << 60));
  }
}

void ExpectValues(c4_ColOfInts& column, const std::vector<t4_i64>& model, int from, int to, const char* what) {
  if (from < 0) from = 0;
  if (to > (int)model.size()) to = (int)model.size();
  for (int i = from; i < to; ++i) {
    ASSERT_EQ(column.GetLong(i), model[(size_t)i]) << what << ", row " << i << " of " << model.size();
    int length = 0;
    t4_i64 bytes = 0;
    const t4_byte* p = column.Get(i, length);
    memcpy(&bytes, p, (size_t)length);
    if (length == 4) bytes = (t4_i32)bytes;
    ASSERT_EQ(bytes, model[(size_t)i]) << what << " (byte path), row " << i;
  }
}

struct WindowCase {
  bool mapped;
  int width;
  int dataSize;
};

class ReadWindow : public ::testing::TestWithParam<WindowCase> {};

// Each change comes right after reads that opened a window over the rows
// it touches (over mapped bytes, at first): the rows around it and a few
// anywhere must read the new state.
TEST_P(ReadWindow, FollowsEveryChange) {
  const WindowCase p = GetParam();
  std::mt19937 rng(77 + p.width + p.mapped * 1000 + p.dataSize);
  std::vector<t4_i64> model;
  for (int i = 0; i < 9000; ++i) model.push_back(OfWidth(p.width, rng));
  WindowBed bed(p.mapped, p.width, model, p.dataSize);
  c4_ColOfInts& column = *bed.column;
  ExpectValues(column, model, 0, (int)model.size(), "loaded");

  for (int step = 0; step < 1500; ++step) {
    int n = (int)model.size();
    int at = (int)(rng() % (unsigned)(n + 1));
    ExpectValues(column, model, at - 20, at + 20, "before");
    int width = column.AccessWidth();
    // Mostly values of the current width; now and then a wider one.
    int valueWidth = width < (p.dataSize * 8) && rng() % 50 == 0 ? width * 2 : width;
    t4_i64 v = OfWidth(valueWidth, rng);
    if (p.dataSize == 4) v = (t4_i32)v;
    const char* what;
    unsigned op = rng() % 8;
    if (op < 3 && at < n) {
      what = "set";
      column.SetLong(at, v);
      model[(size_t)at] = v;
    } else if (op < 5 || n == 0) {
      what = "insert";
      int count = 1 + (int)(rng() % (rng() % 10 == 0 ? 3000 : 5));
      t4_i64 wide = v;
      t4_i32 narrow = (t4_i32)v;
      column.Insert(at, p.dataSize > 4 ? c4_Bytes(&wide, 8) : c4_Bytes(&narrow, 4), count);
      model.insert(model.begin() + at, (size_t)count, v);
    } else if (at < n) {
      what = "remove";
      int count = 1 + (int)(rng() % (rng() % 10 == 0 ? 3000 : 5));
      if (count > n - at) count = n - at;
      column.Remove(at, count);
      model.erase(model.begin() + at, model.begin() + at + count);
    } else {
      continue;
    }
    ASSERT_EQ(column.RowCount(), (int)model.size());
    ExpectValues(column, model, at - 20, at + 20, what);
    for (int k = 0; k < 4 && !model.empty(); ++k) {
      int r = (int)(rng() % model.size());
      ExpectValues(column, model, r, r + 1, what);
    }
    if (step % 250 == 0) ExpectValues(column, model, 0, (int)model.size(), what);
  }
  ExpectValues(column, model, 0, (int)model.size(), "end");
}

std::vector<WindowCase> WindowCases() {
  std::vector<WindowCase> cases;
  for (bool mapped : {false, true}) {
    for (int width : {8, 16, 32}) cases.push_back({mapped, width, 4});
    cases.push_back({mapped, 64, 8});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Widths, ReadWindow, ::testing::ValuesIn(WindowCases()),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           return std::string(info.param.mapped ? "mapped" : "memory") + "_" +
                                  std::to_string(info.param.width);
                         });

// A committed value changed through the storage: reads before the change
// went through the window over the file mapping, those after see the new
// value, also after the next commit moved the column.
TEST(ReadWindow, ACommittedColumnReadsItsChanges) {
  TempDir dir;
  std::string path = dir.File("db");
  c4_IntProp pN("n");
  const int kRows = 20000;
  {
    c4_Storage db(path.c_str(), c4_Storage::kReadWrite);
    c4_View v = db.GetAs("v[n:I]");
    v.SetSize(kRows);
    for (int i = 0; i < kRows; ++i) pN(v[i]) = i * 3;
    ASSERT_TRUE(db.Commit());
  }
  c4_Storage db(path.c_str(), c4_Storage::kReadWrite);
  c4_View v = db.View("v");
  std::vector<t4_i32> model;
  for (int i = 0; i < kRows; ++i) model.push_back(i * 3);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kRows; ++i) ASSERT_EQ((t4_i32)pN(v[i]), model[(size_t)i]) << "round " << round << ", row " << i;
    for (int i = round; i < kRows; i += 997) {
      pN(v[i]) = -i - round;
      model[(size_t)i] = -i - round;
      ASSERT_EQ((t4_i32)pN(v[i]), model[(size_t)i]) << "round " << round << ", row " << i;
      ASSERT_EQ((t4_i32)pN(v[i + 1 < kRows ? i + 1 : 0]), model[(size_t)(i + 1 < kRows ? i + 1 : 0)]);
    }
    ASSERT_TRUE(db.Commit());
  }
  for (int i = 0; i < kRows; ++i) ASSERT_EQ((t4_i32)pN(v[i]), model[(size_t)i]) << "row " << i;
}

// --- typed references

// What a typed reference reads by the byte path: the first size bytes of
// the value, zero-filled.
template <class T>
T ByBytes(const c4_Reference& ref) {
  T v;
  memset(&v, 0, sizeof v);
  c4_Bytes data;
  if (ref.GetData(data) && data.Size() > 0)
    memcpy(&v, data.Contents(), (size_t)(data.Size() < (t4_i64)sizeof v ? data.Size() : (t4_i64)sizeof v));
  return v;
}

template <class T>
bool SameBits(T a, T b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

// Every typed reference on every fixed-width column letter of one name,
// including the values at the edges of each packed width.
TEST(TypedRefs, ReadWhatTheBytePathReadsOnEveryLetter) {
  const t4_i64 kEdges[] = {0, 1, -1, 127, -128, 128, 32767, -32768, 32768, INT32_MAX, INT32_MIN,
                           (t4_i64)1 << 40, INT64_MIN, INT64_MAX};
  c4_IntProp pI("x");
  c4_LongProp pL("x");
  c4_FloatProp pF("x");
  c4_DoubleProp pD("x");
  for (const char* layout : {"v[x:I]", "v[x:L]", "v[x:F]", "v[x:D]"}) {
    c4_Storage db;
    c4_View v = db.GetAs(layout);
    v.SetSize(5000);
    char letter = layout[4];
    for (int i = 0; i < v.GetSize(); ++i) {
      t4_i64 e = kEdges[(size_t)i % (sizeof kEdges / sizeof kEdges[0])] + (i / 100);
      if (letter == 'I') pI(v[i]) = (t4_i32)e;
      if (letter == 'L') pL(v[i]) = e;
      if (letter == 'F') pF(v[i]) = (double)e / 7;
      if (letter == 'D') pD(v[i]) = (double)e / 7;
    }
    for (int i = 0; i < v.GetSize(); ++i) {
      ASSERT_EQ((t4_i32)pI(v[i]), ByBytes<t4_i32>(pI(v[i]))) << layout << " row " << i;
      ASSERT_EQ((t4_i64)pL(v[i]), ByBytes<t4_i64>(pL(v[i]))) << layout << " row " << i;
      ASSERT_TRUE(SameBits((double)pF(v[i]), (double)ByBytes<float>(pF(v[i])))) << layout << " row " << i;
      ASSERT_TRUE(SameBits((double)pD(v[i]), ByBytes<double>(pD(v[i])))) << layout << " row " << i;
    }
    // The own letter reads the stored value back.
    t4_i64 e = kEdges[10];
    if (letter == 'I') {
      EXPECT_EQ((t4_i32)pI(v[10]), (t4_i32)e);
    }
    if (letter == 'L') {
      EXPECT_EQ((t4_i64)pL(v[10]), e);
    }
  }
}

// A sequence remembers which packed column serves a property: that must
// follow columns that move, go and come back.
TEST(TypedRefs, FollowTheStructureOfTheirView) {
  c4_IntProp pA("a"), pN("n");
  TempDir dir;
  c4_Storage db(dir.File("db").c_str(), c4_Storage::kReadWrite);
  c4_View v = db.GetAs("v[a:I,n:I]");
  v.SetSize(300);
  for (int i = 0; i < 300; ++i) {
    pA(v[i]) = i;
    pN(v[i]) = 1000 + i;
  }
  ASSERT_EQ((t4_i32)pN(v[7]), 1007);

  v = db.GetAs("v[n:I,a:I]");  // the columns trade places
  EXPECT_EQ((t4_i32)pN(v[7]), 1007);
  EXPECT_EQ((t4_i32)pA(v[7]), 7);

  v = db.GetAs("v[a:I]");  // n leaves the structure, and its column the commit
  ASSERT_TRUE(db.Commit());
  // Another view's column, likely in the memory n's column held.
  c4_IntProp pZ("z");
  c4_View w = db.GetAs("w[z:I]");
  w.SetSize(300);
  for (int i = 0; i < 300; ++i) pZ(w[i]) = -1;
  EXPECT_EQ((t4_i32)pN(v[7]), ByBytes<t4_i32>(pN(v[7])));
  EXPECT_EQ((t4_i32)pN(v[7]), 0);
  EXPECT_EQ((t4_i32)pA(v[7]), 7);

  v = db.GetAs("v[a:I,n:I]");  // and comes back, cleared
  EXPECT_EQ((t4_i32)pN(v[7]), 0);
  pN(v[7]) = 5;
  EXPECT_EQ((t4_i32)pN(v[7]), 5);

  // A property the view lacks reads as 0 until a write adds its column.
  c4_IntProp pNew("fresh");
  EXPECT_EQ((t4_i32)pNew(v[3]), 0);
  pNew(v[3]) = 42;
  EXPECT_EQ((t4_i32)pNew(v[3]), 42);
  EXPECT_EQ((t4_i32)pNew(v[4]), 0);
}

// Views that remap rows or compute them read their own rows, not the
// stored rows of the same numbers.
TEST(TypedRefs, DerivedAndCustomViewsReadTheirOwnRows) {
  c4_IntProp pN("n");
  c4_Storage db;
  c4_View v = db.GetAs("v[n:I]");
  const int kRows = 5000;
  v.SetSize(kRows);
  for (int i = 0; i < kRows; ++i) pN(v[i]) = kRows - i;  // descending
  ASSERT_EQ((t4_i32)pN(v[0]), kRows);

  c4_View sorted = v.SortOn(pN);
  c4_View slice = v.Slice(10, 20, 2);
  c4_Row low, high;
  pN(low) = 100;
  pN(high) = 200;
  c4_View range = v.SelectRange(low, high);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ((t4_i32)pN(sorted[i]), 1 + i);
    EXPECT_EQ((t4_i32)pN(slice[i]), kRows - 10 - 2 * i);
    EXPECT_EQ((t4_i32)pN(range[i]), 200 - i);
  }
  // A change through the base shows in the stored view and its sorted view.
  pN(v[kRows - 1]) = -5;
  EXPECT_EQ((t4_i32)pN(v[kRows - 1]), -5);
  EXPECT_EQ((t4_i32)pN(sorted[0]), -5);
}

}  // namespace
