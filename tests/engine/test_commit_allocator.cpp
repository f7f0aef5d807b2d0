// The free-space map: first fit, occupying and releasing arbitrary ranges,
// the list bound, checked against a byte-per-offset model.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "persist/allocator.h"

namespace {

std::vector<t4_i32> Entries(const c4_Allocator& a) {
  std::vector<t4_i32> v;
  for (int i = 0; i < a.GetSize(); ++i) v.push_back(a.GetAt(i));
  return v;
}

const t4_i32 kMax = c4_Allocator::kLimit;

// The map's structural rules: (0, 0) first, sorted, non-empty interior
// ranges that never touch, and an open-ended last range.
void ExpectWellFormed(const c4_Allocator& a) {
  ASSERT_GE(a.GetSize(), 4);
  ASSERT_EQ(a.GetSize() % 2, 0);
  EXPECT_EQ(a.GetAt(0), 0);
  EXPECT_EQ(a.GetAt(1), 0);
  EXPECT_EQ(a.GetAt(a.GetSize() - 1), kMax);
  for (int i = 2; i + 1 < a.GetSize() - 2; i += 2) {
    EXPECT_LT(a.GetAt(i), a.GetAt(i + 1)) << "empty range at " << i;
    EXPECT_LT(a.GetAt(i + 1), a.GetAt(i + 2)) << "touching ranges at " << i;
  }
  EXPECT_LE(a.GetAt(a.GetSize() - 2), kMax);
}

}  // namespace

TEST(Allocator, StartsFreeFromOneOrNotAtAll) {
  c4_Allocator a;
  EXPECT_EQ(Entries(a), (std::vector<t4_i32>{0, 0, 1, kMax}));
  EXPECT_EQ(a.AllocationLimit(), 1);
  EXPECT_EQ(a.Allocate(10), 1);
  EXPECT_EQ(a.AllocationLimit(), 11);

  a.Initialize(0);
  EXPECT_EQ(Entries(a), (std::vector<t4_i32>{0, 0, kMax, kMax}));
  EXPECT_EQ(a.Allocate(1), 0);  // 0 means failure, never a position
  ExpectWellFormed(a);
}

TEST(Allocator, FirstFitTakesTheLowestRangeThatIsLongEnough) {
  c4_Allocator a;
  a.Occupy(1, 99);     // used [1, 100)
  a.Release(10, 5);    // free [10, 15)
  a.Release(20, 30);   // free [20, 50)
  EXPECT_EQ(Entries(a), (std::vector<t4_i32>{0, 0, 10, 15, 20, 50, 100, kMax}));

  EXPECT_EQ(a.Allocate(6), 20);   // [10, 15) is too short
  EXPECT_EQ(a.Allocate(5), 10);   // used up exactly: the range goes
  EXPECT_EQ(Entries(a), (std::vector<t4_i32>{0, 0, 26, 50, 100, kMax}));
  EXPECT_EQ(a.Allocate(1000), 100);
  EXPECT_EQ(a.AllocationLimit(), 1100);
  // Nothing larger than the 32-bit range is ever handed out.
  EXPECT_EQ(a.Allocate((t4_i64)kMax), 0);
  ExpectWellFormed(a);
}

TEST(Allocator, ReleaseMergesWithBothNeighbours) {
  c4_Allocator a;
  a.Occupy(1, 99);
  a.Release(10, 10);  // [10, 20)
  a.Release(30, 10);  // [30, 40)
  a.Release(20, 10);  // touches both
  EXPECT_EQ(Entries(a), (std::vector<t4_i32>{0, 0, 10, 40, 100, kMax}));
  a.Release(40, 60);  // reaches the open-ended range
  EXPECT_EQ(Entries(a), (std::vector<t4_i32>{0, 0, 10, kMax}));
}

// Occupy and Release take any range, also one spanning several free and
// used pieces; the outcome must match a byte-per-offset model.
TEST(Allocator, RandomOperationsMatchAModel) {
  const int kSpan = 3000;
  std::mt19937 rng(42);
  for (int round = 0; round < 8; ++round) {
    c4_Allocator a;
    std::vector<bool> freeAt(kSpan + 200, true);
    freeAt[0] = false;
    for (int step = 0; step < 400; ++step) {
      t4_i64 pos = (t4_i64)(rng() % kSpan) - 5;  // sometimes before offset 1
      t4_i64 len = (t4_i64)(rng() % 120);
      int op = (int)(rng() % 3);
      if (op == 0) {
        a.Occupy(pos, len);
        for (t4_i64 i = pos < 0 ? 0 : pos; i < pos + len; ++i) freeAt[(size_t)i] = false;
      } else if (op == 1) {
        a.Release(pos, len);
        for (t4_i64 i = pos < 1 ? 1 : pos; i < pos + len; ++i) freeAt[(size_t)i] = true;
      } else if (len > 0) {
        // The model's first fit; everything behind the model is free.
        auto isFree = [&](t4_i64 i) { return i >= (t4_i64)freeAt.size() || freeAt[(size_t)i]; };
        t4_i64 expect = 1;
        for (t4_i64 n = 0; n < len;) n = isFree(expect + n) ? n + 1 : (expect += n + 1, 0);
        t4_i32 got = a.Allocate(len);
        ASSERT_EQ(got, expect) << "round " << round << " step " << step;
        if (got + len > (t4_i64)freeAt.size()) freeAt.resize((size_t)(got + len), true);
        for (t4_i64 i = got; i < got + len; ++i) freeAt[(size_t)i] = false;
      }
      ExpectWellFormed(a);
      for (int i = 0; i < kSpan; i += 7)
        ASSERT_EQ(a.IsFree(i, 1), freeAt[(size_t)i]) << "offset " << i << " round " << round << " step " << step;
    }
  }
}

TEST(Allocator, LongListsGiveUpTheSmallestFragments) {
  c4_Allocator a;
  a.Occupy(1, 10000000);
  // 4000 free ranges of 1..4 bytes, then a few large ones.
  for (int i = 0; i < 4000; ++i) a.Release(100 + 10 * i, 1 + i % 4);
  for (int i = 0; i < 5; ++i) a.Release(1000000 + 100000 * i, 50000);
  EXPECT_LT(a.GetSize(), c4_Allocator::kMaxEntries);
  ExpectWellFormed(a);
  // The large ranges survive, and are still handed out first fit.
  EXPECT_TRUE(a.IsFree(1000000, 50000));
  EXPECT_TRUE(a.IsFree(1400000, 50000));
  EXPECT_FALSE(a.IsFree(100, 1));  // a dropped fragment is never handed out
  // An explicit reduction reports the bytes it gives up.
  t4_i64 before = a.FreeCount();
  t4_i64 dropped = a.ReduceFrags(0, 12, 12);
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(a.FreeCount(), before - dropped);
  EXPECT_EQ(a.Allocate(40000), 1000000);
  EXPECT_EQ(a.Allocate(4), 1040000);
}
