#pragma once
// What the grid and binder benchmarks share: the switch for CI's small run, and
// paging a grid from its first row to its last as a user scrolls it, counted so
// that a RatioReporter("pages") compares time per page.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/grid/GridCore.h"

namespace nubra::bench {

// True when NUBRA_BENCH_SMALL is set: the data sizes shrink for CI.
inline bool Small() { return std::getenv("NUBRA_BENCH_SMALL") != nullptr; }

// Refreshes `grid`, then scrolls it down a page at a time until its first row
// no longer moves. Returns the pages scrolled, the last (unmoved) one included.
inline int64_t ScrollThroughPages(GridCore& grid) {
  grid.Refresh();
  const int32_t page = grid.PageRows();
  int64_t pages = 0;
  while (true) {
    Variant top = grid.FirstRow();
    grid.InputScrollBy(page);
    ++pages;
    if (grid.FirstRow() == top) return pages;
  }
}

// Records `pages`, counted over all of the run's iterations, as the counter
// "pages" per iteration.
inline void CountPages(benchmark::State& state, int64_t pages) {
  state.counters["pages"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
}

// Registers `fn` as "<name>/large" over `large` rows (in milliseconds) and as
// "<name>/small" over `small` rows (in microseconds): the pair whose time per
// page shows whether paging depends on the data's size. Their runs are named
// "<name>/large/<large>" and "<name>/small/<small>".
inline void RegisterLargeAndSmall(const std::string& name, void (*fn)(benchmark::State&),
                                  int64_t large, int64_t small) {
  benchmark::RegisterBenchmark((name + "/large").c_str(), fn)
      ->Arg(large)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/small").c_str(), fn)
      ->Arg(small)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace nubra::bench
