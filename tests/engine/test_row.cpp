// Free-standing rows, and partial access to byte values.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vellum/view.h"
#include "seq_fixtures.h"

namespace {

c4_IntProp pA("a"), pB("b"), pC("c");
c4_BytesProp pBytes("bytes");

// Takes the length from Size(), not from a terminator, so zero bytes inside a value survive; the
// padded results expected from Modify below depend on that.
std::string Str(const c4_Bytes& b) { return std::string((const char*)b.Contents(), (size_t)b.Size()); }

c4_Bytes Raw(const std::string& s) { return c4_Bytes(s.data(), (t4_i64)s.size()); }

}  // namespace

TEST(Row, NewRowHasOneRowAndNoProperties) {
  c4_Row r;
  c4_View v = r.Container();
  EXPECT_EQ(v.GetSize(), 1);
  EXPECT_EQ(v.NumProperties(), 0);
  EXPECT_EQ((int)pA(r), 0);  // absent: the cleared value
}

TEST(Row, CopiesAreIndependentAndAssignmentReplacesAllValues) {
  c4_Row r;
  pA(r) = 1;
  pB(r) = 2;
  c4_Row copy(r);
  pA(copy) = 10;
  EXPECT_EQ((int)pA(r), 1);
  // Separate sequences are what keep the 10 written to the copy out of r.
  EXPECT_NE(copy.Cursor()._seq, r.Cursor()._seq);

  c4_Row other;
  pC(other) = 3;
  copy = other;  // b and a are cleared, c is added
  EXPECT_EQ((int)pA(copy), 0);
  EXPECT_EQ((int)pB(copy), 0);
  EXPECT_EQ((int)pC(copy), 3);
  EXPECT_EQ((int)pC(other), 3);
  // Self-assignment must not clear the target before reading the source, or the 3 would be lost.
  copy = copy;
  EXPECT_EQ((int)pC(copy), 3);

  c4_View v = (c4_View(pA), pB);
  v.Add(r);
  // Builds a row from a reference into a view; b is still 2 because the writes to the copy never
  // reached r.
  c4_Row fromView(v[0]);
  EXPECT_EQ((int)pB(fromView), 2);
}

TEST(Row, ConcatenationTakesTheSecondRowsValues) {
  c4_Row a, b;
  pA(a) = 1;
  pB(a) = 2;
  // Here c is added before b, yet the sum lists a, b, c: a shared property keeps its place from
  // the left row, and new ones go behind.
  pC(b) = 30;
  pB(b) = 20;
  c4_Row sum = a + b;
  c4_View v = sum.Container();
  ASSERT_EQ(v.NumProperties(), 3);
  EXPECT_EQ(v.NthProperty(0).GetId(), pA.GetId());
  EXPECT_EQ(v.NthProperty(1).GetId(), pB.GetId());
  EXPECT_EQ(v.NthProperty(2).GetId(), pC.GetId());
  EXPECT_EQ((int)pA(sum), 1);
  EXPECT_EQ((int)pB(sum), 20);
  EXPECT_EQ((int)pC(sum), 30);

  sum.ConcatRow(sum);  // with itself: nothing changes
  EXPECT_EQ((int)pB(sum), 20);
}

TEST(Row, ViewsOfTheRowsSequenceKeepItAlive) {
  c4_View v;
  {
    c4_Row r;
    pA(r) = 5;
    // The view must hold its own reference to the sequence, since r is destroyed at the closing
    // brace.
    v = r.Container();
  }
  ASSERT_EQ(v.GetSize(), 1);
  EXPECT_EQ((int)pA(v[0]), 5);
}

// --- partial access, on a storing row (its own memo column) and on a
// sequence whose values are read and rebuilt whole

class PartialAccess : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    if (GetParam()) {
      _row.reset(new c4_Row);
      _ref.reset(new c4_RowRef(*_row));
    } else {
      // The sequence starts with one row and no properties, as a new c4_Row does, so both variants
      // can share the same expectations.
      _mem.reset(new Counted<MemSeq>(new MemSeq(true)));
      (*_mem)->Resize(1);
      _ref.reset(new c4_RowRef(c4_Cursor(**_mem, 0)));
    }
  }

  c4_RowRef& Ref() { return *_ref; }
  void Put(const std::string& value) { pBytes(Ref()) = Raw(value); }
  std::string Value() { return Str(pBytes(Ref())); }

private:
  std::unique_ptr<c4_Row> _row;
  std::unique_ptr<Counted<MemSeq>> _mem;
  // Declared last and so destroyed first, before the row or sequence it refers to.
  std::unique_ptr<c4_RowRef> _ref;
};

