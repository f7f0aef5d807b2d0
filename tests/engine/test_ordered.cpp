// The ordered and indexed viewers: sorted insertion, unique and repeated
// keys, key changes, lookups, the indexed viewer's map (built, kept in
// step, stored and reused or rebuilt), and randomised runs against sorted
// models.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "persist/format.h"
#include "vellum/storage.h"
#include "views/viewers.h"
#include "key_rows.h"

namespace {

// The column names here must match those in the stored layouts used further down, such as
// "data[k:I,v:I]" and "data_map[m:I]", because the tests read those views through these same
// properties.
c4_IntProp pK("k"), pV("v"), pMap("m");
c4_StringProp pS("s");

typedef std::vector<int> List;
typedef std::vector<std::pair<int, int>> Pairs;

// k comes first, so it is the key column when Ordered() is called without a count; v is carried
// along as plain data.
c4_View Empty() { return (c4_View(pK), pV); }

// Reads keys unless told otherwise, so Col(base) gives key values while Col(map, pMap) gives the
// base row numbers an index holds.
List Col(const c4_View& v, const c4_IntProp& p = pK) {
  List out;
  for (int i = 0; i < v.GetSize(); ++i) out.push_back(p(v[i]));
  return out;
}

Pairs Rows(const c4_View& v) {
  Pairs out;
  for (int i = 0; i < v.GetSize(); ++i) out.push_back({pK(v[i]), pV(v[i])});
  return out;
}

// Lookup asked of a viewer directly: first candidate and count.
std::pair<int, int> LookupIn(c4_CustomViewer* viewer, const c4_Row& key) {
  // The count starts at -1 so that a Lookup which never sets it can't pass for one that found zero
  // rows. The viewer is deleted here, so each call needs a freshly created one.
  int count = -1;
  int first = viewer->Lookup(key.Cursor(), count);
  delete viewer;
  return {first, count};
}

}  // namespace

// --- the ordered viewer

TEST(Ordered, InsertionsGoToTheirSortedPlaceWhateverPositionIsAsked) {
  c4_View base = Empty();
  c4_View ov = base.Ordered();
  ov.InsertAt(0, KeyValue(3, 30));
  ov.InsertAt(0, KeyValue(1, 10));
  // Position 2 is the end of the two rows present, yet key 2 lands at row 1, between 1 and 3. The
  // base itself is checked as well, since the order is kept there and not only in the view.
  ov.InsertAt(2, KeyValue(2, 20));
  EXPECT_EQ(Col(base), (List{1, 2, 3}));
  EXPECT_EQ(Col(ov, pV), (List{10, 20, 30}));
}

TEST(Ordered, AnExistingKeyReplacesItsRow) {
  c4_View base = Empty();
  c4_View ov = base.Ordered();
  for (int k : {5, -3, 9}) ov.Add(KeyValue(k, 0));
  // Larger, smaller and equal other values alike: only keys are compared.
  for (int v : {7, -7, 0}) {
    // Key 5 sits at row 1 between -3 and 9, so a replacement must change v in that row and leave
    // the size at three.
    ov.Add(KeyValue(5, v));
    EXPECT_EQ(Rows(base), (Pairs{{-3, 0}, {5, v}, {9, 0}}));
  }
}

TEST(Ordered, RowsWithoutTheKeyColumnStillGoInOrder) {
  c4_View base = Empty();
  c4_View ov = base.Ordered();
  ov.Add(KeyValue(-5, 1));
  ov.Add(KeyValue(3, 2));
  c4_Row valueOnly;
  // The value equals the key of an existing row, so a viewer that compared v by mistake would not
  // put this row between -5 and 3.
  pV(valueOnly) = 3;
  ov.Add(valueOnly);  // its key reads as 0
  EXPECT_EQ(Rows(base), (Pairs{{-5, 1}, {0, 3}, {3, 2}}));
}

