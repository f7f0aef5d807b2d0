// Files of the old layout: an old header near the start, and at its root
// offset one stream of values describing every handler and subview.
#include <gtest/gtest.h>

#include "persist/filemark.h"
#include "test_persist_fixtures.h"

namespace {

const char kOldStructure[] = "t[a:I,s:S,b:B,m:M,v[x:I]]";

// An old file: old header at offset `at`, the columns, then the root.
ByteVec OldFile(size_t at = 0, bool bSwapped = false) {
  ByteVec file(at + 8, 0);
  auto column = [&](const ByteVec& bytes) {
    t4_i32 pos = (t4_i32)(file.size() - at);
    Append(file, bytes);
    return pos;
  };
  t4_i32 a = column({10, 20, 30});
  t4_i32 s = column({'x', 0, 'y', 'y', 0, 0});
  t4_i32 bData = column({'a', 'b', 'c', 'd', 'e', 'f'});
  t4_i32 bSizes = column({1, 2, 3});
  t4_i32 m0 = column({'M', 'M'});
  t4_i32 m2 = column({'m', 'e', 'm'});
  t4_i32 mSizes = column({2, 0, 3});
  t4_i32 mPos = column({(t4_byte)m0, 0, (t4_byte)m2});
  t4_i32 x0 = column({7, 8});
  t4_i32 x2 = column({9});

  Walk w;
  w.V(0).Text(kOldStructure);
  w.V(3);  // the root's single row holds a t of 3 rows
  w.Loc(3, a).Loc(6, s);
  if (bSwapped)
    w.Loc(3, bSizes).Loc(6, bData);
  else
    w.Loc(6, bData).Loc(3, bSizes);
  w.Loc(3, mSizes).Loc(3, mPos);
  w.V(2).Loc(2, x0).V(0).V(1).Loc(1, x2);
  t4_i32 root = column(w.Bytes());

  c4_FileMark head(0, false, false);
  Put(file, at, head);
  file[at + 3] = c4_FileMark::kOldTag;
  for (int i = 0; i < 4; ++i) file[at + 4 + (size_t)i] = (t4_byte)(root >> (8 * i));
  return file;
}

void ExpectOldValues(Root& root) {
  ASSERT_TRUE(root.Loaded());
  EXPECT_EQ(root.Description(), "t[a:I,s:S,b:B,m:B,v[x:I]]");
  c4_ViewProp pT("t"), pV("v");
  c4_IntProp pA("a"), pX("x");
  c4_StringProp pS("s");
  c4_BytesProp pB("b"), pM("m");
  c4_View t = pT(root.Row());
  ASSERT_EQ(t.GetSize(), 3);
  const char* texts[] = {"x", "yy", ""};
  const char* bytes[] = {"a", "bc", "def"};
  const char* memos[] = {"MM", "", "mem"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((t4_i32)pA(t[i]), 10 * (i + 1));
    EXPECT_STREQ((const char*)pS(t[i]), texts[i]);
    c4_Bytes b = pB(t[i]), m = pM(t[i]);
    EXPECT_EQ(std::string((const char*)b.Contents(), (size_t)b.Size()), bytes[i]);
    EXPECT_EQ(std::string((const char*)m.Contents(), (size_t)m.Size()), memos[i]);
  }
  c4_View v0 = pV(t[0]), v1 = pV(t[1]), v2 = pV(t[2]);
  ASSERT_EQ(v0.GetSize(), 2);
  EXPECT_EQ((t4_i32)pX(v0[0]), 7);
  EXPECT_EQ((t4_i32)pX(v0[1]), 8);
  EXPECT_EQ(v1.GetSize(), 0);
  ASSERT_EQ(v2.GetSize(), 1);
  EXPECT_EQ((t4_i32)pX(v2[0]), 9);
}

}  // namespace

TEST(PersistOld, LoadsTheOldLayout) {
  for (size_t at : {(size_t)0, (size_t)8, (size_t)4088}) {
    for (bool swapped : {false, true}) {
      MemFile file(OldFile(at, swapped));
      Root root(file, 0);
      SCOPED_TRACE("header at " + std::to_string(at) + (swapped ? ", sizes first" : ""));
      ASSERT_NO_FATAL_FAILURE(ExpectOldValues(root));
    }
  }
  // Further than 4088 bytes in, it is not an old file.
  MemFile file(OldFile(4096));
  Root root(file, 0);
  ASSERT_TRUE(root.Loaded());
  EXPECT_EQ(root.Seq().NumFields(), 0);
}

// Also when the old data happens to end in what looks like the tail marks
// of the new layout (a skip mark, then a commit mark) that lead nowhere:
// they are old data, neither a walk nor a tail to overwrite.
TEST(PersistOld, TheFirstCommitAppendsBehindTheWholeOldFile) {
  for (bool fakeTail : {false, true}) {
    SCOPED_TRACE(fakeTail ? "old data ending in marks" : "plain old file");
    ByteVec old = OldFile();
    if (fakeTail) {
      size_t at = old.size();
      old.resize(at + 16);
      Put(old, at, c4_FileMark(24, 0));
      Put(old, at + 8, c4_FileMark(8, 12));
    }
    MemFile file(old);
    {
      Root root(file, 1);
      ASSERT_NO_FATAL_FAILURE(ExpectOldValues(root));
      c4_ViewProp pT("t");
      c4_IntProp pA("a");
      c4_View t = pT(root.Row());
      file.ClearStats();
      pA(t[1]) = 2000;
      ASSERT_TRUE(root.Commit());
      EXPECT_EQ(file.LowestWrite(), 0);  // the header, and nothing else below the old end
      for (auto& w : file.Log()) EXPECT_TRUE(w.first == 0 || w.first >= (t4_i64)old.size()) << w.first;
    }
    EXPECT_TRUE(std::equal(old.begin() + 8, old.end(), file.Visible().begin() + 8));
    Root root(file, 0);
    ASSERT_TRUE(root.Loaded());
    c4_ViewProp pT("t");
    c4_IntProp pA("a");
    c4_View t = pT(root.Row());
    EXPECT_EQ((t4_i32)pA(t[1]), 2000);
    EXPECT_EQ((t4_i32)pA(t[2]), 30);
  }
}

TEST(PersistOld, DamagedOldFilesFailToLoad) {
  ByteVec good = OldFile();
  struct Case {
    const char* what;
    size_t at;
    ByteVec bytes;
  } cases[] = {
      {"root beyond the file", 4, {0xff, 0xff, 0x00, 0x00}},
      {"text longer than the file", 0, {}},
  };
  for (const Case& c : cases) {
    ByteVec f = good;
    if (c.bytes.empty()) {
      // The text length is the second value at the root: make it huge.
      size_t root = (size_t)f[4] | (size_t)f[5] << 8;
      f[root + 1] = 0x07;
      f.insert(f.begin() + (long)root + 2, {0x7f, 0x7f, 0x7f, 0xff});
    } else {
      std::copy(c.bytes.begin(), c.bytes.end(), f.begin() + (long)c.at);
    }
    MemFile file(f);
    EXPECT_EQ(c4_Persist::OpenRoot(file, false, 0), nullptr) << c.what;
  }
}
