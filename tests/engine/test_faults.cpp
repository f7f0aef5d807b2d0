// I/O faults at every write, flush, read and mapping of a commit and of a
// load: each is reported as a failure (a commit returns false, a load is
// marked failed, or a read failure blocks commits until a rollback), the
// file always opens as a committed state, and once the fault is gone the
// same storage commits its changes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>

#include "persist/file_strategy.h"
#include "persist/filemark.h"
#include "persist/persist.h"
#include "test_fault_fixtures.h"
#include "vellum/storage.h"
#include "vellum/strategy.h"

namespace {

// A committed file, and a change to commit on it.
struct Case {
  const char* name;
  int mode;
  bool mapped;
  int history;   // commits the file has seen (0: no data yet)
  bool foreign;  // foreign bytes in front of the data
};

const Case kCases[] = {
    {"new file", 1, false, 0, false},
    {"new file, mapped", 1, true, 0, false},
    {"read-write", 1, false, 3, false},
    {"read-write, mapped", 1, true, 3, false},
    {"extend, mapped", 2, true, 2, false},
    {"behind foreign bytes, mapped", 1, true, 1, true},
};

const std::string kEmpty = "[1:]";

// What a storage on bytes shows when opened read-only.
std::string Opened(const ByteVec& bytes) {
  MemFile file(bytes);
  c4_Storage st(file, false, c4_Storage::kReadOnly);
  return st.Persist()->LoadFailed() ? "(damaged)" : Dump(st);
}

// The first change gives the storage its structure and rows; later ones
// change values, rows and subviews at random.
void Change(c4_Storage& st, unsigned seed) {
  std::mt19937 rng(seed);
  if (st.NumProperties() == 0) {
    ASSERT_TRUE(st.SetStructure(kTree));
    FillTree(st[0], rng, 6 + (int)(rng() % 6));
  } else {
    ChangeTree(st[0], rng);
    ChangeTree(st[0], rng);
  }
}

struct Base {
  ByteVec bytes;
  std::string before, after;
  unsigned change;
  long writes = 0, flushes = 0, commitReads = 0;
};

// The committed file of a case, and what a clean commit of the change
// does to it.
Base MakeBase(const Case& c, unsigned seed) {
  Base b;
  std::mt19937 rng(seed);
  MemFile setup(c.foreign ? RandomBytes(300 + rng() % 500, seed) : ByteVec());
  {
    c4_Storage st(setup, false, c.mode == 2 ? 1 : c.mode);
    for (int i = 0; i < c.history; ++i) {
      Change(st, (unsigned)rng());
      EXPECT_TRUE(st.Commit());
    }
  }
  b.bytes = setup.Visible();
  b.before = Opened(b.bytes);
  b.change = (unsigned)rng();

  FaultFile file(b.bytes, c.mapped);
  c4_Storage st(file, false, c.mode);
  Change(st, b.change);
  file.ClearStats();
  file.FailRead(0);
  file.FailFlush(0);
  EXPECT_TRUE(st.Commit());
  b.writes = file.Writes();
  b.flushes = file.FlushesTried();
  b.commitReads = file.ReadsTried();
  b.after = Dump(st);
  EXPECT_EQ(Opened(file.Visible()), b.after) << c.name;
  EXPECT_NE(b.after, b.before) << c.name;
  return b;
}

// After a failed commit: the file opens as a committed state, the storage
// still holds its changes, and commits them once the fault is gone.
void ExpectRecovers(const Case& c, const Base& b, FaultFile& file, c4_Storage& st, const std::string& what,
                    bool newStateAllowed = false) {
  std::string visible = Opened(file.Visible()), durable = Opened(file.Durable());
  if (newStateAllowed) {
    EXPECT_TRUE(visible == b.before || visible == b.after) << c.name << ", " << what;
    EXPECT_TRUE(durable == b.before || durable == b.after) << c.name << ", " << what;
  } else {
    EXPECT_EQ(visible, b.before) << c.name << ", " << what;
    EXPECT_EQ(durable, b.before) << c.name << ", " << what;
  }
  EXPECT_EQ(Dump(st), b.after) << c.name << ", " << what << ": changes lost in memory";
  file.Heal();
  EXPECT_TRUE(st.Commit()) << c.name << ", " << what << ": retry";
  EXPECT_EQ(Opened(file.Visible()), b.after) << c.name << ", " << what << ": retry";
  EXPECT_EQ(Dump(st), b.after) << c.name << ", " << what << ": retry";
}

}  // namespace

