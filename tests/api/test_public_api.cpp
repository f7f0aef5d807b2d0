// The engine as a program outside it sees it: built against the public
// headers alone (the include root engine/include), so that a header that
// leans on a private one, or a use the public interface cannot express,
// fails the build.
#include "vellum/storage.h"
#include "vellum/stream.h"
#include "vellum/strategy.h"
#include "vellum/viewer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

c4_StringProp pName("name");
c4_IntProp pAge("age");
c4_ViewProp pPets("pets");
c4_StringProp pKind("kind");

class Scratch {
public:
  Scratch() {
    char tmpl[] = "/tmp/vellum-api-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Scratch() {
    unlink(Path("data.db").c_str());
    unlink(Path("copy.db").c_str());
    rmdir(dir.c_str());
  }
  std::string Path(const char* name) const { return dir + "/" + name; }
  std::string dir;
};

TEST(PublicApi, StructureRowsCommitAndReopen) {
  Scratch s;
  {
    c4_Storage db(s.Path("data.db").c_str(), c4_Storage::kReadWrite);
    ASSERT_TRUE(db.SetStructure("people[name:S,age:I,pets[kind:S]]"));
    c4_View people = db.View("people");
    c4_Row row;
    pName(row) = "Ada";
    pAge(row) = 36;
    people.Add(row);
    c4_View pets = pPets(people[0]);
    c4_Row pet;
    pKind(pet) = "cat";
    pets.Add(pet);
    EXPECT_TRUE(db.Writable());
    ASSERT_TRUE(db.Commit());
    EXPECT_EQ(db.Strategy().Failure(), 0);
  }
  c4_Storage ro(s.Path("data.db").c_str(), c4_Storage::kReadOnly);
  EXPECT_FALSE(ro.Writable());
  EXPECT_FALSE(ro.LoadFailed());
  c4_View people = ro.View("people");
  ASSERT_EQ(people.GetSize(), 1);
  EXPECT_STREQ((const char*)pName(people[0]), "Ada");
  EXPECT_EQ((t4_i32)pAge(people[0]), 36);
  c4_View pets = pPets(people[0]);
  ASSERT_EQ(pets.GetSize(), 1);
  EXPECT_STREQ((const char*)pKind(pets[0]), "cat");
  EXPECT_STREQ(ro.Description(), "people[name:S,age:I,pets[kind:S]]");
}

TEST(PublicApi, WholeStorageThroughAFileStream) {
  Scratch s;
  c4_Storage db;
  c4_View v = db.GetAs("v[name:S]");
  c4_Row row;
  pName(row) = "x";
  v.Add(row);

  FILE* f = fopen(s.Path("copy.db").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  {
    c4_FileStream out(f);
    EXPECT_TRUE(db.SaveTo(out));
  }
  fclose(f);
  t4_i64 end = c4_Storage::DataEndOf(s.Path("copy.db").c_str());
  EXPECT_GT(end, 0);
  EXPECT_EQ(c4_Storage::DataEndOf(s.Path("missing.db").c_str()), -2);

  f = fopen(s.Path("copy.db").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  c4_Storage copy;
  {
    c4_FileStream in(f);
    EXPECT_TRUE(copy.LoadFrom(in));
  }
  fclose(f);
  ASSERT_EQ(copy.View("v").GetSize(), 1);
  EXPECT_STREQ((const char*)pName(copy.View("v")[0]), "x");
}

// A viewer computing squares: a custom view needs nothing beyond viewer.h.
class Squares : public c4_CustomViewer {
public:
  explicit Squares(int n) : _n(n), _layout(pAge) {}
  c4_View GetTemplate() override { return _layout; }
  int GetSize() override { return _n; }
  bool GetItem(int row, int, c4_Bytes& out) override {
    _value = row * row;
    out = c4_Bytes(&_value, sizeof _value);
    return true;
  }

private:
  int _n;
  c4_View _layout;
  t4_i32 _value = 0;
};

TEST(PublicApi, CustomViewAndRowCompare) {
  c4_View squares(new Squares(5));
  ASSERT_EQ(squares.GetSize(), 5);
  EXPECT_EQ((t4_i32)pAge(squares[4]), 16);

  c4_Row three;
  pAge(three) = 9;
  EXPECT_EQ(three.Compare(squares[3]), 0);
  EXPECT_LT(three.Compare(squares[4]), 0);
  EXPECT_GT(three.Compare(squares[2]), 0);

  c4_View copy = squares.Duplicate();
  copy.SetAt(0, three);
  EXPECT_EQ((t4_i32)pAge(copy[0]), 9);
}

// A strategy of the caller's own: every read and write fails.
class Refusing : public c4_Strategy {
public:
  bool IsValid() const override { return true; }
  t4_i64 DataRead(t4_i64, void*, t4_i64) override { return -1; }
  void DataWrite(t4_i64, const void*, t4_i64) override { RecordFailure(5); }
  t4_i64 FileSize() override { return 0; }
};

TEST(PublicApi, FailuresOfACallersStrategyReachTheCommit) {
  Refusing strategy;
  c4_Storage db(strategy, false, c4_Storage::kReadWrite);
  c4_View v = db.GetAs("v[name:S]");
  c4_Row row;
  pName(row) = "lost";
  v.Add(row);
  EXPECT_FALSE(db.Commit());
  EXPECT_EQ(db.Strategy().Failure(), 5);
}

TEST(PublicApi, AsideChains) {
  Scratch s;
  c4_Storage base(s.Path("data.db").c_str(), c4_Storage::kReadOnly);
  c4_Storage aside, other;
  EXPECT_TRUE(base.LeadsTo(base));
  EXPECT_FALSE(base.LeadsTo(aside));
  ASSERT_TRUE(base.SetAside(aside));
  EXPECT_TRUE(base.LeadsTo(aside));
  EXPECT_FALSE(aside.LeadsTo(base));
  EXPECT_FALSE(base.LeadsTo(other));
}

}  // namespace
