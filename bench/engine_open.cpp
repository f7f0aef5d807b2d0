// Opening and committing large data files.
//
// 1. Open time of a 200 MB file against a 2 MB file: opening reads only the
//    tail marks, the header and the structure walk, so both should take
//    the same time.
// 2. Bytes written when one integer of the 200 MB file changes: that
//    column, the column of its view's serialised subview, the walk and the
//    marks.
// Prints a markdown section.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "persist/field.h"
#include "persist/file_strategy.h"
#include "persist/handler.h"
#include "persist/persist.h"
#include "vellum/strategy.h"
#include "vellum/view.h"

namespace {

// A file strategy that counts what it writes.
class CountingFile : public c4_FileStrategy {
public:
  void DataWrite(t4_i64 pos, const void* buffer, t4_i64 length) override {
    written += length;
    ++writes;
    c4_FileStrategy::DataWrite(pos, buffer, length);
  }
  t4_i64 written = 0;
  long writes = 0;
};

c4_IntProp pNum("num");
c4_BytesProp pBlob("blob");
c4_ViewProp pItems("items");

// A file of 200 rows with values of valueSize bytes each (memos, each a
// column of its own): both files have the same structure and walk, and
// differ only in the size of their columns.
void MakeFile(const std::string& path, size_t valueSize) {
  const int rows = 200;
  remove(path.c_str());
  c4_FileStrategy* file = new c4_FileStrategy;
  file->DataOpen(path.c_str(), 1);
  c4_HandlerSeq* seq = c4_Persist::OpenRoot(*file, true, 1);
  c4_View root(seq);
  std::string text = "[items[num:I,blob:B]]";
  const char* p = text.c_str();
  seq->Restructure(*new c4_Field(p), false);
  c4_View items = pItems(root[0]);
  std::vector<t4_byte> blob(valueSize);
  items.SetSize(rows);
  for (int i = 0; i < rows; ++i) {
    for (size_t k = 0; k < blob.size(); k += 4096) blob[k] = (t4_byte)(i + k);
    pNum(items[i]) = i;
    pBlob(items[i]) = c4_Bytes(blob.data(), (t4_i64)blob.size());
  }
  if (!seq->Persist()->Commit(false)) {
    fprintf(stderr, "engine-open: commit of %s failed\n", path.c_str());
    exit(1);
  }
}

// Median microseconds of opening the file and reading one value.
double OpenMicros(const std::string& path, int runs) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    c4_FileStrategy* file = new c4_FileStrategy;
    file->DataOpen(path.c_str(), 0);
    c4_View root(c4_Persist::OpenRoot(*file, true, 0));
    c4_View items = pItems(root[0]);
    volatile t4_i32 v = pNum(items[items.GetSize() - 1]);
    (void)v;
    auto stop = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const char* tmp = getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp ? tmp : "/tmp";
  std::string small = dir + "/vellum-open-2mb.dat", large = dir + "/vellum-open-200mb.dat";
  MakeFile(small, 10000);    // 2 MB
  MakeFile(large, 1 << 20);  // 200 MB

  // Warm the page cache, then time.
  OpenMicros(small, 3);
  OpenMicros(large, 3);
  double tSmall = OpenMicros(small, 101), tLarge = OpenMicros(large, 101);

  // One integer of the large file.
  CountingFile* file = new CountingFile;
  file->DataOpen(large.c_str(), 1);
  t4_i64 before = file->FileSize();
  c4_HandlerSeq* seq = c4_Persist::OpenRoot(*file, true, 1);
  t4_i64 written, columns, walk, after;
  long writes;
  {
    c4_View root(seq);
    c4_View items = pItems(root[0]);
    pNum(items[100]) = 424242;
    file->written = 0;
    file->writes = 0;
    seq->Persist()->Commit(false);
    written = file->written;
    writes = file->writes;
    columns = seq->Persist()->LastCommitBytes();
    walk = seq->Persist()->WalkLen();
    after = file->FileSize();
  }

  printf("## Opening and committing large data files (engine-open)\n\n");
  printf("| Measure | Figure |\n|---|---|\n");
  printf("| open + one read, 2 MB file (median of 101) | %.1f us |\n", tSmall);
  printf("| open + one read, 200 MB file (median of 101) | %.1f us |\n", tLarge);
  printf("| ratio 200 MB / 2 MB (target: 1, within noise) | %.2f |\n", tLarge / tSmall);
  printf("| bytes written, one integer changed in the 200 MB file | %lld in %ld writes |\n", (long long)written,
         writes);
  printf("|   of which the changed columns and the walk (%lld) | %lld |\n", (long long)walk, (long long)columns);
  printf("|   of which marks and header | %lld |\n", (long long)(written - columns));
  printf("| file growth | %lld bytes |\n", (long long)(after - before));
  remove(small.c_str());
  remove(large.c_str());
  return 0;
}
