// The engine against the machine's limit.
//
// 1. Summing a 10M-row packed integer column of a committed file against
//    summing a plain int32_t array of the same values, by three paths: the
//    public row API, the column's own accessor, and a walk over the
//    column's contiguous pieces (c4_ColIter) decoded in the loop.
// 2. One-value commits in a 1 GB file: the bytes one changed integer costs,
//    in a small view and in a 10M-row view, against one 4 KB block.
// Prints one markdown section; each figure is the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "persist/column.h"
#include "persist/file_strategy.h"
#include "persist/format.h"
#include "vellum/storage.h"
#include "vellum/strategy.h"

namespace {

const int kRows = 10000000;
const int kSumRuns = 7;
const int kCommitRuns = 5;
const int kBlobs = 980;  // of 1 MB each: with the 10M-row view, a 1 GiB file

double Millis(const std::function<void()>& work) {
  auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A file strategy that counts what it writes.
class CountingFile : public c4_FileStrategy {
public:
  void DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) override {
    written += length;
    c4_FileStrategy::DataWrite(pos, buffer, length);
  }
  t4_i64 written = 0;
};

c4_IntProp pN("n");
c4_BytesProp pData("data");

c4_ColOfInts& IntColumn(const c4_View& view, const c4_IntProp& prop) {
  c4_Handler& h = view.Sequence()->NthHandler(view.FindProperty(prop.GetId()));
  c4_FormatX* f = dynamic_cast<c4_FormatX*>(&h);
  if (f == nullptr) {
    fprintf(stderr, "engine-sum: column %s is not stored\n", prop.Name());
    exit(1);
  }
  return f->Column();
}

// Sums a packed column piece by piece, decoding each width in its own loop.
// Pieces hold whole values for every width of 8 bits and more, and start
// at a byte for the narrower ones.
t4_i64 SumPieces(c4_ColOfInts& col) {
  int width = col.AccessWidth();
  int rows = col.RowCount();
  t4_i64 sum = 0;
  if (width == 0) return 0;
  c4_ColIter it(col, 0, col.ColSize());
  t4_i64 row = 0;
  while (it.Next() && row < rows) {
    const t4_byte* p = it.BufLoad();
    t4_i64 n = it.BufLen();
    switch (width) {
      case 8:
        for (t4_i64 i = 0; i < n; ++i) sum += (signed char)p[i];
        row += n;
        break;
      case 16:
        for (t4_i64 i = 0; i + 2 <= n; i += 2) {
          int16_t v;
          memcpy(&v, p + i, 2);
          sum += v;
        }
        row += n / 2;
        break;
      case 32:
        for (t4_i64 i = 0; i + 4 <= n; i += 4) {
          int32_t v;
          memcpy(&v, p + i, 4);
          sum += v;
        }
        row += n / 4;
        break;
      default:  // sub-byte and 64-bit widths: through the accessor
        for (int r = (int)row; r < rows; ++r) sum += col.GetInt(r);
        return sum;
    }
  }
  return sum;
}

struct SumFigures {
  double api, accessor, pieces, array;
  int width;
};

// Commits a 10M-row view of values below limit, reopens it read-only (so
// the column is mapped from the file) and times the paths.
SumFigures MeasureSum(const std::string& path, t4_i32 limit, long& sink) {
  std::mt19937 rng(11);
  std::vector<int32_t> values((size_t)kRows);
  for (int32_t& v : values) v = (int32_t)(rng() % (uint32_t)limit);
  t4_i64 expect = 0;
  for (int32_t v : values) expect += v;

  remove(path.c_str());
  {
    c4_Storage db(path.c_str(), c4_Storage::kReadWrite);
    c4_View v = db.GetAs("v[n:I]");
    v.SetSize(kRows);
    for (int i = 0; i < kRows; ++i) pN(v[i]) = values[(size_t)i];
    if (!db.Commit()) {
      fprintf(stderr, "engine-sum: commit of %s failed\n", path.c_str());
      exit(1);
    }
  }

  c4_Storage db(path.c_str(), c4_Storage::kReadOnly);
  c4_View v = db.View("v");
  c4_ColOfInts& col = IntColumn(v, pN);
  std::vector<double> api, accessor, pieces, array;
  for (int run = 0; run < kSumRuns; ++run) {
    t4_i64 a = 0, b = 0, c = 0, d = 0;
    // Each loop sums into a local of its own, as a caller would: a total
    // captured by reference stays in memory across a loop that may call out
    // (the accessor's slow path), and would time that store, not the read.
    api.push_back(Millis([&] {
      t4_i64 sum = 0;
      for (int i = 0; i < kRows; ++i) sum += (t4_i32)pN(v[i]);
      a = sum;
    }));
    accessor.push_back(Millis([&] {
      t4_i64 sum = 0;
      for (int i = 0; i < kRows; ++i) sum += col.GetInt(i);
      b = sum;
    }));
    pieces.push_back(Millis([&] { c = SumPieces(col); }));
    array.push_back(Millis([&] {
      const int32_t* p = values.data();
      t4_i64 sum = 0;
      for (int i = 0; i < kRows; ++i) sum += p[i];
      d = sum;
    }));
    if (a != expect || b != expect || c != expect || d != expect) {
      fprintf(stderr, "engine-sum: sums differ (%lld %lld %lld %lld, expected %lld)\n", (long long)a,
              (long long)b, (long long)c, (long long)d, (long long)expect);
      exit(1);
    }
    sink += (long)(a & 0xff);
  }
  SumFigures f = {Median(api), Median(accessor), Median(pieces), Median(array), col.AccessWidth()};
  remove(path.c_str());
  return f;
}

struct CommitFigures {
  double bytes, millis;
};

// Changes one value of view name in the open 1 GB storage and commits,
// several times; the median bytes written and time of one commit.
CommitFigures MeasureCommit(c4_Storage& db, CountingFile& file, const char* name) {
  std::vector<double> bytes, millis;
  for (int run = 0; run < kCommitRuns; ++run) {
    c4_View v = db.View(name);
    int row = (int)((run * 7919L) % v.GetSize());
    pN(v[row]) = 1000 + run;
    file.written = 0;
    bool ok = true;
    millis.push_back(Millis([&] { ok = db.Commit(); }));
    if (!ok) {
      fprintf(stderr, "engine-sum: commit failed\n");
      exit(1);
    }
    bytes.push_back((double)file.written);
  }
  return {Median(bytes), Median(millis)};
}

// The same, with the 1 GB file opened read-only and the commits going
// aside into a storage on asideFile: the bytes that storage's commit
// writes, and the time of both commits.
CommitFigures MeasureAside(c4_Storage& db, c4_Storage& aside, CountingFile& asideFile, const char* name) {
  std::vector<double> bytes, millis;
  for (int run = 0; run < kCommitRuns; ++run) {
    c4_View v = db.View(name);
    int row = (int)((run * 7919L + 13) % v.GetSize());
    pN(v[row]) = 2000 + run;
    asideFile.written = 0;
    bool ok = true;
    millis.push_back(Millis([&] { ok = db.Commit() && aside.Commit(); }));
    if (!ok) {
      fprintf(stderr, "engine-sum: commit aside failed\n");
      exit(1);
    }
    bytes.push_back((double)asideFile.written);
  }
  return {Median(bytes), Median(millis)};
}

std::string Goal(bool met, const char* what) {
  return std::string(what) + (met ? ": met" : ": **missed**");
}

}  // namespace

