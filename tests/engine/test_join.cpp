// Flattening a subview property and joining two views on keys, inner and
// outer, and what both show once their inputs have shrunk.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "views/viewers.h"

namespace {

// Flattens or joins small in-memory views and checks the result's size, column order and cell
// values against answers worked out by hand. The builders put a row's origin into its values, so a
// wrong pairing shows up as a wrong number or name. Each test makes its own views and shares just
// the property objects. The tests on shrunk inputs create the derived view first, then cut rows
// from its sources, and rely on it keeping its row count while lost cells read as 0 or as empty
// text.
c4_IntProp pId("id"), pK("k"), pX("x"), pY("y"), pZ("z");
c4_StringProp pName("name");
c4_ViewProp pSub("sub");

typedef std::vector<int> List;

// Parent rows (id, sub[x, y], z) whose subviews have the given sizes;
// subview row r of parent row j holds x = 10 * j + r, y = -x.
c4_View Nested(const List& sizes) {
  // The subview column sits between id and z, so a test can tell whether the flattened columns
  // take its place or go to the end.
  c4_View v = ((c4_View(pId), pSub), pZ);
  for (size_t j = 0; j < sizes.size(); ++j) {
    c4_View sub = (c4_View(pX), pY);
    for (int r = 0; r < sizes[j]; ++r) {
      c4_Row row;
      pX(row) = (int)(10 * j) + r;
      pY(row) = -((int)(10 * j) + r);
      sub.Add(row);
    }
    c4_Row row;
    pId(row) = (int)j;
    pSub(row) = sub;
    pZ(row) = 100 + (int)j;
    v.Add(row);
  }
  return v;
}

// Rows (k, name) with names "<prefix><row>".
c4_View KeyNames(const List& keys, const std::string& prefix) {
  c4_View v = (c4_View(pK), pName);
  for (size_t i = 0; i < keys.size(); ++i) {
    c4_Row row;
    pK(row) = keys[i];
    pName(row) = (prefix + std::to_string(i)).c_str();
    v.Add(row);
  }
  return v;
}

// Each name is followed by a space, the last one too, so expected strings end in a space.
std::string Names(const c4_View& v) {
  std::string out;
  for (int i = 0; i < v.GetSize(); ++i) out += std::string((const char*)pName(v[i])) + " ";
  return out;
}

}  // namespace

TEST(JoinProp, FlattensSubviewsBesideTheParentsValues) {
  c4_View parent = Nested({2, 0, 1});
  c4_View flat = parent.JoinProp(pSub);
  ASSERT_EQ(flat.NumProperties(), 4);  // id, x, y, z: the subview's columns in its place
  const c4_Property* order[] = {&pId, &pX, &pY, &pZ};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(flat.NthProperty(c).GetId(), order[c]->GetId());

  ASSERT_EQ(flat.GetSize(), 3);
  // Parent 1 has an empty subview and gives no row, so the ids jump from 0 to 2.
  int want[][4] = {{0, 0, 0, 100}, {0, 1, -1, 100}, {2, 20, -20, 102}};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ((int)pId(flat[r]), want[r][0]);
    EXPECT_EQ((int)pX(flat[r]), want[r][1]);
    EXPECT_EQ((int)pY(flat[r]), want[r][2]);
    EXPECT_EQ((int)pZ(flat[r]), want[r][3]);
  }

  c4_View outer = parent.JoinProp(pSub, true);
  ASSERT_EQ(outer.GetSize(), 4);
  EXPECT_EQ((int)pId(outer[2]), 1);  // the row with an empty subview, once
  EXPECT_EQ((int)pX(outer[2]), 0);
  EXPECT_EQ((int)pZ(outer[2]), 101);
  EXPECT_EQ((int)pX(outer[3]), 20);
}

TEST(JoinProp, ParentsWithoutRowsOrWithoutTheSubviewKeepTheirColumns) {
  c4_View empty = Nested({}).JoinProp(pSub);
  EXPECT_EQ(empty.GetSize(), 0);
  ASSERT_EQ(empty.NumProperties(), 2);  // id, z
  EXPECT_EQ(empty.NthProperty(1).GetId(), pZ.GetId());

  c4_View plain = KeyNames({1, 2}, "n");
  // A parent without the subview column behaves as if each subview were empty: outer keeps both
  // rows, inner keeps none.
  c4_View same = plain.JoinProp(pSub, true);
  EXPECT_EQ(same.NumProperties(), 2);
  ASSERT_EQ(same.GetSize(), 2);
  EXPECT_STREQ((const char*)pName(same[1]), "n1");
  EXPECT_EQ(plain.JoinProp(pSub).GetSize(), 0);
}

TEST(JoinProp, RowsGoneFromTheParentOrItsSubviewsReadAsCleared) {
  c4_View parent = Nested({2, 3});
  c4_View flat = parent.JoinProp(pSub);
  ASSERT_EQ(flat.GetSize(), 5);
  // Flat rows 2 to 4 come from parent 1 and held x = 10, 11 and 12. This shrinks the stored
  // subview itself, not a copy, so the 12 in flat row 4 turns into 0.
  c4_View(pSub(parent[1])).SetSize(1);
  EXPECT_EQ((int)pX(flat[2]), 10);
  EXPECT_EQ((int)pX(flat[4]), 0);
  EXPECT_EQ((int)pZ(flat[4]), 101);  // the parent row is still there
  parent.SetSize(1);
  EXPECT_EQ(flat.GetSize(), 5);
  EXPECT_EQ((int)pX(flat[1]), 1);
  EXPECT_EQ((int)pZ(flat[3]), 0);
  EXPECT_EQ((int)pX(flat[3]), 0);
}