TEST(Faults, EveryFailedWriteOfACommitIsReported) {
  long points = 0;
  for (const Case& c : kCases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      Base b = MakeBase(c, seed * 101);
      for (long k = 1; k <= b.writes; ++k) {
        FaultFile file(b.bytes, c.mapped);
        c4_Storage st(file, false, c.mode);
        Change(st, b.change);
        file.ClearStats();
        file.FailFrom(k);
        EXPECT_FALSE(st.Commit()) << c.name << ", write " << k;
        ExpectRecovers(c, b, file, st, "write " + std::to_string(k));
        ++points;
      }
    }
  }
  printf("[ faults   ] %ld failed writes, each reported, file at its committed state\n", points);
}

namespace {

// Commits on a disk that runs full at every size from the file as it is to
// the file as the commit leaves it (in steps, and right at the edge).
void FullDiskRuns(bool cut, long& failed, long& fitted) {
  for (const Case& c : kCases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      Base b = MakeBase(c, seed * 211);
      t4_i64 grown = 0;
      {
        FaultFile file(b.bytes, c.mapped);
        c4_Storage st(file, false, c.mode);
        Change(st, b.change);
        EXPECT_TRUE(st.Commit());
        grown = (t4_i64)file.Visible().size() - (t4_i64)b.bytes.size();
      }
      std::vector<t4_i64> sizes;
      for (t4_i64 extra = 0; extra < grown; extra += grown / 40 + 1) sizes.push_back(extra);
      for (t4_i64 edge = grown - 16; edge <= grown; ++edge)
        if (edge >= 0) sizes.push_back(edge);
      for (t4_i64 extra : sizes) {
        FaultFile file(b.bytes, c.mapped);
        c4_Storage st(file, false, c.mode);
        Change(st, b.change);
        file.DiskSize((t4_i64)b.bytes.size() + extra, cut);
        std::string what = "disk full at +" + std::to_string(extra);
        if (st.Commit()) {
          ++fitted;
          EXPECT_FALSE(file.Hit()) << c.name << ", " << what;
          EXPECT_EQ(Opened(file.Visible()), b.after) << c.name << ", " << what;
        } else {
          ++failed;
          EXPECT_TRUE(file.Hit()) << c.name << ", " << what;
          ExpectRecovers(c, b, file, st, what);
        }
      }
    }
  }
}

}  // namespace

TEST(Faults, AFullDiskFailsTheCommitUntilThereIsRoom) {
  long failed = 0, fitted = 0;
  FullDiskRuns(false, failed, fitted);
  printf("[ faults   ] full disk: %ld commits failed, %ld fitted\n", failed, fitted);
  EXPECT_GT(failed, 0);
  EXPECT_GT(fitted, 0);
}

// A write cut at the disk's last byte while a commit extends an existing
// data file leaves part of a mark as the file's last bytes; the failed
// commit cuts the file back, so that its last bytes lead to the committed
// data again.
TEST(Faults, AWriteCutByAFullDiskLeavesTheFileReadable) {
  long failed = 0, fitted = 0;
  FullDiskRuns(true, failed, fitted);
  EXPECT_GT(failed, 0);
  EXPECT_GT(fitted, 0);
}

TEST(Faults, EveryFailedFlushOfACommitIsReported) {
  long points = 0;
  for (const Case& c : kCases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      Base b = MakeBase(c, seed * 307);
      for (long k = 1; k <= b.flushes; ++k) {
        FaultFile file(b.bytes, c.mapped);
        c4_Storage st(file, false, c.mode);
        Change(st, b.change);
        file.FailFlush(k);
        EXPECT_FALSE(st.Commit()) << c.name << ", flush " << k;
        // A flush that fails after the commit mark went out (the last two:
        // the file's, then the one that maps it anew) leaves it unknown
        // whether the new state reached the disk.
        ExpectRecovers(c, b, file, st, "flush " + std::to_string(k), k >= b.flushes - 1);
        // The storage goes on committing normally on top of that.
        Change(st, b.change + 1);
        EXPECT_TRUE(st.Commit()) << c.name << ", flush " << k;
        EXPECT_EQ(Opened(file.Visible()), Dump(st)) << c.name << ", flush " << k;
        ++points;
      }
    }
  }
  printf("[ faults   ] %ld failed flushes, each reported, file at a committed state\n", points);
}

