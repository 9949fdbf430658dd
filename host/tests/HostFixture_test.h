#pragma once
// Shared set-up of the host's in-process tests: a QApplication (offscreen), the host's
// settings in a folder of the test's own, and a host data folder with its SQLite sample.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <fstream>
#include <string>

#include "host/HostData.h"
#include "platform/testing/TestSupport.h"

namespace nubra::host::testing {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "nubra_host_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// NUBRA_SETTINGS_DIR pointed at a folder of the test's own, with nubra-host.ini holding
// `ini` (owner-only), for the test's lifetime.
class HostSettingsFile {
 public:
  explicit HostSettingsFile(const std::string& ini = "", unsigned mode = 0600) {
    Write(ini, mode);
    setenv("NUBRA_SETTINGS_DIR", dir_.Path().c_str(), 1);
  }
  ~HostSettingsFile() { unsetenv("NUBRA_SETTINGS_DIR"); }
  void Write(const std::string& ini, unsigned mode = 0600) {
    const auto file = dir_ / "nubra-host.ini";
    std::ofstream(file) << ini;
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
  }
  std::filesystem::path File() const { return dir_ / "nubra-host.ini"; }

 private:
  nubra::testing::TempDir dir_;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApp(); }
  HostData OpenSqlite() { return OpenHostData(dir_ / "data", std::nullopt, false); }

  nubra::testing::TempDir dir_;
};

}  // namespace nubra::host::testing
