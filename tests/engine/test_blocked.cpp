// The blocked viewer: block layout, separators, splits and merges, bases
// that are not laid out as blocks, and a randomised run against a flat
// view, also across commit and reopening.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "vellum/storage.h"
#include "views/viewers.h"

namespace {

c4_IntProp pK("k");
c4_StringProp pS("s");
c4_ViewProp pB("_B");

typedef std::vector<int> List;

c4_Row Item(int k) {
  c4_Row r;
  pK(r) = k;
  pS(r) = ("s" + std::to_string(k)).c_str();
  return r;
}

// Row counts of the blocks, then of the separators view.
List Layout(const c4_View& base) {
  List sizes;
  for (int i = 0; i < base.GetSize(); ++i) sizes.push_back(c4_View(pB(base[i])).GetSize());
  return sizes;
}

List Keys(const c4_View& v) {
  List out;
  for (int i = 0; i < v.GetSize(); ++i) out.push_back(pK(v[i]));
  return out;
}

List Range(int from, int to) {
  List out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

// Every block holds at most 1001 rows and, when there are several, every
// block but the last at least 500; the separators view has one row less
// than there are blocks.
::testing::AssertionResult WithinBounds(const c4_View& base) {
  List sizes = Layout(base);
  if (sizes.size() < 2) return ::testing::AssertionFailure() << "no separators row";
  int k = (int)sizes.size() - 1;
  if (sizes[(size_t)k] != k - 1) return ::testing::AssertionFailure() << "separators " << sizes[(size_t)k];
  for (int i = 0; i < k; ++i) {
    int n = sizes[(size_t)i];
    if (n > 1001 || (k > 1 && i < k - 1 && n < 500))
      return ::testing::AssertionFailure() << "block " << i << " of " << k << " has " << n << " rows";
  }
  return ::testing::AssertionSuccess();
}

class Blocked : public ::testing::Test {
protected:
  Blocked() : base(storage.GetAs("b[_B[k:I,s:S]]")), bv(base.Blocked()) {}

  void Append(int from, int to) {
    for (int i = from; i < to; ++i) bv.Add(Item(i));
  }

  c4_Storage storage;
  c4_View base;
  c4_View bv;
};

}  // namespace

// --- layout

TEST_F(Blocked, ANewBlockedViewHasOneEmptyBlockAndNoSeparators) {
  EXPECT_EQ(bv.GetSize(), 0);
  EXPECT_EQ(Layout(base), (List{0, 0}));
  ASSERT_EQ(bv.NumProperties(), 2);
  EXPECT_EQ(bv.NthProperty(1).GetId(), pS.GetId());
}

TEST_F(Blocked, AppendsFillBlocksTo999RowsWithASeparatorBetween) {
  Append(0, 1001);
  EXPECT_EQ(Layout(base), (List{999, 1, 1}));
  EXPECT_EQ((int)pK(c4_View(pB(base[2]))[0]), 999);  // the separator
  EXPECT_EQ(Keys(bv), Range(0, 1001));
  EXPECT_STREQ((const char*)pS(bv[1000]), "s1000");

  Append(1001, 3000);
  EXPECT_EQ(Layout(base), (List{999, 999, 1000, 2}));
  EXPECT_EQ(Keys(bv), Range(0, 3000));
}

TEST_F(Blocked, SeparatorRowsAreReadAndWrittenInTheSeparatorsView) {
  Append(0, 1001);
  pK(bv[999]) = -5;
  pS(bv[999]) = "sep";
  c4_View seps = pB(base[2]);
  EXPECT_EQ((int)pK(seps[0]), -5);
  EXPECT_STREQ((const char*)pS(bv[999]), "sep");
  EXPECT_EQ((int)pK(bv[998]), 998);
  EXPECT_EQ((int)pK(bv[1000]), 1000);
}

TEST_F(Blocked, InsertingAtASeparatorGoesToTheEndOfTheBlockBeforeIt) {
  Append(0, 1001);
  bv.InsertAt(999, Item(-1));
  EXPECT_EQ(Layout(base), (List{1000, 1, 1}));
  EXPECT_EQ((int)pK(c4_View(pB(base[0]))[999]), -1);
  EXPECT_EQ((int)pK(bv[1000]), 999);  // the separator moved up by one
}

TEST_F(Blocked, InsertionsSplitBlocksInHalvesAndHugeOnesIntoBlocksOf1001) {
  Append(0, 1000);
  bv.InsertAt(10, Item(-1));  // 1001 rows, not an append
  EXPECT_EQ(Layout(base), (List{500, 500, 1}));

  bv.InsertAt(0, Item(-2), 3000);  // into block 0: 3500 rows
  List sizes = Layout(base);
  EXPECT_EQ(sizes, (List{748, 747, 1001, 1001, 500, 4}));
  EXPECT_TRUE(WithinBounds(base));
  EXPECT_EQ(bv.GetSize(), 4001);
  EXPECT_EQ((int)pK(bv[2999]), -2);
  EXPECT_EQ((int)pK(bv[3000]), 0);
  EXPECT_EQ((int)pK(bv[3010]), -1);
  EXPECT_EQ((int)pK(bv[4000]), 999);
}

TEST_F(Blocked, ABlockAndTheSeparatorBeforeItGoInOneRemoval) {
  Append(0, 2500);
  ASSERT_EQ(Layout(base), (List{999, 999, 500, 2}));
  bv.RemoveAt(999, 1000);  // separator 0 and all of block 1
  EXPECT_EQ(Layout(base), (List{999, 500, 1}));
  List want = Range(0, 999);
  for (int k : Range(1999, 2500)) want.push_back(k);
  EXPECT_EQ(Keys(bv), want);
}

TEST_F(Blocked, SmallBlocksMergeAndMergedBigOnesSplitInHalves) {
  Append(0, 2500);
  bv.RemoveAt(1000, 600);  // block 1 keeps 399 rows: merged into 1399, halved
  EXPECT_EQ(Layout(base), (List{699, 699, 500, 2}));
  List want = Range(0, 1000);
  for (int k : Range(1600, 2500)) want.push_back(k);
  EXPECT_EQ(Keys(bv), want);

  bv.RemoveAt(0, 300);  // block 0 with 399 rows joins block 1
  EXPECT_EQ(Layout(base), (List{549, 549, 500, 2}));
  want.erase(want.begin(), want.begin() + 300);
  EXPECT_EQ(Keys(bv), want);
}

TEST_F(Blocked, RemovalsAcrossSeveralBlocksKeepTheRestInOrder) {
  struct Case {
    int pos, count;
  } cases[] = {{0, 5000}, {998, 3}, {999, 1}, {500, 2000}, {1500, 3000}, {4999, 1}, {0, 1}, {10, 4980}};
  for (const Case& c : cases) {
    base.SetSize(0);
    c4_View fresh = base.Blocked();
    for (int i = 0; i < 5000; ++i) fresh.Add(Item(i));
    fresh.RemoveAt(c.pos, c.count);
    List want = Range(0, 5000);
    want.erase(want.begin() + c.pos, want.begin() + c.pos + c.count);
    EXPECT_EQ(Keys(fresh), want) << c.pos << "+" << c.count;
    EXPECT_TRUE(WithinBounds(base)) << c.pos << "+" << c.count;
  }
}

TEST_F(Blocked, RowsOfTheViewItselfCanBeInserted) {
  Append(0, 1500);
  bv.InsertAt(0, bv[1499], 2);
  bv.InsertAt(bv.GetSize(), bv[0]);
  EXPECT_EQ((int)pK(bv[0]), 1499);
  EXPECT_EQ((int)pK(bv[1]), 1499);
  EXPECT_EQ((int)pK(bv[2]), 0);
  EXPECT_EQ((int)pK(bv[1502]), 1499);
  EXPECT_TRUE(WithinBounds(base));
}

// --- bases that are not laid out as blocks

TEST(BlockedLayout, SeparatorCountsThatDoNotAddUpAreRepairedWithoutLosingRows) {
  c4_Storage storage;
  struct Case {
    List blocks;  // row counts of the blocks, then of the separators
    List want;    // the long view's keys
  } cases[] = {
      {{2, 1, 3}, {0, 1, 2, 3, 4, 5}},  // two separators too many: they join the last block
      {{2, 2, 1, 0}, {0, 1, 2, 3, 4}},  // two blocks without a separator join up
      {{1, 2, 3, 0, 0}, {0, 1, 2, 3, 4, 5}},
      {{}, {}},   // an empty base
      {{3}, {0, 1, 2}},  // one block, no separators row
  };
  for (const Case& c : cases) {
    c4_View base = storage.GetAs("rep[_B[k:I,s:S]]");
    base.SetSize(0);
    base.SetSize((int)c.blocks.size());
    int next = 0;
    // Keys numbered in the order the rows would be read if the separators
    // sat between the blocks.
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      c4_View sub = pB(base[(int)i]);
      for (int r = 0; r < c.blocks[i]; ++r) sub.Add(Item(next++));
    }
    c4_View bv = base.Blocked();
    List keys = Keys(bv);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.want) << "case " << (&c - cases);
    EXPECT_EQ(Layout(base).back(), (int)Layout(base).size() - 2) << "case " << (&c - cases);
    bv.Add(Item(99));
    EXPECT_EQ((int)pK(bv[bv.GetSize() - 1]), 99);
  }
}

