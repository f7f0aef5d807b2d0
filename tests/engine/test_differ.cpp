// c4_Differ: committing aside into a second storage, loading through it,
// full commits with an aside store attached, and damaged aside data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "fixtures.h"
#include "persist/allocator.h"
#include "persist/column.h"
#include "persist/differ.h"
#include "persist/format_bytes.h"
#include "persist/handler.h"
#include "persist/persist.h"
#include "vellum/storage.h"
#include "vellum/strategy.h"

namespace {

// The underscore names address the aside store's own table, pinned below as
// _C[_O:I,_D[_K:I,_R:I,_B:B]]: a row of _C is one recorded entry and its _D subview holds that
// entry's edits. Names and types must match that structure for the damage cases to reach the
// recorded values.
c4_IntProp pN("n"), pOrig("_O"), pKeep("_K"), pResize("_R");
c4_StringProp pS("s");
c4_BytesProp pB("b"), pBytes("_B");
c4_ViewProp pDiffs("_C"), pEdits("_D");

// A base file: people[n:I,s:S,b:B] with three rows.
class AsideTest : public ::testing::Test {
protected:
  void SetUp() override {
    base = dir.File("base.db");
    c4_Storage st(base.c_str(), c4_Storage::kReadWrite);
    c4_View v = st.GetAs("people[n:I,s:S,b:B]");
    v.SetSize(3);
    for (int i = 0; i < 3; ++i) {
      pN(v[i]) = i + 1;
      pS(v[i]) = "abc";
      pB(v[i]) = c4_Bytes("xy", 2);
    }
    ASSERT_TRUE(st.Commit());
    // Taken after the commit, so a later comparison with the file shows that a commit aside left
    // the base unchanged to the byte.
    baseBytes = ReadFile(base);
  }

  // Changes made to the base, read-only, committed aside into aside.
  void ChangeAside(c4_Storage& aside, const std::string& text) {
    c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
    ASSERT_TRUE(st.SetAside(aside));
    c4_View v = st.View("people");
    pN(v[0]) = 100;
    pS(v[1]) = text.c_str();
    // The base is open read-only, so this commit puts its differences into aside. It does not
    // commit aside itself: a caller whose aside store is a file must do that before closing it.
    ASSERT_TRUE(st.Commit());
  }

  // Rows 0 and 1 each carry one edit, while row 2 has none. Reading 3 and "abc" there shows that
  // applying the differences leaves the values behind an edited row intact, even when the text
  // grows from 3 bytes to thousands.
  void ExpectChanged(c4_Storage& st, const std::string& text) {
    c4_View v = st.View("people");
    ASSERT_EQ(v.GetSize(), 3);
    EXPECT_EQ((int)pN(v[0]), 100);
    EXPECT_EQ(std::string(pS(v[1])), text);
    EXPECT_EQ((int)pN(v[2]), 3);
    EXPECT_EQ(std::string(pS(v[2])), "abc");
  }

  // Fixture members outlive the test body, so storages local to a test are closed before the
  // directory object is destroyed.
  TempDir dir;
  std::string base;
  ByteVec baseBytes;
};

}  // namespace

TEST_F(AsideTest, ReadOnlyBaseCommitsAsideAndReopensThroughIt) {
  std::string asidePath = dir.File("aside.db");
  {
    c4_Storage aside(asidePath.c_str(), c4_Storage::kReadWrite);
    ChangeAside(aside, "changed");
    EXPECT_GT(c4_View(aside.View("_C")).GetSize(), 0);
    EXPECT_STREQ(aside.Description(), "_C[_O:I,_D[_K:I,_R:I,_B:B]]");
    // Makes the differences durable in the aside file. The block then closes both files, so what
    // follows can only come from disk.
    ASSERT_TRUE(aside.Commit());
  }
  EXPECT_EQ(ReadFile(base), baseBytes);

  c4_Storage aside(asidePath.c_str(), c4_Storage::kReadOnly);
  c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
  ASSERT_TRUE(st.SetAside(aside));
  EXPECT_NE(st.GetAside(), nullptr);
  ExpectChanged(st, "changed");

  // Passing true also detaches the aside store, so the base's own values return: n goes from 100
  // back to 1 and s from "changed" to "abc". With false the store stays attached and is loaded
  // through again.
  ASSERT_TRUE(st.Rollback(true));
  EXPECT_EQ(st.GetAside(), nullptr);
  EXPECT_EQ((int)pN(st.View("people")[0]), 1);
  EXPECT_EQ(std::string(pS(st.View("people")[1])), "abc");
}

