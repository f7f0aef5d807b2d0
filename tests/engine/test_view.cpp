// Views: rows and structure, finding and binary searches, comparison, set
// operations, relocating rows, and compatibility between views.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "persist/persist.h"
#include "seq_fixtures.h"
#include "vellum/storage.h"
#include "vellum/strategy.h"
#include "vellum/stream.h"
#include "vellum/view.h"

namespace {

c4_IntProp pA("a"), pB("b");

// A free-standing view of one I column a holding values.
c4_View Ints(const std::vector<int>& values) {
  c4_View v(pA);
  for (int x : values) {
    c4_Row r;
    pA(r) = x;
    v.Add(r);
  }
  return v;
}

std::vector<int> IntsOf(const c4_View& v, const c4_IntProp& p = pA) {
  std::vector<int> out;
  for (int i = 0; i < v.GetSize(); ++i) out.push_back(p(v[i]));
  return out;
}

// Rows of two I columns a and b.
c4_View Pairs(const std::vector<std::pair<int, int>>& rows) {
  c4_View v = (c4_View(pA), pB);
  for (auto [a, b] : rows) {
    c4_Row r;
    pA(r) = a;
    pB(r) = b;
    v.Add(r);
  }
  return v;
}

c4_Row KeyA(int a) {
  c4_Row r;
  pA(r) = a;
  return r;
}

}  // namespace

TEST(ViewBasics, EmptyViewHasNoRowsNoPropertiesAndSearchesToZero) {
  c4_View v;
  EXPECT_EQ(v.GetSize(), 0);
  EXPECT_EQ(v.NumProperties(), 0);
  EXPECT_EQ(v.Description(), nullptr);  // no structure definition
  c4_Row key = KeyA(5);
  EXPECT_EQ(v.Search(key), 0);
  int pos = -7;
  EXPECT_EQ(v.Locate(key, &pos), 0);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(v.Find(key), -1);
}

TEST(ViewBasics, AStreamWithoutADataFileGivesAnEmptyView) {
  struct Junk : c4_Stream {
    int left = 3;
    t4_i64 Read(void* buffer, t4_i64 length) override {
      if (left-- <= 0 || length <= 0) return 0;
      memset(buffer, 'j', 1);
      return 1;
    }
    bool Write(const void*, t4_i64) override { return false; }
  } junk;
  c4_View v(&junk);
  EXPECT_EQ(v.GetSize(), 0);
  EXPECT_EQ(v.NumProperties(), 0);
  c4_View none((c4_Stream*)nullptr);
  EXPECT_EQ(none.GetSize(), 0);
}

TEST(ViewBasics, AddToEmptyViewReturnsZeroAndTakesTheRowsProperties) {
  c4_DoubleProp pD("d");
  c4_Row r;
  pA(r) = 7;
  pD(r) = 2.5;
  c4_View v;
  EXPECT_EQ(v.Add(r), 0);
  EXPECT_EQ(v.Add(r), 1);
  ASSERT_EQ(v.NumProperties(), 2);
  EXPECT_EQ(v.NthProperty(0).GetId(), pA.GetId());
  EXPECT_EQ(v.NthProperty(1).Type(), 'D');
  EXPECT_EQ((int)pA(v[1]), 7);
  EXPECT_EQ((double)pD(v[1]), 2.5);
}

TEST(ViewBasics, CopiesShareTheSequenceAndOutliveTheOriginal) {
  c4_View copy;
  {
    c4_View v = Ints({1, 2});
    copy = v;
    EXPECT_EQ(copy.Sequence(), v.Sequence());
    pA(v[0]) = 10;
  }
  EXPECT_EQ(IntsOf(copy), (std::vector<int>{10, 2}));
  copy = copy;  // self-assignment keeps the sequence
  EXPECT_EQ(copy.GetSize(), 2);
}

