// The hash viewer's in-place access to packed int columns, against the
// generic reads through sequences: the same table at every column width,
// change notices for views that follow the map, stored maps written after
// reopening, and keys found where they are rather than copied.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "persist/format.h"
#include "vellum/storage.h"
#include "views/viewers.h"
#include "key_rows.h"

namespace {

c4_IntProp pK("k"), pV("v"), pH("_H"), pR("_R");
c4_StringProp pS("s");

std::vector<std::pair<int, int>> Slots(const c4_View& map) {
  std::vector<std::pair<int, int>> slots;
  for (int s = 0; s < map.GetSize(); ++s) slots.push_back({pH(map[s]), pR(map[s])});
  return slots;
}

}  // namespace

// The widths of a map's two packed columns, as a commit would store them.
std::pair<int, int> Widths(const c4_View& map) {
  auto width = [&](const c4_IntProp& p) {
    c4_Handler& h = map.Sequence()->NthHandler(map.FindProperty(p.GetId()));
    return dynamic_cast<c4_FormatX&>(h).Column().AccessWidth();
  };
  return {width(pH), width(pR)};
}

// A base that stores its rows is hashed straight from its packed key
// column into a map written in place; the same rows seen through a slice
// (a custom view) go through the generic reads, into a map that a watch
// follows and that is therefore written through its sequence.  Both must
// lay out the same table: same hashes, same slots, same column widths,
// whatever width the key and row number columns have.
TEST(HashInPlace, TablesMatchTheGenericReadsAtEveryWidth) {
  std::mt19937 rng(5);
  struct Case {
    const char* what;
    std::vector<int> keys;
  } cases[] = {
      {"4-bit keys", {0, 1, 2, 3, 5, 8, 13, 15}},
      {"8-bit keys", {-128, -1, 0, 1, 7, 100, 127}},
      {"16-bit keys", {-32768, -129, 128, 255, 1000, 32767}},
      {"32-bit keys", {INT_MIN, INT_MIN + 1, -32769, 32768, 65536, INT_MAX - 1, INT_MAX}},
      {"a thousand rows", {}},
      {"many rows", {}},
  };
  for (int i = 0; i < 1000; ++i) cases[4].keys.push_back((int)rng());
  for (int i = 0; i < 40000; ++i) cases[5].keys.push_back((int)rng());
  for (const Case& c : cases) {
    c4_View base = (c4_View(pK), pV);
    for (size_t i = 0; i < c.keys.size(); ++i) base.Add(KeyValue(c.keys[i], (int)i));
    c4_View direct, generic;
    c4_View hd = base.Hash(direct);
    c4_ChangeWatch follower(generic);
    c4_View hg = base.Slice(0).Hash(generic);
    ASSERT_EQ(Slots(direct), Slots(generic)) << c.what;
    EXPECT_EQ(Widths(direct), Widths(generic)) << c.what;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      int row = hd.Find(Key(c.keys[i]));
      ASSERT_GE(row, 0) << c.what << " " << c.keys[i];
      EXPECT_EQ(pK(base[row]), c.keys[i]) << c.what;
      EXPECT_EQ(hg.Find(Key(c.keys[i])), row) << c.what;
    }
    EXPECT_EQ(hd.Find(Key(c.keys.empty() ? 0 : c.keys[0] ^ 0x5a5a5a5)), -1) << c.what;

    // Grown one row at a time, through both kinds of writes.
    c4_View grownDirect, grownGeneric;
    c4_ChangeWatch grownFollower(grownGeneric);
    c4_View gd = (c4_View(pK), pV).Hash(grownDirect);
    c4_View gg = (c4_View(pK), pV).Hash(grownGeneric);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      gd.Add(KeyValue(c.keys[i], (int)i));
      gg.Add(KeyValue(c.keys[i], (int)i));
    }
    ASSERT_EQ(Slots(grownDirect), Slots(grownGeneric)) << c.what;
    EXPECT_EQ(Widths(grownDirect), Widths(grownGeneric)) << c.what;
  }
}

// A key whose key column is of another kind goes the generic way; one
// without the key column is scanned.
TEST(HashInPlace, OtherKeysTakeTheGenericWay) {
  c4_View base = (c4_View(pK), pV);
  c4_View map;
  c4_View hv = base.Hash(map);
  for (int i = 0; i < 100; ++i) hv.Add(KeyValue(i * 1000, i));
  c4_StringProp pKS("k");
  c4_Row text;
  pKS(text) = "42000";
  EXPECT_EQ(hv.Find(text), -1);
  c4_Row none;
  pV(none) = 7;
  EXPECT_EQ(hv.Find(none), 7);
}

