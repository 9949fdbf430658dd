// Confirming the listing window with many pending rows, each with two JPEG
// pictures of about 100 KB, through an EC server component that keeps no copy,
// against reading the same picture files into memory (the physical limit of
// the confirmation's work). Prints the time ratio and how much the process's
// peak resident memory grows during one confirmation per byte of pictures.
//
// A second pair measures a picture's bytes in a long-binary field: read from
// the file, stored in a record set, saved, read back and taken out as the
// field's value, against reading the file into a plain buffer; printed as the
// ratio of the peak memory growths.
//
// Goals: confirm at most 1.5x the file reads; peak growth at most 1.5x the
// pictures' bytes; the picture's peak through the field at most 1.5x the buffer's.
// NUBRA_BENCH_SMALL=1 runs 50 rows.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/support/BenchRatios.h"
#include "listing/ListStore.h"
#include "listing/PictureFiles.h"
#include "listing/frmProdOutPut.h"
#include "platform/ado/AdoEnums.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/InProcServer.h"
#include "platform/core/DateTime.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/FormsTesting.h"
#include "platform/testing/ScriptedMainForm.h"

namespace {

namespace fs = std::filesystem;

bool Small() { return std::getenv("NUBRA_BENCH_SMALL") != nullptr; }

fs::path gDir;
std::u16string gDataPath;
int32_t gRows = 0;
std::vector<std::u16string> gLarge, gSmall;  // picture paths per row
int64_t gPictureBytes = 0;
nubra::Ref<ADODB::Connection> gConn;
nubra::Ref<nubra::testing::ScriptedMainForm> gHost;
nubra::ObjectRef gRecorder;
bool gFailed = false;

void Fail(benchmark::State& state, const char* why) {
  gFailed = true;
  state.SkipWithError(why);
}

// A JPEG of noise at the quality that makes it about `target` bytes.
QByteArray NoiseJpeg(int side, int quality) {
  QImage image(side, side, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) image.setPixel(x, y, random.generate() | 0xff000000u);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", quality);
  return bytes;
}

void MakePictures() {
  char tmpl[] = "/tmp/nubra-bench-confirm-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("no temporary folder");
  gDir = tmpl;
  gDataPath = nubra::FromUtf8(gDir.string()) + u"/";
  int side = 160;
  QByteArray jpeg = NoiseJpeg(side, 90);
  while (jpeg.size() < 100 * 1024) jpeg = NoiseJpeg(side += 8, 90);
  for (int32_t i = 0; i < gRows; ++i) {
    for (const char* kind : {"large", "small"}) {
      fs::path p = gDir / (std::string(kind) + std::to_string(i) + ".jpg");
      // Each file its own content: the row number in the JPEG comment-free tail.
      QByteArray content = jpeg;
      content.append(reinterpret_cast<const char*>(&i), sizeof i);
      std::ofstream(p, std::ios::binary).write(content.data(), content.size());
      gPictureBytes += content.size();
      (kind[0] == 'l' ? gLarge : gSmall).push_back(nubra::FromUtf8(p.string()));
    }
  }
}

// The pending rows, added to the window's listing as the panel would leave them.
void AddPendingRows(nubra::frmProdOutPut& w) {
  ADODB::Recordset& rs = *w.mrsList;
  for (int32_t i = 0; i < gRows; ++i) {
    std::u16string n = nubra::FromUtf8(std::to_string(100000 + i));
    rs.AddNew();
    rs.SetFieldValue(0, nubra::Variant(true));
    rs.SetFieldValue(1, nubra::Variant::Date(nubra::DateSerial(2026, 12, 1)));
    rs.SetFieldValue(2, nubra::Variant(u"P" + n));
    rs.SetFieldValue(3, nubra::Variant(u"品名規格 " + n));
    rs.SetFieldValue(4, nubra::Variant::Date(nubra::DateSerial(2027, 6, 30)));
    rs.SetFieldValue(5, nubra::Variant(100.0));
    rs.SetFieldValue(6, nubra::Variant(90.0));
    rs.SetFieldValue(7, nubra::Variant(u"產品描述 " + n));
    rs.SetFieldValue(8, nubra::Variant(gLarge[static_cast<size_t>(i)]));
    rs.SetFieldValue(9, nubra::Variant(gSmall[static_cast<size_t>(i)]));
    rs.SetFieldValue(10, nubra::Variant(80.0));
    rs.SetFieldValue(13, nubra::Variant(5.0));
    rs.SetFieldValue(14, nubra::Variant(u"王小明"));
    rs.Update();
  }
  w.mclsGrid->ReBind();
}

int64_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  return -1;
}

// Resets the peak resident size to the current one; false when the kernel refuses.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

using Clock = std::chrono::steady_clock;

// One window: the pending rows added, then `measure` around the confirmation.
// False when the window did not close after a successful confirmation.
template <class Measure>
bool ConfirmOnce(Measure&& measure) {
  fs::remove(gDir / "ProdList.dat");
  nubra::ModalDriver driver;
  nubra::frmProdOutPut w;
  bool closed = false;
  driver.Expect([&](nubra::Form&) {
    AddPendingRows(w);
    measure([&] { w.Confirm(); });
    closed = !w.Visible();
  });
  w.Wakeup(nubra::ObjectRef(gHost), nubra::ObjectRef(gConn), gDataPath, u"王小明", 127, u"",
           u"A", 0);
  return closed && fs::exists(gDir / "ProdList.dat");
}