TEST_P(PartialAccess, AccessClampsToTheValue) {
  Put("0123456789");
  struct Case {
    t4_i64 off;
    int len;
    const char* want;
  } cases[] = {
      {0, 0, "0123456789"},  // length 0: all of it
      {3, 4, "3456"},
      {8, 5, "89"},          // beyond the end: up to the end
      {4, 0, "456789"},
      {10, 1, ""},
      {12, 1, ""},           // past the end
      {12, 0, ""},
  };
  for (const Case& c : cases) {
    c4_Bytes got = pBytes(Ref()).Access(c.off, c.len);
    EXPECT_EQ(Str(got), c.want) << c.off << "," << c.len;
  }
  EXPECT_EQ(Value(), "0123456789");  // reading changed nothing
}

// A positive diff opens that many bytes at off, a negative one removes bytes, and the data then
// overwrites from off. With "XYZ" at 1 and diff 1, one byte is new and the other two replace "12",
// giving "0XYZ3456789". Data reaching past the end lengthens the value, and a gap before off is
// filled with zeros.
TEST_P(PartialAccess, ModifyGrowsShrinksAndOverwrites) {
  struct Case {
    std::string before, data;
    t4_i64 off;
    int diff;
    std::string after;
  } cases[] = {
      {"abcd", "XY", 10, 0, std::string("abcd\0\0\0\0\0\0XY", 12)},  // extends at the end
      {"0123456789", "XY", 0, -3, "XY56789"},   // 2 new bytes replace 5
      {"0123456789", "XY", 4, 0, "0123XY6789"}, // plain overwrite
      {"0123456789", "XY", 8, 0, "01234567XY"},
      {"0123456789", "XY", 9, 0, "012345678XY"},
      {"0123456789", "XY", 2, 3, std::string("01XY\0" "23456789", 13)},  // room opens at off
      {"0123456789", "", 2, -4, "016789"},       // a pure removal
      {"0123456789", "XYZ", 1, 1, "0XYZ3456789"},
      {"", "abc", 0, 0, "abc"},
      {"abc", "", 0, 0, "abc"},
      {"abc", "", 5, 0, std::string("abc\0\0", 5)},  // extension without data
  };
  for (const Case& c : cases) {
    Put(c.before);
    EXPECT_TRUE(pBytes(Ref()).Modify(Raw(c.data), c.off, c.diff));
    EXPECT_EQ(Value(), c.after) << c.before << " / " << c.data << " @" << c.off << " " << c.diff;
    EXPECT_EQ(pBytes(Ref()).GetSize(), (t4_i64)c.after.size());
  }
}

TEST_P(PartialAccess, ModifyOfALargeValueInPieces) {
  std::string model(150000, 0);
  // The i / 251 term shifts the pattern, which would otherwise repeat every 256 bytes, so a block
  // moved by that distance shows up as a mismatch.
  for (size_t i = 0; i < model.size(); ++i) model[i] = (char)(i * 7 + i / 251);
  Put(model);
  const std::string chunk(3000, 'q');
  for (int step = 0; step < 20; ++step) {
    // Offsets peak at 134623 in step 17, and the value never drops below 149500 bytes, so every
    // edit, including its 500 removed bytes, stays inside the value.
    t4_i64 off = (step * 7919) % 140000;
    int diff = step % 3 == 0 ? -500 : step % 3 == 1 ? 700 : 0;
    ASSERT_TRUE(pBytes(Ref()).Modify(Raw(chunk), off, diff));
    // The model changes size first and is overwritten afterwards. For diff 700 the zeros go in at
    // off + 2300, where the chunk covers them, and the old byte from that position follows the
    // chunk.
    if (diff < 0)
      model.erase((size_t)off + chunk.size(), (size_t)-diff);
    else if (diff > 0)
      model.insert((size_t)off + chunk.size() - (size_t)diff, (size_t)diff, '\0');
    model.replace((size_t)off, chunk.size(), chunk);
    ASSERT_EQ(Value(), model) << "step " << step;
  }
  EXPECT_EQ(Str(pBytes(Ref()).Access(100000, 2000)), model.substr(100000, 2000));
}

TEST_P(PartialAccess, ModifyOfAnAbsentPropertyAddsNothing) {
  c4_BytesProp pOther("other");
  EXPECT_FALSE(pOther(Ref()).Modify(Raw("x"), 0));
  // Size -1 tells an absent property from an empty value, which has size 0.
  EXPECT_EQ(pOther(Ref()).GetSize(), -1);
  EXPECT_EQ(Ref().Container().NumProperties(), 0);
  EXPECT_EQ(pOther(Ref()).Access(0, 0).Size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, PartialAccess, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Stored" : "WholeValue");
                         });
