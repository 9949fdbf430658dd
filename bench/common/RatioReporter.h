#pragma once
// A console reporter that also keeps each benchmark's time per iteration, or
// per "pages" counter when a run reports one, so that main can print the
// ratios between runs of the same program.

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace nubra::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      // Seconds per iteration, whatever unit the run reports in.
      double t = r.real_accumulated_time / static_cast<double>(r.iterations);
      auto it = r.counters.find("pages");
      if (it != r.counters.end() && it->second.value > 0) t /= it->second.value;
      times_[r.benchmark_name()] = t;
    }
  }
  // Seconds per iteration (or page) of a run, 0 when it did not run.
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }
  // Prints "what: a/b x"; false (and "not measured") when either did not run.
  bool PrintRatio(const std::string& a, const std::string& b, const std::string& what) const {
    double x = Time(a), y = Time(b);
    if (x <= 0 || y <= 0) {
      std::cout << what << ": not measured\n";
      return false;
    }
    std::cout << what << ": " << x / y << "x\n";
    return true;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace nubra::bench
