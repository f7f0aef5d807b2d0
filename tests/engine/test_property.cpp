// Properties and the name registry; cursors, row and value references.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "vellum/property.h"
#include "seq_fixtures.h"

TEST(PropertyRegistry, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
  c4_IntProp mixed("RegCase_Mixed");
  c4_StringProp upper("REGCASE_MIXED");
  c4_LongProp lower("regcase_mixed");
  EXPECT_EQ(mixed.GetId(), upper.GetId());
  EXPECT_EQ(mixed.GetId(), lower.GetId());
  EXPECT_STREQ(upper.Name(), "RegCase_Mixed");
  EXPECT_EQ(upper.Type(), 'S');
  EXPECT_EQ(lower.Type(), 'L');

  // The first-byte filter must not confuse names that agree only there.
  c4_IntProp other("regcase_mixeD2");
  EXPECT_NE(other.GetId(), mixed.GetId());
  // Only ASCII letters fold: '@' and '`' differ by the case bit but are not letters.
  c4_IntProp at("@regcase"), grave("`regcase");
  EXPECT_NE(at.GetId(), grave.GetId());
}

TEST(PropertyRegistry, CountsFollowCopiesAndAssignments) {
  c4_IntProp a("regcount_a");
  EXPECT_EQ(a.Refs(0), 1);
  {
    c4_Property copy(a);
    EXPECT_EQ(a.Refs(0), 2);
    c4_Property b('I', "regcount_b");
    b = a;  // b's old id counts out, a's counts in
    EXPECT_EQ(a.Refs(0), 3);
    EXPECT_EQ(b.GetId(), a.GetId());
    b = b;  // self-assignment keeps the count
    EXPECT_EQ(a.Refs(0), 3);
  }
  EXPECT_EQ(a.Refs(0), 1);
}

// Id reuse depends on the whole registry, so these run in a child process
// with a registry of its own and report through the exit code.
namespace {

int FreedIdGoesToTheNextNewName() {
  c4_Property::CleanupInternalData();
  int first, second;
  {
    c4_IntProp a("alpha");
    c4_IntProp b("beta");
    first = a.GetId();
    second = b.GetId();
  }
  c4_IntProp keep("beta");  // a dead name keeps its id
  c4_IntProp gamma("gamma");
  c4_IntProp alpha("ALPHA");  // alpha's id went to gamma
  bool ok = keep.GetId() == second && gamma.GetId() == first && alpha.GetId() != first &&
            strcmp(alpha.Name(), "ALPHA") == 0;
  return ok ? 0 : 1;
}

int RunningOutOfIdsThrows() {
  c4_Property::CleanupInternalData();
  std::vector<std::unique_ptr<c4_Property>> live;
  char name[16];
  for (int i = 0; i < c4_Property::kMaxIds; ++i) {
    snprintf(name, sizeof name, "%c%d", 'A' + i % 26, i);
    live.emplace_back(new c4_Property('I', name));
  }
  int code = 1;
  try {
    c4_Property extra('I', "one-too-many");
  } catch (const std::length_error&) {
    code = 0;
  }
  // A known name still resolves; freeing one id makes room again.
  c4_Property known('I', "A0");
  if (known.GetId() != 0) code = 2;
  live[5].reset();
  c4_Property fresh('I', "fits-now");
  if (fresh.GetId() != 5) code = 3;
  return code;
}

}  // namespace

TEST(PropertyRegistryDeathTest, FreedIdGoesToTheNextNewName) {
  EXPECT_EXIT(_exit(FreedIdGoesToTheNextNewName()), ::testing::ExitedWithCode(0), "");
}

TEST(PropertyRegistryDeathTest, RunningOutOfIdsThrows) {
  EXPECT_EXIT(_exit(RunningOutOfIdsThrows()), ::testing::ExitedWithCode(0), "");
}

TEST(Cursor, StepsAndCompares) {
  Counted<MemSeq> seq(new MemSeq);
  c4_Cursor c(*seq, 2);
  c4_Cursor d = c;
  EXPECT_TRUE(c == d);
  ++d;
  EXPECT_TRUE(c != d);
  EXPECT_TRUE(c < d);
  EXPECT_EQ(d - c, 1);
  EXPECT_EQ((c + 3)._index, 5);
  EXPECT_EQ((*d).Cursor()._index, 3);
  EXPECT_EQ(c[2].Cursor(), c4_Cursor(*seq, 4));
}

class ReferenceTest : public ::testing::Test {
protected:
  ReferenceTest() : seq(new MemSeq) { seq->Resize(2); }
  c4_RowRef Row(int i) { return c4_RowRef(c4_Cursor(*seq, i)); }
  Counted<MemSeq> seq;
};