int main() {
  const char* tmp = getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp ? tmp : "/tmp";
  std::string sumFile = dir + "/vellum-sum.dat", bigFile = dir + "/vellum-commit-1gb.dat";
  long sink = 0;

  SumFigures small = MeasureSum(sumFile, 30000, sink);
  SumFigures full = MeasureSum(sumFile, 2000000000, sink);

  // The 1 GB file: 1024 values of 1 MB, a 1000-row and a 10M-row view.
  remove(bigFile.c_str());
  CommitFigures inSmall, inLarge;
  t4_i64 fileSize;
  double createMs;
  {
    c4_Storage db(bigFile.c_str(), c4_Storage::kReadWrite);
    createMs = Millis([&] {
      db.SetStructure("blobs[data:B],small[n:I],large[n:I]");
      c4_View blobs = db.View("blobs");
      std::vector<t4_byte> blob((size_t)1 << 20);
      blobs.SetSize(kBlobs);
      for (int i = 0; i < kBlobs; ++i) {
        for (size_t k = 0; k < blob.size(); k += 4096) blob[k] = (t4_byte)(i + k);
        pData(blobs[i]) = c4_Bytes(blob.data(), (t4_i64)blob.size());
      }
      c4_View smallView = db.View("small");
      smallView.SetSize(1000);
      for (int i = 0; i < 1000; ++i) pN(smallView[i]) = i * 100000;
      c4_View largeView = db.View("large");
      largeView.SetSize(kRows);
      for (int i = 0; i < kRows; ++i) pN(largeView[i]) = i;
      if (!db.Commit()) {
        fprintf(stderr, "engine-sum: commit of %s failed\n", bigFile.c_str());
        exit(1);
      }
    });
  }
  {
    CountingFile* file = new CountingFile;
    file->DataOpen(bigFile.c_str(), 1);
    fileSize = file->FileSize();
    c4_Storage db(*file, true, c4_Storage::kReadWrite);
    inSmall = MeasureCommit(db, *file, "small");
    inLarge = MeasureCommit(db, *file, "large");
  }
  // Extend mode: the same commits, appended behind the data.
  CommitFigures extendSmall, extendLarge;
  {
    CountingFile* file = new CountingFile;
    file->DataOpen(bigFile.c_str(), 1);
    c4_Storage db(*file, true, c4_Storage::kExtend);
    extendSmall = MeasureCommit(db, *file, "small");
    extendLarge = MeasureCommit(db, *file, "large");
  }
  CommitFigures asideSmall, asideLarge;
  std::string asidePath = bigFile + ".aside";
  {
    remove(asidePath.c_str());
    CountingFile* asideFile = new CountingFile;
    asideFile->DataOpen(asidePath.c_str(), 1);
    c4_Storage aside(*asideFile, true, c4_Storage::kReadWrite);
    c4_Storage db(bigFile.c_str(), c4_Storage::kReadOnly);
    if (!db.SetAside(aside)) {
      fprintf(stderr, "engine-sum: no aside store\n");
      exit(1);
    }
    asideSmall = MeasureAside(db, aside, *asideFile, "small");
    asideLarge = MeasureAside(db, aside, *asideFile, "large");
  }
  remove(asidePath.c_str());
  remove(bigFile.c_str());

  printf("## Engine against the machine\n\n");
  printf("Summing a %dM-row packed integer column, mapped from a committed file, against summing an "
         "`int32_t` array of the same values (median of %d runs), and the bytes a commit writes when "
         "one integer changes in a %.2f GiB file (median of %d commits; written to the page cache, "
         "the engine does not sync) against one 4 KB block, the least any file write costs.\n\n",
         kRows / 1000000, kSumRuns, fileSize / 1073741824.0, kCommitRuns);
  printf("| workload | ours | peer | ratio | goal |\n|---|---|---|---|---|\n");
  struct SumLine {
    const char* values;
    const SumFigures* f;
  } sums[] = {{"values below 30000", &small}, {"values below 2^31", &full}};
  for (const SumLine& s : sums) {
    // The row API and the accessor carry their goal and, beside it, the
    // earlier and stricter aim of half the array's speed.
    struct Path {
      const char* name;
      double ms;
      double limit;
      bool stricter;
    } paths[] = {{"row API `pN(view[i])`", s.f->api, 10.0, true},
                 {"column accessor `GetInt`", s.f->accessor, 3.0, true},
                 {"column pieces (`c4_ColIter`), decoded in the loop", s.f->pieces, 2.0, false}};
    for (const Path& p : paths) {
      double r = p.ms / s.f->array;
      char goal[160];
      if (p.stricter)
        snprintf(goal, sizeof goal, "ratio <= %.0f (earlier aim ratio <= 2: %s)", p.limit,
                 r <= 2.0 ? "reached" : "not reached");
      else
        snprintf(goal, sizeof goal, "ratio <= %.0f", p.limit);
      printf("| sum of %dM ints, %s (%d-bit packed), %s | %.1f ms | %.1f ms | %.2f | %s |\n", kRows / 1000000,
             s.values, s.f->width, p.name, p.ms, s.f->array, r, Goal(r <= p.limit, goal).c_str());
    }
  }
  printf("| create and commit the %.2f GiB file | %.0f ms | | | |\n", fileSize / 1073741824.0, createMs);
  struct CommitLine {
    const char* name;
    const CommitFigures* f;
  } commits[] = {{"1000-row view", &inSmall}, {"10M-row view", &inLarge}};
  for (const CommitLine& c : commits) {
    printf("| one-value commit in the 1 GiB file, %s: bytes written | %.0f B | 4096 B | %.1f | |\n", c.name,
           c.f->bytes, c.f->bytes / 4096);
    printf("| one-value commit in the 1 GiB file, %s: time | %.2f ms | | | |\n", c.name, c.f->millis);
  }
  struct CommitLine extends[] = {{"1000-row view", &extendSmall}, {"10M-row view", &extendLarge}};
  for (const CommitLine& c : extends) {
    printf("| one-value commit in extend mode, %s: bytes written | %.0f B | 4096 B | %.1f | |\n", c.name,
           c.f->bytes, c.f->bytes / 4096);
    printf("| one-value commit in extend mode, %s: time | %.2f ms | | | |\n", c.name, c.f->millis);
  }
  // Aside, the bytes are those of the aside storage's own commit.
  struct CommitLine asides[] = {{"1000-row view", &asideSmall}, {"10M-row view", &asideLarge}};
  for (const CommitLine& c : asides) {
    printf("| one-value commit aside (base read-only), %s: bytes the aside storage writes | %.0f B | 4096 B | %.1f | %s |\n",
           c.name, c.f->bytes, c.f->bytes / 4096, Goal(c.f->bytes <= 65536, "at most 64 KB").c_str());
    printf("| one-value commit aside (base read-only), %s: time | %.2f ms | | | |\n", c.name, c.f->millis);
  }
  if (sink == 42) printf("\n");  // keeps the sums alive
  return 0;
}
