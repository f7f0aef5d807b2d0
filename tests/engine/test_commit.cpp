// Commits: what reaches the file, round trips in every mode, the free-space
// rules, foreign bytes, failures part-way, mappings, and streams.
#include <gtest/gtest.h>

#include <cstring>

#include "persist/allocator.h"
#include "persist/file_strategy.h"
#include "persist/filemark.h"
#include "test_persist_fixtures.h"
#include "vellum/storage.h"
#include "vellum/stream.h"

namespace {

TreeProps P;

// A fresh file holding a random tree, committed once in mode 1.
ByteVec CommittedTree(unsigned seed, int rows, std::string* dump = nullptr, bool bigValues = true) {
  MemFile file;
  Root root(file, 1);
  EXPECT_TRUE(root.SetStructure(kTree));
  std::mt19937 rng(seed);
  FillTree(root.Row(), rng, rows, bigValues);
  EXPECT_TRUE(root.Commit());
  if (dump != nullptr) *dump = Dump(root.View());
  return file.Visible();
}

std::string DumpOf(const ByteVec& bytes, bool* loaded = nullptr) {
  MemFile file(bytes);
  Root root(file, 0);
  if (loaded != nullptr) *loaded = root.Loaded();
  return root.Loaded() ? Dump(root.View()) : "(damaged)";
}

}  // namespace

TEST(Commit, EmptyStorageOnANewFileWritesNothing) {
  MemFile file;
  Root root(file, 1);
  EXPECT_TRUE(root.Commit());
  EXPECT_EQ(file.Writes(), 0);
  EXPECT_TRUE(file.Visible().empty());
}

// One property, one row: header, the column, the walk, skip and commit
// marks, each byte where it belongs.
TEST(Commit, OneRowWritesAByteExactFile) {
  MemFile file;
  Root root(file, 1);
  ASSERT_TRUE(root.SetStructure("a:I"));
  c4_IntProp pA("a");
  pA(root.Row()) = 100;
  ASSERT_TRUE(root.Commit());

  const ByteVec walk = {0x80, 0x83, 'a', ':', 'I', 0x81, 0x81, 0x88};  // 0, "a:I", 1 row, 1 byte at 8
  ByteVec expect;
  Put(expect, 0, c4_FileMark(33, false, false));
  expect.push_back(100);
  Append(expect, walk);
  Put(expect, 17, c4_FileMark(17, 0));
  Put(expect, 25, c4_FileMark(9, 8));
  EXPECT_EQ(file.Visible(), expect);
  EXPECT_EQ(file.Durable(), expect);

  // Committing again without a change touches nothing.
  file.ClearStats();
  EXPECT_TRUE(root.Commit());
  EXPECT_EQ(file.Writes(), 0);
}

// Durability comes from the strategy's Sync: the data reaches the disk
// before the marks that make it the committed state, and those marks reach
// it before the commit returns.  Every kind of commit: the first, one that
// appends, one that fits in place.
TEST(Commit, SyncsTheDataBeforeTheCommitMarkAndTheMarkBeforeReturning) {
  MemFile file;
  Root root(file, 1);
  ASSERT_TRUE(root.SetStructure("a:I,s:S"));
  c4_IntProp pA("a");
  c4_StringProp pS("s");
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    file.ClearStats();
    if (step < 2) pS(root.Row()) = std::string(100 * (step + 1), 'x').c_str();
    pA(root.Row()) = step;  // the last step changes one byte: it fits in place
    ASSERT_TRUE(root.Commit());

    std::vector<std::vector<t4_i64>> groups(1);  // the writes between syncs
    for (t4_i64 e : file.Events()) {
      if (e < 0)
        groups.emplace_back();
      else
        groups.back().push_back(e);
    }
    ASSERT_GE(groups.size(), 3u);
    EXPECT_TRUE(groups.back().empty()) << "writes after the last sync";
    const std::vector<t4_i64>& marks = groups[groups.size() - 2];
    ASSERT_GE(marks.size(), 1u);
    EXPECT_LE(marks.size(), 2u);  // the header (when rewritten) and the commit mark
    for (t4_i64 len : marks) EXPECT_EQ(len, (t4_i64)c4_FileMark::kSize);
    EXPECT_FALSE(groups[groups.size() - 3].empty()) << "no data synced before the marks";
    EXPECT_EQ(file.Durable(), file.Visible());
  }
}

