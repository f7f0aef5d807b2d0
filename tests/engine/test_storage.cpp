// c4_Storage: opening in each mode, naming and restructuring top-level
// views, commit, rollback, automatic commit and whole-storage streams.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "fixtures.h"
#include "model/sequence.h"
#include "persist/persist.h"
#include "vellum/storage.h"
#include "vellum/strategy.h"
#include "vellum/stream.h"

namespace {

c4_IntProp pN("n"), pX("x"), pParent("parent");
c4_StringProp pName("name"), pS("s");
c4_BytesProp pB("b");
c4_LongProp pL("l");
c4_DoubleProp pD("d");
c4_ViewProp pSub("sub");

// A stream over a byte vector: reads from the start, appends writes.
class VecStream : public c4_Stream {
public:
  explicit VecStream(const ByteVec& bytes = ByteVec()) : data(bytes) {}
  // Copies at most what is left after pos and advances pos by exactly that much, so pos never
  // passes data.size() and the unsigned subtraction cannot wrap. With 10 bytes held and pos at 8,
  // a request for 5 copies 2 and returns 2; the next returns 0, which is how a reader sees the
  // end.
  t4_i64 Read(void* buffer, t4_i64 length) override {
    t4_i64 n = std::min<t4_i64>(length, (t4_i64)(data.size() - pos));
    if (n > 0) memcpy(buffer, data.data() + pos, (size_t)n);
    pos += (size_t)std::max<t4_i64>(n, 0);
    return std::max<t4_i64>(n, 0);
  }
  // Appends without touching pos, so a stream that SaveTo has just filled can be handed straight
  // to LoadFrom, which then reads from the first byte.
  bool Write(const void* buffer, t4_i64 length) override {
    data.insert(data.end(), (const t4_byte*)buffer, (const t4_byte*)buffer + length);
    return true;
  }
  ByteVec data;
  size_t pos = 0;
};

// Fills a storage with every kind of value, a subview and a memo.
void Fill(c4_Storage& st) {
  // An ASSERT that fails in here returns from Fill alone; the calling test carries on. The text
  // must match the one in ExpectFilled letter for letter.
  ASSERT_TRUE(st.SetStructure("a:I,rows[n:I,s:S,b:B,l:L,d:D,sub[x:I]]"));
  c4_View rows = st.View("rows");
  rows.SetSize(3);
  for (int i = 0; i < 3; ++i) {
    pN(rows[i]) = i * 10;
    pS(rows[i]) = ("text" + std::to_string(i)).c_str();
    // Rows 1 and 2 need more than 32 bits (1 << 40 is 1099511627776), so a value cut to its low
    // half would come back as 0.
    pL(rows[i]) = (t4_i64)i << 40;
    // 0, 0.25 and 0.5 are exact in binary, which lets ExpectFilled compare doubles with plain
    // equality.
    pD(rows[i]) = i / 4.0;
    c4_View sub = pSub(rows[i]);
    // The subview sizes differ by row: row 0 has an empty one, row 1 holds 100, row 2 holds 100
    // and 101. Mixing up the subviews of two rows would therefore show.
    sub.SetSize(i);
    for (int k = 0; k < i; ++k) pX(sub[k]) = 100 + k;
  }
  std::string big(15000, 'z');
  // Only row 1 gets bytes, so one column mixes empty values with one of 15000 bytes.
  pB(rows[1]) = c4_Bytes(big.data(), (t4_i64)big.size());
  c4_IntProp("a")(st[0]) = 77;
}

// Counterpart of Fill: each value is worked out again from the row number, so a change to one of
// the two must be made in the other. The size ASSERTs stop the function before a row that is not
// there is read.
void ExpectFilled(c4_Storage& st) {
  EXPECT_STREQ(st.Description(), "a:I,rows[n:I,s:S,b:B,l:L,d:D,sub[x:I]]");
  EXPECT_EQ((int)c4_IntProp("a")(st[0]), 77);
  c4_View rows = st.View("rows");
  ASSERT_EQ(rows.GetSize(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((int)pN(rows[i]), i * 10);
    EXPECT_EQ(std::string(pS(rows[i])), "text" + std::to_string(i));
    EXPECT_EQ((t4_i64)pL(rows[i]), (t4_i64)i << 40);
    EXPECT_EQ((double)pD(rows[i]), i / 4.0);
    c4_View sub = pSub(rows[i]);
    ASSERT_EQ(sub.GetSize(), i);
    for (int k = 0; k < i; ++k) EXPECT_EQ((int)pX(sub[k]), 100 + k);
  }
  c4_Bytes big = pB(rows[1]);
  ASSERT_EQ(big.Size(), 15000);
  EXPECT_EQ(big.Contents()[14999], 'z');
}

}  // namespace

// A request lists the columns of one top-level view in full: "dirs[name:S]" over "dirs[x:I]" drops
// x and adds name, while the view keeps its place between its neighbours. A bare name without
// brackets removes the view.
TEST(Storage, GetAsReplacesAddsAndRemovesInPlace) {
  struct Case {
    const char* before;
    const char* request;
    const char* after;
    bool view;  // a view of the storage comes back
  } cases[] = {
      {"a:I,dirs[x:I]", "dirs[name:S]", "a:I,dirs[name:S]", true},
      {"a:I,dirs[x:I],z:S", "dirs[name:S]", "a:I,dirs[name:S],z:S", true},
      {"a:I,dirs[x:I]", "dirs", "a:I", false},
      {"a:I", "more[y:S,w[q:D]]", "a:I,more[y:S,w[q:D]]", true},
      {"dirs[x:I]", "Dirs[x:I,y:I]", "Dirs[x:I,y:I]", true},
      {"a:I", "a[x:I]", "a:I", false},         // a column does not change its type
      {"a:I", "b[x:I],c[y:I]", "a:I", false},  // one view at a time
      {"a:I", "b[x:I", "a:I", false},          // malformed
      {"", "first[n:I]", "first[n:I]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " + " + c.request);
    c4_Storage st;
    ASSERT_TRUE(st.SetStructure(c.before));
    c4_View v = st.GetAs(c.request);
    EXPECT_STREQ(st.Description(), c.after);
    if (c.view) {
      // The name is the part of the request before the bracket, "dirs" for "dirs[name:S]". Equal
      // sequences mean that GetAs returned the storage's own view and not a copy.
      EXPECT_EQ(v.Sequence(), st.View(std::string(c.request).substr(0, std::string(c.request).find('[')).c_str()).Sequence());
    } else {
      // After a removal or a refusal the caller still gets a usable view, but one without rows
      // that belongs to no storage.
      EXPECT_EQ(v.GetSize(), 0);
      EXPECT_EQ(v.Sequence()->Persist(), nullptr);
    }
  }
}

TEST(Storage, GetAsOfTheSameShapeChangesNothing) {
  c4_Storage st;
  ASSERT_TRUE(st.SetStructure("dirs[x:I]"));
  c4_View dirs = st.View("dirs");
  dirs.SetSize(2);
  pX(dirs[1]) = 5;
  // Names match regardless of letter case, so this asks for the shape already there: sequence,
  // rows and the stored lower-case spelling all stay. In the table above, "Dirs[x:I,y:I]" does
  // change the shape, and there the new spelling is taken over.
  c4_View again = st.GetAs("DIRS[X:I]");
  EXPECT_EQ(again.Sequence(), dirs.Sequence());
  EXPECT_STREQ(st.Description(), "dirs[x:I]");
  EXPECT_EQ((int)pX(again[1]), 5);
}

TEST(Storage, DescriptionOfTheWholeStorageAndOfOneView) {
  TempDir dir;
  std::string path = dir.File("tree.db");
  const char* schema = "dirs[name:S,parent:I,files[name:S,size:I,date:I,contents:B]]";
  {
    c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
    ASSERT_TRUE(st.SetStructure(schema));
    // No value is ever assigned to these rows, so the 13 found after reopening rests on the saved
    // row count alone.
    st.View("dirs").SetSize(13);
    ASSERT_TRUE(st.Commit());
  }
  c4_Storage st(path.c_str(), c4_Storage::kReadOnly);
  EXPECT_STREQ(st.Description(), schema);
  // For one view the text is the inside of its brackets, without the view's own name. An unknown
  // name gives a null pointer, not an empty text.
  EXPECT_STREQ(st.Description("dirs"), "name:S,parent:I,files[name:S,size:I,date:I,contents:B]");
  EXPECT_EQ(st.Description("nosuch"), nullptr);
  EXPECT_EQ(st.View("dirs").GetSize(), 13);
  // Handing the text back changes nothing.
  EXPECT_TRUE(st.SetStructure(st.Description()));
  EXPECT_STREQ(st.Description(), schema);
}

// Empty rows take no bytes in the file: millions of them must still reopen.
TEST(Storage, MillionsOfEmptyRowsReopen) {
  TempDir dir;
  std::string path = dir.File("empty.db");
  const int kRows = 3000000;
  {
    c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
    ASSERT_TRUE(st.SetStructure("v[a:I,b:S,c:B]"));
    st.View("v").SetSize(kRows);
    ASSERT_TRUE(st.Commit());
  }
  c4_Storage st(path.c_str(), c4_Storage::kReadOnly);
  // A row count far larger than the file's byte count must not be taken for damage.
  EXPECT_FALSE(st.Persist()->LoadFailed());
  EXPECT_EQ(st.View("v").GetSize(), kRows);
}

TEST(Storage, SetStructureRefusesWhatItCannotTake) {
  c4_Storage st;
  ASSERT_TRUE(st.SetStructure("a:I,v[x:S]"));
  // In order: a column changing its type, a missing bracket, two names that differ only in letter
  // case, and an unknown type letter. Each must be refused as a whole, leaving the earlier
  // structure.
  for (const char* bad : {"a:S,v[x:S]", "a:I,v[x:S", "a:I,A:I", "a:Q"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(st.SetStructure(bad));
    EXPECT_STREQ(st.Description(), "a:I,v[x:S]");
  }
}

TEST(Storage, ModesOnMissingFiles) {
  TempDir dir;
  std::string path = dir.File("missing.db");
  {
    // With no file to read, the storage still works in memory: structure and rows can be set, but
    // Commit and Rollback both report failure and no file appears.
    c4_Storage st(path.c_str(), c4_Storage::kReadOnly);
    EXPECT_FALSE(st.Strategy().IsValid());
    st.SetStructure("v[n:I]");
    st.View("v").SetSize(1);
    EXPECT_FALSE(st.Commit());
    EXPECT_FALSE(st.Rollback());
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  for (int mode : {c4_Storage::kReadWrite, c4_Storage::kExtend}) {
    SCOPED_TRACE(mode);
    std::string file = dir.File("new" + std::to_string(mode));
    {
      c4_Storage st(file.c_str(), mode);
      EXPECT_TRUE(st.Strategy().IsValid());
      EXPECT_EQ(st.NumProperties(), 0);
      // The storage is itself a view of exactly one row, even before it has properties; this is
      // why st[0] works throughout.
      EXPECT_EQ(st.GetSize(), 1);
      Fill(st);
      ASSERT_TRUE(st.Commit());
    }
    c4_Storage st(file.c_str(), c4_Storage::kReadOnly);
    ExpectFilled(st);
    // Setting a value in a read-only storage is allowed in memory; it is the commit that refuses.
    pN(st.View("rows")[0]) = 5;
    EXPECT_FALSE(st.Commit());  // read-only without an aside store
    EXPECT_FALSE(st.Commit(true));
  }
}

TEST(Storage, ExtendModeOnlyAppends) {
  TempDir dir;
  std::string path = dir.File("x.db");
  {
    c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
    Fill(st);
    ASSERT_TRUE(st.Commit());
  }
  ByteVec before = ReadFile(path);
  {
    c4_Storage st(path.c_str(), c4_Storage::kExtend);
    pN(st.View("rows")[2]) = -1;
    ASSERT_TRUE(st.Commit());
  }
  ByteVec after = ReadFile(path);
  ASSERT_GT(after.size(), before.size());
  // The old file must be an unchanged prefix of the new one. The size check before it also keeps
  // std::equal from reading past the end of after.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  c4_Storage st(path.c_str(), c4_Storage::kReadOnly);
  EXPECT_EQ((int)pN(st.View("rows")[2]), -1);
}

TEST(Storage, RollbackRestoresTheCommittedStateAndDetachesOldViews) {
  TempDir dir;
  std::string path = dir.File("r.db");
  c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
  Fill(st);
  ASSERT_TRUE(st.Commit());

  c4_View old = st.View("rows");
  // Two kinds of uncommitted change, a value and a row count, so that ExpectFilled has both to
  // find undone.
  pN(old[0]) = 999;
  old.SetSize(10);
  ASSERT_TRUE(st.Rollback());
  ExpectFilled(st);
  EXPECT_NE(old.Sequence(), st.View("rows").Sequence());
  // The old view keeps its sequence alive but is cut off from the storage; code that holds views
  // across a rollback has to fetch them again.
  EXPECT_EQ(old.Sequence()->Persist(), nullptr);
  pN(old[0]) = 1;  // changes nothing in the storage
  EXPECT_EQ((int)pN(st.View("rows")[0]), 0);
}

TEST(Storage, ViewsOutsideTheStructureAreNotSaved) {
  TempDir dir;
  std::string path = dir.File("v.db");
  {
    c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
    ASSERT_TRUE(st.SetStructure("kept[n:I]"));
    st.View("kept").SetSize(1);
    c4_View extra = st.View("extra");
    extra.SetSize(4);
    EXPECT_EQ(st.View("extra").GetSize(), 4);  // a working view
    EXPECT_STREQ(st.Description(), "kept[n:I]");
    ASSERT_TRUE(st.Commit());
    // The commit drops the working view from the open storage too, not just from the file.
    EXPECT_LT(st.FindPropIndexByName("extra"), 0);  // gone after a read-write commit
  }
  c4_Storage st(path.c_str(), c4_Storage::kReadOnly);
  EXPECT_LT(st.FindPropIndexByName("extra"), 0);
  EXPECT_EQ(st.View("kept").GetSize(), 1);
}

TEST(Storage, AutoCommitWhenTheLastViewGoes) {
  TempDir dir;
  std::string path = dir.File("auto.db");
  {
    c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
    // AutoCommit returns the setting it replaces: false at first, then true.
    EXPECT_FALSE(st.AutoCommit(true));
    EXPECT_TRUE(st.AutoCommit(true));
    Fill(st);
    c4_View rows = st.View("rows");  // outlives the storage object
    // Building a storage from one of its views leads back to the same root sequence, not to a
    // second storage on the file.
    c4_Storage copy(rows);
    EXPECT_EQ(copy.Sequence(), st.Sequence());
  }
  c4_Storage st(path.c_str(), c4_Storage::kReadOnly);
  // Nothing above calls Commit, so all that is found here was written by the automatic one.
  ExpectFilled(st);

  std::string other = dir.File("manual.db");
  {
    c4_Storage st2(other.c_str(), c4_Storage::kReadWrite);
    Fill(st2);
    st2.AutoCommit(true);
    EXPECT_TRUE(st2.AutoCommit(false));
  }
  c4_Storage st3(other.c_str(), c4_Storage::kReadOnly);
  // Switched off again before closing, so the filled storage left nothing in the file.
  EXPECT_EQ(st3.NumProperties(), 0);
}

TEST(Storage, SaveToAndLoadFromReproduceTheStorage) {
  c4_Storage source;
  Fill(source);
  VecStream stream;
  ASSERT_TRUE(source.SaveTo(stream));

  c4_Storage target;
  ASSERT_TRUE(target.LoadFrom(stream));
  ExpectFilled(target);

  // Loading over a storage with other contents replaces them, also a
  // column of the same name and another type.
  c4_Storage busy;
  ASSERT_TRUE(busy.SetStructure("a:S,old[q:I]"));
  c4_StringProp("a")(busy[0]) = "gone";
  // A new stream over the same bytes starts at position 0; the first one has already been read.
  VecStream again(stream.data);
  ASSERT_TRUE(busy.LoadFrom(again));
  ExpectFilled(busy);
}

TEST(Storage, LoadFromRefusesStreamsWithoutAStorage) {
  c4_Storage source;
  Fill(source);
  VecStream saved;
  ASSERT_TRUE(source.SaveTo(saved));
  ByteVec cut(saved.data.begin(), saved.data.begin() + (long)saved.data.size() / 2);

  // No bytes at all, four bytes with nothing after them, noise, and the first half of a real
  // stream, which begins well and then breaks off.
  for (const ByteVec& bytes : {ByteVec(), ByteVec{'J', 'L', 0x1a, 0}, RandomBytes(300, 4), cut}) {
    c4_Storage st;
    ASSERT_TRUE(st.SetStructure("keep[n:I]"));
    st.View("keep").SetSize(2);
    VecStream in(bytes);
    EXPECT_FALSE(st.LoadFrom(in));
    // A refused load must leave both structure and rows as they were.
    EXPECT_STREQ(st.Description(), "keep[n:I]");
    EXPECT_EQ(st.View("keep").GetSize(), 2);
  }
}

TEST(Storage, DamagedFileOpensEmptyAndIsNeverWrittenOver) {
  TempDir dir;
  std::string path = dir.File("d.db");
  {
    c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
    Fill(st);
    ASSERT_TRUE(st.Commit());
  }
  ByteVec bytes = ReadFile(path);
  // Point the commit mark's walk beyond the data.
  bytes[bytes.size() - 4] = 0x7f;
  WriteFile(path, bytes);

  // Opened for writing on purpose: only the failed load stands between Commit and the damaged
  // file.
  c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
  EXPECT_TRUE(st.Persist()->LoadFailed());
  EXPECT_TRUE(st.LoadFailed());
  EXPECT_EQ(st.NumProperties(), 0);
  EXPECT_EQ(st.GetSize(), 1);
  st.SetStructure("v[n:I]");
  st.View("v").SetSize(1);
  EXPECT_FALSE(st.Commit());
  EXPECT_FALSE(st.Rollback());
  // Rollback reports failure, yet the view v added in memory is gone.
  EXPECT_EQ(st.NumProperties(), 0);
  EXPECT_EQ(ReadFile(path), bytes);
}

TEST(Storage, StorageOfAViewSharesOrStartsAfresh) {
  c4_Storage st;
  Fill(st);
  // The argument is a view inside the storage, but the result stands for the whole storage.
  c4_Storage same(st.View("rows"));
  EXPECT_EQ(same.Sequence(), st.Sequence());

  // The outer parentheses are needed: without them the comma would separate two declarations
  // instead of adding pS to the view.
  c4_View loose = (c4_View(pN), pS);
  c4_Storage fresh(loose);
  EXPECT_NE(fresh.Sequence(), loose.Sequence());
  EXPECT_EQ(fresh.NumProperties(), 0);
  // The fresh storage has no file behind it, so there is nothing to commit to.
  EXPECT_FALSE(fresh.Commit());
}

// What the binding asks of a storage without reaching inside it.
TEST(Storage, QueriesOfRootModeFileAndSpace) {
  TempDir dir;
  std::string path = dir.File("q.db");
  c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
  Fill(st);
  ASSERT_TRUE(st.Commit());

  EXPECT_TRUE(st.IsStorageRoot());
  EXPECT_FALSE(st.View("rows").IsStorageRoot());
  EXPECT_FALSE(c4_View().IsStorageRoot());
  EXPECT_TRUE(st.Writable());
  EXPECT_FALSE(st.LoadFailed());

  // The same file by another name; another file; a missing one.
  std::string link = dir.File("link.db");
  // A symbolic link gives the file a second path, so comparing path texts would not be enough for
  // IsOnFile.
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_TRUE(st.IsOnFile(path.c_str()));
  EXPECT_TRUE(st.IsOnFile(link.c_str()));
  c4_Storage other(dir.File("o.db").c_str(), c4_Storage::kReadWrite);
  EXPECT_FALSE(st.IsOnFile(dir.File("o.db").c_str()));
  EXPECT_FALSE(st.IsOnFile(dir.File("none.db").c_str()));

  c4_Storage ro(path.c_str(), c4_Storage::kReadOnly);
  EXPECT_FALSE(ro.Writable());
  c4_Storage mem;
  EXPECT_FALSE(mem.Writable());
  EXPECT_FALSE(mem.IsOnFile(path.c_str()));

  // Used regions: ascending pairs from offset 0, inside the file.
  std::vector<t4_i64> used;
  // The list is flat: start and end of the first region, then of the next. Hence the even size,
  // and the comparison of neighbours, which allows one region to begin where another ends.
  ASSERT_TRUE(st.UsedRegions(used));
  ASSERT_GE(used.size(), 2u);
  EXPECT_EQ(used.size() % 2, 0u);
  EXPECT_EQ(used[0], 0);
  for (size_t i = 1; i < used.size(); ++i) EXPECT_LE(used[i - 1], used[i]);
  EXPECT_LE((std::uintmax_t)used.back(), std::filesystem::file_size(path));
}

TEST(Storage, LeadsToFollowsTheAsideChain) {
  c4_Storage a, b, c;
  ASSERT_TRUE(b.SetAside(c));
  // A storage leads to itself even with no aside store set.
  EXPECT_TRUE(a.LeadsTo(a));
  EXPECT_FALSE(a.LeadsTo(b));
  EXPECT_TRUE(b.LeadsTo(c));
  EXPECT_FALSE(c.LeadsTo(b));
  // a now reaches c in two steps, through b; the links run one way only, so c never leads back to
  // b.
  ASSERT_TRUE(a.SetAside(b));
  EXPECT_TRUE(a.LeadsTo(c));
}