void BM_ConfirmListing(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = 0;
    bool ok = ConfirmOnce([&](auto&& confirm) {
      auto start = Clock::now();
      confirm();
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    });
    if (!ok) Fail(state, "the confirmation did not upload and save");
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(state.iterations() * gPictureBytes);
}

void BM_ReadPictureFiles(benchmark::State& state) {
  for (auto _ : state) {
    auto start = Clock::now();
    std::vector<std::vector<char>> all;
    all.reserve(gLarge.size() * 2);
    for (const auto* list : {&gLarge, &gSmall}) {
      for (const auto& p : *list) {
        std::ifstream in(nubra::ToUtf8(p), std::ios::binary | std::ios::ate);
        std::vector<char> bytes(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        all.push_back(std::move(bytes));
      }
    }
    benchmark::DoNotOptimize(all.data());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetBytesProcessed(state.iterations() * gPictureBytes);
}

// Peak growth (bytes) of one confirmation, or -1 when it cannot be measured.
int64_t ConfirmPeakGrowth() {
  int64_t growth = -1;
  bool ok = ConfirmOnce([&](auto&& confirm) {
    if (!ResetPeak()) return;
    int64_t before = StatusKb("VmRSS:");
    confirm();
    growth = (StatusKb("VmHWM:") - before) * 1024;
  });
  return ok ? growth : -1;
}

// Peak growth of a 5 MB picture taken through a long-binary field (ours) or
// read into a plain buffer (the peer); -1 when it cannot be measured.
int64_t BytesPeakGrowth(bool ours) {
  const fs::path file = gDir / "five.jpg";
  {
    std::vector<char> five(5 << 20, 'x');
    std::ofstream(file, std::ios::binary).write(five.data(), static_cast<std::streamsize>(five.size()));
  }
  const std::u16string path = nubra::FromUtf8(file.string());
  if (!ResetPeak()) return -1;
  int64_t before = StatusKb("VmRSS:");
  if (ours) {
    nubra::Variant bytes;
    nubra::ReadFileBytes(path, bytes);
    auto rs = nubra::OpenListRecordset(gDataPath, true);
    rs->AddNew();
    rs->SetFieldValue(15, bytes);
    rs->Update();
    bytes = nubra::Variant();
    rs->Save(nubra::Variant(nubra::FromUtf8((gDir / "five.dat").string())), ADODB::adPersistADTG);
    rs->Close();
    auto back = nubra::MakeRef<ADODB::Recordset>();
    back->Open(nubra::Variant(nubra::FromUtf8((gDir / "five.dat").string())));
    nubra::Variant value = back->FieldValue(15);
    if (!value.IsByteArray() || value.AsByteArray().Count() != (5 << 20)) return -1;
  } else {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::vector<char> plain(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(plain.data(), static_cast<std::streamsize>(plain.size()));
    benchmark::DoNotOptimize(plain.data());
  }
  return (StatusKb("VmHWM:") - before) * 1024;
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks come from and go back to the system at once, so that the
  // resident size follows what is alive (no retained free memory hides growth).
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  nubra::EnsureGuiApplication();
  gRows = Small() ? 50 : 2000;
  MakePictures();
  gConn = nubra::MakeRef<ADODB::Connection>();
  gConn->Open(u"Provider=SQLite;Data Source=:memory:");
  gHost = nubra::MakeRef<nubra::testing::ScriptedMainForm>();
  setenv("NUBRA_REGISTRY", (gDir / "registry").c_str(), 1);
  nubra::RegisterServerFile(NUBRA_RECORDER_PATH);
  gRecorder = nubra::CreateObject(u"NubraTest.Recorder");
  nubra::CallMethod(gRecorder, u"Reset");
  nubra::CallMethod(gRecorder, u"KeepUploads", false);

  // Memory first, before the timed runs have grown the heap.
  const int64_t growth = ConfirmPeakGrowth();
  const int64_t ours = BytesPeakGrowth(true), peer = BytesPeakGrowth(false);

  const std::string suffix = "/manual_time";
  benchmark::RegisterBenchmark("BM_ConfirmListing", BM_ConfirmListing)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadPictureFiles", BM_ReadPictureFiles)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  nubra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::string rows = std::to_string(gRows) + " rows, " +
                           std::to_string(gPictureBytes / (1 << 20)) + " MiB of pictures";
  reporter.PrintRatio("BM_ConfirmListing" + suffix, "BM_ReadPictureFiles" + suffix,
                      "confirm / reading the picture files (" + rows + ")", 1.5);
  bool measured = reporter.Finish() == 0;
  if (growth < 0) {
    std::cout << "peak memory growth of a confirmation: not measured\n";
    measured = false;
  } else {
    nubra::bench::PrintGoal("peak memory growth of a confirmation / picture bytes",
                            static_cast<double>(growth) / gPictureBytes, 1.5);
  }
  if (ours < 0 || peer <= 0) {
    std::cout << "peak memory of a 5 MiB picture in a long-binary field: not measured\n";
    measured = false;
  } else {
    nubra::bench::PrintGoal("5 MiB picture through a long-binary field, peak memory / buffer",
                            static_cast<double>(ours) / peer, 1.5);
  }
  fs::remove_all(gDir);
  if (gFailed || !measured) {
    std::cerr << "a benchmark or its peer did not run\n";
    return 1;
  }
  return 0;
}
