// Hash viewer against std::unordered_map: 1M appends that grow the table,
// then 1M random lookups (half hits, half misses) on the 1M-row view.
// Prints one markdown section; each figure is the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <unordered_map>
#include <vector>

#include "views/viewers.h"

namespace {

const int kRows = 1000000;
const int kRuns = 5;

double Seconds(const std::function<void()>& work) {
  auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  std::vector<double> ours, peer;
};

}  // namespace

int main() {
  c4_IntProp pK("k"), pV("v");

  // Present keys are even, misses odd; both in random order.
  std::mt19937 rng(7);
  std::vector<int> keys(kRows);
  for (int i = 0; i < kRows; ++i) keys[(size_t)i] = 2 * i;
  std::shuffle(keys.begin(), keys.end(), rng);
  std::vector<int> probes(kRows);
  for (int i = 0; i < kRows; ++i) {
    int k = keys[rng() % kRows];
    probes[(size_t)i] = (i & 1) ? k + 1 : k;
  }

  Figures append, find, restrict;
  long sink = 0;
  for (int run = 0; run < kRuns; ++run) {
    c4_View base = (c4_View(pK), pV);
    c4_View map;
    c4_View hv = base.Hash(map);
    c4_Row row;
    append.ours.push_back(Seconds([&] {
      for (int i = 0; i < kRows; ++i) {
        pK(row) = keys[(size_t)i];
        pV(row) = i;
        hv.Add(row);
      }
    }));
    std::unordered_map<int, int> peer;
    append.peer.push_back(Seconds([&] {
      for (int i = 0; i < kRows; ++i) peer[keys[(size_t)i]] = i;
    }));

    c4_Row key;
    find.ours.push_back(Seconds([&] {
      for (int k : probes) {
        pK(key) = k;
        sink += hv.Find(key);
      }
    }));
    find.peer.push_back(Seconds([&] {
      for (int k : probes) {
        auto it = peer.find(k);
        sink += it == peer.end() ? -1 : it->second;
      }
    }));

    // The index alone, without the key copy and row check of Find.
    restrict.ours.push_back(Seconds([&] {
      for (int k : probes) {
        pK(key) = k;
        int pos = 0, count = kRows;
        sink += hv.RestrictSearch(key, pos, count) + pos;
      }
    }));
    restrict.peer = find.peer;
  }

  printf("## Hash viewer: lookups and appends\n\n");
  printf("A hashed view of 1M rows (an integer key and value) against std::unordered_map<int, int>, "
         "median of %d runs (checksum %ld).\n\n", kRuns, sink % 1000);
  printf("| workload | ours | peer | ratio | goal |\n|---|---|---|---|---|\n");
  struct Line {
    const char* name;
    const Figures* f;
    double goal;  // the largest ratio that meets the goal; 0 for none
  } lines[] = {{"1M appends growing the table from 4 slots", &append, 3},
               {"1M random lookups, half misses (Find)", &find, 4},
               {"1M random lookups, half misses (index only, RestrictSearch)", &restrict, 0}};
  for (const Line& l : lines) {
    double o = Median(l.f->ours), p = Median(l.f->peer);
    printf("| %s | %.3f s | %.3f s | %.1f |", l.name, o, p, o / p);
    if (l.goal > 0) printf(" ratio <= %g: %s", l.goal, o / p <= l.goal ? "met" : "**missed**");
    printf(" |\n");
  }
  return 0;
}
