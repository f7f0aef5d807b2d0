// Loading data files: hand-built files in both byte orders, laziness,
// foreign bytes around a data file, damaged files, and streams.
#include <gtest/gtest.h>

#include <cstring>

#include "persist/allocator.h"
#include "persist/filemark.h"
#include "test_persist_fixtures.h"
#include "vellum/stream.h"

namespace {

c4_IntProp pNum("num");
c4_StringProp pName("name");
c4_ViewProp pItems("items");

// "items[num:I,name:S]" with eight rows: num = 10 * i, name = "n<i>".
// Returns the file, with the positions of the columns.
struct ItemsFile {
  ByteVec bytes;
  t4_i32 numPos, namePos, sizesPos, itemsPos, walkPos;
};

ItemsFile MakeItemsFile(bool flipped = false, size_t foreign = 0) {
  FileBuilder fb(flipped);
  ItemsFile f;
  ByteVec nums, names, sizes;
  for (int i = 0; i < 8; ++i) {
    nums.push_back((t4_byte)(10 * i));
    std::string s = "n" + std::to_string(i);
    names.insert(names.end(), s.begin(), s.end());
    names.push_back(0);
    sizes.push_back((t4_byte)(s.size() + 1));
  }
  f.numPos = fb.Column(nums);
  f.namePos = fb.Column(names);
  f.sizesPos = fb.Column(sizes);
  Walk sub;
  sub.V(0).V(8).Loc(8, f.numPos).Loc((t4_i32)names.size(), f.namePos).Loc(8, f.sizesPos).Loc(0, 0);
  f.itemsPos = fb.Column(sub.Bytes());
  Walk walk;
  walk.V(0).Text("items[num:I,name:S]").V(1).Loc((t4_i32)sub.Bytes().size(), f.itemsPos);
  ByteVec data = fb.Finish(walk);
  f.walkPos = (t4_i32)(data.size() - 16 - walk.Bytes().size());
  f.bytes = RandomBytes(foreign, 7);
  Append(f.bytes, data);
  return f;
}

void ExpectItems(Root& root) {
  ASSERT_TRUE(root.Loaded());
  EXPECT_EQ(root.Description(), "items[num:I,name:S]");
  c4_View items = pItems(root.Row());
  ASSERT_EQ(items.GetSize(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ((t4_i32)pNum(items[i]), 10 * i);
    EXPECT_STREQ((const char*)pName(items[i]), ("n" + std::to_string(i)).c_str());
  }
}

}  // namespace

TEST(PersistLoad, ReadsAHandBuiltFileMappedOrNot) {
  for (bool mapped : {false, true}) {
    MemFile file(MakeItemsFile().bytes, mapped);
    Root root(file, 0);
    ExpectItems(root);
    EXPECT_FALSE(root.Persist().LoadFailed());
  }
}

TEST(PersistLoad, OpeningReadsOnlyTheMarksAndTheWalk) {
  ItemsFile f = MakeItemsFile();
  MemFile file(f.bytes);
  Root root(file, 1);
  ASSERT_TRUE(root.Loaded());
  // Tail marks, header, walk: nothing of any column.
  size_t walkLen = f.bytes.size() - 16 - (size_t)f.walkPos;
  EXPECT_LE(file.BytesRead(), (t4_i64)(16 + 8 + walkLen));
  file.ClearStats();

  // The items column is read when the view is first used; its columns
  // only when a value is.
  c4_View items = pItems(root.Row());
  EXPECT_EQ(items.GetSize(), 8);
  t4_i64 afterView = file.BytesRead();
  EXPECT_GT(afterView, 0);
  EXPECT_LE(afterView, 32);
  EXPECT_EQ((t4_i32)pNum(items[3]), 30);
  EXPECT_EQ(file.BytesRead(), afterView + 8);
}

TEST(PersistLoad, FindsADataFileBehindForeignBytesAndBeforeACountedTrailer) {
  ItemsFile f = MakeItemsFile(false, 5000);
  {
    MemFile file(f.bytes);
    Root root(file, 0);
    ExpectItems(root);
    EXPECT_EQ(file.BaseOffset(), 5000);
  }
  // 100 foreign bytes behind the data, counted by a final skip mark.
  ByteVec trailed = f.bytes;
  Append(trailed, RandomBytes(100, 9));
  Put(trailed, trailed.size(), c4_FileMark(100, 0));
  MemFile file(trailed);
  Root root(file, 1);
  ExpectItems(root);
  EXPECT_EQ(root.Persist().DataEnd(), (t4_i64)(f.bytes.size() - 5000));
}

TEST(PersistLoad, ReadsBigEndianFiles) {
  // A view of two rows with one 16-bit column in "LJ" order: 0x0102, 0x0304.
  FileBuilder fb2(true);
  t4_i32 col = fb2.Column({0x01, 0x02, 0x03, 0x04});
  Walk sub;
  sub.V(0).V(2).Loc(4, col);
  t4_i32 subPos = fb2.Column(sub.Bytes());
  Walk w2;
  w2.V(0).Text("t[v:I]").V(1).Loc((t4_i32)sub.Bytes().size(), subPos);
  MemFile file(fb2.Finish(w2));
  Root root(file, 0);
  ASSERT_TRUE(root.Loaded());
  EXPECT_TRUE(file.BytesFlipped());
  c4_IntProp pV("v");
  c4_ViewProp pT("t");
  c4_View t = pT(root.Row());
  ASSERT_EQ(t.GetSize(), 2);
  EXPECT_EQ((t4_i32)pV(t[0]), 0x0102);
  EXPECT_EQ((t4_i32)pV(t[1]), 0x0304);
}

TEST(PersistLoad, EmptyAndForeignFilesOpenAsEmptyStorages) {
  for (size_t size : {(size_t)0, (size_t)5, (size_t)3000}) {
    MemFile file(RandomBytes(size, 3));
    Root root(file, 1);
    ASSERT_TRUE(root.Loaded()) << size;
    EXPECT_FALSE(root.Persist().LoadFailed());
    EXPECT_EQ(root.Seq().NumRows(), 1);
    EXPECT_EQ(root.Seq().NumFields(), 0);
    EXPECT_EQ(file.BaseOffset(), (t4_i64)size);  // a commit appends behind them
  }
}

// Every location in a file is checked before use: a damaged file fails to
// load (and a storage on it never commits over it, below).
TEST(PersistLoad, DamagedFilesFailToLoad) {
  ItemsFile good = MakeItemsFile();
  size_t end = good.bytes.size();
  auto commitAt = [&](t4_i64 walkPos, t4_i64 walkLen) {
    ByteVec f = good.bytes;
    Put(f, end - 8, c4_FileMark(walkPos, walkLen));
    return f;
  };
  auto withWalk = [&](const Walk& w) { return FileBuilder().Finish(w); };
  ByteVec badSkip = good.bytes;
  Put(badSkip, end - 16, c4_FileMark(0x10000000, 0));

  struct Case {
    const char* what;
    ByteVec file;
  } cases[] = {
      {"walk beyond the data", commitAt((t4_i64)end - 20, 10)},
      {"walk inside the header", commitAt(2, 10)},
      {"walk past the file", commitAt(0x7fffff00, 0xffffff)},
      {"skip mark pointing before the file", badSkip},
      {"unterminated value", withWalk(Walk().V(0).Raw({0x05, 0x01}))},
      {"text longer than the walk", withWalk(Walk().V(0).V(200).Raw({'a', ':', 'I'}))},
      {"malformed structure", withWalk(Walk().V(0).Text("a:I,[").V(1).Loc(0, 0))},
      {"column beyond the file", withWalk(Walk().V(0).Text("a:I").V(1).Loc(100, 5000))},
      {"column past the 32-bit range", withWalk(Walk().V(0).Text("a:I").V(1).Loc(0x7ffffff0, 0x7ffffff0))},
      {"walk ends before its fields", withWalk(Walk().V(0).Text("a:I,b:I").V(1).Loc(0, 0))},
      // Commits rewrite the header and the commit mark in place.
      {"column inside the header", withWalk(Walk().V(0).Text("a:I").V(1).Loc(1, 7))},
      {"column over the tail marks", withWalk(Walk().V(0).Text("a:I").V(1).Loc(4, 16))},
  };
  for (const Case& c : cases) {
    for (int mode : {0, 1, 2}) {
      MemFile file(c.file);
      EXPECT_EQ(c4_Persist::OpenRoot(file, false, mode), nullptr) << c.what << ", mode " << mode;
    }
  }
}

// Nested views are parsed on first use; damage found there must neither
// crash nor reach outside the file.
TEST(PersistLoad, DamagedNestedViewsDoNotCrash) {
  FileBuilder fb;
  t4_i32 col = fb.Column({1, 2, 3});
  Walk sub;
  sub.V(0).V(1000).Loc(3, col).V(0).V(0x7fffffff).Loc(50, 0x7fff0000);
  t4_i32 subPos = fb.Column(sub.Bytes());
  MemFile file(fb.Finish(Walk().V(0).Text("t[a:I]").V(1).Loc((t4_i32)sub.Bytes().size(), subPos)));
  Root root(file, 1);
  ASSERT_TRUE(root.Loaded());
  c4_ViewProp pT("t");
  c4_IntProp pA("a");
  c4_View t = pT(root.Row());
  for (int i = 0; i < t.GetSize() && i < 10; ++i) (void)(t4_i32)pA(t[i]);
}

// Columns whose values are all zero or empty take no bytes, so row counts
// are bounded by the file instead: the views of one load may claim a
// number of rows (times their columns plus one) up to a fixed allowance
// plus a multiple of the data size.  A view claiming more is damaged and
// reads as empty; views up to the allowance load in full.
TEST(PersistLoad, RowCountsAreBoundedByTheFile) {
  const t4_i32 kQuarter = (t4_i32)(c4_Persist::kFreeCells / 4);
  c4_ViewProp pT("t"), pSub("sub");
  c4_IntProp pX("x");
  struct Case {
    const char* what;
    std::vector<t4_i32> claims;  // rows of each row's subview of t
    std::vector<int> loaded;     // rows seen
  } cases[] = {
      {"within the allowance", {kQuarter, kQuarter}, {kQuarter, kQuarter}},
      {"the allowance is for the whole file", {kQuarter, kQuarter, kQuarter, 3}, {kQuarter, kQuarter, 0, 0}},
      {"absurd", {0x7fffffff, 5}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // t[sub[x:I]]: each subview's x column is empty, all its values zero.
    FileBuilder fb;
    Walk rows;
    for (t4_i32 n : c.claims) rows.V(0).V(n).Loc(0, 0);
    t4_i32 subPos = fb.Column(rows.Bytes());
    Walk t;
    t.V(0).V((t4_i32)c.claims.size()).Loc((t4_i32)rows.Bytes().size(), subPos);
    t4_i32 tPos = fb.Column(t.Bytes());
    MemFile file(fb.Finish(Walk().V(0).Text("t[sub[x:I]]").V(1).Loc((t4_i32)t.Bytes().size(), tPos)));
    Root root(file, 1);
    ASSERT_TRUE(root.Loaded());
    c4_View view = pT(root.Row());
    ASSERT_EQ(view.GetSize(), (int)c.claims.size());
    for (size_t i = 0; i < c.claims.size(); ++i) {
      c4_View sub = pSub(view[(int)i]);
      EXPECT_EQ(sub.GetSize(), c.loaded[i]) << "row " << i;
      if (sub.GetSize() > 0) {
        EXPECT_EQ((t4_i32)pX(sub[sub.GetSize() - 1]), 0);
      }
    }
  }
}

TEST(PersistLoad, ManyEmptyRowsWithinTheAllowanceSurviveACommit) {
  MemFile file;
  c4_IntProp pA("a");
  c4_StringProp pS("s");
  c4_ViewProp pT("t");
  {
    Root root(file, 1);
    ASSERT_TRUE(root.SetStructure("t[a:I,s:S]"));
    c4_View t = pT(root.Row());
    t.SetSize(300000);
    pA(t[299999]) = 0;
    ASSERT_TRUE(root.Commit());
  }
  Root again(file, 0);
  ASSERT_TRUE(again.Loaded());
  c4_View t = pT(again.Row());
  EXPECT_EQ(t.GetSize(), 300000);
  EXPECT_STREQ((const char*)pS(t[299999]), "");
}

TEST(PersistLoad, AStorageThatFailedToLoadNeverCommits) {
  ItemsFile good = MakeItemsFile();
  ByteVec damaged = good.bytes;
  Put(damaged, damaged.size() - 8, c4_FileMark(0x7fffff00, 100));
  MemFile file(damaged);
  c4_Persist* persist = new c4_Persist(file, false, 1);
  c4_HandlerSeq* root = new c4_HandlerSeq(persist);
  root->DefineRoot();
  persist->SetRoot(root);
  c4_View view(root);
  EXPECT_FALSE(persist->LoadAll());
  EXPECT_TRUE(persist->LoadFailed());
  file.ClearStats();
  EXPECT_FALSE(persist->Commit(false));
  EXPECT_EQ(file.Writes(), 0);
  EXPECT_EQ(file.Visible(), damaged);
}

// --- streams

namespace {

class BytesStream : public c4_Stream {
public:
  explicit BytesStream(const ByteVec& bytes = ByteVec()) : _bytes(bytes) {}
  t4_i64 Read(void* buffer, t4_i64 length) override {
    t4_i64 n = (t4_i64)_bytes.size() - _pos;
    if (n > length) n = length;
    if (n > 0) memcpy(buffer, _bytes.data() + _pos, (size_t)n);
    _pos += n > 0 ? n : 0;
    return n;
  }
  bool Write(const void* buffer, t4_i64 length) override {
    _bytes.insert(_bytes.end(), (const t4_byte*)buffer, (const t4_byte*)buffer + length);
    return !_refuse;
  }
  const ByteVec& Bytes() const { return _bytes; }
  t4_i64 Consumed() const { return _pos; }
  bool _refuse = false;

private:
  ByteVec _bytes;
  t4_i64 _pos = 0;
};

}  // namespace

TEST(PersistLoad, StreamsLoadExactlyTheAnnouncedData) {
  ItemsFile f = MakeItemsFile();
  ByteVec stream = f.bytes;
  Append(stream, {1, 2, 3, 4});  // whatever follows is left alone
  BytesStream in(stream);
  c4_HandlerSeq* seq = c4_Persist::Load(&in);
  ASSERT_NE(seq, nullptr);
  c4_View root(seq);
  EXPECT_EQ(in.Consumed(), (t4_i64)f.bytes.size());
  c4_View items = pItems(root[0]);
  ASSERT_EQ(items.GetSize(), 8);
  EXPECT_EQ((t4_i32)pNum(items[7]), 70);
  EXPECT_STREQ((const char*)pName(items[2]), "n2");
}

TEST(PersistLoad, StreamsWithBadHeadersAreRefused) {
  ItemsFile f = MakeItemsFile();
  auto withLength = [&](t4_i64 length, size_t keep) {
    ByteVec b(f.bytes.begin(), f.bytes.begin() + (long)std::min(keep, f.bytes.size()));
    Put(b, 0, c4_FileMark(length, false, false));
    return b;
  };
  ByteVec five(5000, 0);
  Put(five, 0, c4_FileMark(5000, false, false));
  struct Case {
    const char* what;
    ByteVec bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"not a header", RandomBytes(100, 4)},
      {"announces 5000, holds 3000", ByteVec(five.begin(), five.begin() + 3000)},
      {"announces 2 GB", withLength(0x7fffffff, 1000)},
      {"announces less than any data file", withLength(12, 100)},
      {"stale: the data goes on behind the announced end", withLength((t4_i64)f.bytes.size() - 8, 10000)},
      {"announces more than the data", [&] {
         ByteVec b = withLength((t4_i64)f.bytes.size() + 64, 10000);
         Append(b, ByteVec(64, 0));
         return b;
       }()},
  };
  for (const Case& c : cases) {
    BytesStream in(c.bytes);
    EXPECT_EQ(c4_Persist::Load(&in), nullptr) << c.what;
  }
}

// The sizes of texts and bytes are rebuilt at every commit and save; in a
// file of the other byte order, sizes of 16 bits and more must be written
// in that order too, or the file reads back damaged.
TEST(PersistLoad, BigEndianFilesKeepTheirOrderThroughCommitsAndStreams) {
  FileBuilder fb(true);
  t4_i32 col = fb.Column({0x01, 0x02});
  Walk sub;
  sub.V(0).V(1).Loc(2, col).Loc(0, 0).Loc(0, 0);
  t4_i32 subPos = fb.Column(sub.Bytes());
  MemFile file(fb.Finish(Walk().V(0).Text("t[v:I,s:S]").V(1).Loc((t4_i32)sub.Bytes().size(), subPos)));
  c4_IntProp pV("v");
  c4_StringProp pS("s");
  c4_ViewProp pT("t");
  const std::string text(300, 'q');  // inline, with a 16-bit size
  {
    Root root(file, 1);
    ASSERT_TRUE(root.Loaded());
    c4_View t = pT(root.Row());
    ASSERT_EQ((t4_i32)pV(t[0]), 0x0102);
    pS(t[0]) = text.c_str();
    ASSERT_TRUE(root.Commit());
  }
  auto expect = [&](c4_View root, const char* what) {
    c4_View t = pT(root[0]);
    ASSERT_EQ(t.GetSize(), 1) << what;
    EXPECT_EQ((t4_i32)pV(t[0]), 0x0102) << what;
    EXPECT_EQ(std::string((const char*)pS(t[0])), text) << what;
  };
  Root again(file, 0);
  ASSERT_TRUE(again.Loaded());
  EXPECT_TRUE(file.BytesFlipped());
  expect(again.View(), "reopened");

  BytesStream out;
  ASSERT_TRUE(c4_Persist::Save(&out, again.Seq()));
  BytesStream in(out.Bytes());
  c4_HandlerSeq* seq = c4_Persist::Load(&in);
  ASSERT_NE(seq, nullptr);
  expect(c4_View(seq), "saved and loaded");
}
