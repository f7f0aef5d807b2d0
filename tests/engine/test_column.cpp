// Columns: segment layout, copy-on-write over a mapping, and a randomised
// comparison with a plain byte vector.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "fixtures.h"
#include "persist/column.h"
#include "persist/file_strategy.h"
#include "persist/persist.h"
#include "persist/stream_strategy.h"
#include "vellum/strategy.h"
#include "vellum/stream.h"

namespace {

const t4_i32 kColumnPos = 8;  // where the column's bytes start in the data file

// The three ways a test column gets its bytes. ColumnModel runs once for each, so the private,
// mapped and plainly read paths must all give the same results.
enum Backing { kPrivate, kMapped, kRead };
const char* BackingName(Backing b) {
  return b == kPrivate ? "private" : b == kMapped ? "mapped" : "read";
}

// A column of initial bytes, either in private memory or loaded from a file
// at kColumnPos, through the mapping or through plain reads.
class ColumnBed {
public:
  // The test file is 8 random bytes, then the initial bytes, then 100 more random bytes. The
  // random surroundings make a wrong offset or length show up as wrong content.
  ColumnBed(Backing backing, const ByteVec& initial) : _backing(backing) {
    _file = RandomBytes(kColumnPos, 21);
    Append(_file, initial);
    Append(_file, RandomBytes(100, 22));
    t4_i64 size = (t4_i64)initial.size();

    // Private columns have no persist object behind them. The early return leaves _strategy and
    // _persist null, so strategy() gives null for this backing.
    if (backing == kPrivate) {
      column.reset(new c4_Column(nullptr));
      column->InsertData(0, size, true);
      column->StoreBytes(0, c4_Bytes(initial.data(), size));
      return;
    }
    if (backing == kMapped) {
      _path = _dir.File("data");
      WriteFile(_path, _file);
      _strategy.reset(new c4_FileStrategy);
      EXPECT_TRUE(((c4_FileStrategy*)_strategy.get())->DataOpen(_path.c_str(), 0));
      EXPECT_NE(_strategy->MapStart(), nullptr);
    } else {
      // The stream reads from _memory, a second copy of the file, so that ExpectFileUnchanged can
      // compare it with _file afterwards. _memory must outlive the stream and must not be resized
      // while it is open.
      _memory = _file;
      _stdio = fmemopen(_memory.data(), _memory.size(), "rb");
      _strategy.reset(new c4_FileStrategy(_stdio));
      EXPECT_EQ(_strategy->MapStart(), nullptr);
    }
    _persist.reset(new c4_Persist(*_strategy, false, 0));
    column.reset(new c4_Column(_persist.get()));
    column->SetLocation(kColumnPos, size);
  }

  // The order matters: the column uses the persist object, which was built on the strategy, which
  // reads through _stdio. Because column is declared first, implicit destruction would destroy it
  // after the other members, so each is released by hand here and the stream is closed last.
  ~ColumnBed() {
    column.reset();
    _persist.reset();
    _strategy.reset();
    if (_stdio != nullptr) fclose(_stdio);
  }

  // The file under a mapped column is never written.
  void ExpectFileUnchanged() const {
    if (_backing == kMapped) {
      EXPECT_EQ(ReadFile(_path), _file);
    } else if (_backing == kRead) {
      EXPECT_EQ(_memory, _file);
    }
  }

  c4_Strategy* strategy() const { return _strategy.get(); }

  std::unique_ptr<c4_Column> column;

private:
  Backing _backing;
  TempDir _dir;
  std::string _path;
  ByteVec _file, _memory;
  FILE* _stdio = nullptr;
  std::unique_ptr<c4_Strategy> _strategy;
  std::unique_ptr<c4_Persist> _persist;
};

// Copies the range out before returning, since the fetched pointer may refer to the local buffer
// or to storage that a later change to the column moves.
ByteVec Contents(c4_Column& c, t4_i64 pos, t4_i64 len) {
  c4_Bytes buf;
  const t4_byte* p = c.FetchBytes(pos, len, buf, false);
  return ByteVec(p, p + len);
}

// The segment table matches the physical area: one entry per 4096 bytes plus
// one for the partial block at the end, null exactly when there is none.
void ExpectLayout(const c4_Column& c) {
  t4_i64 physical = c.ColSize() + c.Slack();
  ASSERT_GE(c.Slack(), 0);
  ASSERT_LE(c.Gap(), c.ColSize());
  ASSERT_EQ(c.NumSegments(), (int)(physical >> 12) + 1);
  for (int i = 0; i + 1 < c.NumSegments(); ++i) ASSERT_NE(c.Segment(i), nullptr) << i;
  ASSERT_EQ(c.Segment(c.NumSegments() - 1) == nullptr, (physical & 0xfff) == 0);
}

// Counts the segments still served from the mapping. The last table entry may be null, so it is
// tested before UsesMap is asked.
int CountMapped(const c4_Column& c) {
  int n = 0;
  for (int i = 0; i < c.NumSegments(); ++i)
    if (c.Segment(i) != nullptr && c.UsesMap(c.Segment(i))) ++n;
  return n;
}

}  // namespace