TEST(Faults, EveryFailedReadOfALoadIsReported) {
  long points = 0;
  for (const Case& c : kCases) {
    if (c.history == 0) continue;
    for (bool sticky : {false, true}) {
      Base b = MakeBase(c, 401 + (sticky ? 1 : 0));
      // The reads of opening the file and reading every value.
      long reads = 0;
      {
        FaultFile file(b.bytes, c.mapped);
        file.FailRead(0);
        c4_Storage st(file, false, c.mode);
        EXPECT_EQ(Dump(st), b.before);
        reads = file.ReadsTried();
      }
      for (long k = 1; k <= reads; ++k) {
        std::string what = std::string("read ") + std::to_string(k) + (sticky ? " on" : "");
        FaultFile file(b.bytes, c.mapped);
        file.FailRead(k, sticky);
        c4_Storage st(file, false, c.mode);
        std::string seen = Dump(st);
        ASSERT_TRUE(file.Hit()) << c.name << ", " << what;
        ++points;
        bool loadFailed = st.Persist()->LoadFailed();
        bool readFailed = st.Strategy().Failure() != 0;
        EXPECT_TRUE(loadFailed || readFailed || seen == b.before) << c.name << ", " << what << ": not reported";
        if (loadFailed) {
          EXPECT_EQ(seen, kEmpty) << c.name << ", " << what;
        }
        if (loadFailed || readFailed) {
          // Whatever was read cannot be trusted: no commit goes out.
          Change(st, b.change);
          EXPECT_FALSE(st.Commit()) << c.name << ", " << what << ": commit after a failed read";
          EXPECT_EQ(file.Visible(), b.bytes) << c.name << ", " << what;
        }
        // A rollback reads the file again.
        file.Heal();
        EXPECT_TRUE(st.Rollback()) << c.name << ", " << what;
        EXPECT_EQ(Dump(st), b.before) << c.name << ", " << what;
        Change(st, b.change);
        EXPECT_TRUE(st.Commit()) << c.name << ", " << what;
        EXPECT_EQ(Opened(file.Visible()), b.after) << c.name << ", " << what;
      }
    }
  }
  printf("[ faults   ] %ld failed reads while loading, each reported\n", points);
}

TEST(Faults, EveryFailedReadOfACommitIsReported) {
  long points = 0;
  for (const Case& c : kCases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      Base b = MakeBase(c, seed * 503);
      for (long k = 1; k <= b.commitReads; ++k) {
        std::string what = "commit read " + std::to_string(k);
        FaultFile file(b.bytes, c.mapped);
        c4_Storage st(file, false, c.mode);
        Change(st, b.change);
        file.FailRead(k);
        EXPECT_FALSE(st.Commit()) << c.name << ", " << what;
        EXPECT_TRUE(file.Hit()) << c.name << ", " << what;
        EXPECT_EQ(Opened(file.Visible()), b.before) << c.name << ", " << what;
        // What the failed read left in memory is discarded.
        file.Heal();
        EXPECT_FALSE(st.Commit()) << c.name << ", " << what << ": commit after a failed read";
        EXPECT_TRUE(st.Rollback()) << c.name << ", " << what;
        Change(st, b.change);
        EXPECT_TRUE(st.Commit()) << c.name << ", " << what;
        EXPECT_EQ(Opened(file.Visible()), b.after) << c.name << ", " << what;
        ++points;
      }
    }
  }
  printf("[ faults   ] %ld failed reads while committing, each reported\n", points);
}

// A failed read of a column whose bytes are all zeros leaves exactly the
// values the file holds, so nothing looks wrong; the storage still cannot
// tell, and refuses commits until a rollback has read the file again.  The
// refusal stays with that storage and that read: the rollback clears it and
// the next commit goes out.
TEST(Faults, AFailedReadThatLeavesTheRightValuesStillBlocksCommits) {
  c4_DoubleProp pD("d");
  c4_StringProp pS("s");
  MemFile setup;
  {
    c4_Storage st(setup, false, 1);
    ASSERT_TRUE(st.SetStructure("t[d:D,s:S]"));
    c4_View t = c4_ViewRef(st[0], c4_ViewProp("t"));
    t.SetSize(3);
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
      pD(t[i]) = 0.0;
      pS(t[i]) = names[i];
    }
    ASSERT_TRUE(st.Commit());
  }
  const ByteVec committed = setup.Visible();
  const std::string before = Opened(committed);

  FaultFile file(committed, false);
  c4_Storage st(file, false, 1);
  c4_View t = c4_ViewRef(st[0], c4_ViewProp("t"));
  ASSERT_EQ(t.GetSize(), 3);
  file.FailRead(1);  // the first read from now: the bytes of column d
  EXPECT_EQ((double)pD(t[1]), 0.0);
  ASSERT_TRUE(file.Hit());
  EXPECT_TRUE(st.Persist()->ReadFailed());
  EXPECT_EQ(Dump(st), before) << "the zeros are the file's values";

  file.Heal();
  pS(t[2]) = "changed";
  EXPECT_FALSE(st.Commit()) << "commit after a failed read";
  EXPECT_EQ(file.Visible(), committed);
  EXPECT_FALSE(st.Commit()) << "the refusal lasts until a rollback";

  EXPECT_TRUE(st.Rollback());
  EXPECT_FALSE(st.Persist()->ReadFailed());
  EXPECT_EQ(Dump(st), before);
  t = c4_ViewRef(st[0], c4_ViewProp("t"));
  pS(t[2]) = "changed";
  EXPECT_TRUE(st.Commit());
  EXPECT_EQ(Opened(file.Visible()), Dump(st));
  EXPECT_NE(Dump(st), before);
}