TEST(Commit, ASecondCommitWithoutChangesWritesNothing) {
  for (int mode : {1, 2}) {
    MemFile file(CommittedTree(3, 20), true);
    Root root(file, mode);
    std::mt19937 rng(4);
    ChangeTree(root.Row(), rng);
    ASSERT_TRUE(root.Commit());
    file.ClearStats();
    ASSERT_TRUE(root.Commit());
    EXPECT_EQ(file.Writes(), 0) << "mode " << mode;
  }
}

TEST(Commit, RoundTripsEveryTypeInEachMode) {
  TempDir dir;
  for (int mode : {1, 2}) {
    std::string path = dir.File("tree" + std::to_string(mode));
    std::string before, after;
    std::mt19937 rng(mode);
    {
      c4_FileStrategy* file = new c4_FileStrategy;
      file->DataOpen(path.c_str(), mode);
      Root root(*file, mode, true);
      ASSERT_TRUE(root.SetStructure(kTree));
      FillTree(root.Row(), rng, 40);
      ASSERT_TRUE(root.Commit());
      before = Dump(root.View());
    }
    for (int reopen : {0, 1, 2}) {
      c4_FileStrategy* file = new c4_FileStrategy;
      ASSERT_TRUE(file->DataOpen(path.c_str(), reopen));
      Root root(*file, reopen, true);
      ASSERT_TRUE(root.Loaded());
      EXPECT_EQ(Dump(root.View()), before) << "mode " << mode << " reopened in " << reopen;
    }
    {
      c4_FileStrategy* file = new c4_FileStrategy;
      ASSERT_TRUE(file->DataOpen(path.c_str(), mode));
      Root root(*file, mode, true);
      ChangeTree(root.Row(), rng);
      ASSERT_TRUE(root.Commit());
      after = Dump(root.View());
      EXPECT_NE(after, before);
      // The committed storage reads the same from its re-created mapping.
      EXPECT_EQ(Dump(root.View()), after);
    }
    c4_FileStrategy* file = new c4_FileStrategy;
    ASSERT_TRUE(file->DataOpen(path.c_str(), 0));
    Root root(*file, 0, true);
    EXPECT_EQ(Dump(root.View()), after) << "mode " << mode;
  }
}

TEST(Commit, ChangingOneIntegerRewritesOnlyItsColumnTheWalkAndTheTail) {
  // Big columns: 5000 rows of 16-bit values in a, and of text in s.
  MemFile file;
  {
    Root root(file, 1);
    ASSERT_TRUE(root.SetStructure("t[a:I,s:S,c:I]"));
    c4_View t = P.t(root.Row());
    c4_IntProp pA("a"), pC("c");
    t.SetSize(5000);
    for (int i = 0; i < 5000; ++i) {
      pA(t[i]) = i;
      pC(t[i]) = i * 3;
      P.s(t[i]) = "some text";
    }
    ASSERT_TRUE(root.Commit());
  }
  size_t oldSize = file.Visible().size();
  Root root(file, 1);
  c4_View t = P.t(root.Row());
  c4_IntProp pA("a");
  pA(t[5]) = 12345;
  file.ClearStats();
  ASSERT_TRUE(root.Commit());

  // The a column (10000 bytes), the column of t's serialised subview and
  // the root walk, plus the marks.  The old a column is still live, so the
  // new one goes behind the data: first a copy of the tail marks at the new
  // end (16), the appended-section mark (8), the data, then the commit mark
  // and the header (8 each).
  t4_i64 data = root.Persist().LastCommitBytes();
  EXPECT_GE(data, 10000);
  EXPECT_LE(data, 10000 + 100);
  EXPECT_EQ(file.BytesWritten(), data + 16 + 8 + 8 + 8);
  EXPECT_GT(file.Visible().size(), oldSize);

  // A second change fits in the space the first one freed: the file does
  // not grow and the tail is overwritten in place.
  size_t grown = file.Visible().size();
  pA(t[6]) = 4321;
  file.ClearStats();
  ASSERT_TRUE(root.Commit());
  EXPECT_EQ(file.Visible().size(), grown);
  EXPECT_EQ(file.BytesWritten(), root.Persist().LastCommitBytes() + 8 + 8);
  EXPECT_LE(root.Persist().LastCommitBytes(), 10000 + 100);

  file.ClearStats();
  ASSERT_TRUE(root.Commit());
  EXPECT_EQ(file.Writes(), 0);
}

