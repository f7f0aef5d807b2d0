// Filtered, sorted and projected views: how they are built, and how they
// follow every kind of change to their base.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "persist/format.h"
#include "vellum/storage.h"
#include "views/derived.h"
#include "key_rows.h"

namespace {

c4_IntProp pK("k"), pV("v"), pW("w"), pMissing("missing");
c4_StringProp pS("s");

// A free-standing view of (k, v) rows.
c4_View Rows(const std::vector<std::pair<int, int>>& rows) {
  c4_View v = (c4_View(pK), pV);
  for (auto [k, x] : rows) {
    c4_Row r;
    pK(r) = k;
    pV(r) = x;
    v.Add(r);
  }
  return v;
}

c4_View Keys(const std::vector<int>& keys) {
  c4_View v(pK);
  for (int k : keys) {
    c4_Row r;
    pK(r) = k;
    v.Add(r);
  }
  return v;
}

std::vector<int> Ints(const c4_View& v, const c4_IntProp& p = pK) {
  std::vector<int> out;
  for (int i = 0; i < v.GetSize(); ++i) out.push_back(p(v[i]));
  return out;
}

// The base row behind each row of a derived view.
std::vector<int> BaseRows(const c4_View& base, const c4_View& derived) {
  std::vector<int> out;
  for (int i = 0; i < derived.GetSize(); ++i) out.push_back(base.GetIndexOf(derived[i]));
  return out;
}

typedef std::vector<int> List;

}  // namespace

// --- sorting

TEST(SortSeq, SortsOnAllColumnsWithTiesInBaseOrder) {
  c4_View base = Keys({3, 1, 2, 1});
  c4_View sorted = base.Sort();
  EXPECT_EQ(BaseRows(base, sorted), (List{1, 3, 2, 0}));
  EXPECT_EQ(Ints(sorted), (List{1, 1, 2, 3}));

  c4_View down = base.SortOnReverse(c4_View(pK), c4_View(pK));
  EXPECT_EQ(Ints(down), (List{3, 2, 1, 1}));
  EXPECT_EQ(BaseRows(base, down), (List{0, 2, 1, 3}));
}

TEST(SortSeq, SortOnPutsTheKeysFirstThenTheOtherColumns) {
  c4_View base = Rows({{2, 9}, {1, 5}, {2, 1}, {1, 7}});
  c4_View byV = base.SortOn(c4_View(pV));
  EXPECT_EQ(Ints(byV, pV), (List{1, 5, 7, 9}));
  c4_View byK = base.SortOn(c4_View(pK));
  EXPECT_EQ(BaseRows(base, byK), (List{1, 3, 2, 0}));
  // Descending on v only: k ascends, v descends within each k.
  c4_View mixed = base.SortOnReverse((c4_View(pK), pV), c4_View(pV));
  EXPECT_EQ(BaseRows(base, mixed), (List{3, 1, 0, 2}));
  EXPECT_EQ(byK.NthProperty(0).GetId(), pK.GetId());
  EXPECT_EQ(byV.NthProperty(0).GetId(), pV.GetId());
}