TEST(Faults, FailedMappingsFallBackToReads) {
  long points = 0;
  for (const Case& c : kCases) {
    if (!c.mapped) continue;
    Base b = MakeBase(c, 601);
    // No mapping at all, from the open on.
    {
      FaultFile file(b.bytes, true);
      file.FailMaps(true);
      file.ResetFileMapping();
      c4_Storage st(file, false, c.mode);
      EXPECT_EQ(Dump(st), b.before) << c.name;
      Change(st, b.change);
      EXPECT_TRUE(st.Commit()) << c.name;
      EXPECT_EQ(Dump(st), b.after) << c.name;
      EXPECT_EQ(Opened(file.Visible()), b.after) << c.name;
      ++points;
    }
    // One mapping fails: at the open, or after one of three commits.
    long maps = 0;
    {
      FaultFile file(b.bytes, true);
      file.FailMap(0);
      c4_Storage st(file, false, c.mode);
      for (unsigned i = 0; i < 3; ++i) {
        Change(st, b.change + i);
        EXPECT_TRUE(st.Commit());
      }
      maps = file.MapsTried();
    }
    for (long k = 1; k <= maps + 1; ++k) {
      FaultFile file(b.bytes, true);
      file.FailMap(k);
      file.ResetFileMapping();
      c4_Storage st(file, false, c.mode);
      std::string model = Dump(st);
      EXPECT_EQ(model, b.before) << c.name << ", mapping " << k;
      for (unsigned i = 0; i < 3; ++i) {
        Change(st, b.change + i);
        EXPECT_TRUE(st.Commit()) << c.name << ", mapping " << k;
        EXPECT_EQ(Opened(file.Visible()), Dump(st)) << c.name << ", mapping " << k;
      }
      ++points;
    }
  }
  printf("[ faults   ] %ld runs with failed mappings, values read through reads\n", points);
}

// The same through the C library: a file the caller opened for reading only
// refuses every write, and /dev/full every flush.
TEST(Faults, WriteErrorsOfTheCLibraryFailTheCommit) {
  TempDir dir;
  std::string path = dir.File("data.db");
  std::string before;
  {
    c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
    Change(st, 7);
    ASSERT_TRUE(st.Commit());
    before = Dump(st);
  }
  ByteVec bytes = ReadFile(path);
  {
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    c4_FileStrategy strategy(f);
    {
      c4_Storage st(strategy, false, c4_Storage::kReadWrite);
      EXPECT_EQ(Dump(st), before);
      Change(st, 8);
      std::string changed = Dump(st);
      EXPECT_FALSE(st.Commit());
      EXPECT_NE(strategy.Failure(), 0);
      EXPECT_EQ(Dump(st), changed);
    }
    fclose(f);
    EXPECT_EQ(ReadFile(path), bytes);
  }

  FILE* probe = fopen("/dev/full", "r+b");
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full";
  fclose(probe);
  c4_Storage full("/dev/full", c4_Storage::kReadWrite);
  Change(full, 9);
  EXPECT_FALSE(full.Commit());
  EXPECT_EQ(full.Strategy().Failure(), ENOSPC);
}