TEST(BlockedLayout, ViewsThatCannotHoldBlocksAreRefusedAndLeftAlone) {
  c4_Storage storage;
  c4_View wrongType = storage.GetAs("wrong[_B:I]");
  wrongType.SetSize(3);
  c4_View data = storage.GetAs("data[k:I,s:S]");
  for (int i = 0; i < 5; ++i) data.Add(Item(i));
  c4_View plain = (c4_View(pK), pS);
  plain.Add(Item(1));

  for (c4_View base : {wrongType, data, plain, data.Select(Item(1)), data.ReadOnly()}) {
    c4_View bv = base.Blocked();
    EXPECT_EQ(bv.GetSize(), 0);
    bv.Add(Item(7));
    bv.RemoveAt(0);
    EXPECT_EQ(bv.GetSize(), 0);
  }
  EXPECT_EQ(wrongType.GetSize(), 3);
  EXPECT_EQ(Keys(data), Range(0, 5));
  EXPECT_EQ(data.FindProperty(pB.GetId()), -1);
  EXPECT_EQ(plain.GetSize(), 1);
}

TEST(BlockedLayout, BlocksChangedBehindItsBackAreNeverReachedPastTheirEnd) {
  c4_Storage storage;
  c4_View base = storage.GetAs("b[_B[k:I,s:S]]");
  c4_View bv = base.Blocked();
  for (int i = 0; i < 2500; ++i) bv.Add(Item(i));
  c4_View(pB(base[1])).SetSize(10);  // block 1 loses 989 rows
  c4_View(pB(base[3])).SetSize(0);   // and the separators go

  EXPECT_EQ(bv.GetSize(), 2500);  // not seen until the next change
  EXPECT_EQ((int)pK(bv[1500]), 0);
  pK(bv[1500]) = 5;  // ignored
  EXPECT_EQ((int)pK(bv[999]), 0);

  bv.Add(Item(-1));  // the layout is read again first
  EXPECT_EQ(bv.GetSize(), 999 + 10 + 500 + 1);
  EXPECT_EQ((int)pK(bv[bv.GetSize() - 1]), -1);
  bv.RemoveAt(0, 5);
  EXPECT_EQ(bv.GetSize(), 1505);
  EXPECT_EQ(Layout(base).back(), (int)Layout(base).size() - 2);
}