// Enough rows for the word-wise int sort, few distinct values per column so
// that ties go down to every column, texts alike in their first 8 bytes
// but for letter case, and each mix of descending columns: the sorted view
// and SortRows both agree with a stable sort by plain comparisons.
TEST(SortSeq, TypedKeySortsAgreeWithAStableSortOnEveryColumn) {
  c4_DoubleProp pD("d");
  std::mt19937 rng(5);
  const char* texts[] = {"prefix00a", "PREFIX00a", "prefix00B", "prefix00", "pre", "", "prefix00ab", "Zed"};
  c4_View base = (c4_View(pK), pS, pD, pW);
  for (int i = 0; i < 3000; ++i) {
    c4_Row r;
    pK(r) = (int)(rng() % 7) - 3;
    pS(r) = texts[rng() % 8];
    pD(r) = (double)(rng() % 3) - 0.5;
    pW(r) = (int)(rng() % 2000);
    base.Add(r);
  }
  c4_View cols = (c4_View(pK), pS, pD, pW);
  for (int mask = 0; mask < 16; ++mask) {
    c4_View down;
    for (int c = 0; c < 4; ++c)
      if (mask & (1 << c)) down.AddProperty(cols.NthProperty(c));
    auto less = [&](int a, int b) {
      int f[4] = {(int)pK(base[a]) < (int)pK(base[b]) ? -1 : (int)pK(base[a]) > (int)pK(base[b]),
                  f4_CompareNoCase(pS(base[a]), pS(base[b])),
                  (double)pD(base[a]) < (double)pD(base[b]) ? -1 : (double)pD(base[a]) > (double)pD(base[b]),
                  (int)pW(base[a]) < (int)pW(base[b]) ? -1 : (int)pW(base[a]) > (int)pW(base[b])};
      for (int c = 0; c < 4; ++c) {
        int g = f[c] < 0 ? -1 : f[c] > 0 ? 1 : 0;
        if (mask & (1 << c)) g = -g;
        if (g != 0) return g < 0;
      }
      return false;
    };
    List expect((size_t)base.GetSize());
    std::iota(expect.begin(), expect.end(), 0);
    std::stable_sort(expect.begin(), expect.end(), less);

    c4_View sorted = base.SortOnReverse(cols, down);
    EXPECT_EQ(BaseRows(base, sorted), expect) << "descending mask " << mask;
    std::vector<t4_i32> rows((size_t)base.GetSize());
    std::iota(rows.begin(), rows.end(), 0);
    base.SortRows(cols, down, rows.data(), (int)rows.size());
    EXPECT_EQ(List(rows.begin(), rows.end()), expect) << "descending mask " << mask;
  }
}

// Texts made to trip a sort on 8-byte folded words: long shared prefixes
// that end just before, at and after each 8-byte step, letter case, the
// bytes between the two letter ranges, bytes of 0x80 and above, empty
// texts, zeros inside a value and values without their zero.  Both the
// sorted view and SortRows agree with a stable sort by the format's own
// comparison, ascending and descending, on inputs of each size the sort
// treats its own way.
TEST(SortSeq, TextSortsAgreeWithTheFormatComparison) {
  const std::string stem = "abcdefghIJKLMNOPqrstuvwxYZ[]_`{|}0123456789";
  const char* tails[] = {"", "a", "A", "b", "[", "_", "`", "\x7f", "\x80", "\xc3\xa9", "\xff", "z"};
  for (int rows : {60, 3000, 70000}) {
    std::mt19937 rng(rows);
    c4_View base = (c4_View(pS), pK);
    std::vector<c4_Bytes> values;
    for (int i = 0; i < rows; ++i) {
      static const size_t cuts[] = {0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40};
      std::string t = stem.substr(0, cuts[rng() % 13]);
      for (char& c : t)
        if (rng() % 8 == 0) c = (char)(c >= 'a' && c <= 'z' ? c - 0x20 : c >= 'A' && c <= 'Z' ? c + 0x20 : c);
      for (int k = (int)(rng() % 3); k > 0; --k) t += tails[rng() % 12];
      c4_Bytes bytes(t.c_str(), (int)t.size() + 1, true);
      switch (rng() % 16) {
        case 0: bytes = c4_Bytes(t.c_str(), (int)t.size(), true); break;  // no zero at the end
        case 1: {                                                              // a zero inside
          std::string z = t + '\0' + "tail";
          bytes = c4_Bytes(z.c_str(), (int)z.size() + 1, true);
          break;
        }
        default: break;
      }
      c4_Row r;
      pS(r).SetData(bytes);
      pK(r) = (int)(rng() % 3);
      base.Add(r);
    }
    for (int i = 0; i < rows; ++i) {
      c4_Bytes b;
      pS(base[i]).GetData(b);
      values.emplace_back(b.Contents(), b.Size(), true);
    }
    c4_View cols = (c4_View(pS), pK);
    for (int mask = 0; mask < 4; ++mask) {
      c4_View down;
      for (int c = 0; c < 2; ++c)
        if (mask & (1 << c)) down.AddProperty(cols.NthProperty(c));
      auto less = [&](int a, int b) {
        int f = f4_CompareFormat('S', values[(size_t)a], values[(size_t)b]);
        if (mask & 1) f = -f;
        if (f != 0) return f < 0;
        int g = (int)pK(base[a]) - (int)pK(base[b]);
        if (mask & 2) g = -g;
        return g < 0;
      };
      List expect((size_t)rows);
      std::iota(expect.begin(), expect.end(), 0);
      std::stable_sort(expect.begin(), expect.end(), less);

      std::vector<t4_i32> got((size_t)rows);
      std::iota(got.begin(), got.end(), 0);
      base.SortRows(cols, down, got.data(), rows);
      EXPECT_EQ(List(got.begin(), got.end()), expect) << rows << " rows, descending mask " << mask;
      EXPECT_EQ(BaseRows(base, base.SortOnReverse(cols, down)), expect) << rows << " rows, mask " << mask;
    }
  }
}