TEST(ViewBasics, InsertingAnEmptyViewChangesNothing) {
  c4_View v = Ints({1, 2, 3});
  v.InsertAt(2, c4_View());
  EXPECT_EQ(IntsOf(v), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(v.NumProperties(), 1);
}

TEST(ViewBasics, InsertingAViewOfItselfCopiesItsRowsBeforeTheyShift) {
  c4_View v = Ints({1, 2, 3});
  c4_View other = v;  // another handle on the same rows
  v.InsertAt(1, other);
  EXPECT_EQ(IntsOf(v), (std::vector<int>{1, 1, 2, 3, 2, 3}));
  v.InsertAt(6, v);
  EXPECT_EQ(IntsOf(v), (std::vector<int>{1, 1, 2, 3, 2, 3, 1, 1, 2, 3, 2, 3}));
}

TEST(ViewBasics, SetAtGrowFillsWithClearedRows) {
  c4_View v = Ints({1});
  v.SetAtGrow(3, KeyA(4));
  EXPECT_EQ(IntsOf(v), (std::vector<int>{1, 0, 0, 4}));
  v.SetAtGrow(0, KeyA(9));
  EXPECT_EQ(IntsOf(v), (std::vector<int>{9, 0, 0, 4}));
}

TEST(ViewBasics, ItemsByColumnNumber) {
  c4_View v = Pairs({{1, 2}});
  t4_i32 x = 42;
  v.SetItem(0, 1, c4_Bytes(&x, sizeof x));
  EXPECT_EQ((int)pB(v[0]), 42);
  c4_Bytes out;
  ASSERT_TRUE(v.GetItem(0, 0, out));
  ASSERT_EQ(out.Size(), 4);
  EXPECT_EQ(*(const t4_i32*)out.Contents(), 1);
}

TEST(ViewStructure, PropertyListsClonesAndDuplicates) {
  c4_LongProp pS("s");
  c4_View list = (c4_View(pA), pS, pB);
  ASSERT_EQ(list.NumProperties(), 3);
  EXPECT_EQ(list.NthProperty(1).GetId(), pS.GetId());
  EXPECT_EQ(list.FindProperty(pB.GetId()), 2);
  EXPECT_EQ(list.FindProperty(c4_IntProp("absent").GetId()), -1);
  EXPECT_EQ(list.FindPropIndexByName("S"), 1);
  EXPECT_EQ(list.FindPropIndexByName("B"), 2);
  EXPECT_EQ(list.FindPropIndexByName("c"), -1);

  c4_View v = Pairs({{1, 2}, {3, 4}});
  c4_View clone = v.Clone();
  EXPECT_EQ(clone.GetSize(), 0);
  ASSERT_EQ(clone.NumProperties(), 2);
  EXPECT_NE(clone.Sequence(), v.Sequence());

  c4_View dup = v.Duplicate();
  EXPECT_EQ(dup.Compare(v), 0);
  pA(dup[0]) = 100;  // a deep copy: the original is untouched
  EXPECT_EQ((int)pA(v[0]), 1);
}

TEST(ViewStructure, SubviewReferences) {
  c4_ViewProp pV("v");
  c4_View outer = Ints({1});
  c4_View sub = pV(outer[0]);  // the row lacks the property: a new empty view
  EXPECT_EQ(sub.GetSize(), 0);
  EXPECT_EQ(outer.NumProperties(), 1);  // reading did not add the column

  c4_View container = outer[0].Container();
  EXPECT_EQ(container.Sequence(), outer.Sequence());

  // Pointer-sized bytes in a column of another type are not an address.
  c4_BytesProp pBytesV("v");
  void* bogus = &outer;
  pBytesV(outer[0]) = c4_Bytes(&bogus, sizeof bogus);
  c4_View none = pV(outer[0]);
  EXPECT_NE(none.Sequence(), (c4_Sequence*)bogus);
  EXPECT_EQ(none.GetSize(), 0);

  // A subview column hands out the row's own subview.
  c4_ViewProp pW("w");
  c4_View subs(pW);
  subs.SetSize(1);
  c4_View inner = pW(subs[0]);
  inner.Add(KeyA(4));
  c4_View again = pW(subs[0]);
  EXPECT_EQ(again.Sequence(), inner.Sequence());
  EXPECT_EQ(IntsOf(again), (std::vector<int>{4}));
}

// Free-standing views have no structure to shape their subviews by: copies
// of their rows keep every column of every subview, at every level.
TEST(ViewStructure, CopiesOfFreeStandingSubviewsKeepAllTheirColumns) {
  c4_ViewProp pV("v"), pW("w");
  c4_StringProp pS("s");
  c4_View outer(pV);
  outer.SetSize(2);
  for (int r = 0; r < 2; ++r) {
    c4_View sub = pV(outer[r]);
    for (int k = 0; k <= r; ++k) {
      c4_Row row;
      pA(row) = 10 * r + k;
      pS(row) = r ? "one" : "zero";
      sub.Add(row);
      sub.AddProperty(pW);
      c4_View inner = pW(sub[k]);
      inner.Add(KeyA(100 + k));
    }
  }

  c4_View dup = outer.Duplicate();
  ASSERT_EQ(dup.GetSize(), 2);
  c4_View sub = pV(dup[1]);
  ASSERT_EQ(sub.GetSize(), 2);
  EXPECT_NE(sub.Sequence(), ((c4_View)pV(outer[1])).Sequence());  // a copy
  ASSERT_EQ(sub.NumProperties(), 3);
  EXPECT_EQ(sub.NthProperty(1).Type(), 'S');
  EXPECT_EQ(sub.NthProperty(2).Type(), 'V');
  EXPECT_EQ(IntsOf(sub), (std::vector<int>{10, 11}));
  EXPECT_STREQ((const char*)pS(sub[1]), "one");
  EXPECT_EQ(IntsOf(pW(sub[1])), (std::vector<int>{101}));
  EXPECT_EQ(dup.Compare(outer), 0);

  // A key holding a subview finds the row whose subview equals it.
  EXPECT_EQ(outer.Find(outer[1]), 1);
  EXPECT_EQ(outer.Find(dup[0]), 0);
  c4_Row other(outer[1]);
  pA(c4_View(pV(other))[1]) = 99;
  EXPECT_EQ(outer.Find(other), -1);
  EXPECT_EQ(outer.Unique().GetSize(), 2);
  EXPECT_EQ(outer.Minus(dup).GetSize(), 0);
}

// --- Find

TEST(ViewFind, MatchesOnTheKeysPropertiesOnly) {
  c4_StringProp pS("s");
  c4_View v = (c4_View(pS), pA);
  const char* names[] = {"alpha", "Beta", "gamma", "BETA"};
  for (int i = 0; i < 4; ++i) {
    c4_Row r;
    pS(r) = names[i];
    pA(r) = i;
    v.Add(r);
  }

  struct Case {
    const char* text;
    int start, want;
  } cases[] = {
      {"beta", 0, 1},   // letter case aside
      {"beta", 2, 3},   // from start on
      {"GAMMA", 0, 2},
      {"delta", 0, -1},
      {"alpha", 4, -1}, // start at the row count
  };
  for (const Case& c : cases) {
    c4_Row key;
    pS(key) = c.text;
    EXPECT_EQ(v.Find(key, c.start), c.want) << c.text << " from " << c.start;
  }

  c4_Row both;
  pS(both) = "beta";
  pA(both) = 3;
  EXPECT_EQ(v.Find(both), 3);
}

TEST(ViewFind, KeyPropertiesTheViewLacksCompareAsCleared) {
  c4_View v = Ints({5, 6, 7});
  c4_IntProp pMissing("missing");
  c4_Row zero, one;
  pMissing(zero) = 0;
  pMissing(one) = 1;
  EXPECT_EQ(v.Find(zero), 0);
  EXPECT_EQ(v.Find(zero, 2), 2);
  EXPECT_EQ(v.Find(one), -1);
  EXPECT_EQ(v.NumProperties(), 1);  // nothing added to the view
}

TEST(ViewFind, KeyTakenFromTheSearchedView) {
  c4_View v = Ints({3, 1, 3, 2});
  EXPECT_EQ(v.Find(v[2]), 0);
  EXPECT_EQ(v.Find(v[2], 1), 2);
}

// --- Search and Locate

TEST(ViewSearch, LowerBoundOnSortedRows) {
  c4_View v = Ints({10, 20, 20, 20, 30});
  struct Case {
    int key, want;
  } cases[] = {{5, 0}, {10, 0}, {15, 1}, {20, 1}, {25, 4}, {30, 4}, {99, 5}};
  for (const Case& c : cases) EXPECT_EQ(v.Search(KeyA(c.key)), c.want) << c.key;
}

TEST(ViewSearch, LocateCountsTheRunOfEqualKeys) {
  c4_View v = Ints({10, 20, 20, 20, 30});
  struct Case {
    int key, count, pos;
  } cases[] = {{5, 0, 0}, {10, 1, 0}, {20, 3, 1}, {25, 0, 4}, {30, 1, 4}, {99, 0, 5}};
  for (const Case& c : cases) {
    int pos = -1;
    EXPECT_EQ(v.Locate(KeyA(c.key), &pos), c.count) << c.key;
    EXPECT_EQ(pos, c.pos) << c.key;
  }
  EXPECT_EQ(v.Locate(KeyA(20)), 3);  // pos may be left out
}

TEST(ViewSearch, LocateUsesOnlyTheKeysProperties) {
  c4_View v = Pairs({{1, 9}, {2, 1}, {2, 5}, {2, 7}, {3, 0}});
  int pos = -1;
  EXPECT_EQ(v.Locate(KeyA(2), &pos), 3);
  EXPECT_EQ(pos, 1);

  // Search compares on the view's own columns: b takes part.
  c4_Row full;
  pA(full) = 2;
  pB(full) = 5;
  EXPECT_EQ(v.Search(full), 2);
  EXPECT_EQ(v.Locate(full, &pos), 1);
  EXPECT_EQ(pos, 2);
}

TEST(ViewSearch, UnsortedViewsStillGiveInRangeAnswers) {
  // No order: the results are not meaningful, but they stay within the view.
  c4_View v = Ints({5, 1, 4, 2, 3});
  for (int key = 0; key <= 6; ++key) {
    int s = v.Search(KeyA(key));
    EXPECT_GE(s, 0);
    EXPECT_LE(s, 5);
    int pos = -1;
    int n = v.Locate(KeyA(key), &pos);
    EXPECT_GE(pos, 0);
    EXPECT_LE(pos + n, 5);
  }
}

// --- Compare

TEST(ViewCompare, RowByRowThenByLength) {
  struct Case {
    std::vector<int> a, b;
    int want;
  } cases[] = {
      {{}, {}, 0},
      {{1, 2}, {1, 2}, 0},
      {{1, 2}, {1, 2, 3}, -1},  // a prefix is the smaller
      {{1, 2, 3}, {1, 2}, +1},
      {{1, 5}, {1, 2, 3}, +1},  // the first differing row decides
      {{-1}, {0}, -1},
      {{}, {0}, -1},
  };
  for (const Case& c : cases) {
    c4_View a = Ints(c.a), b = Ints(c.b);
    EXPECT_EQ(a.Compare(b), c.want);
    EXPECT_EQ(b.Compare(a), -c.want);
    EXPECT_EQ(a == b, c.want == 0);
    EXPECT_EQ(a < b, c.want < 0);
  }
  c4_View v = Ints({3});
  c4_View same = v;
  EXPECT_EQ(v.Compare(same), 0);
}

TEST(ViewCompare, OnlyThisViewsColumnsTakePart) {
  c4_View narrow = Ints({1, 2});
  c4_View wide = Pairs({{1, 8}, {2, 9}});
  EXPECT_EQ(narrow.Compare(wide), 0);
  EXPECT_NE(wide.Compare(narrow), 0);  // narrow lacks b: it reads as 0
}

// --- set operations

TEST(ViewSetOps, ResultsAreDistinctSortedRows) {
  using V = std::vector<int>;
  struct Case {
    const char* op;
    V a, b, want;
  } cases[] = {
      {"unique", {1, 2, 1}, {}, {1, 2}},
      {"unique", {3, 1, 3, 3, 2}, {}, {1, 2, 3}},
      {"unique", {}, {}, {}},
      {"union", {3, 1}, {2, 3}, {1, 2, 3}},
      {"union", {}, {2, 2}, {2}},
      {"intersect", {1, 2}, {2, 3}, {2}},
      {"intersect", {1, 2}, {3, 4}, {}},
      {"different", {1, 2}, {2, 3}, {1, 3}},
      {"different", {1, 2}, {1, 2}, {}},
      {"minus", {1, 2}, {2, 3}, {1}},
      {"minus", {}, {1}, {}},
      {"minus", {1, 2}, {}, {1, 2}},
      // duplicates: rows of v are gone however often either side holds them
      {"minus", {1, 1, 2}, {1}, {2}},
      {"minus", {1, 1}, {1}, {}},
      {"minus", {1}, {1, 1}, {}},
      {"minus", {2, 2, 3, 3}, {3}, {2}},
      // counting semantics: occurrences in both views together
      {"intersect", {1, 1}, {}, {1}},
      {"intersect", {1}, {1, 1}, {}},
      {"different", {1, 1}, {2}, {2}},
  };
  for (const Case& c : cases) {
    c4_View a = Ints(c.a), b = Ints(c.b);
    std::string op = c.op;
    c4_View r = op == "unique"      ? a.Unique()
                : op == "union"     ? a.Union(b)
                : op == "intersect" ? a.Intersect(b)
                : op == "different" ? a.Different(b)
                                    : a.Minus(b);
    EXPECT_EQ(IntsOf(r), c.want) << op << " case " << (&c - cases);
    EXPECT_EQ(r.NumProperties(), 1);
    EXPECT_NE(r.Sequence(), a.Sequence());  // free-standing
  }
}

TEST(ViewSetOps, RowsOnAllPropertiesAndLetterCaseOfText) {
  c4_StringProp pS("s");
  c4_View v = (c4_View(pS), pA);
  const char* names[] = {"b", "A", "a", "b", "a"};
  int numbers[] = {1, 2, 2, 1, 1};
  for (int i = 0; i < 5; ++i) {
    c4_Row r;
    pS(r) = names[i];
    pA(r) = numbers[i];
    v.Add(r);
  }
  c4_View u = v.Unique();
  ASSERT_EQ(u.GetSize(), 3);  // (a,1) (A|a,2) (b,1)
  EXPECT_STREQ((const char*)pS(u[0]), "a");
  EXPECT_EQ((int)pA(u[0]), 1);
  EXPECT_STREQ((const char*)pS(u[1]), "A");  // the first of its group in row order
  EXPECT_EQ((int)pA(u[1]), 2);
  EXPECT_STREQ((const char*)pS(u[2]), "b");

  // The other view's extra columns are ignored, missing ones read as cleared.
  c4_View other = Pairs({{1, 5}, {0, 0}});
  c4_View diff = u.Minus(other);
  EXPECT_EQ(diff.NumProperties(), 2);
  EXPECT_EQ(diff.GetSize(), 3);  // other's rows have s = "": none match
}

// --- RelocateRows

namespace {

struct Relocation {
  std::vector<int> src, dst;
  int from, n, pos;
  bool sameView;  // dst is ignored: rows move within src, through a second handle
  std::vector<int> wantSrc, wantDst;
};

}  // namespace

TEST(ViewRelocate, MovesRowsBetweenAndWithinViews) {
  Relocation cases[] = {
      {{1, 2, 3}, {7, 8}, 0, 2, 1, false, {3}, {7, 1, 2, 8}},
      {{1, 2, 3}, {7, 8}, 1, -1, -1, false, {1}, {7, 8, 2, 3}},  // to the end, at the end
      {{1, 2, 3}, {}, 0, 0, 0, false, {1, 2, 3}, {}},            // nothing to move
      {{1, 2, 3, 4, 5, 6}, {}, 3, 2, 1, true, {1, 4, 5, 2, 3, 6}, {}},  // up
      {{1, 2, 3, 4, 5, 6}, {}, 1, 2, 5, true, {1, 4, 5, 2, 3, 6}, {}},  // down
      {{1, 2, 3, 4, 5, 6}, {}, 1, 2, 0, true, {2, 3, 1, 4, 5, 6}, {}},
      {{1, 2, 3, 4, 5, 6}, {}, 0, 1, -1, true, {2, 3, 4, 5, 6, 1}, {}},
      {{1, 2, 3, 4, 5, 6}, {}, 2, 2, 2, true, {1, 2, 3, 4, 5, 6}, {}},  // onto itself
      {{1, 2, 3, 4, 5, 6}, {}, 2, 2, 4, true, {1, 2, 3, 4, 5, 6}, {}},  // just behind itself
      {{1, 2, 3, 4, 5, 6}, {}, 1, 3, 3, true, {1, 2, 3, 4, 5, 6}, {}},  // into its interior
  };
  for (const Relocation& c : cases) {
    c4_View src = Ints(c.src);
    c4_View dst = c.sameView ? c4_View(src.Sequence()) : Ints(c.dst);
    src.RelocateRows(c.from, c.n, dst, c.pos);
    EXPECT_EQ(IntsOf(src), c.wantSrc) << "case " << (&c - cases);
    if (!c.sameView) {
      EXPECT_EQ(IntsOf(dst), c.wantDst) << "case " << (&c - cases);
    }
  }
}

TEST(ViewRelocate, IntoAViewWithOtherColumnsCopiesEveryValue) {
  c4_View src = Pairs({{1, 10}, {2, 20}});
  c4_View dst = Ints({7});
  src.RelocateRows(0, 1, dst, 0);
  EXPECT_EQ(IntsOf(dst), (std::vector<int>{1, 7}));
  EXPECT_EQ(IntsOf(dst, pB), (std::vector<int>{10, 0}));
  EXPECT_EQ(IntsOf(src), (std::vector<int>{2}));
}

TEST(ViewRelocate, SubviewsArriveAsTheSameObjects) {
  c4_ViewProp pV("rv");
  const char* layout = "a:I,rv[b:I]";
  c4_View src(NewRoot(layout, 0)), dst(NewRoot(layout, 0));
  for (int i = 0; i < 3; ++i) {
    src.Add(KeyA(i));
    c4_View sub = pV(src[i]);
    sub.Add(Pairs({{0, 10 + i}})[0]);
  }
  dst.Add(KeyA(7));
  std::vector<c4_Sequence*> subs;
  for (int i = 0; i < 3; ++i) subs.push_back(((c4_View)pV(src[i])).Sequence());

  src.RelocateRows(1, 2, dst, 0);
  EXPECT_EQ(IntsOf(dst), (std::vector<int>{1, 2, 7}));
  EXPECT_EQ(IntsOf(src), (std::vector<int>{0}));
  for (int k = 0; k < 2; ++k) {
    c4_View sub = pV(dst[k]);
    EXPECT_EQ(sub.Sequence(), subs[(size_t)k + 1]) << k;
    EXPECT_EQ(IntsOf(sub, pB), (std::vector<int>{11 + k})) << k;
    EXPECT_EQ(static_cast<c4_HandlerSeq*>(sub.Sequence())->Parent(), dst.Sequence());
  }

  // Within one view, through another handle on it.
  c4_View again(dst.Sequence());
  dst.RelocateRows(0, 1, again, -1);
  EXPECT_EQ(IntsOf(dst), (std::vector<int>{2, 7, 1}));
  EXPECT_EQ(((c4_View)pV(dst[2])).Sequence(), subs[1]);
}

TEST(ViewRelocate, IntoASubviewOfTheMovedRowCopiesIt) {
  // A recursive structure: the root and its subviews share one layout.
  c4_ViewProp pP("rp");
  c4_View root(NewRoot("a:I,rp[^]", 0));
  root.Add(KeyA(1));
  root.Add(KeyA(2));
  c4_View sub = pP(root[0]);
  sub.Add(KeyA(3));

  root.RelocateRows(0, 1, sub, 0);  // row 0 holds sub itself
  EXPECT_EQ(IntsOf(root), (std::vector<int>{2}));
  ASSERT_EQ(IntsOf(sub), (std::vector<int>{1, 3}));
  c4_View inner = pP(sub[0]);
  EXPECT_NE(inner.Sequence(), sub.Sequence());  // never inside itself
  EXPECT_EQ(IntsOf(inner), (std::vector<int>{1, 3}));

  // And back up: a row of a subview into the view that holds it.
  c4_View kept = pP(root[0]);
  kept.Add(KeyA(4));
  c4_View deeper = pP(kept[0]);
  deeper.Add(KeyA(5));
  kept.RelocateRows(0, 1, root, 0);
  EXPECT_EQ(IntsOf(root), (std::vector<int>{4, 2}));
  EXPECT_EQ(IntsOf(pP(root[0])), (std::vector<int>{5}));
  EXPECT_EQ(kept.GetSize(), 0);
}

TEST(ViewRelocate, TradedRowsAreCommittedWithTheirNewOwners) {
  TempDir dir;
  std::string path = dir.File("relocate.db");
  c4_ViewProp pSub("sub");
  c4_IntProp pX("x");
  auto xs = [&](const c4_View& v, int row) { return IntsOf(pSub(v[row]), pX); };
  {
    c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
    ASSERT_TRUE(st.SetStructure("one[a:I,sub[x:I]],two[a:I,sub[x:I]]"));
    c4_View one = st.View("one"), two = st.View("two");
    for (int i = 0; i < 3; ++i) {
      one.Add(KeyA(i));
      c4_View sub = pSub(one[i]);
      for (int k = 0; k <= i; ++k) {
        c4_Row r;
        pX(r) = 10 * i + k;
        sub.Add(r);
      }
    }
    ASSERT_TRUE(st.Commit());
    c4_View moving = pSub(one[1]);  // its values still lie in the file
    one.RelocateRows(1, 2, two, 0);
    EXPECT_EQ(((c4_View)pSub(two[0])).Sequence(), moving.Sequence());
    ASSERT_TRUE(st.Commit());
  }
  c4_Storage st(path.c_str(), c4_Storage::kReadOnly);
  c4_View one = st.View("one"), two = st.View("two");
  EXPECT_EQ(IntsOf(one), (std::vector<int>{0}));
  EXPECT_EQ(xs(one, 0), (std::vector<int>{0}));
  ASSERT_EQ(IntsOf(two), (std::vector<int>{1, 2}));
  EXPECT_EQ(xs(two, 0), (std::vector<int>{10, 11}));
  EXPECT_EQ(xs(two, 1), (std::vector<int>{20, 21, 22}));
}

TEST(ViewRelocate, ViewsFollowingEitherSideStayInStep) {
  // Rows are assigned rather than traded when derived views follow: they
  // hear of the assignments.
  c4_View src = Ints({1, 2, 3}), dst = Ints({5});
  c4_View big = dst.SelectRange(KeyA(2), KeyA(9));
  ASSERT_EQ(big.GetSize(), 1);
  src.RelocateRows(1, 2, dst, 0);
  EXPECT_EQ(IntsOf(dst), (std::vector<int>{2, 3, 5}));
  EXPECT_EQ(IntsOf(big), (std::vector<int>{2, 3, 5}));
  c4_View small = src.Select(KeyA(1));
  dst.RelocateRows(0, 1, src, 0);
  EXPECT_EQ(IntsOf(src), (std::vector<int>{2, 1}));
  EXPECT_EQ(IntsOf(small), (std::vector<int>{1}));
  EXPECT_EQ(IntsOf(big), (std::vector<int>{3, 5}));
}

// --- compatibility

TEST(ViewCompatible, OnlyStoringViewsOfOneStorageWithOneStructure) {
  c4_View a = Ints({1}), b = Ints({1});
  EXPECT_FALSE(a.IsCompatibleWith(b));  // free-standing
  EXPECT_FALSE(a.IsCompatibleWith(a));

  // Two sequences of one storage (neither a root, so neither owns it).
  c4_Strategy strategy;
  c4_Persist persist(strategy, false, 1);
  c4_Field* f1 = ParseStructure("a:I,b:D");
  c4_Field* f2 = ParseStructure("x:I,y:D");
  c4_Field* f3 = ParseStructure("a:I,b:I");
  auto make = [&](c4_Field* f) {
    c4_HandlerSeq* seq = new c4_HandlerSeq(&persist);
    EXPECT_TRUE(seq->Restructure(*f, false));
    return c4_View(seq);
  };
  {
    c4_View s1 = make(f1), s2 = make(f2), s3 = make(f3);
    EXPECT_TRUE(s1.IsCompatibleWith(s2));  // names do not matter
    EXPECT_FALSE(s1.IsCompatibleWith(s3));
    EXPECT_FALSE(s1.IsCompatibleWith(a));

    // A column added in memory, beyond the structure.
    c4_View s4 = make(f2);
    s4.AddProperty(c4_IntProp("extra"));
    EXPECT_FALSE(s1.IsCompatibleWith(s4));

    // Another storage.
    c4_Persist other(strategy, false, 1);
    c4_HandlerSeq* seq = new c4_HandlerSeq(&other);
    EXPECT_TRUE(seq->Restructure(*f2, false));
    c4_View s5(seq);
    EXPECT_FALSE(s1.IsCompatibleWith(s5));
  }
  delete f1;
  delete f2;
  delete f3;
}

// --- a randomised run of many operations on two in-memory views, checked
// against a plain model after every step

namespace {

c4_IntProp pX("x");  // the column of subviews

typedef std::string Value;       // a value's bytes as the view hands them out,
                                 // or a subview's x values back to back
typedef std::vector<Value> Rec;  // one row, in the order of ModelRun::_props

class ModelRun {
public:
  // With sameOrder both views list their columns alike, so that rows
  // moving between them trade their entries; otherwise they are copied.
  ModelRun(const std::string& letters, unsigned seed, bool sameOrder) : _rng(seed) {
    std::string fields, reversed;
    for (size_t i = 0; i < letters.size(); ++i) {
      std::string name = "m" + std::to_string(i) + letters;
      _props.emplace_back(letters[i], name.c_str());
      std::string field = letters[i] == 'V' ? name + "[x:I]" : name + ":" + letters[i];
      fields += (i ? "," : "") + field;
      reversed = field + (i ? "," : "") + reversed;
    }
    if (letters.find('V') != std::string::npos) {
      // Subviews take their columns from a structure: storage-less roots.
      _a = c4_View(NewRoot(fields, 0));
      _b = c4_View(NewRoot(sameOrder ? fields : reversed, 0));
    }
    for (const c4_Property& p : _props) _a.AddProperty(p);
    for (size_t i = 0; i < _props.size(); ++i) _b.AddProperty(_props[sameOrder ? i : _props.size() - 1 - i]);
    _a2 = c4_View(_a.Sequence());
  }

  void Run(int steps) {
    for (int step = 0; step < steps; ++step) {
      std::string what = Step();
      Check(_a, _ma, what, step);
      Check(_a2, _ma, what, step);
      Check(_b, _mb, what, step);
      if (::testing::Test::HasFailure()) return;
      if (step % 10 == 0) CheckSearches(what, step);
    }
  }

private:
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(_rng); }

  // Sizes from empty to well over 100 KB, mostly small.
  size_t Length() {
    int r = Rand(0, 99);
    if (r < 70) return (size_t)Rand(0, 20);
    if (r < 96) return (size_t)Rand(21, 5000);
    return (size_t)Rand(100 * 1024, 150 * 1024);
  }

  Value Random(char type) {
    auto raw = [](const void* p, size_t n) { return Value((const char*)p, n); };
    switch (type) {
      case 'I': {
        t4_i32 v = Rand(0, 3) ? Rand(-2, 2) : Rand(INT32_MIN, INT32_MAX);
        return raw(&v, sizeof v);
      }
      case 'L': {
        t4_i64 v = Rand(0, 3) ? Rand(-2, 2) : (t4_i64)Rand(INT32_MIN, INT32_MAX) * (1 << 20);
        return raw(&v, sizeof v);
      }
      case 'F': {
        float v = (float)Rand(-4, 4) / 2;
        return raw(&v, sizeof v);
      }
      case 'D': {
        double v = Rand(0, 3) ? Rand(-4, 4) / 4.0 : Rand(INT32_MIN, INT32_MAX) * 1e10;
        return raw(&v, sizeof v);
      }
      case 'S': {
        Value s(Length(), 'a');
        for (char& c : s) c = "aAbB"[Rand(0, 3)];
        return s + '\0';
      }
      case 'B': {
        Value s(Length(), 0);
        for (char& c : s) c = (char)Rand(0, 3);
        return s;
      }
      case 'V': {  // the x values of the subview's rows
        Value s;
        for (int n = Rand(0, 3); n > 0; --n) {
          t4_i32 x = Rand(-1, 1);
          s += raw(&x, sizeof x);
        }
        return s;
      }
    }
    return Value();
  }

  static Value Cleared(char type) {
    switch (type) {
      case 'I': case 'F': return Value(4, 0);
      case 'L': case 'D': return Value(8, 0);
      case 'S': return Value(1, 0);
    }
    return Value();
  }

  // Equality in the order the views search by: numbers by value, text
  // without regard to letter case, bytes as they are.
  static bool Same(char type, const Value& x, const Value& y) {
    switch (type) {
      case 'F': {
        float a, b;
        memcpy(&a, x.data(), 4);
        memcpy(&b, y.data(), 4);
        return a == b;
      }
      case 'D': {
        double a, b;
        memcpy(&a, x.data(), 8);
        memcpy(&b, y.data(), 8);
        return a == b;
      }
      case 'S':
        return strcasecmp(x.c_str(), y.c_str()) == 0;
    }
    return x == y;
  }

  bool SameRec(const Rec& x, const Rec& y) const {
    for (size_t c = 0; c < _props.size(); ++c)
      if (!Same(_props[c].Type(), x[c], y[c])) return false;
    return true;
  }

  Rec RandomRec() {
    Rec r;
    for (const c4_Property& p : _props) r.push_back(Random(p.Type()));
    return r;
  }

  // A free-standing row holding some of the properties (in random order);
  // the model row has the others cleared.
  c4_Row MakeRow(Rec& rec) {
    rec.clear();
    c4_Row row;
    std::vector<size_t> order(_props.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), _rng);
    for (const c4_Property& p : _props) rec.push_back(Cleared(p.Type()));
    for (size_t c : order) {
      if (Rand(0, 4) == 0) continue;
      rec[c] = Random(_props[c].Type());
      Put(row, c, rec[c]);
    }
    return row;
  }

  static std::vector<t4_i32> Xs(const Value& value) {
    std::vector<t4_i32> xs(value.size() / 4);
    if (!xs.empty()) memcpy(xs.data(), value.data(), value.size());
    return xs;
  }

  // Stores value in row: a subview value into the row's own subview when it
  // is a free-standing row, else by assigning a view holding the rows.
  void Put(const c4_RowRef& row, size_t c, const Value& value) {
    const c4_Property& p = _props[c];
    c4_View owner = row.Container();
    int col = owner.AddProperty(p);
    if (p.Type() != 'V') {
      owner.SetItem(row.Cursor()._index, col, c4_Bytes(value.data(), (t4_i64)value.size()));
      return;
    }
    c4_ViewRef ref(row, p);
    // A view assigned to a subview is copied in the shape of the owner's
    // structure; a free-standing row has none, so its subview is filled
    // in place.
    bool direct = owner.Description() == nullptr || Rand(0, 1);
    c4_View sub = direct ? (c4_View)ref : c4_View(pX);
    sub.SetSize(0);
    for (t4_i32 x : Xs(value)) {
      c4_Row r;
      pX(r) = x;
      sub.Add(r);
    }
    if (sub.Sequence() != ((c4_View)ref).Sequence()) ref = sub;
  }

  Value Get(const c4_View& v, int row, size_t c) {
    const c4_Property& p = _props[c];
    if (p.Type() == 'V') {
      c4_View sub = c4_ViewRef(v[row], p);
      Value s;
      for (int i = 0; i < sub.GetSize(); ++i) {
        t4_i32 x = pX(sub[i]);
        s += Value((const char*)&x, sizeof x);
      }
      return s;
    }
    c4_Bytes out;
    v.GetItem(row, v.FindProperty(p.GetId()), out);
    return Value((const char*)out.Contents(), (size_t)out.Size());
  }

  std::string Step() {
    bool onA = Rand(0, 2) != 0;
    c4_View& v = onA ? (Rand(0, 1) ? _a : _a2) : _b;
    std::vector<Rec>& m = onA ? _ma : _mb;
    c4_View& other = onA ? _b : _a;
    std::vector<Rec>& mo = onA ? _mb : _ma;
    int size = (int)m.size();
    bool full = size + (int)mo.size() > 60;

    switch (Rand(0, full ? 3 : 9)) {
      case 0: {  // one value
        if (size == 0) break;
        int r = Rand(0, size - 1);
        size_t c = (size_t)Rand(0, (int)_props.size() - 1);
        m[(size_t)r][c] = Random(_props[c].Type());
        Put(v[r], c, m[(size_t)r][c]);
        return "set";
      }
      case 1: {  // remove rows
        if (size == 0) break;
        int i = Rand(0, size - 1), n = Rand(1, std::min(3, size - i));
        v.RemoveAt(i, n);
        m.erase(m.begin() + i, m.begin() + i + n);
        return "remove";
      }
      case 2: {  // assign a row, perhaps from the same view
        if (size == 0) break;
        int i = Rand(0, size - 1);
        if (Rand(0, 1) && !mo.empty()) {
          int j = Rand(0, (int)mo.size() - 1);
          v[i] = other[j];
          m[(size_t)i] = mo[(size_t)j];
        } else {
          int j = Rand(0, size - 1);
          v[i] = v[j];
          m[(size_t)i] = m[(size_t)j];
        }
        return "assign";
      }
      case 3: {  // move rows within one view, through another handle on it
        if (size == 0) break;
        c4_View& dest = onA ? (&v == &_a ? _a2 : _a) : _b;
        int from = Rand(0, size - 1), n = Rand(0, 4) ? Rand(1, std::min(4, size - from)) : -1;
        int pos = Rand(0, 5) ? Rand(0, size) : -1;
        v.RelocateRows(from, n, dest, pos);
        int cnt = n < 0 ? size - from : n, at = pos < 0 ? size : pos;
        if (at <= from || at >= from + cnt) {
          std::vector<Rec> block(m.begin() + from, m.begin() + from + cnt);
          m.erase(m.begin() + from, m.begin() + from + cnt);
          int to = at <= from ? at : at - cnt;
          m.insert(m.begin() + to, block.begin(), block.end());
        }
        return "move within";
      }
      case 4: {  // move rows to the other view
        if (size == 0) break;
        int from = Rand(0, size - 1), n = Rand(1, std::min(3, size - from));
        int pos = Rand(0, (int)mo.size());
        v.RelocateRows(from, n, other, pos);
        mo.insert(mo.begin() + pos, m.begin() + from, m.begin() + from + n);
        m.erase(m.begin() + from, m.begin() + from + n);
        return "move across";
      }
      case 5: {  // copies of a new row
        Rec rec;
        c4_Row row = MakeRow(rec);
        int i = Rand(0, size), n = Rand(1, 3);
        v.InsertAt(i, row, n);
        m.insert(m.begin() + i, (size_t)n, rec);
        return "insert new";
      }
      case 6: {  // copies of a row of the same view
        if (size == 0) break;
        int k = Rand(0, size - 1), i = Rand(0, size), n = Rand(1, 3);
        Rec rec = m[(size_t)k];
        v.InsertAt(i, v[k], n);
        m.insert(m.begin() + i, (size_t)n, rec);
        return "insert own row";
      }
      case 7: {  // a whole view: the other one, or this one through another handle
        if (Rand(0, 1)) {
          int i = Rand(0, size);
          v.InsertAt(i, other);
          m.insert(m.begin() + i, mo.begin(), mo.end());
          return "insert other view";
        }
        std::vector<Rec> copy = m;
        int i = Rand(0, size);
        v.InsertAt(i, onA ? (&v == &_a ? _a2 : _a) : _b);
        m.insert(m.begin() + i, copy.begin(), copy.end());
        return "insert own view";
      }
      case 8: {  // resize
        int n = Rand(0, size + 3);
        v.SetSize(n);
        Rec cleared;
        for (const c4_Property& p : _props) cleared.push_back(Cleared(p.Type()));
        m.resize((size_t)n, cleared);
        return "resize";
      }
      case 9: {  // add a random row
        Rec rec = RandomRec();
        c4_Row row;
        for (size_t c = 0; c < _props.size(); ++c) Put(row, c, rec[c]);
        EXPECT_EQ(v.Add(row), size);
        m.push_back(rec);
        return "add";
      }
    }
    return "nothing";
  }

  void Check(const c4_View& v, const std::vector<Rec>& m, const std::string& what, int step) {
    ASSERT_EQ(v.GetSize(), (int)m.size()) << what << " at step " << step;
    ASSERT_EQ(v.NumProperties(), (int)_props.size()) << what << " at step " << step;
    for (size_t r = 0; r < m.size(); ++r)
      for (size_t c = 0; c < _props.size(); ++c) {
        Value got = Get(v, (int)r, c);
        ASSERT_TRUE(got == m[r][c]) << what << " at step " << step << ": row " << r << " column "
                                    << c << " holds " << got.size() << " bytes, expected "
                                    << m[r][c].size();
      }
  }

  int Distinct(const std::vector<Rec>& m, const std::vector<Rec>* without) const {
    int n = 0;
    for (size_t i = 0; i < m.size(); ++i) {
      bool seen = false;
      for (size_t j = 0; j < i && !seen; ++j) seen = SameRec(m[i], m[j]);
      if (without != nullptr)
        for (size_t j = 0; j < without->size() && !seen; ++j) seen = SameRec(m[i], (*without)[j]);
      if (!seen) ++n;
    }
    return n;
  }

  void CheckSearches(const std::string& what, int step) {
    // Keys, duplicates and set results are free-standing: their subviews
    // keep every column of the subviews they were copied from.
    if (!_ma.empty()) {
      int k = Rand(0, (int)_ma.size() - 1);
      int want = 0;
      while (!SameRec(_ma[(size_t)want], _ma[(size_t)k])) ++want;
      EXPECT_EQ(_a.Find(_a[k]), want) << what << " at step " << step;
      EXPECT_EQ(_a.Find(_a[k], k), k) << what << " at step " << step;
    }
    EXPECT_EQ(_a.Compare(_a.Duplicate()), 0) << what << " at step " << step;
    EXPECT_EQ(_a.Unique().GetSize(), Distinct(_ma, nullptr)) << what << " at step " << step;
    EXPECT_EQ(_a.Minus(_b).GetSize(), Distinct(_ma, &_mb)) << what << " at step " << step;
  }

  std::mt19937 _rng;
  std::vector<c4_Property> _props;
  c4_View _a, _a2, _b;
  std::vector<Rec> _ma, _mb;
};

