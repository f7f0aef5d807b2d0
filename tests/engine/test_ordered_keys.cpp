// Searches of ordered views read their key columns straight from the base
// where they can (packed int columns, handlers found once, a blocked
// base's blocks) and through the generic row access otherwise.  These
// runs set every kind of key and base against a sorted model, and change
// the base's columns between searches, so that a reader taking the wrong
// path or keeping a column it should have dropped gives a wrong answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.h"
#include "vellum/storage.h"
#include "views/viewers.h"

namespace {

c4_IntProp pK("k"), pV("v");
c4_LongProp pL("l");
c4_DoubleProp pD("d");
c4_StringProp pS("s");

// One model row: every key kind, and a value that is no key.
struct Item {
  int k;
  int64_t l;
  double d;
  std::string s;
  int v;
};

c4_Row RowOf(const Item& it) {
  c4_Row r;
  pK(r) = it.k;
  pL(r) = it.l;
  pD(r) = it.d;
  pS(r) = it.s.c_str();
  pV(r) = it.v;
  return r;
}

// The key layouts: the leading columns of the base are the keys.
struct Layout {
  const char* what;
  const char* columns;  // the base's columns, keys first
  int numKeys;
  // The model's key of an item, in the view's order (texts compare with
  // letters folded, and the items' texts are lower case).
  std::function<std::tuple<int, int64_t, double, std::string>(const Item&)> key;
};

const Layout kLayouts[] = {
    {"int", "k:I,l:L,d:D,s:S,v:I", 1, [](const Item& i) { return std::make_tuple(i.k, (int64_t)0, 0.0, std::string()); }},
    {"int then text", "k:I,s:S,l:L,d:D,v:I", 2,
     [](const Item& i) { return std::make_tuple(i.k, (int64_t)0, 0.0, i.s); }},
    {"long", "l:L,k:I,d:D,s:S,v:I", 1, [](const Item& i) { return std::make_tuple(0, i.l, 0.0, std::string()); }},
    {"double", "d:D,k:I,l:L,s:S,v:I", 1, [](const Item& i) { return std::make_tuple(0, (int64_t)0, i.d, std::string()); }},
    {"text", "s:S,k:I,l:L,d:D,v:I", 1, [](const Item& i) { return std::make_tuple(0, (int64_t)0, 0.0, i.s); }},
};

// Int keys of every packed width, signs and both ends of the range.
const int kInts[] = {0, 1, -1, 2, 3, 7, 15, 16, 127, 128, -128, -129, 255, 32767, 32768, -32768, -32769, 100000, INT_MAX, INT_MIN};

// A row of an item's key columns only: Find matches every column it has.
c4_Row KeyOf(const Item& it, const Layout& layout) {
  c4_Row key;
  for (int i = 0; i < layout.numKeys; ++i) switch (layout.columns[4 * i]) {
      case 'k': pK(key) = it.k; break;
      case 'l': pL(key) = it.l; break;
      case 'd': pD(key) = it.d; break;
      case 's': pS(key) = it.s.c_str(); break;
    }
  return key;
}

Item RandomItem(std::mt19937& rng, int v) {
  Item it;
  it.k = rng() % 3 == 0 ? kInts[rng() % (sizeof kInts / sizeof kInts[0])] : (int)(rng() % 2000) - 1000;
  it.l = ((int64_t)(rng() % 5000) - 2500) << 33;
  it.d = ((int)(rng() % 8000) - 4000) / 4.0;
  for (int i = 0; i < 3; ++i) it.s += (char)('a' + rng() % 12);
  it.v = v;
  return it;
}

enum Base { kMemory, kStored, kBlocked };
const char* const kBaseNames[] = {"memory", "stored", "blocked"};

// The ordered view holds the model's rows, in key order, the last one
// inserted with each key.
void ExpectModel(const c4_View& ov, std::vector<Item> model, const Layout& layout, const std::string& where) {
  std::stable_sort(model.begin(), model.end(), [&](const Item& a, const Item& b) { return layout.key(a) < layout.key(b); });
  ASSERT_EQ(ov.GetSize(), (int)model.size()) << where;
  for (int i = 0; i < ov.GetSize(); ++i) {
    ASSERT_EQ((int)pV(ov[i]), model[(size_t)i].v) << where << " row " << i;
    ASSERT_EQ(ov.Find(RowOf(model[(size_t)i])), i) << where << " row " << i;
  }
}

}  // namespace

