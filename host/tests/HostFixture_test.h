#pragma once
// Shared set-up of the host's in-process tests: a QApplication (offscreen), the host's
// settings in a folder of the test's own, and a host data folder with its SQLite sample.
// MainWindowTest adds the registry and the EC store in that folder and a main window.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <fstream>
#include <memory>
#include <string>

#include "host/HostData.h"
#include "host/HostRegistry.h"
#include "host/MainWindow.h"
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

// A host test that calls the library through the host's main window: the registry and
// the EC side's store in the test's folder; MainWindowOn makes a main window over them
// with kind 127 chosen.
class MainWindowTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    setenv("NUBRA_EC_DATADIR", (dir_ / "ec").c_str(), 1);
    UsePrivateRegistry(dir_ / "registry", LibraryBesideProgram());
  }
  void TearDown() override {
    unsetenv("NUBRA_EC_DATADIR");
    unsetenv("NUBRA_REGISTRY");
  }
  std::unique_ptr<MainWindow> MainWindowOn(HostData data) {
    MainWindowSetup setup;
    setup.data = std::move(data);
    setup.componentSource = LibraryBesideProgram().parent_path() / "ec";
    setup.componentDest = dir_ / "components";
    setup.ecFolder = dir_ / "ec";
    auto w = std::make_unique<MainWindow>(std::move(setup));
    w->SetKind(127);
    return w;
  }
};

}  // namespace nubra::host::testing