// The nested views below a changed column were never parsed: their extents
// must be known before the commit chooses where the changed column goes.
TEST(Commit, UnreadNestedValuesSurviveAChangeAbove) {
  std::string expect;
  ByteVec bytes;
  {
    MemFile file;
    Root root(file, 1);
    ASSERT_TRUE(root.SetStructure("dirs[name:S,files[name:S,contents:B]]"));
    c4_ViewProp pDirs("dirs"), pFiles("files");
    c4_StringProp pName("name");
    c4_BytesProp pContents("contents");
    c4_View dirs = pDirs(root.Row());
    dirs.SetSize(6);
    for (int d = 0; d < 6; ++d) {
      pName(dirs[d]) = ("d" + std::to_string(d)).c_str();
      c4_View files = pFiles(dirs[d]);
      files.SetSize(5);
      for (int f = 0; f < 5; ++f) {
        pName(files[f]) = ("f" + std::to_string(f)).c_str();
        ByteVec data = RandomBytes(f == 2 ? 20000 : 300, (unsigned)(10 * d + f));
        pContents(files[f]) = c4_Bytes(data.data(), (t4_i64)data.size(), true);
      }
    }
    ASSERT_TRUE(root.Commit());
    // Leave holes low in the file: rewrite the directory names twice.
    for (int round = 0; round < 2; ++round) {
      for (int d = 0; d < 6; ++d) pName(dirs[d]) = ("dir" + std::to_string(round) + std::to_string(d)).c_str();
      ASSERT_TRUE(root.Commit());
    }
    bytes = file.Visible();
  }
  MemFile file(bytes);
  {
    Root root(file, 1);
    c4_ViewProp pDirs("dirs");
    c4_StringProp pName("name");
    c4_View dirs = pDirs(root.Row());
    for (int d = 0; d < 6; ++d) pName(dirs[d]) = std::string(200 + d * 50, 'x').c_str();
    ASSERT_TRUE(root.Commit());
    expect = Dump(root.View());
  }
  EXPECT_EQ(DumpOf(file.Visible()), expect);
  // The contents themselves, not just their shape.
  MemFile again(file.Visible());
  Root root(again, 0);
  c4_ViewProp pDirs("dirs"), pFiles("files");
  c4_BytesProp pContents("contents");
  c4_View dirs = pDirs(root.Row());
  for (int d = 0; d < 6; ++d) {
    c4_View files = pFiles(dirs[d]);
    for (int f = 0; f < 5; ++f) {
      ByteVec data = RandomBytes(f == 2 ? 20000 : 300, (unsigned)(10 * d + f));
      c4_Bytes got = pContents(files[f]);
      ASSERT_EQ(ByteVec(got.Contents(), got.Contents() + got.Size()), data) << d << "/" << f;
    }
  }
}

// A view emptied by one commit and filled again by a later one: the later
// commit must not keep the extents of the columns the view had before the
// first (the sizes of a string column, a subview's serialised rows), which
// the first gave back and others may have taken meanwhile.
TEST(Commit, AViewEmptiedAndFilledAgainKeepsNoFreedExtents) {
  c4_StringProp pS("s"), pX("x");
  c4_IntProp pN("n");
  c4_ViewProp pT("t"), pU("u"), pV("v");
  for (int grow = 1; grow <= 24; ++grow) {
    MemFile file;
    {
      c4_Storage st(file, false, 1);
      ASSERT_TRUE(st.SetStructure("u[x:S],t[s:S,v[n:I]]"));
      c4_View t = pT(st[0]), u = pU(st[0]);
      t.SetSize(1);
      pS(t[0]) = "_B";
      c4_View v = pV(t[0]);
      v.SetSize(1);
      pN(v[0]) = 7;
      u.SetSize(1);
      pX(u[0]) = "u";
      ASSERT_TRUE(st.Commit());
    }
    c4_Storage st(file, false, 1);
    c4_View t = pT(st[0]), u = pU(st[0]);
    ASSERT_EQ(std::string(pS(t[0])), "_B");  // the sizes and subviews are read
    ASSERT_EQ((int)pN(c4_View(pV(t[0]))[0]), 7);
    t.SetSize(0);
    ASSERT_TRUE(st.Commit());
    t.SetSize(1);
    pS(t[0]) = "AC";
    c4_View v = pV(t[0]);
    v.SetSize(1);
    pN(v[0]) = 7;
    pX(u[0]) = std::string(grow, 'u').c_str();  // takes some of the space freed
    ASSERT_TRUE(st.Commit());
    std::string want = Dump(st);
    EXPECT_EQ(DumpOf(file.Visible()), want) << "value of " << grow << " bytes";
  }
}

