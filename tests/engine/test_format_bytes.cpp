// The byte and string formats: inline layout, texts, memo columns, moves,
// loading from hand-built columns (sound and damaged) and the memo rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format_fixtures.h"
#include "persist/format_bytes.h"
#include "persist/persist.h"
#include "persist/stream_strategy.h"
#include "vellum/strategy.h"

namespace {

c4_FormatB& Fmt(c4_HandlerSeq& seq, int col) { return dynamic_cast<c4_FormatB&>(seq.NthHandler(col)); }

}  // namespace

TEST(FormatS, TextsKeepTheirZeroByteAndTheEmptyTextIsNoBytes) {
  Counted<c4_HandlerSeq> root(NewRoot("fb_s:S", 3));
  c4_StringProp s("fb_s");
  c4_FormatB& h = Fmt(*root, 0);

  EXPECT_EQ(Read(h, 1), std::string(1, '\0'));  // a new row: the empty text
  EXPECT_EQ(h.ItemSize(1), 0);

  root->Set(0, s, Text("abc"));
  root->Set(2, s, Text(""));
  EXPECT_EQ(ColumnBytes(h.DataColumn()), std::string("abc", 4));
  EXPECT_EQ(h.ItemSize(0), 3);
  EXPECT_EQ(Read(h, 0), std::string("abc", 4));
  EXPECT_EQ(Read(h, 2), std::string(1, '\0'));
  EXPECT_EQ(h.ItemSize(2), 0);

  h.Insert(1, Text(""), 2);  // the zero byte alone inserts empty texts
  EXPECT_EQ(h.DataColumn().ColSize(), 4);
  EXPECT_EQ(Read(h, 1), std::string(1, '\0'));
  EXPECT_EQ(Read(h, 3), std::string(1, '\0'));
  EXPECT_EQ(Read(h, 0), std::string("abc", 4));

  c4_StringRef ref(c4_RowRef(c4_Cursor(*root, 0)), s);
  EXPECT_STREQ((const char*)ref, "abc");
}

TEST(FormatB, ValuesOfAllSizesAcrossSegments) {
  // Values that start, end and straddle the 4096-byte segments of data,
  // written, grown, shrunk and removed, always read back whole.
  Counted<c4_HandlerSeq> root(NewRoot("fb_b:B", 0));
  c4_FormatB& h = Fmt(*root, 0);
  const size_t sizes[] = {4090, 20, 0, 1, 4096, 4097, 12000, 3, 150000, 4095};
  std::vector<std::string> model;
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    model.push_back(Pattern(sizes[i], (unsigned)i));
    h.Insert((int)i, Of(model.back()), 1);
  }
  root->SetNumRows((int)model.size());

  auto check = [&](const char* step) {
    std::string all;
    for (size_t r = 0; r < model.size(); ++r) {
      EXPECT_TRUE(Same(Read(h, (int)r), model[r])) << step << " row " << r;
      EXPECT_EQ(h.ItemSize((int)r), (t4_i64)model[r].size()) << step;
      all += model[r];
    }
    EXPECT_TRUE(Same(ColumnBytes(h.DataColumn()), all)) << step;
  };
  check("inserted");

  model[1] = Pattern(5000, 77);  // row 1 sits across the first boundary
  h.Set(1, Of(model[1]));
  check("grown across");
  model[4] = "x";
  h.Set(4, Of(model[4]));
  check("shrunk");
  h.Set(8, Of(model[0]));  // a value copied from another row
  model[8] = model[0];
  check("copied");
  h.Remove(0, 2);
  model.erase(model.begin(), model.begin() + 2);
  check("removed");
  t4_i64 n = 0;
  const void* own = h.Get(4, n);
  h.Set(3, c4_Bytes(own, n));  // a value borrowed from its own column
  model[3] = model[4];
  check("own bytes");
}

TEST(FormatB, MemoColumnsForPartialAccess) {
  Counted<c4_HandlerSeq> root(NewRoot("fb_m:B", 3));
  c4_FormatB& h = Fmt(*root, 0);
  for (int r = 0; r < 3; ++r) h.Set(r, Of(Pattern(100 + r, r)));

  EXPECT_EQ(h.GetNthMemoCol(1, false), &h.DataColumn());  // inline, no allocation
  c4_Column* memo = h.GetNthMemoCol(1, true);
  ASSERT_NE(memo, &h.DataColumn());
  EXPECT_TRUE(h.HasMemo(1));
  EXPECT_TRUE(memo->IsDirty());  // data had unsaved changes: the bytes were copied
  EXPECT_EQ(ColumnBytes(*memo), Pattern(101, 1));
  EXPECT_EQ(h.GetNthMemoCol(1, true), memo);

  // Changes go to the memo only; the other rows keep their bytes.
  memo->Grow(0, 2);
  EXPECT_EQ(Read(h, 1), std::string(2, '\0') + Pattern(101, 1));
  h.Set(1, Of("short"));
  EXPECT_EQ(ColumnBytes(*memo), "short");
  EXPECT_EQ(Read(h, 0), Pattern(100, 0));
  EXPECT_EQ(Read(h, 2), Pattern(102, 2));

  // SetOne with ignoreMemo writes the inline bytes behind the memo.
  h.SetOne(1, Of("inline"), true);
  EXPECT_EQ(Read(h, 1), "short");
  h.Remove(1, 1);  // deletes the memo column with its row
  EXPECT_FALSE(h.HasMemo(1));
  EXPECT_EQ(Read(h, 1), Pattern(102, 2));
}