TEST(Column, GrowingAnEmptyColumn) {
  // Growth adds whole 4096-byte blocks and the unused rest is slack: 5000 bytes take two blocks,
  // 8192 in all, which leaves 3192 and gives two entries plus the closing null.
  const struct {
    t4_i64 insert;
    int segments;
    t4_i64 slack;
  } cases[] = {{10, 2, 4086}, {4096, 2, 0}, {5000, 3, 3192}};
  for (const auto& c : cases) {
    c4_Column col(nullptr);
    col.InsertData(0, c.insert, false);
    EXPECT_EQ(col.ColSize(), c.insert);
    EXPECT_EQ(col.NumSegments(), c.segments) << c.insert;
    EXPECT_EQ(col.Slack(), c.slack) << c.insert;
    EXPECT_EQ(col.Segment(col.NumSegments() - 1), nullptr);
    EXPECT_TRUE(col.IsDirty());
    EXPECT_EQ(Contents(col, 0, c.insert), ByteVec((size_t)c.insert, 0));  // grown bytes are zero
    ExpectLayout(col);
  }
}

TEST(Column, GrowingAReadColumnSplitsItsSegment) {
  ByteVec initial = RandomBytes(100, 31);
  ColumnBed bed(kRead, initial);
  c4_Column& col = *bed.column;
  EXPECT_FALSE(col.IsDirty());
  EXPECT_EQ(Contents(col, 0, 100), initial);
  ASSERT_EQ(col.NumSegments(), 1);  // one segment of exactly 100 bytes
  // Kept to show by pointer identity that growing moves the old block to another table entry.
  const t4_byte* old = col.Segment(0);

  col.InsertData(100, 10, false);
  ASSERT_EQ(col.NumSegments(), 2);
  // One new 4096-byte block goes in front of the old 100-byte one, so the physical area is 4196
  // bytes. The 110 data bytes all fit in the new block, and the gap runs from 110 to the end, over
  // the old block.
  EXPECT_EQ(col.Segment(1), old);  // the old block now lies in the gap
  EXPECT_EQ(col.Gap(), 110);
  EXPECT_EQ(col.Slack(), 4086);
  ByteVec expected = initial;
  expected.resize(110, 0);
  EXPECT_EQ(Contents(col, 0, 110), expected);
  ExpectLayout(col);
}

TEST(Column, MappedSegmentsAreCopiedOnlyWhenWritten) {
  // Five full segments and a partial one of 1000 bytes, so a fully mapped column counts six.
  ByteVec initial = RandomBytes(5 * 4096 + 1000, 32);
  ColumnBed bed(kMapped, initial);
  c4_Column& col = *bed.column;

  // Reading a range across segments gives a pointer straight into the map.
  c4_Bytes buf;
  const t4_byte* p = col.FetchBytes(1000, 3 * 4096, buf, false);
  EXPECT_EQ(p, bed.strategy()->MapStart() + kColumnPos + 1000);
  EXPECT_TRUE(col.UsesMap(p));
  EXPECT_TRUE(col.IsMapped());
  EXPECT_TRUE(col.RequiresMap());
  EXPECT_EQ(CountMapped(col), 6);
  EXPECT_FALSE(col.IsDirty());
  // The last argument asks for a copy, so the result lies outside the map even though the range is
  // contiguous in it.
  const t4_byte* copy = col.FetchBytes(1000, 100, buf, true);
  EXPECT_FALSE(col.UsesMap(copy));

  // Removing leaves a gap inside mapped segments and copies nothing.
  col.RemoveData(4096 + 10, 20);
  EXPECT_EQ(CountMapped(col), 6);
  ByteVec model = initial;
  model.erase(model.begin() + 4106, model.begin() + 4126);
  EXPECT_EQ(Contents(col, 0, (t4_i64)model.size()), model);

  // A write makes exactly the touched segment private.
  col.StoreBytes(3 * 4096 + 5, c4_Bytes("XYZ", 3));
  std::copy_n("XYZ", 3, model.begin() + 3 * 4096 + 5);
  EXPECT_EQ(CountMapped(col), 5);
  EXPECT_EQ(Contents(col, 0, (t4_i64)model.size()), model);
  EXPECT_TRUE(col.IsDirty());
  ExpectLayout(col);

  // Set back to its file extent, the column serves the unchanged bytes again.
  col.SetLocation(kColumnPos, (t4_i64)initial.size());
  EXPECT_FALSE(col.IsDirty());
  EXPECT_EQ(Contents(col, 0, (t4_i64)initial.size()), initial);
  bed.ExpectFileUnchanged();
}

