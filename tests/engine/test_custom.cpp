// Custom views: the viewer framework and the simple viewers (slice,
// product, remap-with, pair, concat, rename, read-only).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/viewers.h"

namespace {

c4_IntProp pA("a"), pB("b"), pC("c"), pRow("row");

typedef std::vector<int> List;

// The view takes its structure from p alone, so an empty list still gives a view with that one
// property and no rows.
c4_View Ints(const c4_IntProp& p, const List& values) {
  c4_View v(p);
  for (int x : values) {
    c4_Row r;
    p(r) = x;
    v.Add(r);
  }
  return v;
}

// 0, 10, 20, ... in a.
c4_View Tens(int n) {
  List values;
  for (int i = 0; i < n; ++i) values.push_back(10 * i);
  return Ints(pA, values);
}

// Reads go through the view's own size and row access, so on a derived view each expected list
// checks its row mapping as well as the values.
List Col(const c4_View& v, const c4_IntProp& p = pA) {
  List out;
  for (int i = 0; i < v.GetSize(); ++i) out.push_back(p(v[i]));
  return out;
}

// Rows 0 .. 9 with a = row; Lookup claims that only row 5 can match and
// counts the rows that are read.
class NarrowingViewer : public c4_CustomViewer {
public:
  // Keeps a reference to the caller's counter, which must outlive every view using this viewer.
  explicit NarrowingViewer(int& reads) : _reads(reads) {}
  c4_View GetTemplate() override { return c4_View(pA); }
  int GetSize() override { return 10; }
  // The key is ignored: the answer is always the range of one row starting at 5, whether or not
  // that row matches.
  int Lookup(c4_Cursor, int& count) override {
    count = 1;
    return 5;
  }
  bool GetItem(int row, int, c4_Bytes& out) override {
    ++_reads;
    // The value sits in a member, not a local, so the bytes handed out still have storage behind
    // them after the return. The next call overwrites it.
    _value = row;
    out = c4_Bytes(&_value, sizeof _value);
    return true;
  }

private:
  int& _reads;
  t4_i32 _value = 0;
};

}  // namespace

// --- the framework

TEST(CustomSeq, ColumnsComeFromTheTemplateAndMissingValuesReadCleared) {
  class Sparse : public c4_CustomViewer {
  public:
    c4_View GetTemplate() override { return (c4_View(pA), pB); }
    int GetSize() override { return 2; }
    bool GetItem(int row, int col, c4_Bytes& out) override {
      // False means no value for this column; the b column then reads as 0, as the last check
      // expects.
      if (col == 1) return false;
      _v = 7 + row;
      out = c4_Bytes(&_v, 4);
      return true;
    }
    t4_i32 _v = 0;
  };
  c4_View v(new Sparse);
  ASSERT_EQ(v.NumProperties(), 2);
  EXPECT_EQ(v.NthProperty(1).GetId(), pB.GetId());
  EXPECT_EQ(Col(v), (List{7, 8}));
  EXPECT_EQ(Col(v, pB), (List{0, 0}));
}

TEST(CustomSeq, WritesOfPropertiesTheViewerLacksAreIgnored) {
  c4_View parent = Tens(3);
  c4_View slice = parent.Slice(0);
  // The slice has no c, so this write must neither fail nor add a column to the slice or its
  // parent.
  pC(slice[1]) = 5;
  c4_Row row;
  pA(row) = 99;
  pC(row) = 6;
  slice[0] = row;  // a's value is written, c is not
  EXPECT_EQ(slice.NumProperties(), 1);
  EXPECT_EQ(parent.NumProperties(), 1);
  EXPECT_EQ(Col(parent), (List{99, 10, 20}));
}