// A map that another view follows is written through its sequence, so that
// the follower hears of each change; a map that nothing follows is written
// in place.  Both give the same table.
TEST(HashInPlace, AFollowedMapIsToldOfEveryChange) {
  c4_View quiet;
  c4_View watched;
  c4_View hq = (c4_View(pK), pV).Hash(quiet);
  c4_View hw = (c4_View(pK), pV).Hash(watched);
  c4_View sorted = watched.SortOn(c4_View(pR));  // follows the map
  for (int i = 0; i < 300; ++i) {
    c4_ChangeWatch watch(watched);
    hq.Add(KeyValue(i * 17, i));
    hw.Add(KeyValue(i * 17, i));
    ASSERT_TRUE(watch.Changed()) << i;
  }
  hq.RemoveAt(5, 3);
  hw.RemoveAt(5, 3);
  EXPECT_EQ(Slots(quiet), Slots(watched));
  ASSERT_EQ(sorted.GetSize(), watched.GetSize());
  for (int s = 1; s < sorted.GetSize(); ++s) EXPECT_LE(pR(sorted[s - 1]), pR(sorted[s]));
  EXPECT_EQ(pR(sorted[sorted.GetSize() - 1]), hw.GetSize() - 1);
}

// A reopened map reads its slots from the file's mapping; writes make
// private copies and reach the next commit.
TEST(HashInPlace, AReopenedMapTakesWritesAndCommitsThem) {
  TempDir dir;
  std::string path = dir.File("inplace.db");
  const int kRows = 5000;
  {
    c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
    c4_View hv = storage.GetAs("t[k:I,v:I]").Hash(storage.GetAs("t_map[_H:I,_R:I]"));
    for (int i = 0; i < kRows; ++i) hv.Add(KeyValue(i * 3, i));
    ASSERT_TRUE(storage.Commit());
  }
  {
    c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
    c4_View map = storage.View("t_map");
    c4_View hv = storage.View("t").Hash(map);
    for (int i = 0; i < kRows; i += 7) ASSERT_EQ(hv.Find(Key(i * 3)), i);
    for (int i = kRows; i < kRows + 100; ++i) hv.Add(KeyValue(i * 3, i));  // no resize: slots stay
    hv.RemoveAt(0);
    ASSERT_TRUE(storage.Commit());
  }
  {
    c4_Storage storage(path.c_str(), c4_Storage::kReadOnly);
    c4_View map = storage.View("t_map");
    std::vector<std::pair<int, int>> stored = Slots(map);
    c4_View hv = storage.View("t").Hash(map);
    EXPECT_EQ(Slots(map), stored);  // reused as stored: it fits
    EXPECT_EQ(hv.Find(Key(0)), -1);
    for (int i = 1; i < kRows + 100; ++i) ASSERT_EQ(hv.Find(Key(i * 3)), i - 1) << i;
  }
}

// Find reads a free-standing key where it is; a key that is a row of the
// view searched, or of its base, is copied first.  Either way each row's
// own values find it, through views whose lookups read key and rows alike.
TEST(HashInPlace, FindTakesRowsOfTheSearchedViewsAsKeys) {
  c4_View base = (c4_View(pS), pV);
  for (int i = 0; i < 50; ++i) {
    c4_Row r;
    pS(r) = ("key" + std::to_string((i * 37) % 50)).c_str();
    pV(r) = i;
    base.Add(r);
  }
  c4_View map;
  c4_View views[] = {base, base.Hash(map), base.SortOn(c4_View(pS)), base.Slice(1)};
  for (const c4_View& v : views) {
    for (int i = 0; i < v.GetSize(); ++i) {
      EXPECT_EQ(v.Find(v[i]), i);
      c4_Row key;
      pS(key) = pS(v[i]);
      EXPECT_EQ(v.Find(key), i);
    }
  }
  c4_View one = (c4_View(pS), pV);
  one.Add(base[3]);
  EXPECT_EQ(one.Find(one[0]), 0);
  EXPECT_EQ(base.Find(one[0]), 3);
}