// The column walk that text selections use hands out what a string
// reference gives, row by row, and only for a view that holds the column.
TEST(ColumnRead, ReadTextsGivesTheStringReferencesTexts) {
  c4_View v = (c4_View(pS), pK);
  const std::string big(20000, 'q');
  std::vector<c4_Bytes> values = {c4_Bytes("abc", 4), c4_Bytes("", 1), c4_Bytes("xyz", 3), c4_Bytes("a\0b", 4),
                                  c4_Bytes(big.c_str(), (t4_i64)big.size() + 1), c4_Bytes()};
  for (const c4_Bytes& b : values) {
    c4_Row r;
    pS(r).SetData(b);
    v.Add(r);
  }
  typedef std::vector<std::pair<int, std::string>> Seen;
  struct Walk {
    Seen seen;
    size_t stopAfter = 99;
    static bool Visit(void* context, int row, const char* text) {
      Walk& w = *(Walk*)context;
      w.seen.emplace_back(row, text);
      return w.seen.size() < w.stopAfter;
    }
  };
  Seen expect;
  for (int i = 0; i < v.GetSize(); ++i) expect.emplace_back(i, (const char*)pS(v[i]));
  EXPECT_EQ(expect[2].second, "xyz");

  Walk all;
  ASSERT_TRUE(v.ReadTexts(pS, 0, v.GetSize(), Walk::Visit, &all));
  EXPECT_EQ(all.seen, expect);
  Walk part;
  ASSERT_TRUE(v.ReadTexts(pS, 2, 3, Walk::Visit, &part));
  EXPECT_EQ(part.seen, Seen(expect.begin() + 2, expect.begin() + 5));
  Walk stopped;
  stopped.stopAfter = 2;
  ASSERT_TRUE(v.ReadTexts(pS, 0, v.GetSize(), Walk::Visit, &stopped));
  EXPECT_EQ(stopped.seen.size(), 2u);

  Walk none;
  EXPECT_FALSE(v.ReadTexts(c4_StringProp("k"), 0, 1, Walk::Visit, &none));  // an int column
  EXPECT_FALSE(v.ReadTexts(c4_StringProp("missing"), 0, 1, Walk::Visit, &none));
  EXPECT_FALSE(v.ReadTexts(pS, 4, 3, Walk::Visit, &none));
  EXPECT_FALSE(v.ReadTexts(pS, -1, 1, Walk::Visit, &none));
  EXPECT_FALSE(v.Sort().ReadTexts(pS, 0, 1, Walk::Visit, &none));  // a derived view
  EXPECT_TRUE(none.seen.empty());
}

TEST(SortSeq, ReverseSortOverAnEmptyBaseKeepsLaterRowsDescending) {
  c4_View base = Keys({});
  c4_View down = base.SortOnReverse(c4_View(pK), c4_View(pK));
  for (int k : {2, 5, 1, 4}) base.Add(Key(k));
  EXPECT_EQ(Ints(down), (List{5, 4, 2, 1}));
}

TEST(SortSeq, InsertedAndMovedRowsGoInFrontOfEqualOnes) {
  c4_View base = Keys({1, 2});
  c4_View sorted = base.Sort();
  base.Add(Key(1));
  EXPECT_EQ(BaseRows(base, sorted), (List{2, 0, 1}));

  pK(base[1]) = 0;  // out of order: moves to the front
  EXPECT_EQ(BaseRows(base, sorted), (List{1, 2, 0}));
  pK(base[1]) = 1;  // equal to its neighbour, still in order: stays
  EXPECT_EQ(BaseRows(base, sorted), (List{1, 2, 0}));
  pK(base[2]) = 5;
  EXPECT_EQ(BaseRows(base, sorted), (List{1, 0, 2}));
  base[2] = Key(0);  // a whole row assigned
  EXPECT_EQ(BaseRows(base, sorted), (List{2, 1, 0}));
  base.RemoveAt(0);
  EXPECT_EQ(BaseRows(base, sorted), (List{1, 0}));
}