TEST(CustomSeq, FindScansOnlyTheRowsTheViewerNarrowsTo) {
  int reads = 0;
  c4_View v(new NarrowingViewer(reads));
  // The read-only wrapper has to pass the narrowing on; if it scanned by itself, the key 3 would
  // be found at row 3.
  for (c4_View view : {v, v.ReadOnly()}) {
    c4_Row key;
    pA(key) = 3;
    EXPECT_EQ(view.Find(key), -1);  // row 3 would match, but is not a candidate
    pA(key) = 5;
    EXPECT_EQ(view.Find(key), 5);
  }
  // Two views with two searches each, and one candidate row read per search.
  EXPECT_EQ(reads, 4);
}

// --- slice

TEST(SliceViewer, RowsForFirstLimitAndStep) {
  struct Case {
    int first, limit, step;
    List rows;
  } cases[] = {
      {2, -1, 1, {20, 30, 40, 50, 60, 70, 80, 90}},
      {0, 10, 3, {0, 30, 60, 90}},
      {0, 10, -3, {90, 60, 30, 0}},
      {1, 9, -2, {70, 50, 30, 10}},
      {5, 3, 1, {}},
      {0, -1, 0, {}},          // a step of 0 is refused: no rows
      {7, 100, 1, {70, 80, 90}},  // limits past the end stop at the end
      {-2, 2, 1, {0, 10}},
  };
  // A negative step shows the rows of the positive step in reverse, not a count down from the
  // limit: 1, 9, -2 selects rows 1, 3, 5, 7 and so starts at 70, not at row 8. A limit of -1 means
  // up to the parent's end.
  c4_View parent = Tens(10);
  for (const Case& c : cases)
    EXPECT_EQ(Col(parent.Slice(c.first, c.limit, c.step)), c.rows) << c.first << " " << c.limit << " " << c.step;
}

TEST(SliceViewer, ShrinksWithItsParent) {
  c4_View parent = Tens(10);
  c4_View fwd = parent.Slice(2, 8);
  c4_View back = parent.Slice(2, 9, -3);
  // Slices follow the parent's current size. The backward one showed rows 8, 5, 2; with four rows
  // left only row 2 remains.
  parent.SetSize(4);
  EXPECT_EQ(Col(fwd), (List{20, 30}));
  EXPECT_EQ(Col(back), (List{20}));
  parent.SetSize(0);
  EXPECT_EQ(fwd.GetSize(), 0);
}

TEST(SliceViewer, InsertsAndRemovesOnlyWithStepOne) {
  c4_View parent = Tens(8);
  c4_View one = parent.Slice(2, 5);
  c4_Row row;
  pA(row) = 1;
  // Slice row 1 is parent row 2 + 1 = 3, so the new row lands before 30.
  one.InsertAt(1, row);
  EXPECT_EQ(Col(parent), (List{0, 10, 20, 1, 30, 40, 50, 60, 70}));
  EXPECT_EQ(Col(one), (List{20, 1, 30, 40}));  // the limit moved to 6
  // Takes out parent rows 2 and 3 and moves the limit back from 6 to 4, leaving 30 and 40 in the
  // slice.
  one.RemoveAt(0, 2);
  EXPECT_EQ(Col(one), (List{30, 40}));
  EXPECT_EQ(parent.GetSize(), 7);

  c4_View two = parent.Slice(0, -1, 2);
  two.InsertAt(0, row);
  two.RemoveAt(0);
  EXPECT_EQ(parent.GetSize(), 7);
  // Row 1 at step 2 is parent row 2.
  pA(two[1]) = 5;  // values can be written
  EXPECT_EQ(pA(parent[2]), 5);
}

