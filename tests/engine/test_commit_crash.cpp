// Crash safety: whenever the process or the machine stops during a commit,
// the file afterwards opens as exactly the committed state before the
// commit or exactly the state after it.
//
// Each run commits a random tree, reopens it, changes it at random and
// commits again on a file that stops at a random write: either everything
// written so far survives (the process stopped), or only what was flushed
// plus a random selection of the rest (the machine stopped).
#include <gtest/gtest.h>

#include <cstdio>

#include "test_persist_fixtures.h"

namespace {

struct Outcome {
  long runs = 0, sawOld = 0, sawNew = 0;
};

std::string DumpOf(const ByteVec& bytes, bool* loaded = nullptr) {
  MemFile file(bytes);
  Root root(file, 0);
  if (loaded != nullptr) *loaded = root.Loaded();
  return root.Loaded() ? Dump(root.View()) : "(damaged)";
}

// One commit of a random change, stopped at write stopAt (0: at once).
// Returns false, with a message, when the file opens as neither state.
bool CrashRun(unsigned seed, int mode, bool mapped, bool machine, Outcome& out, std::string& why) {
  std::mt19937 rng(seed);
  bool big = rng() % 3 == 0;

  // The committed state: sometimes a whole new file, sometimes one that has
  // seen a few commits already (free space inside it to reuse), sometimes
  // behind foreign bytes.
  ByteVec foreign = rng() % 5 == 0 ? RandomBytes(100 + rng() % 3000, seed) : ByteVec();
  MemFile setup(foreign);
  std::string before;
  {
    Root root(setup, mode == 2 ? 1 : mode);
    if (!root.Loaded()) return why = "foreign bytes taken for a damaged file", false;
    if (!root.SetStructure(kTree)) return why = "structure", false;
    FillTree(root.Row(), rng, (int)(rng() % 12), big);
    int more = (int)(rng() % 3);
    if (!root.Commit()) return why = "setup commit", false;
    for (int i = 0; i < more; ++i) {
      ChangeTree(root.Row(), rng, big);
      if (!root.Commit()) return why = "setup commit", false;
    }
    before = Dump(root.View());
  }
  const ByteVec base = setup.Visible();
  bool emptyBase = base.size() == foreign.size();

  // The change, committed once without faults to learn its writes and the
  // new state.
  unsigned changeSeed = (unsigned)rng();
  std::string after;
  long writes;
  {
    MemFile file(base, mapped);
    Root root(file, mode);
    std::mt19937 crng(changeSeed);
    ChangeTree(root.Row(), crng, big);
    file.ClearStats();
    if (!root.Commit()) return why = "clean commit", false;
    after = Dump(root.View());
    writes = file.Writes();
    if (DumpOf(file.Visible()) != after) return why = "clean commit does not reopen as its state", false;
  }

  // Every write is a place to stop; the last few, around the tail marks,
  // get half of the runs.
  long stopAt = (long)(rng() % (unsigned)(writes + 1));
  if (rng() % 2 == 0) stopAt = writes - (long)(rng() % 4);
  if (stopAt < 0) stopAt = 0;
  MemFile file(base, mapped);
  {
    Root root(file, mode);
    std::mt19937 crng(changeSeed);
    ChangeTree(root.Row(), crng, big);
    file.ClearStats();
    file.StopAfter(stopAt);
    root.Commit();
  }
  ByteVec image = machine ? file.CrashImage(rng) : file.Visible();
  bool loaded = false;
  std::string now = DumpOf(image, &loaded);
  ++out.runs;
  // A new file that never got its tail opens as an empty storage, which is
  // the state before its first commit.
  std::string empty = "[1:]";
  if (now == before || (emptyBase && now == empty)) {
    ++out.sawOld;
    return true;
  }
  if (now == after) {
    ++out.sawNew;
    return true;
  }
  why = std::string(loaded ? "opens as neither state" : "does not open") + " (stopped after write " +
        std::to_string(stopAt) + " of " + std::to_string(writes) + ")";
  return false;
}

}  // namespace

TEST(CommitCrash, EveryStopLeavesTheOldOrTheNewState) {
  const unsigned kRunsPerCase = 500;
  Outcome total;
  for (int mode : {1, 2}) {
    for (bool machine : {false, true}) {
      Outcome out;
      for (unsigned run = 0; run < kRunsPerCase; ++run) {
        bool mapped = run % 2 == 1;
        unsigned seed = 1000003u * (unsigned)mode + 7919u * (machine ? 1u : 0u) + run;
        std::string why;
        if (!CrashRun(seed, mode, mapped, machine, out, why)) {
          ADD_FAILURE() << "mode " << mode << (machine ? ", machine stop" : ", process stop") << ", seed " << seed
                        << ": " << why;
          break;
        }
      }
      printf("[ crash    ] mode %d, %s stops: %ld runs, %ld old state, %ld new state\n", mode,
             machine ? "machine" : "process", out.runs, out.sawOld, out.sawNew);
      EXPECT_GT(out.sawOld, 0);
      EXPECT_GT(out.sawNew, 0);
      total.runs += out.runs;
    }
  }
  printf("[ crash    ] %ld randomised crash runs in all\n", total.runs);
}
