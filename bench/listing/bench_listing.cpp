// Opening the listing window on a large stored listing, from the show request
// until the grid has drawn its first page (rendered as the window system draws
// it, into a premultiplied image), against opening the same store with
// OpenListRecordset alone: the window's own share should stay small. Prints
// the ratio.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/support/BenchRatios.h"
#include "listing/ListStore.h"
#include "listing/frmProdOutPut.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/core/DateTime.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/FormsTesting.h"
#include "platform/testing/ScriptedMainForm.h"

namespace {

bool Small() { return std::getenv("NUBRA_BENCH_SMALL") != nullptr; }

std::u16string gDataPath;
nubra::Ref<ADODB::Connection> gConn;
nubra::Ref<nubra::testing::ScriptedMainForm> gHost;
// Set when a benchmark could not measure what it is for.
bool gFailed = false;

void Fail(benchmark::State& state, const char* why) {
  gFailed = true;
  state.SkipWithError(why);
}

// A committed listing of `rows` rows saved as the store of a new folder.
void MakeStore(int32_t rows) {
  char tmpl[] = "/tmp/nubra-bench-listing-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("no temporary folder");
  gDataPath = nubra::FromUtf8(tmpl) + u"/";
  auto rs = nubra::OpenListRecordset(gDataPath, false);
  for (int32_t i = 0; i < rows; ++i) {
    std::u16string n = nubra::FromUtf8(std::to_string(100000 + i));
    rs->AddNew();
    rs->SetFieldValue(0, nubra::Variant(i % 3 != 0));
    rs->SetFieldValue(1, nubra::Variant::Date(nubra::DateSerial(2026, 12, 1)));
    rs->SetFieldValue(2, nubra::Variant(u"P" + n));
    rs->SetFieldValue(3, nubra::Variant(u"品名規格 " + n));
    rs->SetFieldValue(4, nubra::Variant::Date(nubra::DateSerial(2027, 6, 30)));
    rs->SetFieldValue(5, nubra::Variant(100.0 + i % 50));
    rs->SetFieldValue(6, nubra::Variant(90.0 + i % 50));
    rs->SetFieldValue(7, nubra::Variant(u"產品描述 " + n));
    rs->SetFieldValue(8, nubra::Variant(u"/pics/large" + n + u".jpg"));
    rs->SetFieldValue(9, nubra::Variant(u"/pics/small" + n + u".jpg"));
    rs->SetFieldValue(10, nubra::Variant(80.0));
    rs->SetFieldValue(13, nubra::Variant(5.0));
    rs->SetFieldValue(14, nubra::Variant(u"王小明"));
    rs->Update();
  }
  rs->UpdateBatch(ADODB::adAffectAllChapters);
  rs->Save(nubra::Variant(nubra::ListStorePath(gDataPath)), ADODB::adPersistADTG);
  rs->Close();
}

void BM_OpenListRecordset(benchmark::State& state) {
  for (auto _ : state) {
    auto rs = nubra::OpenListRecordset(gDataPath, false);
    if (rs->RecordCount() != state.range(0)) Fail(state, "the store lost rows");
    rs->Close();
  }
}

void BM_OpenListingWindow(benchmark::State& state) {
  nubra::ModalDriver driver;
  QImage page;
  for (auto _ : state) {
    nubra::frmProdOutPut w;
    bool drawn = false;
    driver.Expect([&](nubra::Form&) {
      QWidget* grid = w.dbgData.InputWidget();
      if (page.size() != grid->size()) page = QImage(grid->size(), QImage::Format_ARGB32_Premultiplied);
      grid->render(&page);
      drawn = w.dbgData.LineCount() > 1 && w.mrsList->RecordCount() == state.range(0);
      w.Hide();
    });
    w.Wakeup(nubra::ObjectRef(gHost), nubra::ObjectRef(gConn), gDataPath, u"王小明", 127,
             u"ec", u"A", 0);
    if (!drawn) Fail(state, "the window did not draw the stored rows");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process in both benchmarks: otherwise the
  // allocator hands a freed listing back to the system and the next open pays
  // for faulting it in again, in one benchmark more than in the other.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  nubra::EnsureGuiApplication();
  int32_t rows = Small() ? 2000 : 100000;
  MakeStore(rows);
  gConn = nubra::MakeRef<ADODB::Connection>();
  gConn->Open(u"Provider=SQLite;Data Source=:memory:");
  gHost = nubra::MakeRef<nubra::testing::ScriptedMainForm>();
  std::string suffix = "/" + std::to_string(rows);
  benchmark::RegisterBenchmark("BM_OpenListRecordset", BM_OpenListRecordset)
      ->Arg(rows)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_OpenListingWindow", BM_OpenListingWindow)
      ->Arg(rows)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  nubra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(nubra::ToUtf8(gDataPath));
  reporter.PrintRatio("BM_OpenListingWindow" + suffix, "BM_OpenListRecordset" + suffix,
                      "window until first page drawn / OpenListRecordset (" +
                          std::to_string(rows) + " rows)",
                      1.2);
  const int status = reporter.Finish();
  if (gFailed) {
    std::cerr << "a benchmark or its peer did not run\n";
    return 1;
  }
  return status;
}
