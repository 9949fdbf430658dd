#include "ecserver/comserver/testing/RemoteTest.h"

#include "platform/automation/InProcServer.h"
#include "platform/core/Text.h"

namespace nubra::testing {

namespace {

// Makes the namespaces before any test (and so before the first gRPC call).
class NamespacesFirst : public ::testing::Environment {
 public:
  void SetUp() override { NetworkNamespaces::Get(); }
};
const auto* const kNamespacesFirst = ::testing::AddGlobalTestEnvironment(new NamespacesFirst);

}  // namespace

void RemoteTest::SetUp() {
  if (GetParam() == Transport::kNamespaces && !NetworkNamespaces::Get().Available())
    GTEST_SKIP() << NetworkNamespaces::Get().Reason() << "; the loopback cases run instead";
  dir_ = std::make_unique<TempDir>();
  settingsDir_ =
      std::make_unique<ScopedEnv>("NUBRA_SETTINGS_DIR", (dir_->Path() / "settings").string());
  certs_ = std::make_unique<TestCertificates>(dir_->Path());
  registry_ = dir_->Path() / "server-registry";
  {
    ScopedEnv registry("NUBRA_REGISTRY", registry_.string());
    RegisterServerFile(NUBRA_RECORDER_PATH);
  }
  StartServer();
}

void RemoteTest::TearDown() {
  client_.reset();
  server_.reset();
  settingsDir_.reset();
}

void RemoteTest::StartServer(std::vector<std::string> args,
                             std::map<std::string, std::string> env) {
  client_.reset();
  server_.reset();
  env["NUBRA_RECORDER_LOG"] = (dir_->Path() / "recorder.log").string();
  server_ = std::make_unique<ComServerProcess>(GetParam(), *certs_, registry_, std::move(env),
                                               std::move(args));
  client_ = std::make_unique<ClientSettings>(server_->Address(), *certs_);
}

ObjectRef RemoteTest::Control() { return CreateObject(u"NubraTest.Recorder", u"ECSERVER"); }

std::vector<std::u16string> RemoteTest::Events() {
  Variant events = GetProperty(Variant(Control()), u"Events");
  std::vector<std::u16string> lines;
  for (const Variant& v : events.AsArray().Items()) lines.push_back(v.AsString());
  return lines;
}

}  // namespace nubra::testing
