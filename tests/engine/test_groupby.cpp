// The group-by viewer: counts and group subviews, letter case of text
// keys, and groups that outlive rows of their parent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persist/format_view.h"
#include "views/viewers.h"

namespace {

c4_StringProp pK("k");
c4_IntProp pV("v"), pN("n");
c4_ViewProp pG("g");

typedef std::vector<std::string> Names;

// Rows (k, v) with v = 10 * row.
c4_View Keyed(const Names& keys) {
  c4_View v = (c4_View(pK), pV);
  for (size_t i = 0; i < keys.size(); ++i) {
    c4_Row r;
    pK(r) = keys[i].c_str();
    pV(r) = (int)(10 * i);
    v.Add(r);
  }
  return v;
}

std::string Groups(const c4_View& counts) {
  std::string out;
  for (int i = 0; i < counts.GetSize(); ++i)
    out += std::string("(") + (const char*)pK(counts[i]) + "," + std::to_string((int)pN(counts[i])) + ")";
  return out;
}

}  // namespace

TEST(GroupBy, CountsOneRowPerKeyInKeyOrder) {
  struct Case {
    Names keys;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{"b", "a", "b", "c"}, "(a,1)(b,2)(c,1)"},
      {{"x", "x", "x", "x", "x", "x", "x"}, "(x,7)"},
      // long runs and single rows around them, past the scan's split size
      {{"c", "a", "a", "a", "a", "a", "a", "b", "a", "c", "c"}, "(a,7)(b,1)(c,3)"},
      // letter case alone does not make a new group; the first sorted row
      // (the first in row order) gives the spelling
      {{"Ab", "aB", "ab", "b"}, "(Ab,3)(b,1)"},
  };
  for (const Case& c : cases) {
    c4_View counts = Keyed(c.keys).Counts(c4_View(pK), pN);
    EXPECT_EQ(Groups(counts), c.want) << "case " << (&c - cases);
    ASSERT_EQ(counts.NumProperties(), 2);
    EXPECT_EQ(counts.NthProperty(1).Type(), 'I');
  }
}

TEST(GroupBy, CountsAgreeWithAScanOfManyRows) {
  Names keys;
  unsigned x = 7;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    keys.push_back(std::string(1, (char)('a' + (x >> 16) % 23)));
  }
  c4_View counts = Keyed(keys).Counts(c4_View(pK), pN);
  ASSERT_EQ(counts.GetSize(), 23);
  int total = 0;
  for (int g = 0; g < counts.GetSize(); ++g) {
    std::string k = (const char*)pK(counts[g]);
    int n = 0;
    for (const std::string& s : keys) n += s == k;
    EXPECT_EQ((int)pN(counts[g]), n) << k;
    total += n;
  }
  EXPECT_EQ(total, 5000);
}

TEST(GroupBy, SubviewsHoldTheGroupsRowsWithoutTheKeys) {
  c4_View v = (c4_View(pK), pV);
  const char* keys[] = {"b", "a", "b", "c", "b"};
  int values[] = {30, 1, 10, 2, 10};
  for (int i = 0; i < 5; ++i) {
    c4_Row r;
    pK(r) = keys[i];
    pV(r) = values[i];
    v.Add(r);
  }
  c4_View groups = v.GroupBy(c4_View(pK), pG);
  ASSERT_EQ(groups.GetSize(), 3);
  EXPECT_EQ(groups.NthProperty(1).Type(), 'V');

  c4_View b = pG(groups[1]);
  c4_View a = pG(groups[0]);  // a later read: b stays valid
  EXPECT_STREQ((const char*)pK(groups[1]), "b");
  ASSERT_EQ(b.NumProperties(), 1);
  EXPECT_EQ(b.FindProperty(pK.GetId()), -1);
  ASSERT_EQ(b.GetSize(), 3);
  // in sorted order: their other columns, then parent order
  EXPECT_EQ((int)pV(b[0]), 10);
  EXPECT_EQ((int)pV(b[1]), 10);
  EXPECT_EQ((int)pV(b[2]), 30);
  ASSERT_EQ(a.GetSize(), 1);
  EXPECT_EQ((int)pV(a[0]), 1);

  EXPECT_EQ(c4_View(pK).GroupBy(c4_View(pK), pG).GetSize(), 0);
}

