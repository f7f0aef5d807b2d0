// Readers beside a writer on one data file: a reader keeps the commit it
// opened while the writer commits, the writer appends while readers are
// there and reuses free space once they are gone, a second writer is
// refused, and the file is never cut shorter under a reader.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>

#include "fixtures.h"
#include "test_persist_fixtures.h"
#include "vellum/storage.h"
#include "vellum/strategy.h"

namespace {

t4_i64 SizeOf(const std::string& path) { return (t4_i64)ReadFile(path).size(); }

void Fill(c4_Storage& st, unsigned seed) {
  std::mt19937 rng(seed);
  ASSERT_TRUE(st.SetStructure(kTree));
  FillTree(st[0], rng, 12);
  ASSERT_TRUE(st.Commit());
}

// The same values again, in columns of the same sizes: once its old
// extents are free, a commit of this fits in them.
void Renumber(c4_Storage& st, int round) {
  c4_View t = c4_ViewProp("t")(st[0]);
  c4_IntProp i("i");
  for (int r = 0; r < t.GetSize(); ++r) i(t[r]) = round * 100 + r;
}

}  // namespace

TEST(Sharing, AReaderKeepsTheCommitItOpenedWhileTheWriterCommits) {
  TempDir dir;
  std::string path = dir.File("shared.db");
  c4_Storage writer(path.c_str(), c4_Storage::kReadWrite);
  Fill(writer, 1);
  std::mt19937 rng(2);
  for (int round = 0; round < 4; ++round) {
    c4_Storage reader(path.c_str(), c4_Storage::kReadOnly);
    std::string seen = Dump(reader);
    for (int k = 0; k < 12; ++k) {
      ChangeTree(writer[0], rng);
      ASSERT_TRUE(writer.Commit());
      ASSERT_EQ(Dump(reader), seen) << "round " << round << ", commit " << k;
    }
    c4_Storage again(path.c_str(), c4_Storage::kReadOnly);
    EXPECT_EQ(Dump(again), Dump(writer)) << "round " << round;
  }
}

TEST(Sharing, TheWriterAppendsWhileReadersAreThereAndReusesSpaceAfter) {
  TempDir dir;
  std::string path = dir.File("shared.db");
  c4_Storage writer(path.c_str(), c4_Storage::kReadWrite);
  Fill(writer, 3);
  auto reader = std::make_unique<c4_Storage>(path.c_str(), c4_Storage::kReadOnly);
  t4_i64 size = SizeOf(path);
  for (int round = 1; round <= 6; ++round) {
    Renumber(writer, round);
    ASSERT_TRUE(writer.Commit());
    EXPECT_GT(SizeOf(path), size) << "round " << round << ": a commit beside a reader appends";
    size = SizeOf(path);
  }
  reader.reset();
  t4_i64 before = SizeOf(path);
  for (int round = 7; round <= 20; ++round) {
    Renumber(writer, round);
    ASSERT_TRUE(writer.Commit());
  }
  EXPECT_LE(SizeOf(path), before) << "without readers, commits reuse the space of earlier ones";
}

TEST(Sharing, ASecondWriterIsRefusedAndReadersAreNot) {
  TempDir dir;
  std::string path = dir.File("shared.db");
  EXPECT_FALSE(c4_Storage::HasWriter(path.c_str()));
  {
    c4_Storage writer(path.c_str(), c4_Storage::kReadWrite);
    Fill(writer, 4);
    EXPECT_TRUE(c4_Storage::HasWriter(path.c_str()));
    for (int mode : {c4_Storage::kReadWrite, c4_Storage::kExtend}) {
      c4_Storage other(path.c_str(), mode);
      EXPECT_FALSE(other.Strategy().IsValid()) << "mode " << mode;
    }
    c4_Storage reader(path.c_str(), c4_Storage::kReadOnly);
    EXPECT_EQ(Dump(reader), Dump(writer));
    // Closing another open of the file leaves the writer's lock in place.
    EXPECT_TRUE(c4_Storage::HasWriter(path.c_str()));
  }
  EXPECT_FALSE(c4_Storage::HasWriter(path.c_str()));
  c4_Storage next(path.c_str(), c4_Storage::kReadWrite);
  EXPECT_TRUE(next.Strategy().IsValid());
}

// A commit that fails for want of room (here a file size limit that cuts
// its last write short) would cut the file back to where it ended; with a
// reader there it leaves the file as long as it is, and the writer's next
// commit beside no reader makes the cut.
TEST(Sharing, AFailedCommitNeverCutsTheFileWhileAReaderHasIt) {
  TempDir dir;
  std::string path = dir.File("shared.db");
  {
    c4_Storage setup(path.c_str(), c4_Storage::kReadWrite);
    Fill(setup, 5);
  }
  ByteVec bytes = ReadFile(path);
  t4_i64 grown = 0;
  {
    c4_Storage writer(path.c_str(), c4_Storage::kReadWrite);
    c4_Storage reader(path.c_str(), c4_Storage::kReadOnly);
    std::mt19937 rng(6);
    ChangeTree(writer[0], rng);
    ASSERT_TRUE(writer.Commit());
    grown = SizeOf(path);
  }
  ASSERT_GT(grown, (t4_i64)bytes.size() + 16);

  WriteFile(path, bytes);
  c4_Storage writer(path.c_str(), c4_Storage::kReadWrite);
  auto reader = std::make_unique<c4_Storage>(path.c_str(), c4_Storage::kReadOnly);
  std::string seen = Dump(*reader);
  std::mt19937 rng(6);
  ChangeTree(writer[0], rng);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit limited = old;
  limited.rlim_cur = (rlim_t)(grown - 8);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool ok = writer.Commit();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(ok);

  EXPECT_EQ(SizeOf(path), grown - 8) << "cut while a reader had the file";
  EXPECT_EQ(Dump(*reader), seen);
  reader.reset();
  std::string after = Dump(writer);
  ASSERT_TRUE(writer.Commit());
  c4_Storage again(path.c_str(), c4_Storage::kReadOnly);
  EXPECT_EQ(Dump(again), after);
  // Not cut, they would count as foreign bytes: the storage would move
  // behind them into a new data file.
  EXPECT_EQ(again.Strategy().BaseOffset(), 0) << "the failed commit's bytes were cut before the next commit";
}
