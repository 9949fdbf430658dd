// Where the deployment check deploys: the host's own folder for this machine, the
// setting EC/DeployDir for a named EC server, and a refusal that says what to set
// instead of a local copy reported as a success.

#include "host/DeployDestination.h"

#include <QLineEdit>

#include "host/HostRegistry.h"
#include "host/MainWindow.h"
#include "host/tests/HostFixture_test.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/FormsTesting.h"

namespace nubra::host::testing {
namespace {

namespace fs = std::filesystem;

class DeployDestinationTest : public HostTest {};

TEST_F(DeployDestinationTest, LocalFolderForThisMachineSettingForANamedServer) {
  const fs::path local = dir_ / "local";
  const fs::path share = dir_ / "share";
  fs::create_directories(share);
  const struct {
    const char* name;
    std::u16string server;
    std::string ini;
    fs::path expected;  // empty: refused with 76
    const char* saying;
  } cases[] = {
      {"blank", u"", "", local, nullptr},
      {"(Local) in any case, with blanks", u"  (local) ", "[EC]\nDeployDir=" + share.string(),
       local, nullptr},
      {"named, setting given", u"ECSERVER", "[EC]\nDeployDir=" + share.string(), share, nullptr},
      {"named, no setting", u"ECSERVER", "", {}, "EC/DeployDir"},
      {"named, folder missing",
       u"ECSERVER",
       "[EC]\nDeployDir=" + (dir_ / "unmounted").string(),
       {},
       "unmounted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSettingsFile settings(c.ini);
    fs::remove_all(local);
    if (!c.expected.empty()) {
      EXPECT_EQ(DeployDestination(c.server, local), c.expected);
      EXPECT_EQ(fs::is_directory(local), c.expected == local);
      continue;
    }
    try {
      DeployDestination(c.server, local);
      ADD_FAILURE() << "a named server without a deployment folder was accepted";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), errc::kPathNotFound);
      const std::string text = ToUtf8(e.Description());
      EXPECT_NE(text.find(c.saying), std::string::npos) << text;
      EXPECT_NE(text.find("ECSERVER"), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(local)) << "nothing is deployed locally for a named server";
  }
}

// Step 1 of the main window with Listing/Server naming a server: the files go to
// EC/DeployDir (the server, unreachable here, then fails the proof), or, without
// that setting, nothing is copied and the check fails saying so.
TEST_F(DeployDestinationTest, MainWindowDeploysToTheNamedServersFolder) {
  UsePrivateRegistry(dir_ / "registry", LibraryBesideProgram());
  const fs::path share = dir_ / "share";
  fs::create_directories(share);
  for (const bool withFolder : {false, true}) {
    SCOPED_TRACE(withFolder ? "EC/DeployDir set" : "EC/DeployDir not set");
    HostSettingsFile settings("[Listing]\nServer=ECSERVER\n" +
                              (withFolder ? "[EC]\nDeployDir=" + share.string() + "\n" : ""));
    ScriptedMsgBox boxes;
    MainWindowSetup setup;
    setup.data = OpenSqlite();
    setup.componentSource = LibraryBesideProgram().parent_path() / "ec";
    setup.componentDest = dir_ / "components";
    setup.ecFolder = dir_ / "ec";
    MainWindow w(std::move(setup));
    w.SetKind(127);

    EXPECT_FALSE(w.RunDeploymentCheck()) << "no server answers here";
    EXPECT_FALSE(fs::exists(dir_ / "components" / "StdEC.dll"));
    EXPECT_EQ(fs::exists(share / "StdEC.dll"), withFolder);
    const std::string log = w.LogText().toStdString();
    if (withFolder) {
      EXPECT_NE(log.find("ECSERVER"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("EC/DeployDir"), std::string::npos) << log;
    }
    EXPECT_EQ(boxes.Shown().size(), 1u);
  }
  unsetenv("NUBRA_REGISTRY");
}

}  // namespace
}  // namespace nubra::host::testing