TEST_F(AsideTest, CommitWithoutChangesKeepsTheState) {
  c4_Storage aside;
  ChangeAside(aside, "once");
  // This view stays attached to the live table, so its size after the second commit can be
  // compared with the count taken here.
  c4_View diffs = aside.View("_C");
  int before = diffs.GetSize();
  {
    c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
    ASSERT_TRUE(st.SetAside(aside));
    ASSERT_TRUE(st.Commit());
    ExpectChanged(st, "once");
  }
  // Rows are only ever appended; the walk is recorded again at least.
  EXPECT_GT(diffs.GetSize(), before);
  // A third storage loads after the empty commit, which shows that the newly appended rows still
  // lead to the edits recorded by the first one.
  c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
  ASSERT_TRUE(st.SetAside(aside));
  ExpectChanged(st, "once");
}

TEST_F(AsideTest, GrownColumnsReadBackWhole) {
  // Far longer than the whole base file: the column's new extent runs past
  // the end of the mapped base data.
  std::string longer(9000, 'L');
  // One odd letter in the middle makes a shifted or repeated piece visible, which a run of equal
  // letters would hide.
  longer[4500] = 'M';
  c4_Storage aside;
  ChangeAside(aside, longer);

  c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
  ASSERT_TRUE(st.SetAside(aside));
  ExpectChanged(st, longer);
  // Guards the premise of the test: if the base file ever grew to 9000 bytes, the new column would
  // no longer have to outrun it.
  ASSERT_LT(baseBytes.size(), longer.size());
}

TEST_F(AsideTest, FullCommitWritesEverythingIntoTheBase) {
  c4_Storage aside;
  ChangeAside(aside, std::string(500, 'g'));
  {
    c4_Storage st(base.c_str(), c4_Storage::kReadWrite);
    ASSERT_TRUE(st.SetAside(aside));
    // Nothing is read before the commit: the changed columns are still
    // known only by their differences.
    pB(st.View("people")[2]) = c4_Bytes("new", 3);
    // With true the commit goes into the base file, hence the read-write mode, and must merge
    // three sources: the base, the aside differences and the fresh edit of b.
    ASSERT_TRUE(st.Commit(true));
    ExpectChanged(st, std::string(500, 'g'));
  }
  // No aside store is attached here, so every value read must have come from the base file alone.
  c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
  ASSERT_FALSE(st.Persist()->LoadFailed());
  ExpectChanged(st, std::string(500, 'g'));
  c4_Bytes b = pB(st.View("people")[2]);
  EXPECT_EQ(b, c4_Bytes("new", 3));
}

TEST_F(AsideTest, FullCommitLeavesTheAsideStoreShowingTheCommittedState) {
  c4_Storage aside;
  ChangeAside(aside, "aside");
  c4_Storage st(base.c_str(), c4_Storage::kReadWrite);
  ASSERT_TRUE(st.SetAside(aside));
  pN(st.View("people")[2]) = 33;
  ASSERT_TRUE(st.Commit(true));
  for (int round = 0; round < 3; ++round) {  // commits that reuse freed space
    // The temporary string lives until the end of the full statement, so the pointer from c_str()
    // is valid throughout the assignment.
    pS(st.View("people")[0]) = ("round" + std::to_string(round)).c_str();
    ASSERT_TRUE(st.Commit(true));
  }
  ASSERT_TRUE(st.Rollback(false));  // reloads through the aside store
  EXPECT_EQ((int)pN(st.View("people")[2]), 33);
  EXPECT_EQ(std::string(pS(st.View("people")[0])), "round2");
  EXPECT_EQ(std::string(pS(st.View("people")[1])), "aside");
}