TEST(Ordered, AKeyChangeMovesTheRowOrReplacesTheRowWithThatKey) {
  c4_View base = Empty();
  c4_View ov = base.Ordered();
  for (int k : {1, 2, 3}) ov.Add(KeyValue(k, 10 * k));
  // The row with key 1 leaves position 0 for the end and takes its value 10 along. From then on
  // ov[0] names another row, the one with key 2, and the next write goes there.
  pK(ov[0]) = 5;
  EXPECT_EQ(Rows(base), (Pairs{{2, 20}, {3, 30}, {5, 10}}));
  pV(ov[0]) = 21;  // not a key: stays
  EXPECT_EQ(Rows(base), (Pairs{{2, 21}, {3, 30}, {5, 10}}));
  // Row (5, 10) takes key 3, so the old (3, 30) has to go: keys stay unique, the moved row wins,
  // and two rows remain.
  pK(ov[2]) = 3;
  EXPECT_EQ(Rows(base), (Pairs{{2, 21}, {3, 10}}));
  pK(ov[0]) = 2;  // unchanged key: nothing happens
  EXPECT_EQ(Rows(base), (Pairs{{2, 21}, {3, 10}}));
}

TEST(Ordered, SeveralKeyColumnsAndTextKeys) {
  c4_View base = (c4_View(pS), pK);
  base.AddProperty(pV);
  // The first two columns, s then k, form the key, so the order in which the base was built
  // matters. ("B", 1) goes before ("b", 2) because the texts tie and k decides.
  c4_View ov = base.Ordered(2);
  struct Item {
    const char* s;
    int k, v;
  } items[] = {{"b", 2, 1}, {"a", 9, 2}, {"B", 1, 3}, {"b", 2, 4}, {"A", 9, 5}};
  for (const Item& it : items) {
    c4_Row r;
    pS(r) = it.s;
    pK(r) = it.k;
    pV(r) = it.v;
    ov.Add(r);
  }
  // (a|A, 9) and (b, 2) were each replaced; letter case is not a new key.
  ASSERT_EQ(base.GetSize(), 3);
  // Replacing a row stores the new spelling too: "a" gives way to "A" although the two compare as
  // equal.
  EXPECT_STREQ((const char*)pS(base[0]), "A");
  EXPECT_EQ((int)pV(base[0]), 5);
  EXPECT_STREQ((const char*)pS(base[1]), "B");
  EXPECT_EQ((int)pK(base[2]), 2);
  EXPECT_EQ((int)pV(base[2]), 4);
}

TEST(Ordered, LookupsFindTheKeysPlaceAndSearchesNarrowToIt) {
  c4_View base = Empty();
  c4_View ov = base.Ordered();
  for (int k : {10, 20, 30}) ov.Add(KeyValue(k, k));

  // A hit gives its row and a count of 1. A miss gives a count of 0 and the place where the key
  // would be inserted: 2 for key 25, between 20 and 30, and 3, the row count, for key 99.
  EXPECT_EQ(LookupIn(f4_CreateOrdered(*base.Sequence(), 1), Key(20)), std::make_pair(1, 1));
  EXPECT_EQ(LookupIn(f4_CreateOrdered(*base.Sequence(), 1), Key(25)), std::make_pair(2, 0));
  EXPECT_EQ(LookupIn(f4_CreateOrdered(*base.Sequence(), 1), Key(99)), std::make_pair(3, 0));
  c4_Row noKey;
  pV(noKey) = 20;
  // A first result of -1 means the viewer can't look this key up, which differs from a miss with
  // its insertion place. Find then has to compare rows, as the scan below shows.
  EXPECT_EQ(LookupIn(f4_CreateOrdered(*base.Sequence(), 1), noKey).first, -1);

  EXPECT_EQ(ov.Find(Key(30)), 2);
  EXPECT_EQ(ov.Find(Key(25)), -1);
  EXPECT_EQ(ov.Find(noKey), 1);  // scanned
  // pos and count go in as the range to search, here all three rows, and come back narrowed to the
  // match.
  int pos = 0, count = 3;
  EXPECT_EQ(ov.RestrictSearch(Key(20), pos, count), 0);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(count, 1);
}

// --- the indexed viewer

TEST(Indexed, TheMapListsTheBaseInKeyOrderAndFollowsRemovals) {
  c4_View base = Empty();
  for (int k : {20, 40, 10, 30}) base.Add(KeyValue(k, k));
  c4_View map(pMap);
  c4_View iv = base.Indexed(map, c4_View(pK), true);
  // Each map entry is a base row number, listed by rising key: key 10 is in row 2, 20 in row 0, 30
  // in row 3 and 40 in row 1.
  EXPECT_EQ(Col(map, pMap), (List{2, 0, 3, 1}));
  EXPECT_EQ(iv.Find(Key(10)), 2);  // through the map: the base is not in order
  EXPECT_EQ(iv.Find(Key(40)), 1);
  EXPECT_EQ(iv.Find(Key(15)), -1);

  // Rows 1 and 2, keys 40 and 10, go. Their entries must leave the map, and old row 3 must be
  // renumbered to 1, which turns 2, 0, 3, 1 into 0, 1.
  iv.RemoveAt(1, 2);
  EXPECT_EQ(Col(map, pMap), (List{0, 1}));
  EXPECT_EQ(Col(base), (List{20, 30}));
}

