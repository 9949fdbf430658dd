#pragma once
// The fixture of the remote activation tests: certificates, a server registry
// holding the recorder component, a component server on the chosen transport
// and this process's client settings for it.

#include <gtest/gtest.h>

#include <memory>

#include "ecserver/comserver/testing/RemoteFixture.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/core/Variant.h"

namespace nubra::testing {

class RemoteTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server (again) with these extra arguments and environment.
  void StartServer(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {});
  // Starts the server with a registry of the real EC components (v2) and the
  // EC store in `store`, credentials of kind 0 "ec-user" and "ec-secret".
  void StartEcServer(std::vector<std::string> args, const std::filesystem::path& store);
  // What the server logged (its standard error) in this test; printed when
  // the test fails.
  std::string ServerLog() const;
  // The recorder's control object on the server.
  ObjectRef Control();
  // The recorder's event lines.
  std::vector<std::u16string> Events();

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ScopedEnv> settingsDir_;  // no user's settings file interferes
  std::unique_ptr<TestCertificates> certs_;
  std::unique_ptr<ComServerProcess> server_;
  std::unique_ptr<ClientSettings> client_;
  std::filesystem::path registry_;
};

// A fabricated record set of `rows` rows (ID, Name, Picture of 100 + row bytes),
// as an upload sends it.
Ref<ADODB::Recordset> SampleTable(int rows);

// The lines of the recorder's log file that start with `prefix`.
int CountLines(const std::filesystem::path& log, std::string_view prefix);

// Instantiates a RemoteTest suite for both transports.
#define NUBRA_REMOTE_TESTS(Suite)                                                      \
  INSTANTIATE_TEST_SUITE_P(Transports, Suite,                                          \
                           ::testing::Values(::nubra::testing::Transport::kNamespaces, \
                                             ::nubra::testing::Transport::kLoopback),  \
                           [](const auto& info) { return TransportName(info.param); })

}  // namespace nubra::testing
