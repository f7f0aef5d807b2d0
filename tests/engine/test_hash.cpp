// The hash viewer: table layout and sizing, unique keys, lookups, stored
// maps that are reused or rebuilt, and a randomised run against a model.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "fixtures.h"
#include "vellum/storage.h"
#include "views/viewers.h"
#include "key_rows.h"

namespace {

c4_IntProp pK("k"), pV("v"), pH("_H"), pR("_R");
c4_BytesProp pBlob("blob");

typedef std::vector<int> List;

c4_View Base(int n) {
  c4_View base = (c4_View(pK), pV);
  for (int i = 0; i < n; ++i) base.Add(KeyValue(i * 7, i));
  return base;
}

int Slots(const c4_View& map) { return map.GetSize() - 1; }
int Poly(const c4_View& map) { return pH(map[map.GetSize() - 1]); }
int Spare(const c4_View& map) { return pR(map[map.GetSize() - 1]); }

// The slot that holds base row r, or -1.
int SlotOf(const c4_View& map, int r) {
  for (int s = 0; s < Slots(map); ++s)
    if (pR(map[s]) == r) return s;
  return -1;
}

// A map of slots rows laid out by hand: (hash, row) per slot, then the
// header.
c4_View HandMap(const std::vector<std::pair<int, int>>& slots, int poly, int spare) {
  c4_View map = (c4_View(pH), pR);
  for (auto [h, r] : slots) {
    c4_Row row;
    pH(row) = h;
    pR(row) = r;
    map.Add(row);
  }
  c4_Row header;
  pH(header) = poly;
  pR(header) = spare;
  map.Add(header);
  return map;
}

}  // namespace

// --- layout and sizing

TEST(HashViewer, BuildsWithRoomForTwiceTheRows) {
  struct Case {
    int rows, slots, poly;
  } cases[] = {{0, 4, 7}, {1, 4, 7}, {3, 8, 11}, {7, 16, 19}, {8, 32, 37}, {100, 256, 285}};
  for (const Case& c : cases) {
    c4_View map;
    c4_View hv = Base(c.rows).Hash(map);
    EXPECT_EQ(Slots(map), c.slots) << c.rows;
    EXPECT_EQ(Poly(map), c.poly) << c.rows;
    EXPECT_EQ(Spare(map), 0);
    for (int r = 0; r < c.rows; ++r) EXPECT_GE(SlotOf(map, r), 0) << r;
  }
}

TEST(HashViewer, GrowsFromFourToEightSlotsOnTheThirdRow) {
  c4_View map;
  c4_View hv = Base(0).Hash(map);
  hv.Add(KeyValue(1, 0));
  hv.Add(KeyValue(2, 0));
  EXPECT_EQ(Slots(map), 4);
  hv.Add(KeyValue(3, 0));  // (3 + 0) * 3 reaches 2 * 4
  EXPECT_EQ(Slots(map), 8);
  EXPECT_EQ(Poly(map), 11);
}

TEST(HashViewer, ShrinksFromSixteenToEightSlots) {
  c4_View map;
  c4_View hv = Base(6).Hash(map);
  ASSERT_EQ(Slots(map), 16);
  hv.RemoveAt(0);  // 6 * 3 is not below 16
  EXPECT_EQ(Slots(map), 16);
  EXPECT_EQ(Spare(map), 1);
  hv.RemoveAt(0);  // 5 * 3 is: rebuilt first, then removed
  EXPECT_EQ(Slots(map), 8);
  EXPECT_EQ(Spare(map), 1);
  EXPECT_EQ(hv.GetSize(), 4);
  EXPECT_EQ(hv.Find(Key(14)), 0);
}

// --- keys