TEST(Indexed, UniqueKeysReplaceRowsAndRepeatedOnesAreKept) {
  for (bool unique : {true, false}) {
    c4_View base = Empty();
    c4_View map(pMap);
    c4_View iv = base.Indexed(map, c4_View(pK), unique);
    int keys[] = {2, 1, 2, 3, 2};
    for (int i = 0; i < 5; ++i) iv.Add(KeyValue(keys[i], i));
    if (unique) {
      EXPECT_EQ(Rows(base), (Pairs{{1, 1}, {2, 4}, {3, 3}}));
    } else {
      // Rows with key 2 keep the order they were added in, values 0, 2, 4, because a repeated key
      // goes in behind its equals.
      EXPECT_EQ(Rows(base), (Pairs{{1, 1}, {2, 0}, {2, 2}, {2, 4}, {3, 3}}));
      int pos = 0, count = base.GetSize();
      EXPECT_EQ(iv.RestrictSearch(Key(2), pos, count), 0);
      EXPECT_EQ(pos, 1);
      EXPECT_EQ(count, 3);
    }
    // The base started empty and each row went in at its key's place, so the base is itself in key
    // order and the map must read 0, 1, 2 and so on.
    List identity;
    for (int i = 0; i < base.GetSize(); ++i) identity.push_back(i);
    EXPECT_EQ(Col(map, pMap), identity) << unique;  // kept in step
  }
}

TEST(Indexed, KeyChangesKeepTheMapInKeyOrder) {
  c4_View base = Empty();
  c4_View map(pMap);
  c4_View iv = base.Indexed(map, c4_View(pK), true);
  for (int k : {1, 2, 3}) iv.Add(KeyValue(k, k));
  // Unlike the ordered viewer, a key change here moves only the map entry: row 0 now holds the
  // greatest key, so it is listed last.
  pK(iv[0]) = 5;  // the row stays where it is
  EXPECT_EQ(Col(base), (List{5, 2, 3}));
  EXPECT_EQ(Col(map, pMap), (List{1, 2, 0}));
  EXPECT_EQ(iv.Find(Key(5)), 0);
  EXPECT_EQ(iv.Find(Key(1)), -1);

  pK(iv[1]) = 3;  // onto row 2's key: row 2 makes way
  EXPECT_EQ(Rows(base), (Pairs{{5, 1}, {3, 2}}));
  EXPECT_EQ(Col(map, pMap), (List{1, 0}));
  // The map lists row 1 (key 3), then row 0 (key 5). Key 4 is inserted at row 0, in front of key
  // 5, which pushes both old rows down by one, so their entries become 2 and 1.
  iv.Add(KeyValue(4, 4));
  EXPECT_EQ(Col(base), (List{4, 5, 3}));  // in front of the first greater key
  EXPECT_EQ(Col(map, pMap), (List{2, 0, 1}));
}

TEST(Indexed, MapsThatCannotHoldTheIndexAreReplaced) {
  c4_View base = Empty();
  for (int k : {3, 1, 2}) base.Add(KeyValue(k, 0));
  c4_View bare;  // no properties: an integer column is added
  c4_View iv = base.Indexed(bare, c4_View(pK));
  ASSERT_EQ(bare.NumProperties(), 1);
  EXPECT_EQ(bare.NthProperty(0).Type(), 'I');
  // The added column's name is read back from the view, so the test doesn't depend on what it is
  // called.
  EXPECT_EQ(Col(bare, c4_IntProp(bare.NthProperty(0).Name())), (List{1, 2, 0}));

  c4_View texts(pS);
  // Three rows match the base's size, which leaves the text column as the reason this map can't be
  // used. The caller's view keeps its column and lookups still work.
  texts.SetSize(3);
  c4_View iv2 = base.Indexed(texts, c4_View(pK));
  EXPECT_EQ(texts.NumProperties(), 1);  // left alone
  EXPECT_EQ(iv2.Find(Key(2)), 2);
}