TEST_F(AsideTest, MemoTakenFromAnAsideColumnKeepsItsBytes) {
  c4_Storage aside;
  {
    c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
    ASSERT_TRUE(st.SetAside(aside));
    // Row 1 grows from 2 bytes in the base to 10 in the aside store, so reading it at its old
    // place or length would give other bytes.
    pB(st.View("people")[1]) = c4_Bytes("0123456789", 10);
    ASSERT_TRUE(st.Commit());
  }
  c4_Storage st(base.c_str(), c4_Storage::kReadWrite);
  ASSERT_TRUE(st.SetAside(aside));
  c4_View v = st.View("people");
  c4_Handler& h = v.Sequence()->NthHandler(v.FindPropIndexByName("b"));
  c4_Column* memo = h.GetNthMemoCol(1, true);
  ASSERT_NE(memo, nullptr);
  EXPECT_LE(memo->Position(), 0);  // never a base position computed from an aside one
  c4_Bytes got;
  const t4_byte* p = memo->FetchBytes(0, memo->ColSize(), got, true);
  EXPECT_EQ(std::string((const char*)p, (size_t)memo->ColSize()), "0123456789");

  // The full commit runs after the memo column was handed out, and the reopened base must hold the
  // same ten bytes.
  ASSERT_TRUE(st.Commit(true));
  c4_Storage again(base.c_str(), c4_Storage::kReadOnly);
  EXPECT_EQ(c4_Bytes(pB(again.View("people")[1])), c4_Bytes("0123456789", 10));
}

