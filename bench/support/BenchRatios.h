#pragma once
// What every benchmark program prints after its runs: the ratio of our time to
// its peer's, and whether the run may count at all. A benchmark whose peer (or
// whose own side) cannot run does not print "not measured" and pass: it fails,
// so that a machine missing a peer's driver or server shows in CI.
//
// Use: run the benchmarks with a RatioReporter, call PrintRatio for each pair
// (PrintGoal for a ratio measured otherwise), and return Finish() from main.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nubra::bench {

// Prints "<what> <ratio>x" and, with a goal, "(goal <= <goal>x: met)" or
// "NOT met": the line scripts/bench.sh collects into its table of goals.
inline void PrintGoal(const std::string& what, double ratio, double goal = 0) {
  if (goal > 0)
    std::printf("%-58s %.2fx (goal <= %.2gx: %s)\n", what.c_str(), ratio, goal,
                ratio <= goal ? "met" : "NOT met");
  else
    std::printf("%-58s %.2fx\n", what.c_str(), ratio);
  std::fflush(stdout);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // `perCounter`: when a run has a counter of this name, its time is divided
  // by the counter's value (time per page, per row ...).
  explicit RatioReporter(std::string perCounter = {}) : perCounter_(std::move(perCounter)) {}

  // Keeps the fastest repetition of each benchmark (the machines here are
  // noisy, and noise only adds time) and every error a run reported.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.benchmark_name();
      if (r.error_occurred || r.iterations <= 0) {
        errors_.emplace(name, r.error_occurred ? r.error_message : "no iterations");
        continue;
      }
      double t = r.real_accumulated_time / static_cast<double>(r.iterations);
      if (!perCounter_.empty()) {
        auto it = r.counters.find(perCounter_);
        if (it != r.counters.end() && it->second.value > 0) t /= it->second.value;
      }
      auto [at, fresh] = seconds_.emplace(name, t);
      if (!fresh) at->second = std::min(at->second, t);
    }
  }

  // Seconds per iteration of the benchmark `name` (also found under its name
  // with suffixes such as "/repeats:3"); 0 when it has none.
  double Seconds(const std::string& name) const {
    for (const auto& [key, t] : seconds_)
      if (Matches(key, name)) return t;
    return 0;
  }

  // Prints "<what>: <ours / peer>x" and, with a goal, whether it was met.
  // When either side has no time the line says NOT MEASURED and the program
  // fails, unless that side was left out by --benchmark_filter.
  void PrintRatio(const std::string& ours, const std::string& peer, const std::string& what,
                  double goal = 0) {
    double a = Seconds(ours), b = Seconds(peer);
    if (a > 0 && b > 0) {
      PrintGoal(what, a / b, goal);
      return;
    }
    const bool erred = Failed(ours) || Failed(peer);
    if (!erred && Filtered()) {
      std::printf("%-58s not run (filtered out)\n", what.c_str());
      return;
    }
    std::printf("%-58s NOT MEASURED: %s did not run\n", what.c_str(),
                a > 0 ? peer.c_str() : ours.c_str());
    unmeasured_ = true;
  }

  // Lists the runs that failed and returns main's exit code: 1 when a run
  // reported an error or a ratio could not be measured.
  int Finish() const {
    for (const auto& [name, message] : errors_)
      std::printf("FAILED: %s: %s\n", name.c_str(), message.c_str());
    const bool failed = unmeasured_ || !errors_.empty();
    if (failed) std::printf("A benchmark or its peer could not run: this run does not count.\n");
    return failed ? 1 : 0;
  }

 private:
  static bool Matches(const std::string& key, const std::string& name) {
    return key == name || key.rfind(name + "/", 0) == 0;
  }
  bool Failed(const std::string& name) const {
    for (const auto& [key, message] : errors_)
      if (Matches(key, name)) return true;
    return false;
  }
  static bool Filtered() {
    std::string f = benchmark::GetBenchmarkFilter();
    return !(f.empty() || f == "." || f == "all");
  }

  std::string perCounter_;
  std::map<std::string, double> seconds_;
  std::map<std::string, std::string> errors_;
  bool unmeasured_ = false;
};

}  // namespace nubra::bench