TEST(GroupBy, MultipleKeysGroupOnAllOfThem) {
  c4_View v = (c4_View(pK), pV);
  int values[] = {2, 1, 2, 1, 2};
  for (int i = 0; i < 5; ++i) {
    c4_Row r;
    pK(r) = i < 3 ? "x" : "y";
    pV(r) = values[i];
    v.Add(r);
  }
  c4_View counts = v.Counts((c4_View(pK), pV), pN);
  ASSERT_EQ(counts.GetSize(), 4);  // (x,1) (x,2) (y,1) (y,2)
  int want[][2] = {{1, 1}, {2, 2}, {1, 1}, {2, 1}};
  for (int g = 0; g < 4; ++g) {
    EXPECT_STREQ((const char*)pK(counts[g]), g < 2 ? "x" : "y");
    EXPECT_EQ((int)pV(counts[g]), want[g][0]);
    EXPECT_EQ((int)pN(counts[g]), want[g][1]);
  }
}

TEST(GroupBy, GroupsStayFixedAndInRangeWhenTheParentShrinks) {
  c4_View v = Keyed({"a", "b", "b", "c", "c", "c"});
  c4_View counts = v.Counts(c4_View(pK), pN);
  c4_View groups = v.GroupBy(c4_View(pK), pG);
  v.SetSize(2);  // a, b

  ASSERT_EQ(counts.GetSize(), 3);
  EXPECT_EQ((int)pN(counts[2]), 3);  // the row structure is the one built
  EXPECT_STREQ((const char*)pK(counts[0]), "a");
  EXPECT_STREQ((const char*)pK(counts[2]), "");  // the group's rows are gone
  EXPECT_EQ(c4_View(pG(groups[2])).GetSize(), 0);
  EXPECT_EQ(c4_View(pG(groups[1])).GetSize(), 1);  // one of the two b rows is left
  v.SetSize(0);
  EXPECT_STREQ((const char*)pK(counts[0]), "");
  EXPECT_EQ(c4_View(pG(groups[0])).GetSize(), 0);
}

// A subview value read out is a bare sequence address, so every group's
// subview must outlive the reads of the others: sorts and set operations
// compare two of them at once.
TEST(GroupBy, TwoGroupSubviewsStayValidTogether) {
  c4_View v = (c4_View(pK), pV);
  const char* keys[] = {"b", "a", "b", "c"};
  int values[] = {30, 1, 10, 2};
  for (int i = 0; i < 4; ++i) {
    c4_Row r;
    pK(r) = keys[i];
    pV(r) = values[i];
    v.Add(r);
  }
  c4_View groups = v.GroupBy(c4_View(pK), pG);
  ASSERT_EQ(groups.GetSize(), 3);

  // the read bytes lie in the view's scratch buffer: take each address
  // before the next read
  c4_Bytes value;
  ASSERT_TRUE(groups.Sequence()->Get(0, pG.GetId(), value));
  c4_Sequence* sa = f4_SequenceOf(value);
  ASSERT_TRUE(groups.Sequence()->Get(1, pG.GetId(), value));
  c4_Sequence* sb = f4_SequenceOf(value);
  ASSERT_TRUE(sa != nullptr && sb != nullptr);
  ASSERT_EQ(sa->NumRows(), 1);
  ASSERT_EQ(sb->NumRows(), 2);
  EXPECT_EQ((int)pV(c4_View(sa)[0]), 1);
  EXPECT_EQ((int)pV(c4_View(sb)[1]), 30);

  // ordered on the subviews: a (1), c (2), b (10, 30)
  c4_View bySub = groups.SortOn(c4_View(pG));
  std::string order;
  for (int i = 0; i < bySub.GetSize(); ++i) order += (const char*)pK(bySub[i]);
  EXPECT_EQ(order, "acb");
  EXPECT_EQ(groups.Unique().GetSize(), 3);
}
