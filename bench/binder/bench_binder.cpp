// Reading 30-row pages through the grid binder's unbound read handler (the
// grid's own paging, from the first row to the last) over a fabricated record
// set of listing-shaped rows: the cost per page at 1,000,000 rows against
// 1,000 rows, and against reading the same pages straight from the record set
// with GetRows(30) from a bookmark. Prints both ratios.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/support/BenchRatios.h"
#include "gridbinder/clsGrid.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/grid/DBGrid.h"

namespace {

// Times three ways of paging through one in-memory record set, 30 rows at a time. The first
// scrolls a real grid bound through clsGrid, the second calls the grid owner's read handler with
// no drawing or scrolling, and the third calls GetRows on the record set itself. Listing builds
// the rows and ListingOf keeps them by row count, so benchmarks of equal size share one record set
// and its cursor. Each benchmark reports its pages per pass in a "pages" counter, and main uses
// the registered names to pair the runs for the ratios.
bool Small() { return std::getenv("NUBRA_BENCH_SMALL") != nullptr; }

// 產品編號, 上架, 下架日期, 售價, 特價, 上架數量, 產品描述: the listing's shape.
nubra::Ref<ADODB::Recordset> Listing(int32_t rows) {
  using namespace ADODB;
  auto rs = nubra::MakeRef<Recordset>();
  rs->AppendField(u"產品編號", adVarChar, 40);
  rs->AppendField(u"上架", adBoolean);
  rs->AppendField(u"下架日期", adDate, 8, adFldIsNullable);
  rs->AppendField(u"售價", adDouble);
  rs->AppendField(u"特價", adDouble, 8, adFldIsNullable);
  rs->AppendField(u"上架數量", adInteger);
  rs->AppendField(u"產品描述", adVarChar, 4000, adFldIsNullable);
  // Opened with neither source nor connection, so the rows live in the record set alone and no
  // database time enters the figures.
  rs->Open(nubra::Variant::Missing(), nubra::Variant::Missing(), adOpenStatic,
           adLockBatchOptimistic);
  for (int32_t i = 0; i < rows; ++i) {
    rs->AddNew();
    rs->SetFieldValue(0, nubra::Variant(u"P" + nubra::FromUtf8(std::to_string(100000 + i))));
    rs->SetFieldValue(1, nubra::Variant(i % 2 == 0));
    rs->SetFieldValue(2, nubra::Variant::Date(45000 + i % 300));
    rs->SetFieldValue(3, nubra::Variant(10.5 + i % 97));
    rs->SetFieldValue(4, nubra::Variant::Null());
    rs->SetFieldValue(5, nubra::Variant(i % 50));
    rs->SetFieldValue(6, nubra::Variant(u"商品說明文字"));
    rs->Update();
  }
  // The batch lock keeps the added rows pending after Update; UpdateBatch commits them together,
  // so the benchmarks read settled rows.
  rs->UpdateBatch();
  rs->MoveFirst();
  return rs;
}

std::map<int64_t, nubra::Ref<ADODB::Recordset>>& Cache() {
  static std::map<int64_t, nubra::Ref<ADODB::Recordset>> c;
  return c;
}
nubra::Ref<ADODB::Recordset> ListingOf(int64_t rows) {
  auto& c = Cache();
  // The benchmark library may call a function several times while it looks for an iteration count,
  // and three of the runs use the large size. Building on first request keeps a million AddNew
  // calls from being repeated.
  if (!c.count(rows)) c[rows] = Listing(static_cast<int32_t>(rows));
  return c[rows];
}

void BM_BinderPages(benchmark::State& state) {
  auto rs = ListingOf(state.range(0));
  nubra::EnsureGuiApplication();
  nubra::Form form(u"frmBench");
  nubra::DBGrid grid(form, u"dbgData");
  nubra::clsGrid binder;
  binder.SetGrid(&grid);
  binder.SetRecordset(rs);
  // The height is the header plus exactly 30 rows, so a grid page matches the 30 rows asked for in
  // the other two benchmarks.
  grid.SetViewSize(9000, grid.HeaderHeight() + 30 * grid.RowHeight());
  int64_t pages = 0;
  for (auto _ : state) {
    grid.Refresh();
    int32_t page = grid.PageRows();
    while (true) {
      nubra::Variant top = grid.FirstRow();
      grid.InputScrollBy(page);
      ++pages;
      // The end is found by a scroll that leaves the first row where it was. That last attempt has
      // already been counted as a page.
      if (grid.FirstRow() == top) break;
    }
  }
  // kAvgIterations divides the total by the iterations, giving pages per pass; time per pass
  // divided by that is time per page.
  state.counters["pages"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
}

// The handler alone, asked for the pages the grid asks for: 30 rows after the
// last row of the page before, in a fresh row buffer each time.
void BM_HandlerPages(benchmark::State& state) {
  auto rs = ListingOf(state.range(0));
  nubra::EnsureGuiApplication();
  nubra::Form form(u"frmBench");
  nubra::DBGrid grid(form, u"dbgData");
  nubra::clsGrid binder;
  binder.SetGrid(&grid);
  binder.SetRecordset(rs);
  nubra::DBGridEvents& handler = *grid.Owner();
  // No column is added here: the field names come from the columns the grid has once the binder
  // holds both grid and record set, so this must follow SetGrid and SetRecordset.
  std::vector<std::u16string> names;
  for (int16_t i = 0; i < grid.GetColumns().Count(); ++i)
    names.push_back(grid.GetColumns()[i].DataField());
  int64_t pages = 0;
  for (auto _ : state) {
    nubra::Variant start = nubra::Variant::Null();
    while (true) {
      nubra::RowBuffer buf(30, names);
      handler.UnboundReadData(buf, start, false);
      ++pages;
      // A short buffer marks the end. 1,000,000 rows take 33,334 requests, the last returning 10
      // rows; a multiple of 30 would need one more request that returns none.
      if (buf.RowCount() < 30) break;
      // The handler continues after the bookmark it is given, so the last row of this page (index
      // 29) is passed on.
      start = buf.Bookmark(29);
    }
  }
  state.counters["pages"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
}

// The peer: the same pages straight from the record set.
void BM_GetRowsPages(benchmark::State& state) {
  auto rs = ListingOf(state.range(0));
  int64_t pages = 0;
  for (auto _ : state) {
    rs->MoveFirst();
    nubra::Variant start = rs->Bookmark();
    while (true) {
      nubra::Variant rows = rs->GetRows(30, start);
      benchmark::DoNotOptimize(rows);
      ++pages;
      if (rs->IsEOF()) break;
      // Unlike the handler's start, this bookmark names the first unread row, where GetRows left
      // the cursor, and the next call includes it.
      start = rs->Bookmark();
    }
  }
  state.counters["pages"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t big = Small() ? 20000 : 1000000, little = 1000;
  benchmark::RegisterBenchmark("BM_BinderPages/large", BM_BinderPages)
      ->Arg(big)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BinderPages/small", BM_BinderPages)
      ->Arg(little)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_HandlerPages/large", BM_HandlerPages)
      ->Arg(big)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_GetRowsPages/large", BM_GetRowsPages)
      ->Arg(big)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  nubra::bench::RatioReporter reporter("pages");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The library appends the argument to a registered name, as in "BM_BinderPages/large/1000000",
  // so the lookups below need the sizes as text.
  std::string l = std::to_string(big), s = std::to_string(little);
  reporter.PrintRatio("BM_BinderPages/large/" + l, "BM_BinderPages/small/" + s,
                      "time per page through the binder, large / small data", 1.5);
  reporter.PrintRatio("BM_BinderPages/large/" + l, "BM_GetRowsPages/large/" + l,
                      "time per page, binder / GetRows(30)", 1.5);
  reporter.PrintRatio("BM_HandlerPages/large/" + l, "BM_GetRowsPages/large/" + l,
                      "time per page, the read handler alone / GetRows(30)", 1.5);
  return reporter.Finish();
}