TEST(HashViewer, KeysStayUnique) {
  c4_View base = Base(3);  // keys 0, 7, 14
  c4_View map;
  c4_View hv = base.Hash(map);
  hv.Add(KeyValue(7, 99));  // an existing key overwrites its row
  EXPECT_EQ(hv.GetSize(), 3);
  EXPECT_EQ(pV(base[1]), 99);

  pK(hv[0]) = 14;  // takes the key of row 2, which goes
  EXPECT_EQ(base.GetSize(), 2);
  EXPECT_EQ(hv.Find(Key(14)), 0);
  EXPECT_EQ(pV(hv[0]), 0);
  EXPECT_EQ(hv.Find(Key(7)), 1);
  EXPECT_EQ(hv.Find(Key(0)), -1);

  pK(hv[1]) = 21;  // a new key elsewhere
  pV(hv[1]) = 5;   // a value column: the index is untouched
  EXPECT_EQ(hv.Find(Key(21)), 1);
  EXPECT_EQ(hv.Find(Key(7)), -1);
}

TEST(HashViewer, InsertsAtAPositionRenumberTheIndex) {
  c4_View base = Base(4);
  c4_View map;
  c4_View hv = base.Hash(map);
  hv.InsertAt(1, KeyValue(100, 1));
  EXPECT_EQ(hv.Find(Key(100)), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(hv.Find(Key(i * 7)), i == 0 ? 0 : i + 1);
  hv.RemoveAt(0, 2);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(hv.Find(Key(i * 7)), i - 1);
}

TEST(HashViewer, EmptyValuesAddNothingToTheHash) {
  c4_View base(pBlob);
  base.Add(c4_Row());  // blob has no bytes
  c4_View map;
  c4_View hv = base.Hash(map);
  ASSERT_GE(SlotOf(map, 0), 0);
  EXPECT_EQ(pH(map[SlotOf(map, 0)]), -1);
}

TEST(HashViewer, LongValuesThatHashAlikeAreToldApart) {
  std::string a(300, 'x'), b(300, 'x');
  b[150] = 'y';  // beyond the first and last 100 bytes
  c4_View base(pBlob);
  c4_View map;
  c4_View hv = base.Hash(map);
  for (const std::string* s : {&a, &b}) {
    c4_Row r;
    pBlob(r) = c4_Bytes(s->data(), (t4_i64)s->size());
    hv.Add(r);
  }
  ASSERT_EQ(hv.GetSize(), 2);
  EXPECT_EQ(pH(map[SlotOf(map, 0)]), pH(map[SlotOf(map, 1)]));
  c4_Row key;
  pBlob(key) = c4_Bytes(b.data(), (t4_i64)b.size());
  EXPECT_EQ(hv.Find(key), 1);
}

TEST(HashViewer, KeyPropertiesAreFoundInAnyOrder) {
  c4_View base = (c4_View(pK), pV);
  c4_View map;
  c4_View hv = base.Hash(map, 2);
  for (int i = 0; i < 20; ++i) hv.Add(KeyValue(i, i * i));

  c4_Row swapped;  // v named before k
  pV(swapped) = 49;
  pK(swapped) = 7;
  int pos = 0, count = hv.GetSize();
  EXPECT_EQ(hv.RestrictSearch(swapped, pos, count), 0);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(hv.Find(swapped), 7);
  EXPECT_EQ(hv.Find(KeyValue(7, 48)), -1);
}

TEST(HashViewer, KeysWithoutTheKeyColumnsAreScanned) {
  c4_View base = Base(5);
  c4_View map;
  c4_View hv = base.Hash(map);
  c4_Row byValue;
  pV(byValue) = 3;
  int pos = 0, count = 5;
  EXPECT_EQ(hv.RestrictSearch(byValue, pos, count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(hv.Find(byValue), 3);
}

// --- maps kept by the caller

TEST(HashViewer, AFittingMapIsReusedAsItIs) {
  c4_View base = Base(6);
  c4_View map;
  {
    c4_View hv = base.Hash(map);
    hv.RemoveAt(2);  // leaves a deleted slot
  }
  ASSERT_EQ(Spare(map), 1);
  c4_View hv = base.Hash(map);
  EXPECT_EQ(Spare(map), 1);  // not rebuilt
  EXPECT_EQ(hv.Find(Key(21)), 2);
}

// Whatever a stored map holds, no row number taken from it reaches past
// the base and no probe runs without end: a map that does not fit is built
// anew.
TEST(HashViewer, MapsThatDoNotFitTheBaseAreRebuilt) {
  std::vector<std::pair<int, int>> empty4(4, {0, -1});
  struct Case {
    const char* what;
    c4_View map;
  } cases[] = {
      {"no header", HandMap({}, 0, 0)},
      {"header polynomial 0", HandMap(empty4, 0, 0)},
      {"wrong polynomial", HandMap(empty4, 11, 0)},
      {"not a power of two", HandMap({{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}}, 11, 0)},
      {"rows past the base", HandMap({{5, 0}, {6, 1}, {7, 9}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}}, 11, 0)},
      {"a row twice", HandMap({{5, 0}, {6, 1}, {5, 0}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}}, 11, 0)},
      {"a used slot with hash 0", HandMap({{0, 0}, {6, 1}, {7, 2}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}}, 11, 0)},
      {"a row missing", HandMap({{5, 0}, {6, 1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}}, 11, 0)},
      {"no empty slot", HandMap({{5, 0}, {6, 1}, {7, 2}, {-1, -1}}, 7, 1)},
      {"spare count wrong", HandMap({{5, 0}, {6, 1}, {7, 2}, {0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}}, 11, 3)},
      {"two thirds full", HandMap({{5, 0}, {6, 1}, {7, 2}, {-1, -1}, {-1, -1}, {-1, -1}, {0, -1}, {0, -1}}, 11, 3)},
  };
  for (Case& c : cases) {
    c4_View base = Base(3);
    c4_View hv = base.Hash(c.map);
    EXPECT_EQ(Slots(c.map), 8) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hv.Find(Key(i * 7)), i) << c.what;
    EXPECT_EQ(hv.Find(Key(5)), -1) << c.what;
    hv.Add(KeyValue(5, 0));
    EXPECT_EQ(hv.GetSize(), 4) << c.what;
  }
}