TEST(Indexed, AStoredMapIsReusedWhenItFitsAndRebuiltWhenNot) {
  TempDir dir;
  std::string path = dir.File("indexed.db");
  {
    c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
    c4_View base = storage.GetAs("data[k:I,v:I]");
    c4_View map = storage.GetAs("data_map[m:I]");
    c4_View iv = base.Indexed(map, c4_View(pK), false);
    // Rows are added with repeated keys, and each goes behind its equals, so the base ends up
    // sorted with four rows per key and the right map is simply 0 to 19.
    for (int i = 0; i < 20; ++i) iv.Add(KeyValue(i % 5, i));  // keys 0 0 0 0 1 1 1 1 ...
    ASSERT_EQ(map.GetSize(), 20);
    ASSERT_TRUE(storage.Commit());
  }
  auto swap = [](c4_View& map, int a, int b) {
    // The first entry is held as a plain int, since the next line overwrites it.
    int x = pMap(map[a]);
    pMap(map[a]) = (int)pMap(map[b]);
    pMap(map[b]) = x;
  };
  // Each damage starts from the map 0 to 19. Swapping entries 0 and 3 only exchanges two rows of
  // key 0, so the map still fits; swapping 0 and 19 puts key 4 ahead of key 0. Listing row 0 twice
  // leaves both the size and the key order intact, so only a check for repeated rows can notice
  // it.
  struct Case {
    const char* what;
    std::function<void(c4_View&)> damage;
    bool reused;
  } cases[] = {
      {"as stored", [](c4_View&) {}, true},
      {"ties in another order", [&](c4_View& m) { swap(m, 0, 3); }, true},
      {"out of key order", [&](c4_View& m) { swap(m, 0, 19); }, false},
      {"a row past the base", [](c4_View& m) { pMap(m[5]) = 20; }, false},
      {"a negative row", [](c4_View& m) { pMap(m[7]) = -1; }, false},
      {"a row listed twice", [](c4_View& m) { pMap(m[1]) = 0; }, false},
      {"a row missing", [](c4_View& m) { m.RemoveAt(4); }, false},
  };
  List identity;
  for (int i = 0; i < 20; ++i) identity.push_back(i);
  for (const Case& c : cases) {
    List stored;
    {
      c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
      c4_View map = storage.View("data_map");
      // The previous case committed its damage to the file, so the whole map is written afresh
      // before the next one.
      map.SetSize(20);
      for (int i = 0; i < 20; ++i) pMap(map[i]) = i;
      c.damage(map);
      stored = Col(map, pMap);
      ASSERT_TRUE(storage.Commit());
    }
    c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
    c4_View base = storage.View("data");
    c4_View map = storage.View("data_map");
    c4_View iv = base.Indexed(map, c4_View(pK), false);
    List now = Col(map, pMap);
    // Reuse means the entries are unchanged, even when they are not 0 to 19, as after the swap of
    // ties. A fitting map that was needlessly rebuilt would fail here.
    EXPECT_EQ(now == stored, c.reused) << c.what;
    if (!c.reused) {
      EXPECT_EQ(now, identity) << c.what;  // rebuilt
    }
    int pos = 0, count = 20;
    EXPECT_EQ(iv.RestrictSearch(Key(4), pos, count), 0) << c.what;
    EXPECT_EQ(pos, 16) << c.what;
    EXPECT_EQ(count, 4) << c.what;
  }
}

// --- randomised runs against sorted models

TEST(OrderedRandom, AgreesWithASortedMap) {
  std::mt19937 rng(77);
  // n must be above zero, as it is a divisor; callers test for an empty model first or pass n + 1.
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  c4_View base = Empty();
  c4_View ov = base.Ordered();
  std::map<int, int> model;
  for (int step = 0; step < 20000; ++step) {
    int n = (int)model.size();
    int op = pick(10);
    if (n == 0 || op < 4) {
      int k = pick(600) - 300, v = pick(1000);
      // The position is random on purpose, since the ordered view picks the place by key.
      ov.InsertAt(pick(n + 1), KeyValue(k, v));
      model[k] = v;
    } else if (op < 6) {
      int pos = pick(n);
      ov.RemoveAt(pos);
      model.erase(std::next(model.begin(), pos));
    } else if (op < 8) {
      int pos = pick(n), k = pick(600) - 300;
      auto it = std::next(model.begin(), pos);
      int v = it->second;
      pK(ov[pos]) = k;
      // The old entry goes first: if k equals the old key, erasing after the assignment would drop
      // the row altogether. v was copied earlier because erasing ends the iterator's use.
      model.erase(it);
      model[k] = v;
    } else {
      int pos = pick(n), v = pick(1000);
      pV(ov[pos]) = v;
      std::next(model.begin(), pos)->second = v;
    }
    Pairs want(model.begin(), model.end());
    ASSERT_EQ(Rows(base), want) << "step " << step;
    int k = pick(600) - 300;
    int found = ov.Find(Key(k));
    auto it = model.find(k);
    ASSERT_EQ(found, it == model.end() ? -1 : (int)std::distance(model.begin(), it)) << "step " << step;
  }
}

