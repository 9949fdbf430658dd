/*
 * Runs each test against a freshly started server and points this process's environment at it.
 * SetUp builds in order of need: folder, certificates, a registry with the recorder, the server,
 * and last the client settings, which need the server's port. Tests may call StartServer or
 * StartEcServer to replace that server. Control and Events then reach the recorder through those
 * settings, so they need a running server that has it registered.
 */
#include "ecserver/comserver/testing/RemoteTest.h"

#include <fstream>

#include "platform/ado/Field.h"
#include "platform/automation/InProcServer.h"
#include "platform/core/Text.h"

namespace nubra::testing {

namespace {

// Makes the namespaces before any test (and so before the first gRPC call).
class NamespacesFirst : public ::testing::Environment {
 public:
  void SetUp() override { NetworkNamespaces::Get(); }
};
// Registered during static initialization, before the tests run; googletest takes ownership of the
// object.
const auto* const kNamespacesFirst = ::testing::AddGlobalTestEnvironment(new NamespacesFirst);

}  // namespace

Ref<ADODB::Recordset> SampleTable(int rows) {
  auto rs = MakeRef<ADODB::Recordset>();
  auto fields = rs->Fields();
  fields->Append(u"ID", ADODB::adInteger);
  fields->Append(u"Name", ADODB::adVarWChar, 50);
  fields->Append(u"Picture", ADODB::adLongVarBinary, -1, ADODB::adFldIsNullable);
  // The fields are appended before this, as a record set without a source takes no new ones once
  // open.
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic,
           ADODB::adLockBatchOptimistic);
  for (int i = 0; i < rows; ++i) {
    rs->AddNew();
    fields->Item(Variant(u"ID"))->SetValue(Variant(int32_t{i}));
    fields->Item(Variant(u"Name"))->SetValue(Variant(FromUtf8("row " + std::to_string(i))));
    // The size and the content both identify the row: row 3 holds 103 bytes of value 3. The value
    // wraps at 256, the size does not.
    std::vector<Variant> bytes(100 + i, Variant(uint8_t(i)));
    fields->Item(Variant(u"Picture"))->SetValue(Variant(SafeArray(std::move(bytes))));
    rs->Update();
  }
  return rs;
}

int CountLines(const std::filesystem::path& log, std::string_view prefix) {
  std::ifstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

void RemoteTest::SetUp() {
  // Skipping leaves SetUp at once, but TearDown still runs, with every pointer below still null.
  if (GetParam() == Transport::kNamespaces && !NetworkNamespaces::Get().Available())
    GTEST_SKIP() << NetworkNamespaces::Get().Reason() << "; the loopback cases run instead";
  dir_ = std::make_unique<TempDir>();
  settingsDir_ =
      std::make_unique<ScopedEnv>("NUBRA_SETTINGS_DIR", (dir_->Path() / "settings").string());
  certs_ = std::make_unique<TestCertificates>(dir_->Path());
  registry_ = dir_->Path() / "server-registry";
  {
    // Only the registration sees the server's registry; this process gets its own setting back at
    // the end of the block.
    ScopedEnv registry("NUBRA_REGISTRY", registry_.string());
    RegisterServerFile(NUBRA_RECORDER_PATH);
  }
  StartServer();
}

void RemoteTest::TearDown() {
  if (HasFailure()) std::fprintf(stderr, "The server's log:\n%s", ServerLog().c_str());
  client_.reset();
  server_.reset();
  settingsDir_.reset();
}

void RemoteTest::StartServer(std::vector<std::string> args,
                             std::map<std::string, std::string> env) {
  // The old settings must be undone before new ones are made. Otherwise the assignment below would
  // destroy the old object last, and its restored values would overwrite the new ones.
  client_.reset();
  server_.reset();
  // Set after the caller's values, so it wins over them.
  env["NUBRA_RECORDER_LOG"] = (dir_->Path() / "recorder.log").string();
  server_ = std::make_unique<ComServerProcess>(GetParam(), *certs_, registry_, std::move(env),
                                               std::move(args), dir_->Path() / "server.log");
  client_ = std::make_unique<ClientSettings>(server_->Address(), *certs_);
}

void RemoteTest::StartEcServer(std::vector<std::string> args, const std::filesystem::path& store) {
  const std::filesystem::path registry = dir_->Path() / "ec-registry";
  {
    ScopedEnv env("NUBRA_REGISTRY", registry.string());
    for (const char* file : {"QarnOnTable.dll", "QarnStatus.dll", "StdEC.dll"})
      RegisterServerFile((std::filesystem::path(NUBRA_EC_DIR) / "v2" / file).string());
  }
  // This registry replaces the recorder's, because the server lays these values over its defaults.
  StartServer(std::move(args), {{"NUBRA_REGISTRY", registry.string()},
                                {"NUBRA_EC_DATADIR", store.string()},
                                {"NUBRA_EC_KIND0USER", "ec-user"},
                                {"NUBRA_EC_KIND0PASSWORD", "ec-secret"}});
}

std::string RemoteTest::ServerLog() const {
  return ReadText((dir_->Path() / "server.log").string());
}

// Each call creates a new object, yet it sees everything recorded so far, as the state belongs to
// the library in the server process.
ObjectRef RemoteTest::Control() { return CreateObject(u"NubraTest.Recorder", u"ECSERVER"); }

std::vector<std::u16string> RemoteTest::Events() {
  Variant events = GetProperty(Variant(Control()), u"Events");
  std::vector<std::u16string> lines;
  for (const Variant& v : events.AsArray().Items()) lines.push_back(v.AsString());
  return lines;
}

}  // namespace nubra::testing
