// Packed integer columns: the width rule of stored columns, the packed byte
// layout in both byte orders, widening, row insertion and removal, and a
// randomised comparison with a plain vector over memory and mapped files.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fixtures.h"
#include "persist/colofints.h"
#include "persist/file_strategy.h"
#include "persist/persist.h"
#include "persist/stream_strategy.h"
#include "vellum/strategy.h"

namespace {

const t4_i32 kColumnPos = 8;  // where the column's bytes start in the data file
const int kWidths[] = {0, 1, 2, 4, 8, 16, 32, 64};

enum Backing { kMemory, kMapped, kRead };
const char* BackingName(Backing b) {
  return b == kMemory ? "memory" : b == kMapped ? "mapped" : "read";
}

// A packed column over initial bytes: private memory, or a file loaded
// through the mapping or through plain reads.  flipped marks the storage as
// written in the other byte order.
class IntsBed {
public:
  IntsBed(Backing backing, const ByteVec& initial, int rows, int dataSize, bool flipped = false) {
    t4_i64 size = (t4_i64)initial.size();
    if (backing == kMemory) {
      _strategy.reset(new c4_StreamStrategy);
    } else {
      _file = RandomBytes(kColumnPos, 31);
      Append(_file, initial);
      Append(_file, RandomBytes(64, 32));
      if (backing == kMapped) {
        std::string path = _dir.File("data");
        WriteFile(path, _file);
        auto* fs = new c4_FileStrategy;
        _strategy.reset(fs);
        EXPECT_TRUE(fs->DataOpen(path.c_str(), 0));
        EXPECT_NE(fs->MapStart(), nullptr);
      } else {
        _memory = _file;
        _stdio = fmemopen(_memory.data(), _memory.size(), "rb");
        _strategy.reset(new c4_FileStrategy(_stdio));
      }
    }
    _strategy->SetBytesFlipped(flipped);
    _persist.reset(new c4_Persist(*_strategy, false, 0));
    column.reset(new c4_ColOfInts(_persist.get(), dataSize));
    if (backing == kMemory) {
      column->InsertData(0, size, true);
      column->StoreBytes(0, c4_Bytes(initial.data(), size));
    } else {
      column->SetLocation(kColumnPos, size);
    }
    loaded = column->SetRowCount(rows);
  }

  ~IntsBed() {
    column.reset();
    _persist.reset();
    _strategy.reset();
    if (_stdio != nullptr) fclose(_stdio);
  }

  // The file bytes at the column's place are never written.
  bool FileUntouched(const ByteVec& initial) const {
    return _file.empty() ||
           std::equal(initial.begin(), initial.end(), _file.begin() + kColumnPos);
  }