// --- a randomised run against a flat view

namespace {

void ExpectSame(const c4_View& bv, const c4_View& flat, const std::string& where) {
  ASSERT_EQ(bv.GetSize(), flat.GetSize()) << where;
  for (int i = 0; i < flat.GetSize(); ++i) {
    ASSERT_EQ((int)pK(bv[i]), (int)pK(flat[i])) << where << " row " << i;
    ASSERT_STREQ((const char*)pS(bv[i]), (const char*)pS(flat[i])) << where << " row " << i;
  }
}

}  // namespace

TEST(BlockedRandom, AgreesWithAFlatViewAcrossCommitAndReopening) {
  TempDir dir;
  std::string path = dir.File("blocked.db");
  std::mt19937 rng(20240515);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  const int kSteps = 100000, kCheckEvery = 2500;

  {
    c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
    c4_View base = storage.GetAs("blocks[_B[k:I,s:S]]");
    c4_View flat = storage.GetAs("flat[k:I,s:S]");
    c4_View bv = base.Blocked();
    // Long stretches of mostly growing and mostly shrinking, so that
    // blocks are split and merged throughout.
    bool growing = true;
    for (int step = 0; step < kSteps; ++step) {
      int n = flat.GetSize();
      if (n > 25000) growing = false;
      if (n < 3000) growing = true;
      int op = pick(100);
      int count = pick(100) == 0 ? 1 + pick(2500) : 1 + pick(3);
      if (n == 0 || op < (growing ? 60 : 30)) {
        int pos = pick(4) == 0 ? n : pick(n + 1);
        c4_Row row = Item(step);
        flat.InsertAt(pos, row, count);
        bv.InsertAt(pos, row, count);
      } else if (op < 85) {
        int pos = pick(n);
        count = std::min(count, n - pos);
        flat.RemoveAt(pos, count);
        bv.RemoveAt(pos, count);
      } else {
        int pos = pick(n);
        pK(flat[pos]) = -step;
        pK(bv[pos]) = -step;
        pS(flat[pos]) = "set";
        pS(bv[pos]) = "set";
      }
      ASSERT_TRUE(WithinBounds(base)) << "step " << step;
      ASSERT_EQ(bv.GetSize(), flat.GetSize()) << "step " << step;
      if (flat.GetSize() > 0) {
        int probe = pick(flat.GetSize());
        ASSERT_EQ((int)pK(bv[probe]), (int)pK(flat[probe])) << "step " << step;
      }
      if (step % kCheckEvery == 0) ExpectSame(bv, flat, "step " + std::to_string(step));
      if (step == kSteps / 2) {
        ASSERT_TRUE(storage.Commit());
      }
    }
    ExpectSame(bv, flat, "end");
    ASSERT_TRUE(storage.Commit());
  }
  {
    c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
    c4_View base = storage.View("blocks");
    c4_View flat = storage.View("flat");
    EXPECT_TRUE(WithinBounds(base));
    c4_View bv = base.Blocked();
    ExpectSame(bv, flat, "reopened");
    for (int i = 0; i < 3000; ++i) {
      int pos = pick(flat.GetSize() + 1);
      flat.InsertAt(pos, Item(i));
      bv.InsertAt(pos, Item(i));
    }
    ASSERT_TRUE(WithinBounds(base));
    ExpectSame(bv, flat, "reopened and grown");
  }
}
