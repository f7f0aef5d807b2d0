// Blocked, ordered and group-by viewers: the engine's side of
// bench/viewers.sh.  Prints one "name seconds" line per workload, each the
// median of a few runs; the script sets them beside a flat view and
// SQLite.  Rows are (k:I, s:S) in an in-memory storage.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vellum/storage.h"
#include "views/viewers.h"

namespace {

const int kRuns = 5;

c4_IntProp pK("k"), pN("n");
c4_StringProp pS("s");

double Seconds(const std::function<void()>& work) {
  auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The median of kRuns runs of work, each after a fresh setup.
void Report(const char* name, const std::function<void()>& setup, const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    setup();
    times.push_back(Seconds(work));
  }
  std::sort(times.begin(), times.end());
  printf("%s %.4f\n", name, times[times.size() / 2]);
  fflush(stdout);
}

void SetRow(c4_Row& row, int k) {
  pK(row) = k;
  char text[16];
  snprintf(text, sizeof text, "s%d", k % 1000);
  pS(row) = text;
}

}  // namespace

int main() {
  std::mt19937 rng(11);
  long sink = 0;
  c4_Storage* storage = nullptr;
  c4_View view;
  auto fresh = [&](const char* structure) {
    view = c4_View();
    delete storage;
    storage = new c4_Storage();
    view = storage->GetAs(structure);
  };

  // --- appends and positional inserts: blocked against flat
  const int kAppends = 1000000, kInserts = 100000;
  for (bool blocked : {true, false}) {
    auto setup = [&] {
      fresh(blocked ? "b[_B[k:I,s:S]]" : "f[k:I,s:S]");
      if (blocked) view = view.Blocked();
    };
    Report(blocked ? "append_blocked" : "append_flat", setup, [&] {
      c4_Row row;
      for (int i = 0; i < kAppends; ++i) {
        SetRow(row, i);
        view.Add(row);
      }
      sink += view.GetSize();
    });
    std::vector<int> positions(kInserts);
    for (int i = 0; i < kInserts; ++i) positions[(size_t)i] = (int)(rng() % (unsigned)(i + 1));
    Report(blocked ? "insert_blocked" : "insert_flat", setup, [&] {
      c4_Row row;
      for (int i = 0; i < kInserts; ++i) {
        SetRow(row, i);
        view.InsertAt(positions[(size_t)i], row);
      }
      sink += view.GetSize();
    });
  }

  // --- an ordered view: inserts of random keys, then lookups
  std::vector<int> keys(kInserts);
  for (int& k : keys) k = (int)(rng() % 1000000000u);
  // On a flat base and on a blocked one, where an insertion shifts only
  // its block.
  for (bool blocked : {false, true}) {
    auto setup = [&] {
      fresh(blocked ? "ob[_B[k:I,s:S]]" : "o[k:I,s:S]");
      if (blocked) view = view.Blocked();
    };
    Report(blocked ? "ordered_insert_blocked" : "ordered_insert", setup, [&] {
      c4_View ov = view.Ordered();
      c4_Row row;
      for (int k : keys) {
        SetRow(row, k);
        ov.Add(row);
      }
      sink += ov.GetSize();
    });
  }

  const int kLookups = 1000000, kOrdered = 1000000;
  std::vector<int> probes(kLookups);
  for (int& p : probes) p = (int)(rng() % (unsigned)(2 * kOrdered));  // even keys hit
  fresh("o[k:I,s:S]");
  {
    c4_Row row;
    for (int i = 0; i < kOrdered; ++i) {
      SetRow(row, 2 * i);
      view.Add(row);  // in key order already
    }
  }
  c4_View ordered = view.Ordered();
  Report("ordered_lookup", [] {}, [&] {
    c4_Row key;
    long found = 0;
    for (int p : probes) {
      pK(key) = p;
      found += ordered.Find(key) >= 0;
    }
    sink += found;
  });
  ordered = c4_View();

  // --- counting groups of 1M rows
  const int kGroupRows = 1000000;
  for (int distinct : {10, 1000, 1000000}) {
    fresh("g[k:I,s:S]");
    c4_Row row;
    for (int i = 0; i < kGroupRows; ++i) {
      // A scramble of i that, for a million keys, is a permutation.
      SetRow(row, (int)(((long long)i * 7919) % distinct));
      view.Add(row);
    }
    std::string name = "group_" + std::to_string(distinct);
    Report(name.c_str(), [] {}, [&] {
      c4_View counts = view.Counts(c4_View(pK), pN);
      long total = 0;
      for (int g = 0; g < counts.GetSize(); ++g) total += (int)pK(counts[g]) + (int)pN(counts[g]);
      sink += total;
    });
  }

  view = c4_View();
  delete storage;
  fprintf(stderr, "(%ld)\n", sink);
  return 0;
}