TEST(OrderedKeys, EveryKeyKindOnEveryBaseAgreesWithASortedModel) {
  for (const Layout& layout : kLayouts)
    for (Base kind : {kMemory, kStored, kBlocked}) {
      std::string where = std::string(layout.what) + " keys, " + kBaseNames[kind] + " base";
      c4_Storage storage;
      c4_View base;
      if (kind == kMemory) {
        c4_Storage scratch;
        base = scratch.GetAs((std::string("t[") + layout.columns + "]").c_str()).Clone();
      } else if (kind == kStored) {
        base = storage.GetAs((std::string("t[") + layout.columns + "]").c_str());
      } else {
        base = storage.GetAs((std::string("t[_B[") + layout.columns + "]]").c_str()).Blocked();
      }
      c4_View ov = base.Ordered(layout.numKeys);

      std::mt19937 rng(19);
      std::vector<Item> model;
      for (int i = 0; i < 3000; ++i) {
        Item it = RandomItem(rng, i);
        ov.Add(RowOf(it));
        auto same = std::find_if(model.begin(), model.end(), [&](const Item& m) { return layout.key(m) == layout.key(it); });
        if (same != model.end())
          *same = it;
        else
          model.push_back(it);
        if (i % 7 == 0) {
          // Absent keys miss, whatever the other columns hold.
          Item probe = RandomItem(rng, -1);
          bool present = std::any_of(model.begin(), model.end(), [&](const Item& m) { return layout.key(m) == layout.key(probe); });
          int found = ov.Find(KeyOf(probe, layout));
          ASSERT_EQ(found >= 0, present) << where << " step " << i;
        }
      }
      ExpectModel(ov, model, layout, where);
      if (kind == kBlocked) {
        ASSERT_GT(storage.View("t").GetSize(), 2) << where;  // more than one block
      }
    }
}

// Searches keep the key columns they found while the base keeps them: a
// base whose key column is dropped (at a commit), then added again with
// another type, then dropped and added again, is read as it is now.
TEST(OrderedKeys, KeyColumnsChangedBehindTheViewsBackAreReadAsTheyAreNow) {
  TempDir dir;
  c4_Storage storage(dir.File("keys.db").c_str(), c4_Storage::kReadWrite);
  c4_View base = storage.GetAs("t[k:I,v:I]");
  c4_View ov = base.Ordered();
  for (int k : {30, 10, 20}) {
    c4_Row r;
    pK(r) = k;
    pV(r) = k + 1;
    ov.Add(r);
  }
  c4_Row key;
  auto find = [&](int k) {
    pK(key) = k;
    return ov.Find(key);
  };
  ASSERT_EQ(find(20), 1);
  ASSERT_TRUE(storage.Commit());

  // Without the key column every row reads key 0.
  storage.GetAs("t[v:I]");
  ASSERT_TRUE(storage.Commit());
  ASSERT_EQ(base.FindProperty(pK.GetId()), -1);
  EXPECT_EQ(find(20), -1);
  EXPECT_EQ(find(0), 0);

  // As a text column, the int order reads each text's first bytes.
  storage.GetAs("t[v:I,k:S]");
  c4_StringProp pKs("k");
  for (int i = 0; i < base.GetSize(); ++i) pKs(base[i]) = "";
  EXPECT_EQ(find(0), 0);
  EXPECT_EQ(find(1), -1);

  // An int column again, in key order: searched as before.
  storage.GetAs("t[v:I]");
  ASSERT_TRUE(storage.Commit());
  storage.GetAs("t[v:I,k:I]");
  ASSERT_EQ(base.NthProperty(1).Type(), 'I');
  for (int i = 0; i < base.GetSize(); ++i) pK(base[i]) = 100 * i - 50;
  EXPECT_EQ(find(150), 2);
  EXPECT_EQ(find(-50), 0);
  EXPECT_EQ(find(100), -1);
  EXPECT_EQ(find(0), -1);
}