TEST(HashViewer, MapsThatCannotHoldTheIndexAreReplaced) {
  c4_StringProp pHText("_H");
  c4_View wrongType = (c4_View(pHText), pR);
  c4_View readOnly = ((c4_View(pH), pR)).ReadOnly();
  for (c4_View map : {wrongType, readOnly}) {
    c4_View base = Base(4);
    c4_View hv = base.Hash(map);
    EXPECT_EQ(map.GetSize(), 0);
    hv.Add(KeyValue(7, 50));
    EXPECT_EQ(hv.GetSize(), 4);
    EXPECT_EQ(hv.Find(Key(21)), 3);
  }
}

TEST(HashViewer, ChangesToTheBaseBehindItsBackNeverReachPastTheBase) {
  c4_View base = Base(10);
  c4_View map;
  c4_View hv = base.Hash(map);
  base.SetSize(3);  // the index still lists rows 3 .. 9
  for (int i = 0; i < 10; ++i) EXPECT_EQ(hv.Find(Key(i * 7)), i < 3 ? i : -1) << i;
  hv.RemoveAt(2);
  hv.Add(KeyValue(63, 0));
  EXPECT_EQ(hv.Find(Key(63)), 2);
}

// --- randomised: against a model

TEST(HashViewer, AgreesWithAModelOverManyOperations) {
  std::mt19937 rng(99);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };

  c4_View base = (c4_View(pK), pV);
  c4_View map;
  c4_View hv = base.Hash(map);
  std::unordered_map<int, int> model;  // key -> value

  for (int step = 0; step < 100000; ++step) {
    int key = pick(1500);
    int row = hv.Find(Key(key));
    auto it = model.find(key);
    ASSERT_EQ(row >= 0, it != model.end()) << "step " << step;
    if (row >= 0) {
      ASSERT_EQ(pV(hv[row]), it->second) << "step " << step;
    }

    switch (pick(8)) {
      case 0:
      case 1:
      case 2: {  // insert or overwrite, appended or at a random place
        int v = pick(1000000);
        int at = pick(3) == 0 ? pick(hv.GetSize() + 1) : hv.GetSize();
        hv.InsertAt(at, KeyValue(key, v));
        model[key] = v;
        break;
      }
      case 3:
        if (row >= 0) {
          hv.RemoveAt(row);
          model.erase(key);
        }
        break;
      case 4:
        if (row >= 0) {
          int v = pick(1000000);
          pV(hv[row]) = v;
          model[key] = v;
        }
        break;
      case 5:
        if (row >= 0) {  // a new key, maybe one that another row has
          int now = pick(1500);
          pK(hv[row]) = now;
          int v = model[key];
          model.erase(key);
          model[now] = v;
        }
        break;
      default: break;  // lookups only
    }
    ASSERT_EQ(hv.GetSize(), (int)model.size()) << "step " << step;
    int slots = Slots(map);
    ASSERT_LT((hv.GetSize() + Spare(map)) * 3, 2 * slots) << "step " << step;
  }

  for (const auto& [key, value] : model) {
    int row = hv.Find(Key(key));
    ASSERT_GE(row, 0);
    EXPECT_EQ(pV(hv[row]), value);
  }
}