class ViewModel : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(ViewModel, AgreesWithAPlainModelAfterEveryStep) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ModelRun run(GetParam(), seed, seed % 2 == 0);
    run.Run(400);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, ViewModel, ::testing::Values("ILFD", "IILLFFDD", "ILFDSB", "SBSB", "ILFDSBV"));

// --- one row inserted with its values in one step

namespace {

c4_IntProp vI("i");
c4_LongProp vL("l");
c4_FloatProp vF("f");
c4_DoubleProp vD("d");
c4_StringProp vS("s");
c4_BytesProp vB("b");
c4_ViewProp vV("v");

c4_View AllKinds() { return (c4_View(vI), vL, vF, vD, vS, vB, vV); }

// One value of each pair as the engine stores it.
struct Pair {
  c4_Property prop;
  c4_Bytes value;
};
template <class T>
Pair Of(const c4_Property& p, T x) {
  return {p, c4_Bytes(&x, sizeof x, true)};
}
Pair TextOf(const char* t) { return {vS, c4_Bytes(t, (t4_i64)strlen(t) + 1, true)}; }
Pair Data(const char* d, int n) { return {vB, c4_Bytes(d, n, true)}; }

void InsertBoth(c4_View& fast, c4_View& slow, int at, const std::vector<Pair>& pairs) {
  std::vector<c4_Property> props;
  std::vector<c4_Bytes> values;
  for (const Pair& p : pairs) props.push_back(p.prop), values.push_back(p.value);
  ASSERT_TRUE(fast.InsertValues(at, (int)props.size(), props.data(), values.data()));
  slow.InsertAt(at, c4_Row());
  for (const Pair& p : pairs) c4_Reference(slow[at], p.prop).SetData(p.value);
}

}  // namespace