// Values handed out in shared memory (a custom view's scratch buffer, a
// packed column's item buffer) must be copied before the other side of a
// comparison is read, whatever their length.
TEST(SortSeq, ComparesStableValuesOfAnyLength) {
  c4_View base(pS);
  std::vector<std::string> texts = {"delta-long-text", "alpha-long-text", "charlie-long-text", "bravo-long-text"};
  for (const std::string& t : texts) {
    c4_Row r;
    pS(r) = t.c_str();
    base.Add(r);
  }
  c4_View sorted = base.ReadOnly().Sort();
  std::vector<std::string> got;
  for (int i = 0; i < sorted.GetSize(); ++i) got.push_back((const char*)pS(sorted[i]));
  EXPECT_EQ(got, (std::vector<std::string>{"alpha-long-text", "bravo-long-text", "charlie-long-text",
                                           "delta-long-text"}));

  c4_LongProp pL("l");
  c4_View longs(pL);
  for (t4_i64 x : {30LL, 10LL, 20LL}) {
    c4_Row r;
    pL(r) = x;
    longs.Add(r);
  }
  c4_View byL = longs.Sort();
  EXPECT_EQ(BaseRows(longs, byL), (List{1, 2, 0}));
}

TEST(SortSeq, FollowsRowMovesInTheBase) {
  c4_View base = Keys({5, 3, 4, 1});
  c4_View sorted = base.Sort();
  base.Sequence()->Move(3, 0);  // keys 1 5 3 4
  EXPECT_EQ(Ints(sorted), (List{1, 3, 4, 5}));
  EXPECT_EQ(BaseRows(base, sorted), (List{0, 2, 3, 1}));
}

TEST(SortSeq, RowAssignedThroughTheViewLandsOnItsBaseRow) {
  c4_View base = Keys({30, 10, 20});
  c4_View sorted = base.Sort();
  auto* seq = static_cast<c4_SortSeq*>(sorted.Sequence());
  c4_Row r = Key(40);
  seq->SetAt(0, r.Cursor());  // row 0 shows base row 1 (key 10)
  EXPECT_EQ(Ints(base), (List{30, 40, 20}));
  EXPECT_EQ(Ints(sorted), (List{20, 30, 40}));
}

TEST(SortSeq, RowAssignedThroughAGenericHandleLandsOnItsBaseRow) {
  c4_View base = Keys({30, 10, 20});
  c4_View sorted = base.Sort();
  c4_Sequence* seq = sorted.Sequence();
  c4_Row r = Key(40);
  seq->SetAt(0, r.Cursor());
  EXPECT_EQ(Ints(base), (List{30, 40, 20}));
  EXPECT_EQ(Ints(sorted), (List{20, 30, 40}));
}

// --- filtering

TEST(FilterSeq, CriterionPropertyTheBaseLacksComparesAsCleared) {
  c4_View base = Keys({1, 2, 3});
  struct Case {
    int value;
    int rows;
  } cases[] = {{0, 3}, {1, 0}, {-1, 0}};
  for (const Case& c : cases) {
    c4_Row crit;
    pMissing(crit) = c.value;
    EXPECT_EQ(base.Select(crit).GetSize(), c.rows) << c.value;
  }
}

TEST(FilterSeq, SelectRangeUsesLowAndHighPropertiesSeparately) {
  c4_View base = Rows({{1, 9}, {5, 2}, {7, 8}, {6, 3}});
  c4_Row low, high;
  pK(low) = 5;
  pV(high) = 3;
  EXPECT_EQ(BaseRows(base, base.SelectRange(low, high)), (List{1, 3}));
}

TEST(FilterSeq, TextSelectionIgnoresLetterCase) {
  c4_View base(pS);
  for (const char* t : {"Apple", "apple", "APPLES", "pear"}) {
    c4_Row r;
    pS(r) = t;
    base.Add(r);
  }
  c4_Row crit;
  pS(crit) = "aPPle";
  EXPECT_EQ(BaseRows(base, base.Select(crit)), (List{0, 1}));
}