TEST(Column, ReleasingAnEmptyColumnForgetsItsPosition) {
  c4_Column col(nullptr);
  col.SetLocation(1234, 0);
  EXPECT_FALSE(col.IsDirty());
  // With size 0 there is nothing to load later, so the position is reset. With a size of 10,
  // below, it is kept, because it says where the bytes can be loaded from again.
  col.ReleaseAllSegments();
  EXPECT_EQ(col.Position(), 0);

  col.SetLocation(1234, 10);
  col.ReleaseAllSegments();
  EXPECT_EQ(col.Position(), 1234);
  col.SetLocation(0, 10);
  EXPECT_TRUE(col.IsDirty());  // no file bytes behind it
}

TEST(Column, RemoveGapLeavesOneExactRun) {
  c4_Column col(nullptr);
  ByteVec data = RandomBytes(9000, 33);
  col.InsertData(0, 9000, false);
  col.StoreBytes(0, c4_Bytes(data.data(), 9000));
  col.RemoveData(100, 50);
  data.erase(data.begin() + 100, data.begin() + 150);
  // 8950 bytes remain: two full blocks and 758 bytes, hence three entries with the last one not
  // null and no slack.
  col.RemoveGap();
  EXPECT_EQ(col.Slack(), 0);
  EXPECT_EQ(col.NumSegments(), 3);
  EXPECT_EQ(Contents(col, 0, 8950), data);
  ExpectLayout(col);
}

TEST(Column, DamagedExtentsAreBounded) {
  ByteVec initial = RandomBytes(300, 34);
  ColumnBed bed(kMapped, initial);
  c4_Column& col = *bed.column;
  // The file ends at 8 + 300 + 100 = 408, counting the random bytes after the column.
  t4_i64 dataEnd = kColumnPos + 300 + 100;

  // A location that runs past the end of the data is refused...
  for (t4_i32 pos : {(t4_i32)(dataEnd - 10), (t4_i32)dataEnd, (t4_i32)INT32_MAX}) {
    t4_byte loc[12], *w = loc;
    // The size is encoded before the position. PushValue advances w, which then marks the end of
    // the encoded bytes for PullLocation.
    c4_Column::PushValue(w, 100);
    c4_Column::PushValue(w, pos);
    const t4_byte* r = loc;
    EXPECT_FALSE(col.PullLocation(r, w)) << pos;
  }
  t4_byte loc[12], *w = loc;
  c4_Column::PushValue(w, 100);
  // Position 308 plus 100 ends exactly at 408, so an extent that touches the end of the data is
  // still accepted.
  c4_Column::PushValue(w, (t4_i32)(dataEnd - 100));
  const t4_byte* r = loc;
  EXPECT_TRUE(col.PullLocation(r, w));

  // ...and one set directly is read, never mapped beyond the file's end.
  col.SetLocation((t4_i32)(dataEnd - 10), 100);
  ByteVec got = Contents(col, 0, 100);
  EXPECT_EQ(CountMapped(col), 0);
  EXPECT_EQ(ByteVec(got.begin() + 10, got.end()), ByteVec(90, 0));
}

namespace {
// Records what SaveNow sends and in how many calls. Bytes and count are updated before the result
// is returned, so a failing write is counted too.
class CountingStream : public c4_Stream {
public:
  explicit CountingStream(bool fail) : _fail(fail) {}
  t4_i64 Read(void*, t4_i64) override { return 0; }
  bool Write(const void* buffer, t4_i64 length) override {
    ++writes;
    bytes.insert(bytes.end(), (const t4_byte*)buffer, (const t4_byte*)buffer + length);
    return !_fail;
  }
  int writes = 0;
  ByteVec bytes;

private:
  bool _fail;
};
}  // namespace