TEST(Commit, ExtendModeWritesNothingBelowTheOldEnd) {
  ByteVec base = CommittedTree(5, 30);
  MemFile file(base);
  Root root(file, 2);
  std::mt19937 rng(6);
  ChangeTree(root.Row(), rng);
  std::string expect = Dump(root.View());
  file.ClearStats();
  ASSERT_TRUE(root.Commit());
  EXPECT_GE(file.LowestWrite(), (t4_i64)base.size());
  EXPECT_TRUE(std::equal(base.begin(), base.end(), file.Visible().begin()));
  // The new data follows an appended-section mark at the old end.
  c4_FileMark mark;
  memcpy(mark.Bytes(), file.Visible().data() + base.size(), 8);
  EXPECT_EQ(mark.Bytes()[2], c4_FileMark::kAppendTag);
  EXPECT_EQ(mark.Offset(), file.Visible().size() - base.size());
  EXPECT_EQ(DumpOf(file.Visible()), expect);
}

TEST(Commit, ADataFileAmongForeignBytesStaysRecognisable) {
  ByteVec foreign = RandomBytes(5000, 11);
  ByteVec trailer = RandomBytes(300, 12);
  for (bool withTrailer : {false, true}) {
    for (int mode : {1, 2}) {
      // Behind 5000 foreign bytes: the first commit appends a data file.
      MemFile file(foreign);
      std::string expect;
      {
        Root root(file, mode);
        ASSERT_TRUE(root.SetStructure(kTree));
        std::mt19937 rng(13);
        FillTree(root.Row(), rng, 10);
        ASSERT_TRUE(root.Commit());
        expect = Dump(root.View());
      }
      ByteVec bytes = file.Visible();
      EXPECT_TRUE(std::equal(foreign.begin(), foreign.end(), bytes.begin()));
      if (withTrailer) {
        Append(bytes, trailer);
        Put(bytes, bytes.size(), c4_FileMark((t4_i64)trailer.size(), 0));
      }
      ByteVec wrapped = bytes;
      for (int round = 0; round < 4; ++round) {
        MemFile f2(bytes);
        Root root(f2, mode);
        ASSERT_EQ(Dump(root.View()), expect) << "round " << round;
        std::mt19937 rng(20 + round);
        ChangeTree(root.Row(), rng);
        ASSERT_TRUE(root.Commit());
        expect = Dump(root.View());
        bytes = f2.Visible();
        EXPECT_TRUE(std::equal(foreign.begin(), foreign.end(), bytes.begin()));
        if (withTrailer) {
          // The counted foreign bytes are never written over.
          size_t at = wrapped.size() - 8 - trailer.size();
          EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), bytes.begin() + (long)at)) << round;
        }
      }
      EXPECT_EQ(DumpOf(bytes), expect);
    }
  }
}