// Custom views get no notifications: a slice made while its parent was
// longer may start past the parent's end, and then has nowhere to insert.
TEST(SliceViewer, StartingPastItsShrunkParentTakesNoRows) {
  List big;
  for (int i = 0; i < 600; ++i) big.push_back(100000 * i);  // wide values, several segments
  c4_View parent = Ints(pA, big);
  c4_View slice = parent.Slice(2, 4);
  parent.SetSize(1);  // leaves a gap in the column behind row 0
  EXPECT_EQ(slice.GetSize(), 0);

  c4_Row row;
  pA(row) = 7;
  slice.InsertAt(0, row, 4);
  slice.SetSize(3);
  EXPECT_EQ(slice.GetSize(), 0);
  EXPECT_EQ(Col(parent), (List{0}));

  parent.Add(row);  // the parent itself still grows normally
  parent.Add(row);
  parent.Add(row);
  EXPECT_EQ(Col(slice), (List{7, 7}));
}

// --- product, pair, concat

TEST(ProductViewer, CombinesEveryRowWithEveryRow) {
  c4_View parent = Ints(pA, {1, 2, 3});
  // The comma operator adds a property to the view. Without the parentheses the comma would
  // instead start the declaration of a second variable named pA.
  c4_View arg = (c4_View(pB), pA);
  for (int i = 0; i < 2; ++i) {
    c4_Row r;
    pB(r) = 10 + i;
    pA(r) = 100;  // shadowed by the parent's a
    arg.Add(r);
  }
  // The argument's rows vary fastest: with 2 of them, product row 3 joins parent row 3 / 2 = 1
  // with argument row 3 % 2 = 1, giving 2 and 11.
  c4_View prod = parent.Product(arg);
  ASSERT_EQ(prod.NumProperties(), 2);
  EXPECT_EQ(Col(prod), (List{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(Col(prod, pB), (List{10, 11, 10, 11, 10, 11}));

  pA(prod[0]) = 9;
  prod.RemoveAt(0);
  EXPECT_EQ(Col(parent), (List{1, 2, 3}));
  // An argument without rows leaves nothing to combine: 3 * 0 rows.
  EXPECT_EQ(parent.Product(c4_View(pB)).GetSize(), 0);
}

TEST(PairViewer, ShowsRowsSideBySide) {
  c4_View parent = Ints(pA, {1, 2, 3});
  c4_View arg = Ints(pB, {10, 20});  // one row short
  // The pair has as many rows as the parent; where the argument runs out, its properties read as
  // 0.
  c4_View pair = parent.Pair(arg);
  EXPECT_EQ(Col(pair, pB), (List{10, 20, 0}));
  pB(pair[2]) = 30;  // no such argument row: ignored
  EXPECT_EQ(arg.GetSize(), 2);
  pB(pair[0]) = 11;
  EXPECT_EQ(Col(arg, pB), (List{11, 20}));

  c4_Row row;
  pA(row) = 4;
  pB(row) = 40;
  pair.InsertAt(0, row);  // each side gets its own properties
  EXPECT_EQ(Col(parent), (List{4, 1, 2, 3}));
  EXPECT_EQ(Col(arg, pB), (List{40, 11, 20}));
  EXPECT_EQ(parent.NumProperties(), 1);
  EXPECT_EQ(arg.NumProperties(), 1);

  // Both sides still have a row 1, so 1 leaves the parent and 11 the argument.
  pair.RemoveAt(1);
  EXPECT_EQ(Col(parent), (List{4, 2, 3}));
  EXPECT_EQ(Col(arg, pB), (List{40, 20}));
  pair.RemoveAt(2);  // past the argument's end: the parent alone
  EXPECT_EQ(Col(parent), (List{4, 2}));
  EXPECT_EQ(arg.GetSize(), 2);
}

TEST(ConcatViewer, AppendsTheSecondViewOnTheFirstsProperties) {
  c4_View first = (c4_View(pA), pB);
  c4_Row r;
  pA(r) = 1;
  pB(r) = 2;
  first.Add(r);
  c4_View second = Ints(pA, {5, 6});
  c4_View cat = first.Concat(second);
  EXPECT_EQ(Col(cat), (List{1, 5, 6}));
  EXPECT_EQ(Col(cat, pB), (List{2, 0, 0}));

  pB(cat[1]) = 7;  // the second view has no b: nothing changes
  EXPECT_EQ(second.NumProperties(), 1);
  EXPECT_EQ(pB(cat[1]), 0);
  // Rows behind the first view's single row belong to the second: row 2 is its row 2 - 1 = 1.
  pA(cat[2]) = 8;
  EXPECT_EQ(Col(second), (List{5, 8}));
}

// --- remap, rename, read-only

TEST(RemapWithViewer, ShowsMappedRowsAndWritesThroughThem) {
  c4_View parent = Tens(3);
  c4_View remap = parent.RemapWith(Ints(pRow, {2, 2, 0}));
  EXPECT_EQ(Col(remap), (List{20, 20, 0}));
  // Rows 0 and 1 both map to parent row 2, so a write through one shows in the other.
  pA(remap[0]) = 5;
  EXPECT_EQ(Col(parent), (List{0, 10, 5}));
  EXPECT_EQ(Col(remap), (List{5, 5, 0}));
}

TEST(RemapWithViewer, RowNumbersOutsideTheParentReadClearedAndTakeNoWrites) {
  c4_View parent = Tens(3);
  // Row numbers may also be 64-bit. Cut to 32 bits, 1 << 40 would become 0 and wrongly hit the
  // parent's row 0.
  c4_LongProp pL("l");
  c4_View longs(pL);
  for (t4_i64 x : {(t4_i64)1, (t4_i64)1 << 40}) {
    c4_Row r;
    pL(r) = x;
    longs.Add(r);
  }
  struct Case {
    c4_View map;
    List shown;
  } cases[] = {{Ints(pRow, {-1, 3, 1, 2000000000}), {0, 0, 11, 0}}, {longs, {12, 0}}};
  for (const Case& c : cases) {
    c4_View remap = parent.RemapWith(c.map);
    // Only the entry 1 names a parent row, which goes from 10 to 11 and then, through the second
    // map, to 12. Elsewhere 0 is read and the written 1 is dropped.
    for (int i = 0; i < remap.GetSize(); ++i) pA(remap[i]) = pA(remap[i]) + 1;
    EXPECT_EQ(Col(remap), c.shown);
  }
  EXPECT_EQ(Col(parent), (List{0, 12, 20}));  // row 1 is in both maps
  parent.SetSize(1);
  c4_View stale = parent.RemapWith(Ints(pRow, {0, 2}));
  // The first 0 is the value of parent row 0; the second is a cleared read, since row 2 is gone.
  EXPECT_EQ(Col(stale), (List{0, 0}));
}

TEST(RenameViewer, KeepsPositionAndValuesUnderTheNewName) {
  c4_View parent = (c4_View(pA), pB);
  c4_Row r;
  pA(r) = 1;
  pB(r) = 2;
  parent.Add(r);
  c4_View renamed = parent.Rename(pA, pC);
  ASSERT_EQ(renamed.NumProperties(), 2);
  EXPECT_EQ(renamed.NthProperty(0).GetId(), pC.GetId());
  EXPECT_EQ(pC(renamed[0]), 1);
  EXPECT_EQ(pB(renamed[0]), 2);
  EXPECT_EQ(renamed.FindProperty(pA.GetId()), -1);
  // The new name is only a label on the same column, so the write arrives in the parent's a.
  pC(renamed[0]) = 3;
  EXPECT_EQ(pA(parent[0]), 3);
}

TEST(ReadOnlyViewer, ShowsTheParentAndTakesNoChanges) {
  c4_View parent = Tens(3);
  c4_View ro = parent.ReadOnly();
  pA(ro[0]) = 9;
  ro.RemoveAt(0);
  ro.Add(parent[1]);
  EXPECT_EQ(Col(parent), (List{0, 10, 20}));
  // The wrapper blocks changes made through it, but it is no snapshot: rows added to the parent
  // itself show up.
  parent.Add(parent[2]);
  EXPECT_EQ(Col(ro), (List{0, 10, 20, 20}));
}
