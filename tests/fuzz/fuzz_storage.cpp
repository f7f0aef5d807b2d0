// libFuzzer target: arbitrary bytes as a data file, as a stream to load
// and as a commit-aside store.  Every input must either load or be refused;
// whatever loads is walked value by value, changed, committed and read back.
//
// The first byte picks the mode, the rest is the payload.  Storages that
// load must also survive what callers do next, so each mode goes on:
//   data file: saved to a stream that must load again; opened read-write,
//     changed and committed; the committed file must reopen with the same
//     contents.
//   stream: loaded into a storage, saved and loaded again, unchanged.
//   aside store: attached to a fixed base file, committed aside, then
//     committed in full into the base, which must reopen without the aside
//     store showing the same contents.
#include <cstdlib>
#include <new>

#include "fuzz_support.h"
#include "persist/file_strategy.h"
#include "persist/persist.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fuzz_storage: %s\n", what);
    abort();
  }
}

bool Loaded(c4_Storage& storage) { return !storage.Persist()->LoadFailed(); }

// A change every storage can take: a top-level view of its own with a row.
void Change(c4_Storage& storage) {
  c4_View v = storage.GetAs("_fuzz[n:I,t:S]");
  v.SetSize(v.GetSize() + 1);
  c4_IntProp("n")(v[v.GetSize() - 1]) = 42;
  c4_StringProp("t")(v[v.GetSize() - 1]) = "changed";
}

void AsDataFile(const unsigned char* data, size_t size) {
  {
    MemFile file(data, size);
    c4_FileStrategy strategy(file.File());
    c4_Storage storage(strategy, false, c4_Storage::kReadOnly);
    if (!Loaded(storage)) return;
    WalkStorage(storage);

    MemStream out;
    storage.SaveTo(out);
    MemStream in(out.written.data(), out.written.size());
    c4_Storage copy;
    Check(copy.LoadFrom(in), "a saved storage does not load");
    WalkStorage(copy);
  }

  MemFile file(data, size);
  uint64_t committed;
  {
    c4_FileStrategy strategy(file.File());
    c4_Storage storage(strategy, false, c4_Storage::kReadWrite);
    if (!Loaded(storage)) return;
    Change(storage);
    if (!storage.Commit()) return;  // a file that leaves no room, say
    committed = WalkStorage(storage);
  }
  c4_FileStrategy strategy(file.File());
  c4_Storage reopened(strategy, false, c4_Storage::kReadOnly);
  Check(Loaded(reopened), "a committed file does not load");
  Check(WalkStorage(reopened) == committed, "a committed file reads back differently");
}

void AsStream(const unsigned char* data, size_t size) {
  MemStream in(data, size);
  c4_Storage storage;
  if (!storage.LoadFrom(in)) return;
  uint64_t first = WalkStorage(storage);

  MemStream out;
  storage.SaveTo(out);
  MemStream again(out.written.data(), out.written.size());
  c4_Storage copy;
  Check(copy.LoadFrom(again), "a saved storage does not load");
  Check(WalkStorage(copy) == first, "a saved storage reads back differently");
}

void AsAside(const unsigned char* data, size_t size) {
  static const Bytes base = BaseFile();
  MemFile asideFile(data, size);
  MemFile baseFile(base);
  uint64_t committed;
  {
    c4_FileStrategy asideStrategy(asideFile.File());
    c4_Storage aside(asideStrategy, false, c4_Storage::kReadOnly);
    if (!Loaded(aside)) return;

    c4_FileStrategy baseStrategy(baseFile.File());
    c4_Storage storage(baseStrategy, false, c4_Storage::kReadWrite);
    Check(Loaded(storage), "the base file does not load");
    storage.SetAside(aside);
    if (!Loaded(storage)) return;  // the aside store is refused
    WalkStorage(storage);

    Change(storage);
    storage.Commit(false);
    WalkStorage(storage);
    if (!storage.Commit(true)) return;
    committed = WalkStorage(storage);
  }
  c4_FileStrategy strategy(baseFile.File());
  c4_Storage reopened(strategy, false, c4_Storage::kReadOnly);
  Check(Loaded(reopened), "a base file committed with an aside store does not load without it");
  Check(WalkStorage(reopened) == committed, "a base file committed with an aside store reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  try {
    switch (data[0] % kNumModes) {
      case kAsDataFile: AsDataFile(data + 1, size - 1); break;
      case kAsStream: AsStream(data + 1, size - 1); break;
      case kAsAside: AsAside(data + 1, size - 1); break;
    }
  } catch (const std::bad_alloc&) {
    // A file may ask for more memory than there is (counts of millions of
    // rows); the fuzzer caps allocations, and running out is a refusal.
  }
  return 0;
}