// Rows that could move or carry other columns are copied before they go
// in; a free-standing row goes in as it is, leaving the caller's row as
// it was.
TEST(OrderedKeys, InsertedRowsThatCouldChangeOrAddColumnsAreCopiedFirst) {
  c4_Storage storage;
  c4_View base = storage.GetAs("t[k:I,v:I]");
  c4_View ov = base.Ordered();
  for (int k : {5, 1, 3}) {
    c4_Row r;
    pK(r) = k;
    pV(r) = k * 10;
    ov.Add(r);
  }

  // A row of the view itself, with the key of a row that moves.
  pK(ov[0]) = 4;  // 1 moves between 3 and 5
  ASSERT_EQ((int)pK(ov[1]), 4);
  ov.Add(ov[1]);  // its own key: replaces itself
  EXPECT_EQ(ov.GetSize(), 3);
  EXPECT_EQ((int)pV(ov[1]), 10);

  // A row with a column the base lacks adds no column.
  c4_Row extra;
  pK(extra) = 2;
  pV(extra) = 20;
  pS(extra) = "x";
  ov.Add(extra);
  EXPECT_EQ(base.FindProperty(pS.GetId()), -1);
  EXPECT_EQ((int)pK(ov[0]), 2);

  // A row of another stored view, and one of a view derived from the base.
  c4_View other = storage.GetAs("u[k:I,v:I]");
  c4_Row r;
  pK(r) = 9;
  pV(r) = 90;
  other.Add(r);
  ov.Add(other[0]);
  c4_View sorted = base.SortOn(pV);
  ov.Add(sorted[0]);  // key 2, already there
  std::vector<std::pair<int, int>> rows;
  for (int i = 0; i < ov.GetSize(); ++i) rows.push_back({pK(ov[i]), pV(ov[i])});
  EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{2, 20}, {3, 30}, {4, 10}, {5, 50}, {9, 90}}));
  EXPECT_EQ((int)pK(r), 9);
}

// Find reads a free-standing key row as it is; any other key is copied
// first, so that reading the searched view cannot change it.
TEST(OrderedKeys, KeysThatAreRowsOfViewsFindTheirOwnRow) {
  c4_Storage storage;
  c4_View base = storage.GetAs("t[k:I,v:I]");
  c4_View ov = base.Ordered();
  for (int k = 0; k < 50; ++k) {
    c4_Row r;
    pK(r) = 3 * k;
    pV(r) = k;
    ov.Add(r);
  }
  for (int i : {0, 7, 49}) {
    EXPECT_EQ(ov.Find(ov[i]), i);    // a row of the searched view
    EXPECT_EQ(ov.Find(base[i]), i);  // of its base
    EXPECT_EQ(base.Find(ov[i]), i);  // the other way round
  }
  c4_View desc = ov.SortOnReverse(pK, pK);
  EXPECT_EQ(ov.Find(desc[0]), 49);

  // A row object that a view also holds.
  c4_Row held;
  pK(held) = 21;
  c4_View holder = held.Container();
  EXPECT_EQ(ov.Find(held), 7);
  EXPECT_EQ(holder.GetSize(), 1);
}

// A column added to the blocks after the blocked view was made is not one
// of the view's: an index over the view reads it as cleared, as the
// view's rows do, though the blocks hold its values.
TEST(OrderedKeys, AKeyTheBlockedViewDoesNotShowReadsAsCleared) {
  c4_Storage storage;
  c4_View bv = storage.GetAs("t[_B[k:I]]").Blocked();
  for (int k = 0; k < 3000; ++k) {
    c4_Row r;
    pK(r) = k;
    bv.Add(r);
  }
  c4_View blocks = storage.GetAs("t[_B[k:I,v:I]]");
  c4_ViewProp pB("_B");
  for (int b = 0; b < blocks.GetSize(); ++b) {
    c4_View rows = pB(blocks[b]);
    for (int i = 0; i < rows.GetSize(); ++i) pV(rows[i]) = 5;
  }
  ASSERT_EQ(bv.FindProperty(pV.GetId()), -1);

  c4_View map = storage.GetAs("m[i:I]");
  c4_View iv = bv.Indexed(map, c4_View(pV), false);
  c4_Row key;
  pV(key) = 5;
  c4_Row zero;
  pV(zero) = 0;
  EXPECT_EQ(iv.Find(key), -1);
  EXPECT_EQ(iv.Find(zero), 0);
}