  std::unique_ptr<c4_ColOfInts> column;
  bool loaded = false;

private:
  TempDir _dir;
  ByteVec _file, _memory;
  FILE* _stdio = nullptr;
  std::unique_ptr<c4_Strategy> _strategy;
  std::unique_ptr<c4_Persist> _persist;
};

ByteVec ColumnBytes(c4_Column& column) {
  c4_Bytes buffer;
  const t4_byte* p = column.FetchBytes(0, column.ColSize(), buffer, true);
  return ByteVec(p, p + column.ColSize());
}

// The packed layout, computed independently: sub-byte values from the least
// significant bits of each byte up, wider values little- or big-endian.
ByteVec Pack(const std::vector<t4_i64>& values, int width, bool bigEndian) {
  ByteVec out((values.size() * width + 7) / 8);
  for (size_t i = 0; i < values.size() && width > 0; ++i) {
    uint64_t v = (uint64_t)values[i];
    if (width < 8) {
      size_t bit = i * width;
      out[bit / 8] |= (unsigned char)((v & ((1u << width) - 1)) << (bit % 8));
    } else {
      int n = width / 8;
      for (int b = 0; b < n; ++b)
        out[i * n + (bigEndian ? n - 1 - b : b)] = (unsigned char)(v >> (8 * b));
    }
  }
  return out;
}

std::vector<t4_i64> Values(c4_ColOfInts& column) {
  std::vector<t4_i64> out;
  for (int i = 0; i < column.RowCount(); ++i) out.push_back(column.GetLong(i));
  return out;
}

// Random values that need exactly width bits: row 0 takes the extreme value.
std::vector<t4_i64> ValuesOfWidth(int width, int rows, std::mt19937& rng) {
  std::vector<t4_i64> v;
  for (int i = 0; i < rows; ++i) {
    t4_i64 x;
    switch (width) {
      case 0: x = 0; break;
      case 1: case 2: case 4: x = i == 0 ? (1 << width) - 1 : (t4_i64)(rng() % (1u << width)); break;
      case 8: x = i == 0 ? -128 : (signed char)rng(); break;
      case 16: x = i == 0 ? -32768 : (int16_t)rng(); break;
      case 32: x = i == 0 ? INT32_MIN : (t4_i32)rng(); break;
      default: x = i == 0 ? INT64_MIN : (t4_i64)(((uint64_t)rng() << 32) | rng()); break;
    }
    v.push_back(x);
  }
  return v;
}

void Append(c4_ColOfInts& column, t4_i64 v) {
  int n = column.RowCount();
  if (column.DataSize() > 4) {
    column.Insert(n, c4_Bytes(&v, 8), 1);
  } else {
    t4_i32 narrow = (t4_i32)v;
    column.Insert(n, c4_Bytes(&narrow, 4), 1);
  }
}

TEST(ColOfInts, WidthOfAStoredColumn) {
  // The tiny-column table of the file format, by rows (1-7) and bytes (1-6).
  const int tiny[7][6] = {
      {8, 16, 1, 32, 2, 4}, {4, 8, 1, 16, 2, 0}, {2, 4, 8, 1, 0, 16}, {2, 4, 0, 8, 1, 0},
      {1, 2, 4, 0, 8, 0},   {1, 2, 4, 0, 0, 8},  {1, 2, 0, 4, 0, 0},
  };
  for (int rows = 1; rows <= 7; ++rows)
    for (int size = 1; size <= 6; ++size)
      EXPECT_EQ(c4_ColOfInts::CalcAccessWidth(rows, size), tiny[rows - 1][size - 1])
          << rows << " rows, " << size << " bytes";

  const struct {
    int rows;
    t4_i64 size;
    int width;
  } cases[] = {
      {13, 13, 8},    {13, 0, 0},        {1, 0, 0},         {7, 7, 8},    {1, 8, 64},
      {100, 410, 32}, {1000, 125, 1},    {9, 18, 16},       {8, 1, 1},    {3, 13, -1},
      {1, 16, -1},    {2, 7 * 2 + 1, -1}, {1000, 2000000, -1}, {8, -1, -1}, {0, 5, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c4_ColOfInts::CalcAccessWidth(c.rows, c.size), c.width)
        << c.rows << " rows, " << c.size << " bytes";
}

// Every pair of row count (1-7) and width, in both byte orders: appending
// values widens the column to the width, the padded size derives that width
// again, the bytes are laid out as packed, and a column loaded from those
// bytes (mapped or read) yields every value.
TEST(ColOfInts, TinyColumnsPackAndUnpackExactly) {
  std::mt19937 rng(7);
  for (bool flipped : {false, true})
    for (int width : kWidths)
      for (int rows = 1; rows <= 7; ++rows) {
        SCOPED_TRACE(::testing::Message() << rows << " rows, width " << width
                                          << (flipped ? ", flipped" : ""));
        int dataSize = width == 64 ? 8 : 4;
        std::vector<t4_i64> values = ValuesOfWidth(width, rows, rng);

        IntsBed writer(kMemory, ByteVec(), 0, dataSize, flipped);
        for (t4_i64 v : values) Append(*writer.column, v);
        ASSERT_EQ(writer.column->AccessWidth(), width);
        writer.column->FixSize(true);
        t4_i64 size = writer.column->ColSize();
        EXPECT_EQ(c4_ColOfInts::CalcAccessWidth(rows, size), width) << size << " bytes";

        ByteVec bytes = ColumnBytes(*writer.column);
        ByteVec packed = Pack(values, width, flipped);
        ASSERT_GE(bytes.size(), packed.size());
        EXPECT_TRUE(std::equal(packed.begin(), packed.end(), bytes.begin()));
        for (size_t i = packed.size(); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;

        for (Backing b : {kMapped, kRead}) {
          IntsBed reader(b, bytes, rows, dataSize, flipped);
          ASSERT_TRUE(reader.loaded) << BackingName(b);
          EXPECT_EQ(reader.column->AccessWidth(), width);
          EXPECT_EQ(Values(*reader.column), values) << BackingName(b);
        }
      }
}

TEST(ColOfInts, WrittenSizesOfSmallValues) {
  const struct {
    std::vector<t4_i32> values;
    t4_i64 bytes;
    int width;
  } cases[] = {
      {{1, 0, 1}, 4, 1}, {{5}, 6, 4}, {{200}, 2, 16}, {{-1}, 1, 8}, {{0, 0, 0}, 0, 0},
      {{3, 3}, 5, 2},    {{1}, 3, 1}, {{70000}, 4, 32}, {{1, 2, 3, 4, 5, 6, 7}, 4, 4},
  };
  for (const auto& c : cases) {
    c4_ColOfInts column(nullptr, 4);
    for (t4_i32 v : c.values) Append(column, v);
    column.FixSize(true);
    EXPECT_EQ(column.ColSize(), c.bytes) << c.values.size() << " rows";
    EXPECT_EQ(column.AccessWidth(), c.width);
    EXPECT_EQ(c4_ColOfInts::CalcAccessWidth((int)c.values.size(), c.bytes), c.width);
  }
}

TEST(ColOfInts, FloatsAndDoublesTakeTheirFullWidth) {
  c4_ColOfInts floats(nullptr, 4);
  float zero = 0.0f, one = 1.0f;
  floats.Insert(0, c4_Bytes(&zero, 4), 10);
  EXPECT_EQ(floats.ColSize(), 0);
  floats.Set(3, c4_Bytes(&one, 4));
  EXPECT_EQ(floats.AccessWidth(), 32);
  int length = 0;
  float got;
  memcpy(&got, floats.Get(3, length), 4);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(got, 1.0f);

  // A double whose low half is zero must not pass for 0.
  const double doubles[] = {1.0, -0.0, 2.5e300, -1.0};
  c4_ColOfInts column(nullptr, 8);
  double dzero = 0.0;
  column.Insert(0, c4_Bytes(&dzero, 8), 4);
  EXPECT_EQ(column.ColSize(), 0);
  for (int i = 0; i < 4; ++i) column.Set(i, c4_Bytes(&doubles[i], 8));
  EXPECT_EQ(column.AccessWidth(), 64);
  for (int i = 0; i < 4; ++i) {
    double d;
    memcpy(&d, column.Get(i, length), 8);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(memcmp(&d, &doubles[i], 8), 0) << i;
  }
}

// Appending values of growing magnitude, positive and negative, across
// several segments: every widening keeps all earlier values.
TEST(ColOfInts, WideningOnAppendKeepsEveryEarlierValue) {
  const t4_i64 ladder[] = {0, 1, 2, 3, 15, -1, 127, -128, 128, -129, 32767, -32768, 32768,
                           INT32_MAX, INT32_MIN, (t4_i64)1 << 40, INT64_MIN, INT64_MAX};
  for (int dataSize : {4, 8})
    for (bool flipped : {false, true}) {
      IntsBed bed(kMemory, ByteVec(), 0, dataSize, flipped);
      c4_ColOfInts& column = *bed.column;
      std::vector<t4_i64> model;
      int lastWidth = 0;
      for (t4_i64 step : ladder) {
        t4_i64 v = dataSize > 4 ? step : (t4_i32)step;
        for (int i = 0; i < 700; ++i) {  // 700 rows per step: wide widths span segments
          t4_i64 x = i % 3 == 0 ? v : (i % 3 == 1 ? 0 : (v / 2));
          if (dataSize == 4) x = (t4_i32)x;
          Append(column, x);
          model.push_back(x);
        }
        ASSERT_GE(column.AccessWidth(), lastWidth);
        lastWidth = column.AccessWidth();
        ASSERT_EQ(Values(column), model) << "after " << step << ", width " << lastWidth;
      }
      EXPECT_EQ(lastWidth, dataSize * 8);
    }
}

// Widening a loaded column copies it out of the mapping; the file is never
// written and every earlier value survives.
TEST(ColOfInts, WideningAMappedColumn) {
  std::mt19937 rng(3);
  std::vector<t4_i64> stored;
  for (int i = 0; i < 1000; ++i) stored.push_back((signed char)rng());
  ByteVec bytes = Pack(stored, 8, false);

  for (bool flipped : {false, true}) {
    std::vector<t4_i64> values = stored;
    IntsBed bed(kMapped, bytes, 1000, 4, flipped);
    ASSERT_TRUE(bed.loaded);
    c4_ColOfInts& column = *bed.column;
    EXPECT_EQ(column.AccessWidth(), 8);
    EXPECT_EQ(Values(column), values);
    EXPECT_TRUE(column.RequiresMap());

    column.SetInt(500, 128);
    values[500] = 128;
    EXPECT_EQ(column.AccessWidth(), 16);
    EXPECT_EQ(Values(column), values);
    column.SetInt(999, -70000);
    values[999] = -70000;
    EXPECT_EQ(column.AccessWidth(), 32);
    EXPECT_EQ(Values(column), values);
    EXPECT_EQ(ColumnBytes(column), Pack(values, 32, flipped));
    EXPECT_TRUE(bed.FileUntouched(bytes));
  }
}

// Every insert and remove position of small sub-byte columns, against a model.
TEST(ColOfInts, SubByteInsertAndRemoveAtEveryPosition) {
  for (int width : {1, 2, 4})
    for (int rows = 0; rows <= 11; ++rows)
      for (int index = 0; index <= rows; ++index)
        for (int count = 1; count <= 9; ++count)
          for (bool zero : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "width " << width << ", " << rows << " rows, at "
                                              << index << ", count " << count);
            c4_ColOfInts column(nullptr, 4);
            std::vector<t4_i64> model;
            t4_i32 top = (1 << width) - 1;  // row 0 fixes the width
            for (int i = 0; i < rows; ++i) {
              t4_i32 x = i == 0 ? top : (i * 7 + 1) & top;
              Append(column, x);
              model.push_back(x);
            }
            if (rows == 0) column.SetAccessWidth(width);
            ASSERT_EQ(column.AccessWidth(), width);

            t4_i32 v = zero ? 0 : 1;
            column.Insert(index, c4_Bytes(&v, 4), count);
            model.insert(model.begin() + index, count, v);
            ASSERT_EQ(Values(column), model);
            EXPECT_EQ(column.ColSize(), ((t4_i64)model.size() * width + 7) / 8);

            int removeAt = index / 2;
            int removeCount = std::min(count, (int)model.size() - removeAt);
            column.Remove(removeAt, removeCount);
            model.erase(model.begin() + removeAt, model.begin() + removeAt + removeCount);
            ASSERT_EQ(Values(column), model);
            EXPECT_EQ(ColumnBytes(column), Pack(model, width, false));  // no stale bits
          }
}

TEST(ColOfInts, ItemSizesAndComparison) {
  const struct {
    int width, itemSize;
  } sizes[] = {{0, 0}, {1, -1}, {2, -2}, {4, -4}, {8, 1}, {16, 2}, {32, 4}, {64, 8}};
  c4_ColOfInts column(nullptr, 4);
  for (const auto& s : sizes) {
    ASSERT_TRUE(column.SetAccessWidth(s.width));
    EXPECT_EQ(column.ItemSize(0), s.itemSize);
  }

  const t4_i32 pairs[][3] = {{1, 2, -1}, {2, 1, 1}, {5, 5, 0}, {-1, 1, -1}, {INT32_MIN, INT32_MAX, -1}};
  for (const auto& p : pairs) {
    EXPECT_EQ(c4_ColOfInts::DoCompare(c4_Bytes(&p[0], 4), c4_Bytes(&p[1], 4)), p[2]);
  }
}

// A byte size that gives no valid width is a load failure the loader can
// test; the column then reads as zeros and never beyond its bytes.
TEST(ColOfInts, DamagedSizesAreALoadFailure) {
  const struct {
    int rows;
    size_t size;
  } cases[] = {{3, 13}, {1, 16}, {2, 15}, {5, 100}};
  for (const auto& c : cases)
    for (Backing b : {kMemory, kMapped, kRead}) {
      ByteVec bytes = RandomBytes(c.size, 5);
      IntsBed bed(b, bytes, c.rows, 4);
      EXPECT_FALSE(bed.loaded) << c.rows << " rows, " << c.size << " bytes, " << BackingName(b);
      EXPECT_EQ(bed.column->AccessWidth(), 0);
      for (int i = 0; i < c.rows; ++i) EXPECT_EQ(bed.column->GetInt(i), 0);

      // Writing to it afterwards starts from the zeros it reads as.
      bed.column->SetInt(c.rows - 1, 9);
      std::vector<t4_i64> expect(c.rows, 0);
      expect[c.rows - 1] = 9;
      EXPECT_EQ(Values(*bed.column), expect);
    }

  c4_ColOfInts column(nullptr, 4);
  column.SetInt(0, 0);
  ASSERT_TRUE(column.SetAccessWidth(8));
  for (int bits : {3, 5, 12, 128, -1}) {
    EXPECT_FALSE(column.SetAccessWidth(bits)) << bits;
    EXPECT_EQ(column.AccessWidth(), 8);
  }
}

// A column of zero width with stray bytes (as a file may hold) reads and
// widens as all zeros.
TEST(ColOfInts, ZeroWidthWithBytesReadsAsZeros) {
  ByteVec bytes = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  IntsBed bed(kMapped, bytes, 2, 4);  // 2 rows in 6 bytes: width 0
  ASSERT_TRUE(bed.loaded);
  EXPECT_EQ(bed.column->AccessWidth(), 0);
  bed.column->SetInt(0, 1);
  EXPECT_EQ(Values(*bed.column), (std::vector<t4_i64>{1, 0}));
  EXPECT_TRUE(bed.FileUntouched(bytes));
}

// Random inserts, removals and sets of mixed magnitudes against a plain
// vector, over a column that starts empty in memory or loaded from a file.
struct ModelCase {
  Backing backing;
  int dataSize;
  bool flipped;
};

class ColOfIntsModel : public ::testing::TestWithParam<ModelCase> {};

t4_i64 RandomValue(std::mt19937& rng, int maxClass, int dataSize) {
  switch (rng() % (maxClass + 1)) {
    case 0: return 0;
    case 1: return rng() % 2;
    case 2: return rng() % 4;
    case 3: return rng() % 16;
    case 4: return (signed char)rng();
    case 5: return (int16_t)rng();
    case 6: return -(t4_i64)(rng() % 40);
    case 7: return (t4_i32)rng();
    default:
      return dataSize > 4 ? (t4_i64)(((uint64_t)rng() << 32) | rng()) : (t4_i32)rng();
  }
}

TEST_P(ColOfIntsModel, MatchesAPlainVector) {
  const ModelCase p = GetParam();
  std::mt19937 rng(1234 + p.dataSize + p.flipped * 10 + p.backing * 100);

  // A loaded column starts with 12000 4-bit values, over two segments.
  std::vector<t4_i64> model;
  ByteVec initial;
  if (p.backing != kMemory) {
    for (int i = 0; i < 12000; ++i) model.push_back(rng() % 16);
    model[0] = 15;
    initial = Pack(model, 4, p.flipped);
  }
  IntsBed bed(p.backing, initial, (int)model.size(), p.dataSize, p.flipped);
  ASSERT_TRUE(bed.loaded);
  c4_ColOfInts& column = *bed.column;
  ASSERT_EQ(Values(column), model);

  const int kSteps = 3000;
  for (int step = 0; step < kSteps; ++step) {
    int maxClass = 2 + step * 7 / kSteps;  // magnitudes grow over the run
    int n = (int)model.size();
    t4_i64 v = RandomValue(rng, maxClass, p.dataSize);
    unsigned op = rng() % 10;
    if (op < 4 || n == 0) {
      int index = (int)(rng() % (n + 1));
      int count = rng() % 8 == 0 ? 1 + (int)(rng() % 60) : 1 + (int)(rng() % 4);
      if (p.dataSize > 4) {
        column.Insert(index, c4_Bytes(&v, 8), count);
      } else {
        t4_i32 narrow = (t4_i32)v;
        column.Insert(index, c4_Bytes(&narrow, 4), count);
      }
      model.insert(model.begin() + index, count, v);
    } else if (op < 7) {
      int index = (int)(rng() % n);
      int count = 1 + (int)(rng() % (rng() % 8 == 0 ? 60 : 4));
      if (count > n - index) count = n - index;
      column.Remove(index, count);
      model.erase(model.begin() + index, model.begin() + index + count);
    } else {
      int index = (int)(rng() % n);
      column.SetLong(index, v);
      model[index] = v;
    }
    ASSERT_EQ(column.RowCount(), (int)model.size());
    ASSERT_GE(column.ColSize() * 8, (t4_i64)model.size() * column.AccessWidth());
    if (step % 100 == 0 || step == kSteps - 1) {
      ASSERT_EQ(Values(column), model) << "step " << step << ", width " << column.AccessWidth();
    }
  }
  EXPECT_TRUE(bed.FileUntouched(initial));

  // What the writer stores loads back with the same width and values.
  column.FixSize(true);
  ASSERT_EQ(c4_ColOfInts::CalcAccessWidth(column.RowCount(), column.ColSize()),
            column.AccessWidth());
  ByteVec bytes = ColumnBytes(column);
  ByteVec packed = Pack(model, column.AccessWidth(), p.flipped);
  ASSERT_GE(bytes.size(), packed.size());
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), bytes.begin()));
  IntsBed reader(kMapped, bytes, column.RowCount(), p.dataSize, p.flipped);
  ASSERT_TRUE(reader.loaded);
  EXPECT_EQ(Values(*reader.column), model);
}

std::vector<ModelCase> ModelCases() {
  std::vector<ModelCase> cases;
  for (Backing b : {kMemory, kMapped, kRead})
    for (int dataSize : {4, 8})
      for (bool flipped : {false, true}) cases.push_back({b, dataSize, flipped});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ColOfIntsModel, ::testing::ValuesIn(ModelCases()),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           return std::string(BackingName(info.param.backing)) +
                                  (info.param.dataSize > 4 ? "_long" : "_int") +
                                  (info.param.flipped ? "_flipped" : "");
                         });

}  // namespace