TEST(FilterSeq, ValueChangesBringRowsInAndOut) {
  c4_View base = Rows({{1, 0}, {2, 0}, {1, 1}, {3, 1}});
  c4_View one = base.Select(Key(1));
  c4_View both = base.Select(KeyValue(1, 1));
  EXPECT_EQ(BaseRows(base, one), (List{0, 2}));
  EXPECT_EQ(BaseRows(base, both), (List{2}));

  pK(base[3]) = 1;  // enters both: its v is 1 already
  EXPECT_EQ(BaseRows(base, one), (List{0, 2, 3}));
  EXPECT_EQ(BaseRows(base, both), (List{2, 3}));
  pK(base[1]) = 1;  // enters one only
  EXPECT_EQ(BaseRows(base, one), (List{0, 1, 2, 3}));
  EXPECT_EQ(BaseRows(base, both), (List{2, 3}));
  pV(base[1]) = 1;
  EXPECT_EQ(BaseRows(base, both), (List{1, 2, 3}));
  pK(base[0]) = 9;  // leaves one
  EXPECT_EQ(BaseRows(base, one), (List{1, 2, 3}));

  base[2] = KeyValue(4, 1);  // whole row out of both
  EXPECT_EQ(BaseRows(base, one), (List{1, 3}));
  EXPECT_EQ(BaseRows(base, both), (List{1, 3}));
}

TEST(FilterSeq, RowChangesOutsideTheSelectionOnlyRenumber) {
  c4_View base = Keys({5, 1, 5});
  c4_View sel = base.Select(Key(1));
  base.InsertAt(0, Key(7), 3);  // in front of the first selected row
  EXPECT_EQ(BaseRows(base, sel), (List{4}));
  base.RemoveAt(0, 2);
  EXPECT_EQ(BaseRows(base, sel), (List{2}));
  base.RemoveAt(3);
  EXPECT_EQ(BaseRows(base, sel), (List{2}));
  base.InsertAt(1, Key(1), 2);
  EXPECT_EQ(BaseRows(base, sel), (List{1, 2, 4}));
}

TEST(FilterSeq, FollowsRowMovesInTheBase) {
  c4_View base = Keys({1, 2, 1, 3, 1});
  c4_View sel = base.Select(Key(1));
  base.Sequence()->Move(0, 4);  // 2 1 3 1 1
  EXPECT_EQ(BaseRows(base, sel), (List{1, 3, 4}));
  base.Sequence()->Move(3, 0);  // 1 2 1 3 1
  EXPECT_EQ(BaseRows(base, sel), (List{0, 2, 4}));
}

TEST(DerivedSeq, WritesThroughFiltersAndSortsChangeNothing) {
  c4_View base = Keys({2, 1});
  for (c4_View v : {base.Select(Key(1)), base.Sort()}) {
    pK(v[0]) = 9;
    v.RemoveAt(0);
    v.InsertAt(0, Key(8));
  }
  EXPECT_EQ(Ints(base), (List{2, 1}));
}

// Each derived view passes changes on in its own row numbers, so views of
// views stay right.
TEST(DerivedSeq, ChainsFollowTheirBase) {
  c4_View base = Rows({{1, 5}, {2, 5}, {1, 6}});
  c4_View sel = base.Select(Key(1));
  c4_Row five;
  pV(five) = 5;
  c4_View inner = sel.Select(five);
  c4_View proj = sel.Project(c4_View(pV));
  c4_View sorted = sel.SortOn(c4_View(pV));
  EXPECT_EQ(BaseRows(base, inner), (List{0}));

  pK(base[1]) = 1;  // brought in by a value change: inner gets the new row
  EXPECT_EQ(BaseRows(base, inner), (List{0, 1}));
  EXPECT_EQ(Ints(proj, pV), (List{5, 5, 6}));
  pV(base[2]) = 4;
  EXPECT_EQ(Ints(sorted, pV), (List{4, 5, 5}));
  base.InsertAt(0, KeyValue(1, 5));
  EXPECT_EQ(BaseRows(base, inner), (List{0, 1, 2}));
  base.RemoveAt(1);
  EXPECT_EQ(BaseRows(base, inner), (List{0, 1}));
  EXPECT_EQ(Ints(sorted, pV), (List{4, 5, 5}));
}

// --- projection

TEST(ProjectSeq, ChoosesAndOrdersColumns) {
  c4_View base = Rows({{1, 2}});
  c4_View proj = base.Project((c4_View(pV), pMissing));
  ASSERT_EQ(proj.NumProperties(), 1);  // the base lacks "missing"
  EXPECT_EQ(proj.NthProperty(0).GetId(), pV.GetId());
  EXPECT_EQ(pV(proj[0]), 2);
  EXPECT_EQ((int)pK(proj[0]), 0);  // not shown

  c4_View none = base.ProjectWithout((c4_View(pK), pV));
  EXPECT_EQ(none.NumProperties(), 0);
  EXPECT_EQ(none.GetSize(), 1);
}