TEST_F(ReferenceTest, MissingPropertiesReadAsClearedValues) {
  c4_IntProp i("ref_i");
  c4_LongProp l("ref_l");
  c4_FloatProp f("ref_f");
  c4_DoubleProp d("ref_d");
  c4_StringProp s("ref_s");
  c4_BytesProp b("ref_b");
  EXPECT_EQ((t4_i32)i(Row(0)), 0);
  EXPECT_EQ((t4_i64)l(Row(0)), 0);
  EXPECT_EQ((double)f(Row(0)), 0.0);
  EXPECT_EQ((double)d(Row(0)), 0.0);
  EXPECT_STREQ((const char*)s(Row(0)), "");
  EXPECT_EQ(((c4_Bytes)b(Row(0))).Size(), 0);
  EXPECT_EQ(i(Row(0)).GetSize(), -1);
  // Reads add nothing.
  EXPECT_EQ(seq->NumHandlers(), 0);
}

TEST_F(ReferenceTest, TypedWritesStoreTheirByteForms) {
  c4_IntProp i("ref_i");
  c4_LongProp l("ref_l");
  c4_FloatProp f("ref_f");
  c4_DoubleProp d("ref_d");
  c4_StringProp s("ref_s");

  i(Row(1)) = -7;
  l(Row(1)) = (t4_i64)1 << 40;
  f(Row(1)) = 0.1;  // narrowed to a float
  d(Row(1)) = 0.1;
  s(Row(1)) = "abc";

  EXPECT_EQ((t4_i32)i(Row(1)), -7);
  EXPECT_EQ((t4_i64)l(Row(1)), (t4_i64)1 << 40);
  EXPECT_EQ((double)f(Row(1)), (double)0.1f);
  EXPECT_EQ((double)d(Row(1)), 0.1);
  EXPECT_STREQ((const char*)s(Row(1)), "abc");

  const struct {
    const c4_Property& prop;
    t4_i64 size;
  } sizes[] = {{i, 4}, {l, 8}, {f, 4}, {d, 8}, {s, 4}};
  for (const auto& c : sizes) EXPECT_EQ(seq->ItemSize(1, c.prop.GetId()), c.size) << c.prop.Name();

  // The untouched row got the cleared values when the columns were added.
  EXPECT_EQ((t4_i32)i(Row(0)), 0);
  EXPECT_EQ(ValueOf(*seq, 0, s), std::string(1, '\0'));
}

TEST_F(ReferenceTest, StringReadOfAnUnterminatedValueIsTerminated) {
  c4_BytesProp b("ref_raw");
  c4_StringProp s("ref_raw");
  b(Row(0)) = c4_Bytes("xyz", 3);
  EXPECT_STREQ((const char*)s(Row(0)), "xyz");
}

TEST_F(ReferenceTest, AssignmentCopiesValuesBetweenRowsAndProperties) {
  c4_IntProp a("ref_a"), b("ref_b2");
  a(Row(0)) = 42;
  b(Row(1)) = a(Row(0));
  EXPECT_EQ((t4_i32)b(Row(1)), 42);

  // A value the source row lacks stores the cleared value.
  c4_IntProp never("ref_never");
  a(Row(0)) = never(Row(1));
  EXPECT_EQ(seq->ItemSize(0, a.GetId()), 4);
  EXPECT_EQ((t4_i32)a(Row(0)), 0);
}

TEST_F(ReferenceTest, EqualityTreatsAMissingValueAsZeros) {
  c4_IntProp held("ref_eq"), missing("ref_eq_missing");
  held(Row(0)) = 0;
  EXPECT_TRUE(missing(Row(0)) == held(Row(0)));
  EXPECT_TRUE(held(Row(0)) == missing(Row(1)));
  held(Row(1)) = 5;
  EXPECT_TRUE(held(Row(1)) != missing(Row(0)));
  EXPECT_TRUE(held(Row(0)) != held(Row(1)));
}

TEST(Reference, EqualityOfLongValuesFromOneScratchBuffer) {
  // Both values come out of the same scratch buffer; the first must be
  // copied before the second is read.
  Counted<MemSeq> seq(new MemSeq(true));
  seq->Resize(2);
  c4_StringProp s("ref_long");
  c4_RowRef r0(c4_Cursor(*seq, 0)), r1(c4_Cursor(*seq, 1));
  s(r0) = "a value well beyond the inline size";
  s(r1) = "a value well beyond the inline sizf";
  EXPECT_FALSE(s(r0) == s(r1));
  s(r1) = s(r0);
  EXPECT_TRUE(s(r0) == s(r1));
}

TEST_F(ReferenceTest, RowAssignmentCopiesTheWholeRow) {
  c4_IntProp a("row_a"), b("row_b");
  a(Row(0)) = 1;
  b(Row(0)) = 2;
  Row(1) = Row(0);
  EXPECT_EQ((t4_i32)a(Row(1)), 1);
  EXPECT_EQ((t4_i32)b(Row(1)), 2);

  c4_RowRef same = Row(0);
  same = Row(0);  // the same row: nothing happens
  EXPECT_EQ((t4_i32)a(Row(0)), 1);
}