TEST(IndexedRandom, AgreesWithASortedModelWithAndWithoutUniqueKeys) {
  for (bool unique : {true, false}) {
    std::mt19937 rng(unique ? 5 : 6);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    c4_View base = Empty();
    c4_View map(pMap);
    c4_View iv = base.Indexed(map, c4_View(pK), unique);
    Pairs model;  // (k, v) of every row, in no particular order
    for (int step = 0; step < 8000; ++step) {
      int n = base.GetSize();
      int op = pick(10);
      if (n == 0 || op < 4) {
        // The step number makes each row's value unique, so a (k, v) pair names exactly one row
        // even when keys repeat.
        int k = pick(200), v = step;
        iv.Add(KeyValue(k, v));
        auto it = std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == k; });
        if (unique && it != model.end())
          it->second = v;
        else
          model.push_back({k, v});
      } else if (op < 6) {
        int pos = pick(n);
        auto gone = std::make_pair((int)pK(base[pos]), (int)pV(base[pos]));
        iv.RemoveAt(pos);
        model.erase(std::find(model.begin(), model.end(), gone));
      } else {
        int pos = pick(n), k = pick(200);
        // The pair is copied before the write, because the write changes this row and may remove
        // another, shifting row numbers.
        auto old = std::make_pair((int)pK(base[pos]), (int)pV(base[pos]));
        pK(iv[pos]) = k;
        auto it = std::find(model.begin(), model.end(), old);
        // Only a real change of key can push out another row; without the second test, the search
        // for k could find and erase the row itself. Erasing from the vector invalidates the
        // iterator, hence the second find.
        if (unique && old.first != k) {
          auto other = std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == k; });
          if (other != model.end()) model.erase(other);
          it = std::find(model.begin(), model.end(), old);
        }
        it->first = k;
      }

      // Same rows; the map lists each base row once, in key order.
      Pairs rows = Rows(base), want = model;
      std::sort(rows.begin(), rows.end());
      std::sort(want.begin(), want.end());
      ASSERT_EQ(rows, want) << unique << " step " << step;
      List entries = Col(map, pMap), keys;
      // A row number outside the base becomes -1 and is never used to read a row. As keys run from
      // 0 to 199, -1 anywhere behind a real key breaks the sorted order.
      for (int r : entries) keys.push_back(r >= 0 && r < base.GetSize() ? (int)pK(base[r]) : -1);
      ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end())) << unique << " step " << step;
      std::sort(entries.begin(), entries.end());
      for (int i = 0; i < (int)entries.size(); ++i) ASSERT_EQ(entries[(size_t)i], i) << unique << " step " << step;

      int k = pick(200);
      // With repeated keys Find may settle on whichever equal row it likes, so only presence and
      // the key of the row found are compared.
      int found = iv.Find(Key(k));
      bool present = std::any_of(model.begin(), model.end(), [&](auto& e) { return e.first == k; });
      ASSERT_EQ(found >= 0, present) << unique << " step " << step;
      if (found >= 0) {
        ASSERT_EQ((int)pK(base[found]), k);
      }
    }
  }
}

TEST(OrderedRandom, AnOrderedViewOnABlockedViewKeepsBothInShape) {
  c4_Storage storage;
  // Two viewers are stacked: the ordered one chooses the place by key, and the blocked one beneath
  // spreads the rows over the subviews in _B.
  c4_View blocks = storage.GetAs("ob[_B[k:I,v:I]]");
  c4_View ov = blocks.Blocked().Ordered();
  std::mt19937 rng(3);
  std::map<int, int> model;
  for (int i = 0; i < 6000; ++i) {
    int k = (int)(rng() % 4000), v = i;
    ov.Add(KeyValue(k, v));
    model[k] = v;
    if (i % 3 == 0) {
      int pos = (int)(rng() % (unsigned)ov.GetSize());
      ov.RemoveAt(pos);
      model.erase(std::next(model.begin(), pos));
    }
  }
  EXPECT_EQ(Rows(ov), Pairs(model.begin(), model.end()));
  EXPECT_GT(blocks.GetSize(), 2);  // spread over several blocks
  // The loop stops before the last subview, so the size limit is checked on the others only.
  for (int i = 0; i + 1 < blocks.GetSize(); ++i) EXPECT_LE(c4_View(c4_ViewProp("_B")(blocks[i])).GetSize(), 1001);
  EXPECT_EQ(ov.Find(Key(model.begin()->first)), 0);
}