TEST_F(AsideTest, DamagedDifferencesAreRefused) {
  // Each case damages every recorded column difference (all rows but the
  // last, which holds the walk).
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers. Each alters the
    // recorded row in place through the row reference it is given.
    void (*damage)(c4_RowRef diff);
  } cases[] = {
      {"base offset beyond the base", [](c4_RowRef d) { pOrig(d) = 1 << 30; }},
      {"negative base offset", [](c4_RowRef d) { pOrig(d) = -5; }},
      {"step beyond the end", [](c4_RowRef d) { pKeep(c4_View(pEdits(d))[0]) = 1 << 20; }},
      {"negative step", [](c4_RowRef d) { pKeep(c4_View(pEdits(d))[0]) = -1; }},
      {"closing more than there is", [](c4_RowRef d) { pResize(c4_View(pEdits(d))[0]) = -(1 << 20); }},
      {"opening without bytes", [](c4_RowRef d) { pResize(c4_View(pEdits(d))[0]) = 1 << 24; }},
      {"bytes beyond the end", [](c4_RowRef d) {
         std::string big(5000, 'B');
         pBytes(c4_View(pEdits(d))[0]) = c4_Bytes(big.data(), (t4_i64)big.size());
       }},
      {"a second edit beyond the end", [](c4_RowRef d) {
         // The view refers to the recorded edits themselves, so resizing it adds a second edit to
         // the stored difference.
         c4_View e = pEdits(d);
         e.SetSize(2);
         pKeep(e[1]) = 3;
         pBytes(e[1]) = c4_Bytes("zz", 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c4_Storage aside;
    ChangeAside(aside, "changed");
    c4_View diffs = aside.View("_C");
    // Testing i + 1 against the size spares the last row: with 4 rows, rows 0 to 2 are damaged. An
    // empty table is left alone.
    for (int i = 0; i + 1 < diffs.GetSize(); ++i) c.damage(diffs[i]);

    // The people column itself (its subview's row count) is one of the
    // differences: the load is refused, nothing is committed, and the base
    // opens as it was through a sound aside store.
    c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
    // The result is not checked here; the refusal is read from LoadFailed() on the next line.
    st.SetAside(aside);
    EXPECT_TRUE(st.Persist()->LoadFailed());
    EXPECT_FALSE(st.Commit());
    EXPECT_EQ(ReadFile(base), baseBytes);
    // An empty store takes the place of the damaged one in the same storage object, and attaching
    // it must clear the failed state and load the base again.
    c4_Storage sound;
    ASSERT_TRUE(st.SetAside(sound));
    ASSERT_FALSE(st.Persist()->LoadFailed());
    c4_View v = st.View("people");
    ASSERT_EQ(v.GetSize(), 3);
    EXPECT_EQ((int)pN(v[2]), 3);
  }
}

TEST_F(AsideTest, AsideStoreOfAnotherShapeYieldsNothing) {
  c4_Storage aside;
  // Here _O holds text instead of an integer and _D is absent, so the rows cannot be read as
  // differences.
  ASSERT_TRUE(aside.SetStructure("_C[_O:S]"));
  c4_View(aside.View("_C")).SetSize(2);
  c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
  ASSERT_TRUE(st.SetAside(aside));
  ASSERT_NE(st.GetAside(), nullptr);
  // Attaching succeeds but the store is unusable: the base's own values show (n is 2 in row 1),
  // edits are accepted in memory, and the commit fails without restructuring the foreign table.
  EXPECT_FALSE(st.GetAside()->IsUsable());
  EXPECT_EQ((int)pN(st.View("people")[1]), 2);
  pN(st.View("people")[1]) = 5;
  EXPECT_FALSE(st.Commit());
  EXPECT_STREQ(aside.Description(), "_C[_O:S]");
}

TEST_F(AsideTest, AStorageIsNotItsOwnAsideStore) {
  c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
  EXPECT_FALSE(st.SetAside(st));
  EXPECT_EQ(st.GetAside(), nullptr);
}

TEST_F(AsideTest, RestructuringIsCommittedAsideToo) {
  c4_Storage aside;
  {
    c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
    ASSERT_TRUE(st.SetAside(aside));
    c4_View v = st.GetAs("added[s:S]");
    v.SetSize(1);
    pS(v[0]) = "new";
    ASSERT_TRUE(st.Commit());
    // The second commit builds on the first, so one load must yield both the added view and this
    // later edit.
    pN(st.View("people")[2]) = -3;
    ASSERT_TRUE(st.Commit());
  }
  c4_Storage st(base.c_str(), c4_Storage::kReadOnly);
  ASSERT_TRUE(st.SetAside(aside));
  // The base file knows only people, so the longer description must come from the aside store.
  EXPECT_STREQ(st.Description(), "people[n:I,s:S,b:B],added[s:S]");
  EXPECT_EQ(std::string(pS(st.View("added")[0])), "new");
  EXPECT_EQ((int)pN(st.View("people")[2]), -3);
  EXPECT_EQ(ReadFile(base), baseBytes);
}

// One value changed in a big column records a few bytes, not the column:
// again after a second change, when the column was loaded from its
// difference; every other value reads as in the base.
TEST_F(AsideTest, OneValueChangeRecordsBytesInProportionToIt) {
  const int kRows = 1000000;
  std::string bigPath = dir.File("big.db"), asidePath = dir.File("big-aside.db");
  {
    c4_Storage st(bigPath.c_str(), c4_Storage::kReadWrite);
    c4_View v = st.GetAs("v[n:I]");
    v.SetSize(kRows);
    for (int i = 0; i < kRows; ++i) pN(v[i]) = i;
    ASSERT_TRUE(st.Commit());
  }
  auto change = [&](int row, int value) {
    c4_Storage aside(asidePath.c_str(), c4_Storage::kReadWrite);
    c4_Storage st(bigPath.c_str(), c4_Storage::kReadOnly);
    ASSERT_TRUE(st.SetAside(aside));
    pN(st.View("v")[row]) = value;
    ASSERT_TRUE(st.Commit());
    ASSERT_TRUE(aside.Commit());
  };
  change(10, 0);  // an aside store with its first difference
  size_t before = ReadFile(asidePath).size();
  change(500000, -7);
  change(999999, 12345);
  EXPECT_LE(ReadFile(asidePath).size() - before, 2 * 65536u);

  c4_Storage aside(asidePath.c_str(), c4_Storage::kReadOnly);
  c4_Storage st(bigPath.c_str(), c4_Storage::kReadOnly);
  ASSERT_TRUE(st.SetAside(aside));
  c4_View v = st.View("v");
  ASSERT_EQ(v.GetSize(), kRows);
  int wrong = 0;
  for (int i = 0; i < kRows; ++i) {
    int expect = i == 10 ? 0 : i == 500000 ? -7 : i == 999999 ? 12345 : i;
    if ((int)pN(v[i]) != expect) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// A column that grows aside may rely on the base only for the bytes it had
// there.  Right behind the base column n lie freed bytes that hold what the
// new rows store; a commit into the base that fails (or is stopped) may
// overwrite such free space at any time without changing the committed
// state, and the rows committed aside must still read back.  Also when the
// grown column was loaded from its difference and changed once more.
TEST_F(AsideTest, GrownColumnNeverReliesOnBytesBehindItsBaseExtent) {
  c4_IntProp pM("m");
  const t4_i32 kFreed = 0x07070707, kOld = 0x0A0B0C0D;
  struct Case {
    const char* name;
    bool changedAgain;  // in a second aside session, after a reload
  } cases[] = {{"grown", false}, {"grown, then changed after a reload", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File("grow.db"), asidePath = dir.File("grow-aside.db");
    std::remove(path.c_str());
    std::remove(asidePath.c_str());
    t4_byte pattern[16];
    {
      c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
      c4_View v = st.GetAs("v[n:I,m:I]");
      v.SetSize(4);
      for (int i = 0; i < 4; ++i) {
        pN(v[i]) = kOld + i;
        pM(v[i]) = kFreed;
      }
      ASSERT_TRUE(st.Commit());
      for (int i = 0; i < 4; ++i) pM(v[i]) = 5;  // m moves; its old bytes are free
      ASSERT_TRUE(st.Commit());
      for (int i = 0; i < 4; ++i) {
        t4_i32 n = kOld + i;
        memcpy(pattern + 4 * i, &n, 4);
      }
    }
    ByteVec bytes = ReadFile(path);
    size_t at = std::search(bytes.begin(), bytes.end(), pattern, pattern + 16) - bytes.begin();
    ASSERT_LT(at + 32, bytes.size());
    t4_i32 behind;
    memcpy(&behind, &bytes[at + 16], 4);
    ASSERT_EQ(behind, kFreed) << "the fixture needs the freed bytes right behind n";
    {
      c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
      ASSERT_EQ(st.View("v").GetSize(), 4);
      ASSERT_TRUE(st.Persist()->Space()->IsFree((t4_i64)at + 16, 16));
    }

    auto aside = [&](const std::function<void(c4_View&)>& change) {
      c4_Storage store(asidePath.c_str(), c4_Storage::kReadWrite);
      c4_Storage st(path.c_str(), c4_Storage::kReadOnly);
      ASSERT_TRUE(st.SetAside(store));
      c4_View v = st.View("v");
      change(v);
      ASSERT_TRUE(st.Commit());
      ASSERT_TRUE(store.Commit());
    };
    aside([&](c4_View& v) {
      v.SetSize(8);
      for (int i = 4; i < 8; ++i) pN(v[i]) = kFreed;
    });
    if (c.changedAgain) aside([&](c4_View& v) { pN(v[0]) = 1; });

    // A failed commit's bytes in the free space behind n.
    memset(&bytes[at + 16], 0xEE, 16);
    WriteFile(path, bytes);

    c4_Storage store(asidePath.c_str(), c4_Storage::kReadOnly);
    c4_Storage st(path.c_str(), c4_Storage::kReadOnly);
    ASSERT_TRUE(st.SetAside(store));
    c4_View v = st.View("v");
    ASSERT_EQ(v.GetSize(), 8);
    for (int i = 0; i < 8; ++i) {
      t4_i32 expect = i >= 4 ? kFreed : i == 0 && c.changedAgain ? 1 : kOld + i;
      EXPECT_EQ((t4_i32)pN(v[i]), expect) << "row " << i;
    }
  }
}