TEST(Column, SaveNowWritesPiecesAndStopsAtAFailure) {
  ByteVec data = RandomBytes(10000, 35);
  c4_Column col(nullptr);
  col.InsertData(0, 10000, false);
  col.StoreBytes(0, c4_Bytes(data.data(), 10000));
  col.RemoveData(5000, 1);  // leave a gap in the middle
  data.erase(data.begin() + 5000);

  CountingStream good(false);
  c4_StreamStrategy ok(&good);
  col.SaveNow(ok, 0);
  EXPECT_EQ(good.bytes, data);
  EXPECT_EQ(ok.Failure(), 0);
  // The 9999 remaining bytes cover more than two 4096-byte blocks, so at least three pieces are
  // written.
  EXPECT_GE(good.writes, 3);

  CountingStream bad(true);
  c4_StreamStrategy failing(&bad);
  col.SaveNow(failing, 0);
  // The first failed write ends the save, and the strategy keeps the failure for the caller to
  // read.
  EXPECT_EQ(bad.writes, 1);
  EXPECT_NE(failing.Failure(), 0);
}

class ColumnModel : public ::testing::TestWithParam<Backing> {};

// 100,000 random inserts, removals and overwrites, checked against a vector.
TEST_P(ColumnModel, MatchesAByteVector) {
  const int kOps = 100000;
  ByteVec model = RandomBytes(6 * 4096 + 1234, 40);
  ColumnBed bed(GetParam(), model);
  c4_Column& col = *bed.column;
  // Fixed seeds, a different one per backing, make a failing run repeatable.
  std::mt19937 rng(41 + (unsigned)GetParam());
  // Gives a value from 0 to n - 1, or 0 when n is not positive. Callers pass size + 1 to allow the
  // end of the column as an offset.
  auto pick = [&](t4_i64 n) { return n > 0 ? (t4_i64)(rng() % (uint32_t)n) : 0; };
  // Lengths are 1 to 16 in 70% of cases, up to 700 in 22% and up to 9000 in 8%, so some operations
  // span several segments.
  auto length = [&]() -> t4_i64 {
    uint32_t r = rng() % 100;
    if (r < 70) return 1 + pick(16);
    if (r < 92) return 1 + pick(700);
    return 1 + pick(9000);
  };

  for (int op = 0; op < kOps; ++op) {
    t4_i64 size = (t4_i64)model.size();
    uint32_t kind = rng() % 100;
    // Kind 50 is a removal. Inserts happen only up to 150000 bytes and add at most 9000, so the
    // column stays within 159000.
    if (size > 150000) kind = 50;  // keep the column within bounds

    if (kind < 40) {
      t4_i64 off = pick(size + 1), n = length();
      col.InsertData(off, n, false);
      model.insert(model.begin() + off, (size_t)n, 0);
      // When this is skipped, the inserted bytes must read as zeros, as in the model.
      if (rng() & 1) {  // fill part of the new bytes
        ByteVec fill = RandomBytes((size_t)n, rng());
        col.StoreBytes(off, c4_Bytes(fill.data(), n));
        std::copy(fill.begin(), fill.end(), model.begin() + off);
      }
    } else if (kind < 75) {
      // The length is cut to what is left after off. At off == size it becomes 0, so empty
      // removals are exercised as well.
      t4_i64 off = pick(size + 1), n = std::min(length(), size - off);
      col.RemoveData(off, n);
      model.erase(model.begin() + off, model.begin() + off + n);
    } else if (kind < 99) {
      t4_i64 off = pick(size + 1), n = std::min(length(), size - off);
      ByteVec fill = RandomBytes((size_t)n, rng());
      col.StoreBytes(off, c4_Bytes(fill.data(), n));
      std::copy(fill.begin(), fill.end(), model.begin() + off);
    } else {
      // Changes only the storage layout, so the model stays as it is.
      col.RemoveGap();
    }

    ASSERT_EQ(col.ColSize(), (t4_i64)model.size()) << "op " << op;
    // Without this wrapper a failed layout check would only return from ExpectLayout, and the loop
    // would carry on.
    ASSERT_NO_FATAL_FAILURE(ExpectLayout(col)) << "op " << op;
    size = (t4_i64)model.size();
    // Comparing one random range keeps each step cheap; the whole column is compared every 5000
    // operations and once after the loop.
    t4_i64 at = pick(size + 1), n = std::min(length(), size - at);
    ASSERT_EQ(Contents(col, at, n), ByteVec(model.begin() + at, model.begin() + at + n))
        << "op " << op << " at " << at;
    if (op % 5000 == 0) {
      ASSERT_EQ(Contents(col, 0, size), model) << "op " << op;
    }
  }

  ASSERT_EQ(Contents(col, 0, (t4_i64)model.size()), model);
  CountingStream out(false);
  c4_StreamStrategy saved(&out);
  col.SaveNow(saved, 0);
  EXPECT_EQ(out.bytes, model);
  bed.ExpectFileUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Backings, ColumnModel, ::testing::Values(kPrivate, kMapped, kRead),
                         [](const ::testing::TestParamInfo<Backing>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of characters that GoogleTest accepts.
                           return std::string(BackingName(info.param));
                         });