TEST(FormatB, MovingARowTakesItsMemoAlong) {
  // The removal half of a move deletes the row's memo column: the move
  // must take the column out first, or the value goes with it.
  Counted<c4_HandlerSeq> root(NewRoot("fb_mv:B,fb_mvs:S", 6));
  c4_FormatB& b = Fmt(*root, 0);
  c4_FormatB& s = Fmt(*root, 1);
  std::vector<std::string> model;
  for (int r = 0; r < 6; ++r) {
    model.push_back(Pattern(r == 2 ? 150000 : 10 + r, r));
    b.Set(r, Of(model.back()));
    s.Set(r, Text(("text" + std::to_string(r)).c_str()));
  }
  c4_Column* memo = b.GetNthMemoCol(2, true);
  c4_Column* textMemo = s.GetNthMemoCol(2, true);

  root->Move(2, 5);  // lands at row 4
  model.insert(model.begin() + 5, model[2]);
  model.erase(model.begin() + 2);
  EXPECT_TRUE(b.HasMemo(4));
  EXPECT_EQ(b.GetNthMemoCol(4, false), memo);
  EXPECT_EQ(s.GetNthMemoCol(4, false), textMemo);
  EXPECT_EQ(Read(s, 4), std::string("text2", 6));
  for (int r = 0; r < 6; ++r) EXPECT_TRUE(Same(Read(b, r), model[r])) << r;

  root->Move(4, 0);
  EXPECT_EQ(b.GetNthMemoCol(0, false), memo);
  EXPECT_TRUE(Same(Read(b, 0), Pattern(150000, 2)));
  EXPECT_TRUE(Same(Read(b, 1), model[0]));
}