// Rows that widen the packed int column at each step, every other kind of
// value, empty texts and data, a column named twice, inserts at the end,
// the front and the middle: the same rows as a cleared row and one Set per
// value, column by column and byte by byte.
TEST(ViewInsertValues, LeavesTheRowsAClearedRowAndItsSetsWould) {
  c4_View fast = AllKinds(), slow = AllKinds();
  const int ints[] = {0, 1, 3, 15, -1, 127, 300, -32768, 70000, INT_MAX, INT_MIN};
  int n = 0;
  for (int x : ints) {
    int at = n % 3 == 0 ? fast.GetSize() : n % 3 == 1 ? 0 : fast.GetSize() / 2;
    InsertBoth(fast, slow, at,
               {Of(vI, (t4_i32)x), Of(vL, (t4_i64)x * 1000003), Of(vF, (float)x / 7), Of(vD, x * 0.25),
                TextOf(n % 2 ? "" : "text"), Data("a\0b", n % 4)});
    ++n;
  }
  InsertBoth(fast, slow, 2, {Of(vI, (t4_i32)5), Of(vI, (t4_i32)9), TextOf("once"), TextOf("twice")});
  InsertBoth(fast, slow, 1, {});
  InsertBoth(fast, slow, 0, {Of(vI, (t4_i32)7), Data("", 0)});

  ASSERT_EQ(fast.GetSize(), slow.GetSize());
  for (int r = 0; r < fast.GetSize(); ++r)
    for (int c = 0; c < fast.NumProperties(); ++c) {
      if (fast.NthProperty(c).Type() == 'V') {
        EXPECT_EQ(c4_View(vV(fast[r])).GetSize(), 0) << "row " << r;
        continue;
      }
      c4_Bytes a, b;
      fast.GetItem(r, c, a);
      slow.GetItem(r, c, b);
      c4_Bytes ownA(a.Contents(), a.Size(), true);
      EXPECT_TRUE(ownA == b) << "row " << r << " column " << fast.NthProperty(c).Name();
    }
  EXPECT_EQ((int)vI(fast[4]), 9);
  EXPECT_STREQ(vS(fast[4]), "twice");
}