// The same on a real file: a file size limit cuts the write that extends
// the file (stdio hands it to the system at the flush) at every byte of the
// new tail.
TEST(Faults, AFileCutByItsSizeLimitStillOpensAsCommitted) {
  TempDir dir;
  std::string path = dir.File("data.db");
  {
    c4_Storage st(path.c_str(), c4_Storage::kReadWrite);
    Change(st, 11);
    ASSERT_TRUE(st.Commit());
  }
  ByteVec bytes = ReadFile(path);
  std::string before = Opened(bytes);
  for (int mode : {1, 2}) {
    WriteFile(path, bytes);
    std::string after;
    t4_i64 grown = 0;
    {
      c4_Storage st(path.c_str(), mode);
      Change(st, 12);
      after = Dump(st);
      ASSERT_TRUE(st.Commit());
      grown = (t4_i64)ReadFile(path).size();
    }
    ASSERT_GT(grown, (t4_i64)bytes.size() + 16);
    for (t4_i64 cut = grown - 15; cut < grown; ++cut) {
      std::string what = "mode " + std::to_string(mode) + ", cut at " + std::to_string(cut);
      WriteFile(path, bytes);
      c4_Storage st(path.c_str(), mode);
      Change(st, 12);
      struct rlimit old;
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
      struct rlimit limited = old;
      limited.rlim_cur = (rlim_t)cut;
      void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
      bool ok = st.Commit();
      setrlimit(RLIMIT_FSIZE, &old);
      signal(SIGXFSZ, oldHandler);
      EXPECT_FALSE(ok) << what;
      EXPECT_EQ(ReadFile(path), bytes) << what;
      EXPECT_EQ(Opened(ReadFile(path)), before) << what;
      EXPECT_TRUE(st.Commit()) << what << ": retry";
      EXPECT_EQ(Opened(ReadFile(path)), after) << what << ": retry";
    }
  }
}

namespace {

// A file written by one commit holds its columns back to back in commit
// order.  A commit that must move the storage into a new data file (behind
// the bytes a failed commit left, or behind foreign bytes) lays the columns
// out the same way again, so a walk that names the same places as before
// does not mean nothing changed.
ByteVec CompactFile(bool foreignBehind) {
  MemFile setup;
  {
    c4_Storage st(setup, false, c4_Storage::kReadWrite);
    c4_View top = st.GetAs("t[n:I,v[d:D]]");
    c4_IntProp pN("n");
    c4_ViewProp pV("v");
    c4_DoubleProp pD("d");
    top.SetSize(3);
    for (int i = 0; i < 3; ++i) {
      pN(top[i]) = i;
      c4_View sub = pV(top[i]);
      sub.SetSize(2);
      for (int k = 0; k < 2; ++k) pD(sub[k]) = i + k / 2.0;
    }
    EXPECT_TRUE(st.Commit());
  }
  ByteVec bytes = setup.Visible();
  if (foreignBehind) {
    // Trailing bytes, counted by a skip mark at the very end.
    ByteVec trailer = RandomBytes(40, 5);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    c4_FileMark skip((t4_i64)trailer.size(), 0);
    bytes.insert(bytes.end(), skip.Bytes(), skip.Bytes() + c4_FileMark::kSize);
  }
  return bytes;
}

}  // namespace

TEST(Faults, ACommitThatMovesTheStorageWritesItsChanges) {
  struct MoveCase {
    const char* name;
    int mode;
    bool foreignBehind;
    long failFlush;  // a failed commit first (0: none)
  } cases[] = {
      {"extend, retry after a failed flush", 2, false, 2},
      {"read-write, retry after a failed flush", 1, false, 2},
      {"extend, foreign bytes behind", 2, true, 0},
      {"read-write, foreign bytes behind", 1, true, 0},
  };
  c4_ViewProp pV("v");
  c4_DoubleProp pD("d");
  for (const MoveCase& c : cases) {
    for (bool mapped : {false, true}) {
      std::string what = std::string(c.name) + (mapped ? ", mapped" : "");
      FaultFile file(CompactFile(c.foreignBehind), mapped);
      c4_Storage st(file, false, c.mode);
      ASSERT_FALSE(st.Persist()->LoadFailed()) << what;
      c4_View sub = pV(st.View("t")[1]);
      pD(sub[1]) = -306720508.142857;
      std::string changed = Dump(st);
      if (c.failFlush > 0) {
        file.FailFlush(c.failFlush);
        EXPECT_FALSE(st.Commit()) << what;
        file.Heal();
        EXPECT_EQ(Dump(st), changed) << what;
      }
      EXPECT_TRUE(st.Commit()) << what;
      EXPECT_EQ(Opened(file.Visible()), changed) << what;
      EXPECT_EQ(Dump(st), changed) << what;
    }
  }
}