TEST(FormatB, MemoThreshold) {
  const struct {
    t4_i64 length;
    int rows;
    bool memo;
  } cases[] = {
      {10001, 31, true},   {10000, 31, false},  {9901, 100, true},   {9900, 100, false},
      {101, 10000, true},  {100, 10000, false}, {100, 1000000, false}, {31251, 31, true},
      {10001, 0, true},    {0, 1, false},       {9999, 1, false},    {150, 10000, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c4_FormatB::IsMemo(c.length, c.rows), c.memo) << c.length << " bytes in " << c.rows << " rows";
}

TEST_F(BytesFile, DefineReadsInlineValuesAndMemos) {
  Place(64, std::string("hello") + "world!");
  Place(80, Bytes{5, 0, 6});  // three 8-bit sizes
  Place(100, std::string("memo value"));
  Serial memos;
  memos.Value(1).Location(10, 100);  // row 1 is a memo
  Place(96, memos.bytes);

  Counted<c4_HandlerSeq> root(Root("fb_ld:B", 3));
  c4_FormatB& h = Fmt(*root, 0);
  Serial walk;
  walk.Location(11, 64).Location(3, 80).Location((t4_i32)memos.bytes.size(), 96);
  ASSERT_TRUE(Define(h, 3, walk));

  EXPECT_EQ(Read(h, 0), "hello");
  EXPECT_TRUE(h.HasMemo(1));
  c4_Column* memo = h.GetNthMemoCol(1);
  EXPECT_EQ(memo->NumSegments(), 0);  // not read until used
  EXPECT_EQ(Read(h, 1), "memo value");
  EXPECT_TRUE(memo->UsesMap(memo->Segment(0)));  // served from the mapping
  EXPECT_EQ(Read(h, 2), "world!");

  // A memo made from clean data points at the same file bytes.
  c4_Column* split = h.GetNthMemoCol(2, true);
  EXPECT_FALSE(split->IsDirty());
  EXPECT_EQ(split->Position(), 64 + 5);
  EXPECT_EQ(ColumnBytes(*split), "world!");
}

TEST_F(BytesFile, MemoListOfTheImage) {
  // The memo list of a 31-row name column of the program's image: skip 2,
  // 12408 bytes at 21898; skip 27, 332651 bytes at 34306.
  const Bytes list = {0x82, 0x60, 0xf8, 0x01, 0x2b, 0x8a, 0x9b, 0x14, 0x26, 0xeb, 0x02, 0x0c, 0x82};
  c4_StreamStrategy big(400000);
  memcpy(big.Buffer() + 8, list.data(), list.size());
  Counted<c4_HandlerSeq> root(NewRoot("fb_img:S", 31, new c4_Persist(big, false, 0)));
  c4_FormatB& h = Fmt(*root, 0);

  Serial walk;
  walk.Location(0, 0).Location((t4_i32)list.size(), 8);
  ASSERT_TRUE(Define(h, 31, walk));
  for (int r = 0; r < 31; ++r) EXPECT_EQ(h.HasMemo(r), r == 2 || r == 30) << r;
  EXPECT_EQ(h.GetNthMemoCol(2)->Position(), 21898);
  EXPECT_EQ(h.GetNthMemoCol(2)->ColSize(), 12408);
  EXPECT_EQ(h.GetNthMemoCol(30)->Position(), 34306);
  EXPECT_EQ(h.GetNthMemoCol(30)->ColSize(), 332651);
}

TEST_F(BytesFile, DamagedColumnsAreLoadFailures) {
  Place(64, std::string("abcdefgh"));
  Place(80, Bytes{3, 3});                                // two 8-bit sizes
  Place(84, Bytes{5, 6, 7, 0, 0, 0, 0});                 // seven bytes: no width for three rows
  Place(92, Bytes{0xff, 0xff, 0xff, 0xff, 4, 0, 0, 0});  // 32-bit sizes: -1, 4
  Place(100, Bytes{2, 3});                               // 2 + 3 of 8 bytes: fine

  // Memo lists, each placed at its own position.
  const struct {
    t4_i32 pos;
    Serial list;
  } lists[] = {
      {200, Serial().Value(2).Location(1, 64)},                           // skip past 2 rows
      {210, Serial().Value(0).Location(1, 64).Value(1).Location(1, 65)},  // second one past
      {220, Serial().Value(-1).Location(1, 64)},                          // negative skip
      {230, Serial().Raw(Bytes{0x00, 0x01})},                             // unterminated
      {240, Serial().Value(0).Location(100, 65500)},                      // beyond the file
      {250, Serial().Value(1).Location(3, 64)},                           // sound
  };
  for (const auto& l : lists) Place(l.pos, l.list.bytes);
  auto list = [&](int i) { return Serial().Location((t4_i32)lists[i].list.bytes.size(), lists[i].pos); };
  auto sound = [] { return Serial().Location(5, 64).Location(2, 100); };

  const struct {
    const char* what;
    int rows;
    Serial walk;
  } cases[] = {
      {"sizes past data", 2, Serial().Location(5, 64).Location(2, 80).Location(0, 0)},
      {"no width", 3, Serial().Location(8, 64).Location(7, 84).Location(0, 0)},
      {"negative size", 2, Serial().Location(8, 64).Location(8, 92).Location(0, 0)},
      {"walk ends early", 2, Serial().Location(8, 64).Location(2, 100)},
      {"data beyond the file", 2, Serial().Location(8, 70000).Location(2, 100).Location(0, 0)},
      {"skip past the rows", 2, sound().Raw(list(0).bytes)},
      {"second skip past the rows", 2, sound().Raw(list(1).bytes)},
      {"negative skip", 2, sound().Raw(list(2).bytes)},
      {"unterminated list", 2, sound().Raw(list(3).bytes)},
      {"memo beyond the file", 2, sound().Raw(list(4).bytes)},
  };

  Counted<c4_HandlerSeq> root(Root("fb_bad:B,fb_good:B", 3));
  for (const auto& c : cases) {
    root->SetNumRows(c.rows);
    c4_FormatB& h = Fmt(*root, 0);
    EXPECT_FALSE(Define(h, c.rows, c.walk)) << c.what;
    for (int r = 0; r < c.rows; ++r) EXPECT_LE(h.ItemSize(r), 8) << c.what;
  }

  // The same columns with a sound memo list load.
  root->SetNumRows(2);
  c4_FormatB& good = Fmt(*root, 1);
  ASSERT_TRUE(Define(good, 2, sound().Raw(list(5).bytes)));
  EXPECT_EQ(Read(good, 0), "ab");
  EXPECT_EQ(Read(good, 1), "abc");
  EXPECT_TRUE(good.HasMemo(1));
}

TEST_F(BytesFile, UnmappedKeepsUnsavedChanges) {
  std::string bulk = Pattern(9000, 5);  // data over three segments
  Place(64, bulk);
  Place(9100, Bytes{0x28, 0x23, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});  // 32-bit: 9000, 1
  Counted<c4_HandlerSeq> root(Root("fb_un:B", 2));
  c4_FormatB& h = Fmt(*root, 0);
  ASSERT_TRUE(Define(h, 2, Serial().Location(9001, 64).Location(8, 9100).Location(0, 0)));
  EXPECT_TRUE(Same(Read(h, 0), bulk));
  EXPECT_TRUE(h.DataColumn().RequiresMap());

  // Clean: everything is let go and read again.
  h.Unmapped();
  EXPECT_FALSE(h.DataColumn().RequiresMap());
  EXPECT_TRUE(Same(Read(h, 0), bulk));

  // A file-backed memo changed in place, and data changed in one segment
  // while the others still point into the mapping: both survive.
  c4_Column* memo = h.GetNthMemoCol(0, true);
  memo->StoreBytes(4096, Of("CHANGED"));
  h.Set(1, Of("Z"));
  ASSERT_TRUE(h.DataColumn().RequiresMap());
  h.Unmapped();
  EXPECT_FALSE(h.DataColumn().RequiresMap());
  EXPECT_FALSE(memo->RequiresMap());
  std::string changed = bulk;
  changed.replace(4096, 7, "CHANGED");
  EXPECT_TRUE(Same(Read(h, 0), changed));
  EXPECT_EQ(Read(h, 1), "Z");
}

// --- commits

TEST_F(StoredFile, MemoThresholdAtCommit) {
  const struct {
    int rows;
    size_t memo, inlined;
  } cases[] = {{31, 10001, 10000}, {100, 9901, 9900}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    std::remove(path.c_str());
    c4_BytesProp b("fb_t");
    {
      Counted<c4_HandlerSeq> root(Open());
      Structure(*root, "fb_t[fb_tb:B]");
      c4_HandlerSeq& sub = root->SubEntry(0, 0);
      sub.Resize(c.rows);
      c4_BytesProp tb("fb_tb");
      sub.Set(3, tb, Of(Pattern(c.memo, 1)));
      sub.Set(4, tb, Of(Pattern(c.inlined, 2)));
      sub.Set(5, tb, Of("small"));
      ASSERT_TRUE(Commit(*root));
      c4_FormatB& h = Fmt(sub, 0);
      EXPECT_TRUE(h.HasMemo(3));
      EXPECT_FALSE(h.HasMemo(4));
      EXPECT_FALSE(h.NeedsRecalc());
      EXPECT_EQ(h.DataColumn().ColSize(), (t4_i64)(c.inlined + 5));
    }
    Counted<c4_HandlerSeq> root(Open());
    c4_HandlerSeq& sub = root->SubEntry(0, 0);
    ASSERT_EQ(sub.NumRows(), c.rows);
    c4_FormatB& h = Fmt(sub, 0);
    EXPECT_TRUE(h.HasMemo(3));
    EXPECT_FALSE(h.HasMemo(4));
    EXPECT_TRUE(Same(Read(h, 3), Pattern(c.memo, 1)));
    EXPECT_TRUE(Same(Read(h, 4), Pattern(c.inlined, 2)));
    EXPECT_EQ(Read(h, 5), "small");
    EXPECT_EQ(Read(h, 6), "");
  }
}

TEST_F(StoredFile, MemosMoveBackInlineAndAllMemoPropertiesHaveNoData) {
  c4_BytesProp b("fb_mi");
  c4_StringProp s("fb_ms");
  {
    Counted<c4_HandlerSeq> root(Open());
    Structure(*root, "fb_mi:B,fb_ms:S");
    root->Set(0, b, Of(Pattern(20000, 3)));
    root->Set(0, s, Text(std::string(30000, 'q').c_str()));
    ASSERT_TRUE(Commit(*root));
  }
  {
    Counted<c4_HandlerSeq> root(Open());
    c4_FormatB& hb = Fmt(*root, 0);
    EXPECT_TRUE(hb.HasMemo(0));
    EXPECT_EQ(hb.DataColumn().ColSize(), 0);   // every value is a memo: no data, no sizes
    EXPECT_GT(hb.MemoListColumn().ColSize(), 0);
    EXPECT_TRUE(Same(Read(hb, 0), Pattern(20000, 3)));
    root->Set(0, b, Of(Pattern(50, 5)));       // shortened in its memo
    EXPECT_TRUE(hb.HasMemo(0));
    ASSERT_TRUE(Commit(*root));
    EXPECT_FALSE(hb.HasMemo(0));
  }
  Counted<c4_HandlerSeq> root(Open());
  c4_FormatB& hb = Fmt(*root, 0);
  EXPECT_FALSE(hb.HasMemo(0));
  EXPECT_EQ(hb.MemoListColumn().ColSize(), 0);
  EXPECT_EQ(Read(hb, 0), Pattern(50, 5));
  EXPECT_TRUE(Fmt(*root, 1).HasMemo(0));
  EXPECT_TRUE(Same(ValueOf(*root, 0, s), std::string(30000, 'q') + '\0'));
}