TEST(ProjectSeq, ShowsColumnsAddedLater) {
  c4_View base = (c4_View(pK), pV, pW);
  base.Add(KeyValue(1, 2));
  c4_View without = base.ProjectWithout(c4_View(pV));
  c4_View plain = base.Project(c4_View(pK));

  c4_IntProp pNew("new");
  pNew(base[0]) = 7;  // appended to the base: shown by the unfrozen one
  ASSERT_EQ(without.NumProperties(), 3);
  EXPECT_EQ(without.NthProperty(2).GetId(), pNew.GetId());
  EXPECT_EQ(pNew(without[0]), 7);
  EXPECT_EQ(plain.NumProperties(), 1);

  c4_IntProp pMore("more");
  pMore(plain[0]) = 8;  // a write through a plain projection shows there
  ASSERT_EQ(plain.NumProperties(), 2);
  EXPECT_EQ(pMore(plain[0]), 8);
  EXPECT_EQ(pMore(base[0]), 8);
}

// A restructure moves the base's columns under its projections, and one
// that drops a column takes it away once the storage is gone.
TEST(ProjectSeq, FollowsTheBaseColumnsByNameThroughARestructure) {
  c4_IntProp pA("a"), pB("b"), pC("c");
  c4_View proj, without, sorted;
  {
    c4_Storage storage;
    c4_View base = storage.GetAs("t[a:I,b:I,c:I]");
    c4_Row r;
    pA(r) = 1;
    pB(r) = 2;
    pC(r) = 3;
    base.Add(r);
    proj = base.Project((c4_View(pC), pA));
    without = base.ProjectWithout(c4_View(pB));
    sorted = base.SortOn(c4_View(pB));

    base = storage.GetAs("t[c:I,b:I,a:I]");
    ASSERT_EQ(proj.NumProperties(), 2);
    EXPECT_EQ(proj.NthProperty(0).GetId(), pC.GetId());
    EXPECT_EQ(proj.NthProperty(1).GetId(), pA.GetId());
    EXPECT_EQ(pC(proj[0]), 3);
    ASSERT_EQ(without.NumProperties(), 2);
    EXPECT_EQ(without.FindProperty(pB.GetId()), -1);
    EXPECT_EQ(pA(without[0]), 1);
    ASSERT_EQ(sorted.NumProperties(), 3);
    EXPECT_EQ(sorted.NthProperty(0).GetId(), pB.GetId());
    EXPECT_EQ(pC(sorted[0]), 3);
  }
  // The storage is gone: its columns with it.
  for (const c4_View* v : {&proj, &without, &sorted}) {
    for (int i = 0; i < v->NumProperties(); ++i) EXPECT_GE(v->NthProperty(i).GetId(), 0);
    EXPECT_EQ(v->FindPropIndexByName("a"), v->FindProperty(pA.GetId()));
    EXPECT_EQ(pA((*v)[0]), 0);
  }
}

TEST(ProjectSeq, RowChangesGoToTheBase) {
  c4_View base = Rows({{1, 2}});
  c4_View sorted = base.Sort();
  c4_View proj = base.Project(c4_View(pK));
  proj.Add(Key(0));
  EXPECT_EQ(base.GetSize(), 2);
  EXPECT_EQ(BaseRows(base, sorted), (List{1, 0}));
  proj.RemoveAt(0);
  EXPECT_EQ(Ints(base), (List{0}));
}

// --- randomised: maintained views against views rebuilt from scratch

namespace {

struct Model {
  std::vector<std::pair<int, int>> rows;
};

std::vector<std::pair<int, int>> Contents(const c4_View& v) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < v.GetSize(); ++i) out.push_back({pK(v[i]), pV(v[i])});
  return out;
}

}  // namespace