// --- a map kept in a storage

TEST(HashViewer, AStoredMapIsReusedOnReopeningAndRebuiltWhenItNoLongerFits) {
  TempDir dir;
  std::string path = dir.File("hashed.db");
  {
    c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
    c4_View base = storage.GetAs("people[k:I,v:I]");
    c4_View map = storage.GetAs("people_map[_H:I,_R:I]");
    c4_View hv = base.Hash(map);
    for (int i = 0; i < 50; ++i) hv.Add(KeyValue(i * 3, i));
    hv.RemoveAt(10);  // a deleted slot, which a rebuild would clear
    ASSERT_EQ(Spare(map), 1);
    ASSERT_TRUE(storage.Commit());
  }
  {
    c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
    c4_View base = storage.View("people");
    c4_View map = storage.View("people_map");
    ASSERT_EQ(base.GetSize(), 49);
    c4_View hv = base.Hash(map);
    EXPECT_EQ(Spare(map), 1);  // reused as stored
    EXPECT_EQ(hv.Find(Key(33)), 10);
    EXPECT_EQ(hv.Find(Key(30)), -1);
    base.SetSize(20);  // behind the index's back
    ASSERT_TRUE(storage.Commit());
  }
  {
    c4_Storage storage(path.c_str(), c4_Storage::kReadWrite);
    c4_View base = storage.View("people");
    c4_View map = storage.View("people_map");
    c4_View hv = base.Hash(map);
    EXPECT_EQ(Spare(map), 0);  // rebuilt for 20 rows
    EXPECT_EQ(Slots(map), 64);
    EXPECT_EQ(hv.Find(Key(33)), 10);
    EXPECT_EQ(hv.Find(Key(63)), -1);
  }
}

// A plain value under the name of a subview key counts as absent, never as
// the address of a subview: not even the bytes of a stored row's own value.
TEST(HashViewer, PlainKeysNeverMatchSubviewKeys) {
  c4_ViewProp xv("hmix_x");
  c4_LongProp xl("hmix_x");
  c4_IntProp n("hmix_n");
  c4_View base(xv);
  for (int i = 0; i < 3; ++i) {
    c4_View sub(n);
    sub.SetSize(i + 1);
    c4_Row r;
    xv(r) = sub;
    base.Add(r);
  }
  c4_View map;
  c4_View hv = base.Hash(map);
  c4_Bytes address;
  ASSERT_TRUE(hv.GetItem(1, 0, address));
  ASSERT_EQ(address.Size(), (int)sizeof(void*));
  c4_Row key;
  t4_i64 v = 0;
  memcpy(&v, address.Contents(), sizeof(void*));
  xl(key) = v;
  int pos = 0, count = 3;
  hv.RestrictSearch(key, pos, count);
  EXPECT_EQ(count, 0);  // the lookup itself finds nothing
  EXPECT_EQ(hv.Find(key), -1);
}