// Where the step cannot be the same as a cleared row and its sets, it is
// not taken: the caller goes the general way.
TEST(ViewInsertValues, RefusesWhatItCannotInsertInOneStep) {
  c4_View v = AllKinds();
  c4_StringProp wrongLetter("i");
  c4_IntProp missing("nowhere");
  t4_i32 x = 1;
  c4_Bytes one(&x, sizeof x, true);
  c4_View sub;
  c4_Bytes subBytes(&sub, sizeof &sub, true);

  struct Case {
    const char* what;
    c4_Property prop;
    const c4_Bytes& value;
    int at;
  } cases[] = {
      {"another letter", wrongLetter, one, 0},
      {"no such column", missing, one, 0},
      {"a subview", vV, subBytes, 0},
      {"beyond the end", vI, one, 1},
      {"before the start", vI, one, -1},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(v.InsertValues(c.at, 1, &c.prop, &c.value)) << c.what;
    EXPECT_EQ(v.GetSize(), 0) << c.what;
    EXPECT_EQ(v.NumProperties(), 7) << c.what;
  }

  // Watched views and views that place their rows themselves.
  c4_View watchedBase = AllKinds();
  {
    c4_ChangeWatch watch(watchedBase);
    EXPECT_FALSE(watchedBase.InsertValues(0, 1, &cases[3].prop, &one));
  }
  c4_View sorted = Ints({3, 1}).SortOn(c4_View(pA));
  c4_Property a = pA;
  EXPECT_FALSE(sorted.InsertValues(0, 1, &a, &one));
  EXPECT_EQ(IntsOf(sorted), (std::vector<int>{1, 3}));
  c4_View hashed = Ints({}).Hash((c4_View(c4_IntProp("_H")), c4_IntProp("_R")));
  EXPECT_FALSE(hashed.InsertValues(0, 1, &a, &one));
  EXPECT_EQ(hashed.GetSize(), 0);
}

// More columns than the step keeps on the stack.
TEST(ViewInsertValues, ViewsOfManyColumns) {
  std::vector<c4_IntProp> cols;
  for (int c = 0; c < 20; ++c) cols.emplace_back(("c" + std::to_string(c)).c_str());
  c4_View fast, slow;
  for (const c4_IntProp& p : cols) fast.AddProperty(p), slow.AddProperty(p);
  for (int r = 0; r < 5; ++r) {
    std::vector<Pair> pairs;
    for (int c = r; c < 20; c += 3) pairs.push_back(Of(cols[(size_t)c], (t4_i32)(r * 100 + c)));
    InsertBoth(fast, slow, r / 2, pairs);
  }
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 20; ++c)
      EXPECT_EQ((int)cols[(size_t)c](fast[r]), (int)cols[(size_t)c](slow[r])) << r << " " << c;
  EXPECT_EQ((int)cols[19](fast[0]), 119);  // rows 1 3 4 2 0 of the loop
}