// A commit that fails at any write leaves the file as it was and the
// storage with all its changes, ready to commit again.
TEST(Commit, AFailedCommitChangesNeitherTheFileNorTheData) {
  std::string committed;
  ByteVec base = CommittedTree(30, 25, &committed);
  for (long failAt = 1;; ++failAt) {
    MemFile file(base);
    Root root(file, 1);
    std::mt19937 rng(31);
    ChangeTree(root.Row(), rng);
    ChangeTree(root.Row(), rng);
    std::string changed = Dump(root.View());
    file.ClearStats();
    file.FailFrom(failAt);
    bool ok = root.Commit();
    if (ok) {
      ASSERT_GT(failAt, 2);
      break;  // every write of the commit has had its turn to fail
    }
    EXPECT_EQ(Dump(root.View()), changed) << "failing write " << failAt;
    bool loaded = false;
    EXPECT_EQ(DumpOf(file.Visible(), &loaded), committed) << "failing write " << failAt;
    file.FailFrom(-1);
    ASSERT_TRUE(root.Commit()) << "failing write " << failAt;
    EXPECT_EQ(Dump(root.View()), changed);
    EXPECT_EQ(DumpOf(file.Visible()), changed) << "failing write " << failAt;
  }
}

// After a commit re-creates the mapping, no column may point into the old
// one: not even those of a property that left the structure.
TEST(Commit, NoColumnPointsIntoAReplacedMapping) {
  ByteVec base = CommittedTree(40, 20);
  for (int mode : {1, 2}) {
    MemFile file(base, true);
    Root root(file, mode);
    c4_View t = P.t(root.Row());
    std::vector<std::string> names;
    for (int i = 0; i < t.GetSize(); ++i) names.push_back((const char*)P.s(t[i]));
    // The top-level name leaves the structure, but its handler stays.
    ASSERT_TRUE(root.SetStructure("t[i:I,l:L,f:F,d:D,s:S,b:B,sub[x:I,deep[y:I,z:S]]]"));
    P.i(t[0]) = 4242;
    ASSERT_TRUE(root.Commit());
    for (int i = 0; i < t.GetSize(); ++i) ASSERT_EQ(names[(size_t)i], (const char*)P.s(t[i])) << i;
    ASSERT_EQ((t4_i32)P.i(t[0]), 4242);
    P.i(t[1]) = 4343;
    ASSERT_TRUE(root.Commit());
    EXPECT_EQ((t4_i32)P.i(t[1]), 4343);
  }
}

TEST(Commit, RollbackRestoresTheCommittedState) {
  std::string committed;
  ByteVec base = CommittedTree(50, 15, &committed);
  MemFile file(base, true);
  Root root(file, 1);
  c4_View before = P.t(root.Row());
  std::mt19937 rng(51);
  ChangeTree(root.Row(), rng);
  EXPECT_NE(Dump(root.View()), committed);
  EXPECT_TRUE(root.Rollback());
  EXPECT_EQ(Dump(root.View()), committed);
  EXPECT_EQ(before.NumProperties(), 0);  // the old view is detached
}

// --- streams

namespace {

class BytesStream : public c4_Stream {
public:
  t4_i64 Read(void* buffer, t4_i64 length) override {
    t4_i64 n = (t4_i64)bytes.size() - pos;
    if (n > length) n = length;
    if (n > 0) memcpy(buffer, bytes.data() + pos, (size_t)n);
    pos += n > 0 ? n : 0;
    return n;
  }
  bool Write(const void* buffer, t4_i64 length) override {
    bytes.insert(bytes.end(), (const t4_byte*)buffer, (const t4_byte*)buffer + length);
    return true;
  }
  ByteVec bytes;
  t4_i64 pos = 0;
};

}  // namespace

TEST(Commit, SaveAndLoadThroughAStream) {
  std::string committed;
  ByteVec base = CommittedTree(60, 30, &committed);
  MemFile file(base, true);
  Root root(file, 1);
  std::mt19937 rng(61);
  ChangeTree(root.Row(), rng);
  std::string changed = Dump(root.View());

  BytesStream out;
  ASSERT_TRUE(c4_Persist::Save(&out, root.Seq()));
  c4_FileMark head;
  memcpy(head.Bytes(), out.bytes.data(), 8);
  ASSERT_TRUE(head.IsHeader());
  EXPECT_EQ(head.Offset(), out.bytes.size());
  // Saving neither wrote to the storage's file nor lost its changes.
  EXPECT_EQ(file.Visible(), base);
  EXPECT_EQ(Dump(root.View()), changed);

  c4_HandlerSeq* seq = c4_Persist::Load(&out);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(Dump(c4_View(seq)), changed);
  // The stream is itself a data file.
  EXPECT_EQ(DumpOf(out.bytes), changed);
}