TEST(DerivedSeq, RandomChangesKeepViewsEqualToRebuiltOnes) {
  std::mt19937 rng(1234);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };

  c4_View base = (c4_View(pK), pV);
  c4_Row low, high;
  pK(low) = 3;
  pK(high) = 6;
  c4_View range = base.SelectRange(low, high);
  c4_Row even;
  pV(even) = 2;
  c4_View inRange = range.Select(even);
  c4_View sorted = base.Sort();
  c4_View byV = base.SortOnReverse(c4_View(pV), c4_View(pV));
  c4_View sortedRange = range.Sort();

  for (int step = 0; step < 10000; ++step) {
    int n = base.GetSize();
    int op = n < 5 ? 0 : pick(6);
    switch (op) {
      case 0: base.InsertAt(pick(n + 1), KeyValue(pick(10), pick(4)), 1 + pick(3)); break;
      case 1: {
        int at = pick(n);
        base.RemoveAt(at, std::min(1 + pick(3), n - at));
        break;
      }
      case 2: pK(base[pick(n)]) = pick(10); break;
      case 3: pV(base[pick(n)]) = pick(4); break;
      case 4: base[pick(n)] = KeyValue(pick(10), pick(4)); break;
      case 5: base.Sequence()->Move(pick(n), pick(n + 1)); break;
    }
    if (base.GetSize() > 60) base.RemoveAt(0, 20);

    // Rebuilt: the filters list exactly their matching base rows in order.
    std::vector<int> wantRange, wantInner;
    for (int i = 0; i < base.GetSize(); ++i) {
      int k = pK(base[i]), v = pV(base[i]);
      if (k >= 3 && k <= 6) {
        wantRange.push_back(i);
        if (v == 2) wantInner.push_back(i);
      }
    }
    ASSERT_EQ(BaseRows(base, range), wantRange) << "step " << step;
    ASSERT_EQ(BaseRows(base, inRange), wantInner) << "step " << step;

    // Sorted views hold every row once, in order of their values.
    for (c4_View* v : {&sorted, &byV, &sortedRange}) {
      c4_View from = v == &sortedRange ? range : base;
      std::vector<int> rows = BaseRows(from, *v);
      std::sort(rows.begin(), rows.end());
      std::vector<int> all((size_t)from.GetSize());
      std::iota(all.begin(), all.end(), 0);
      ASSERT_EQ(rows, all) << "step " << step;
    }
    auto want = Contents(base);
    std::sort(want.begin(), want.end());
    ASSERT_EQ(Contents(sorted), want) << "step " << step;
    std::sort(want.begin(), want.end(), [](auto a, auto b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    ASSERT_EQ(Contents(byV), want) << "step " << step;
    auto wantSortedRange = Contents(range);
    std::sort(wantSortedRange.begin(), wantSortedRange.end());
    ASSERT_EQ(Contents(sortedRange), wantSortedRange) << "step " << step;
  }
}

// Within one view a name is one column, but the rows compared with it may
// come from elsewhere: a plain value under the name of a subview column
// (or the reverse) counts as absent, never as a sequence address.
TEST(DerivedSeq, PlainAndSubviewValuesOfOneNameAreNeverMixed) {
  const t4_i64 kGarbage = 0x4141414141414140LL;  // no sequence lives there
  c4_LongProp xl("mix_x");
  c4_ViewProp xv("mix_x");

  // A filter whose criteria hold subviews, over a base holding 64-bit values.
  c4_View base(xl);
  for (int i = 0; i < 3; ++i) {
    c4_Row r;
    xl(r) = kGarbage + i;
    base.Add(r);
  }
  c4_Row low, high;
  xv(low) = c4_View();
  xv(high) = c4_View();
  c4_View filtered = base.SelectRange(low, high);
  EXPECT_EQ(filtered.GetSize(), 3);  // the cleared subview lies in range
  c4_View above = filtered.SortOn(c4_View(xl));  // so that the filter is told of changes first
  xl(base[1]) = kGarbage + 8;
  EXPECT_EQ(filtered.GetSize(), 3);
  EXPECT_EQ(above.GetSize(), 3);

  // A sorted view of subviews, searched with a key holding a 64-bit value.
  c4_IntProp n("mix_n");
  c4_View nested(xv);
  for (int i = 0; i < 3; ++i) {
    c4_View sub(n);
    sub.SetSize(i);
    c4_Row r;
    xv(r) = sub;
    nested.Add(r);
  }
  c4_View sorted = nested.SortOn(c4_View(xv));
  c4_Row key;
  xl(key) = kGarbage;
  EXPECT_EQ(sorted.Search(key), 0);  // as the empty subview it stands for
}