TEST(Join, InnerAndOuterJoinsOnKeys) {
  c4_View left = KeyNames({3, 2, 1, 2}, "l");
  c4_View right = (c4_View(pK), pX);
  for (int k : {4, 2, 2}) {
    c4_Row row;
    pK(row) = k;
    // The size is read before the row is added, so x names the right row: 40, 21, 22.
    pX(row) = k * 10 + right.GetSize();
    right.Add(row);
  }

  c4_View inner = left.Join(c4_View(pK), right);
  ASSERT_EQ(inner.NumProperties(), 3);  // k, name, x
  EXPECT_EQ(inner.NthProperty(2).GetId(), pX.GetId());
  ASSERT_EQ(inner.GetSize(), 4);  // each left 2 with both right 2s
  // Rows come out in key order, and left rows with equal keys keep their own order: l1 before l3.
  EXPECT_EQ(Names(inner), "l1 l1 l3 l3 ");
  List xs;
  for (int i = 0; i < 4; ++i) xs.push_back(pX(inner[i]));
  EXPECT_EQ(xs, (List{21, 22, 21, 22}));

  c4_View outer = left.Join(c4_View(pK), right, true);
  // Outer adds the unmatched left keys 1 and 3 to the four inner rows. Right key 4 still does not
  // appear, as only left rows are kept.
  ASSERT_EQ(outer.GetSize(), 6);
  EXPECT_EQ(Names(outer), "l2 l1 l1 l3 l3 l0 ");
  EXPECT_EQ((int)pK(outer[0]), 1);
  EXPECT_EQ((int)pX(outer[0]), 0);  // no match: right columns cleared
  EXPECT_EQ((int)pX(outer[5]), 0);
  EXPECT_EQ((int)pX(outer[2]), 22);
}

TEST(Join, ColumnsBothViewsHaveShowTheLeftValues) {
  c4_View left = KeyNames({1, 2}, "left");
  c4_View right = KeyNames({2, 1, 1}, "right");
  c4_View joined = left.Join(c4_View(pK), right);
  EXPECT_EQ(joined.NumProperties(), 2);
  EXPECT_EQ(Names(joined), "left0 left0 left1 ");

  // Clone gives the columns without the rows, so these three joins have one empty side.
  EXPECT_EQ(left.Join(c4_View(pK), right.Clone(), true).GetSize(), 2);
  EXPECT_EQ(left.Join(c4_View(pK), right.Clone()).GetSize(), 0);
  EXPECT_EQ(left.Clone().Join(c4_View(pK), right).GetSize(), 0);
}

TEST(Join, TextKeysIgnoreLetterCase) {
  c4_View left = (c4_View(pName), pX), right = (c4_View(pName), pY);
  std::pair<const char*, int> ls[] = {{"Bob", 1}, {"amy", 2}}, rs[] = {{"AMY", 20}, {"bob", 10}, {"cy", 30}};
  for (auto [n, x] : ls) {
    c4_Row row;
    pName(row) = n;
    pX(row) = x;
    left.Add(row);
  }
  for (auto [n, y] : rs) {
    c4_Row row;
    pName(row) = n;
    pY(row) = y;
    right.Add(row);
  }
  c4_View joined = left.Join(c4_View(pName), right);
  ASSERT_EQ(joined.GetSize(), 2);
  EXPECT_STREQ((const char*)pName(joined[0]), "amy");
  EXPECT_EQ((int)pY(joined[0]), 20);
  EXPECT_EQ((int)pY(joined[1]), 10);
}

TEST(Join, RowsGoneFromEitherViewReadAsCleared) {
  c4_View left = KeyNames({1, 2, 3}, "l");
  c4_View right = KeyNames({3, 2, 1}, "r");
  right.AddProperty(pX);
  // Any value but 0 would do, since 0 is what a lost cell reads as.
  for (int i = 0; i < 3; ++i) pX(right[i]) = 7;
  c4_View joined = left.Join(c4_View(pK), right);
  ASSERT_EQ(joined.GetSize(), 3);
  right.SetSize(1);  // k = 3 only; the sorted right view follows
  left.SetSize(1);
  EXPECT_EQ(joined.GetSize(), 3);
  EXPECT_STREQ((const char*)pName(joined[0]), "l0");
  // This row was paired with the first place of the sorted right view. That place held key 1 and
  // now holds key 3, whose x is also 7. The third place is gone, so joined row 2 reads 0 although
  // its key 3 is still in the right view.
  EXPECT_EQ((int)pX(joined[0]), 7);
  EXPECT_STREQ((const char*)pName(joined[2]), "");
  EXPECT_EQ((int)pX(joined[1]), 0);
  EXPECT_EQ((int)pX(joined[2]), 0);
}
