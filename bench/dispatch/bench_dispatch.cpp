// The price of a late-bound call: the same two methods called by name through
// Invoke (member lookup, argument vector, variant result) and directly in C++.
// Prints the ratio of late-bound to direct time per call.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "bench/support/BenchRatios.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/DispatchTable.h"

namespace {

// Runs the same small methods through two routes and compares their cost. The direct benchmarks
// call Calc's methods on a typed reference; the late-bound ones hold the object in a Variant and
// go through CallMethod, which reaches Invoke and its table of lambdas. One pair passes and
// returns integers, the other changes a string argument in place. Both sides of a pair make the
// same number of calls per iteration, so main can divide their times directly.
class Calc : public nubra::DispatchObject {
 public:
  // Kept out of line so that the direct peer pays for a real call too.
  [[gnu::noinline]] int32_t Add(int32_t a, int32_t b) { return a + b + bias_; }
  [[gnu::noinline]] void Append(std::u16string& text, char16_t c) { text += c; }

  nubra::Variant Invoke(std::u16string_view name, nubra::InvokeKind kind,
                        std::span<nubra::Variant> args) override {
    // Built on the first Invoke and shared by every Calc; the lambdas capture nothing and receive
    // the object as self, so later calls pay for lookup and conversion but not for building the
    // table.
    static const auto table = [] {
      nubra::DispatchTable<Calc> t;
      t.Method(u"Add", 2, 2, [](Calc& self, nubra::DispArgs& a) {
        return nubra::Variant(self.Add(a[0].AsLong(), a[1].AsLong()));
      });
      t.Method(u"Append", 2, 2, [](Calc& self, nubra::DispArgs& a) {
        // Out(0) refers to the caller's variable. The text is copied out, extended and moved back,
        // so a late call costs more as the text grows, while the direct peer appends in place.
        nubra::Variant& v = a.Out(0);
        std::u16string text = v.AsString();
        self.Append(text, a[1].AsString()[0]);
        v = std::move(text);
        return nubra::Variant();
      });
      return t;
    }();
    return table.Invoke(*this, name, kind, args);
  }
  std::u16string TypeName() const override { return u"Calc"; }

 private:
  int32_t bias_ = 0;
};

int CallsPerIteration() { return std::getenv("NUBRA_BENCH_SMALL") ? 10 : 1000; }

void BM_DirectAdd(benchmark::State& state) {
  auto calc = nubra::MakeRef<Calc>();
  const int n = CallsPerIteration();
  for (auto _ : state) {
    int32_t sum = 0;
    // Feeding the sum into the next call chains the calls together. With n = 1000 it ends at
    // 499,500, well inside int32_t.
    for (int i = 0; i < n; ++i) sum = calc->Add(sum, i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LateBoundAdd(benchmark::State& state) {
  nubra::Variant calc(nubra::ObjectRef(nubra::MakeRef<Calc>()));
  const int n = CallsPerIteration();
  for (auto _ : state) {
    nubra::Variant sum(0);
    for (int i = 0; i < n; ++i) sum = nubra::CallMethod(calc, u"Add", sum, i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_DirectByRef(benchmark::State& state) {
  auto calc = nubra::MakeRef<Calc>();
  const int n = CallsPerIteration();
  for (auto _ : state) {
    // A fresh string per iteration keeps its length between 0 and n; otherwise the cost would
    // depend on the iteration count.
    std::u16string text;
    for (int i = 0; i < n; ++i) calc->Append(text, u'x');
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LateBoundByRef(benchmark::State& state) {
  nubra::Variant calc(nubra::ObjectRef(nubra::MakeRef<Calc>()));
  const int n = CallsPerIteration();
  for (auto _ : state) {
    nubra::Variant text(u"");
    // The name is written in lower case though the table registers "Append", so this call depends
    // on a lookup that ignores case. ByRef lets the handler's result reach text.
    for (int i = 0; i < n; ++i)
      nubra::CallMethod(calc, u"append", nubra::Variant::ByRef(text), u"x");
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_DirectAdd);
BENCHMARK(BM_LateBoundAdd);
BENCHMARK(BM_DirectByRef);
BENCHMARK(BM_LateBoundByRef);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  nubra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("BM_LateBoundAdd", "BM_DirectAdd", "BM_LateBoundAdd / BM_DirectAdd");
  reporter.PrintRatio("BM_LateBoundByRef", "BM_DirectByRef", "BM_LateBoundByRef / BM_DirectByRef");
  return reporter.Finish();
}