// --- the text order

// Texts order as strcasecmp orders them in the C locale: the characters
// between the upper and lower case letters ([ \ ] ^ _ `) come before all
// letters.
TEST(TextOrder, TextsCompareWithLettersFoldedToLowerCase) {
  const char* texts[] = {"", "a", "A", "_", "[", "\\", "]", "^", "`", "ab", "aB", "a_", "Z", "z{", "{", "@", "\x80"};
  for (const char* a : texts)
    for (const char* b : texts) {
      // strcasecmp promises only a sign, so it is reduced to -1, 0 or 1. f4_CompareFormat must
      // return exactly these values, while f4_CompareNoCase is held to the sign alone.
      int want = strcasecmp(a, b);
      want = want < 0 ? -1 : want > 0 ? 1 : 0;
      // The lengths include the closing zero byte, so the empty text is passed as one byte.
      c4_Bytes x(a, (int)strlen(a) + 1), y(b, (int)strlen(b) + 1);
      EXPECT_EQ(f4_CompareFormat('S', x, y), want) << a << " vs " << b;
      int f = f4_CompareNoCase(a, b);
      EXPECT_EQ(f < 0 ? -1 : f > 0 ? 1 : 0, want) << a << " vs " << b;
    }

  c4_View v = c4_View(pS);
  for (const char* t : {"a", "_", "b"}) {
    c4_Row r;
    pS(r) = t;
    v.Add(r);
  }
  c4_View sorted = v.SortOn(c4_View(pS));
  std::string order;
  for (int i = 0; i < sorted.GetSize(); ++i) order += (const char*)pS(sorted[i]);
  // "_" has code 95, below "a" at 97 but above "A" at 65, so folding to upper case would give
  // "ab_" instead.
  EXPECT_EQ(order, "_ab");
}

// Ordered and indexed views stored while texts ordered with letters folded
// to upper case ("a" "b" "_") are put in the present order when opened.
TEST(TextOrder, StoredViewsInAnotherTextOrderAreRebuilt) {
  TempDir dir;
  std::string path = dir.File("order.db");
  {
    c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
    c4_View ordered = storage.GetAs("ordered[s:S,v:I]");
    c4_View base = storage.GetAs("base[s:S,v:I]");
    c4_View map = storage.GetAs("base_map[m:I]");
    const char* old[] = {"a", "b", "_"};
    // Rows are added through the plain views, with no ordered or indexed viewer on top, so nothing
    // sorts them and the old order reaches the file, along with a map of 0, 1, 2 that agrees with
    // it.
    for (int i = 0; i < 3; ++i) {
      c4_Row r;
      pS(r) = old[i];
      pV(r) = i;
      ordered.Add(r);
      base.Add(r);
      c4_Row m;
      pMap(m) = i;
      map.Add(m);
    }
    ASSERT_TRUE(storage.Commit());
  }
  c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
  c4_View ov = storage.View("ordered").Ordered(1);
  std::string order;
  for (int i = 0; i < ov.GetSize(); ++i) order += (const char*)pS(ov[i]);
  EXPECT_EQ(order, "_ab");
  c4_Row key;
  pS(key) = "_";
  EXPECT_EQ(ov.Find(key), 0);
  // Whole rows move when the view is put in order: "_" was written third, with value 2, and brings
  // that value to row 0.
  EXPECT_EQ((int)pV(ov[0]), 2);

  c4_View base = storage.View("base");
  c4_View map = storage.View("base_map");
  c4_View iv = base.Indexed(map, c4_View(pS), false);
  // Here the base keeps its stored order and only the map is rebuilt, to list row 2 ("_") before
  // rows 0 and 1.
  EXPECT_EQ(Col(map, pMap), (List{2, 0, 1}));
  int pos = 0, count = 3;
  EXPECT_EQ(iv.RestrictSearch(key, pos, count), 0);
  // The position that comes back is the base row, 2, and not the key's place in the map, which is
  // 0.
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(count, 1);
}
