// Client processes uploading listings with pictures at the same time through real
// component servers: two servers sharing one PostgreSQL store, and one server on an
// SQLite store. Every upload is stored exactly once and whole, and the listing is the
// one upload that came last. Over the test support's network namespaces (the clients in
// one, the first server in the other) and over loopback.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "ecserver/comserver/testing/RemoteFixture.h"
#include "ecserver/store/EcStore.h"
#include "ecserver/store/StoreEngine_test.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/InProcServer.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::testing {
namespace {

namespace fs = std::filesystem;

// Makes the namespaces before any test (and so before the first gRPC call).
class NamespacesFirst : public ::testing::Environment {
 public:
  void SetUp() override { NetworkNamespaces::Get(); }
};
const auto* const kNamespacesFirst = ::testing::AddGlobalTestEnvironment(new NamespacesFirst);

constexpr int kClients = 20, kUploads = 3, kRows = 4;

struct LoadSetup {
  ec::StoreEngine engine;
  Transport transport;
};

class SharedStoreLoad : public ::testing::TestWithParam<LoadSetup> {};

// Client `c`'s upload `u`: every row priced and pictured by (c, u).
Ref<ADODB::Recordset> UploadOf(int c, int u) {
  std::vector<ec::testing::Row> rows;
  const std::string tag = std::to_string(c) + "-" + std::to_string(u);
  for (int r = 0; r < kRows; ++r) {
    rows.push_back(
        {.product = "P" + std::to_string(r),
         .name = "茶 " + std::to_string(r),
         .price = c * 100.0 + u,
         .large = ec::testing::Picture{"l" + tag + ".jpg", std::string(20000, 'L') + tag},
         .small = ec::testing::Picture{"s.jpg", "small " + tag}});
  }
  return ec::testing::MakeUpload(rows);
}

TEST_P(SharedStoreLoad, EveryUploadIsStoredOnceAndWhole) {
  const LoadSetup setup = GetParam();
  if (setup.transport == Transport::kNamespaces && !NetworkNamespaces::Get().Available())
    GTEST_SKIP() << NetworkNamespaces::Get().Reason();
  TempDir dir;
  std::string reason;
  const auto address = ec::testing::AddressOn(setup.engine, dir.Path() / "ec", &reason);
  if (!address) GTEST_SKIP() << reason;
  ScopedEnv settings("NUBRA_SETTINGS_DIR", (dir.Path() / "settings").string());
  TestCertificates certs(dir.Path());
  const fs::path registry = dir.Path() / "ec-registry";
  {
    ScopedEnv env("NUBRA_REGISTRY", registry.string());
    RegisterServerFile((fs::path(NUBRA_EC_DIR) / "v2" / "StdEC.dll").string());
  }
  std::map<std::string, std::string> env = {{"NUBRA_REGISTRY", registry.string()}};
  if (address->connection.empty()) {
    env["NUBRA_EC_DATADIR"] = address->folder.string();
  } else {
    env["NUBRA_EC_CONNECTION"] = address->connection;
    env["NUBRA_EC_CONNECTIONPASSWORD"] = address->password;
  }
  { ec::EcStore schema(*address); }
  std::vector<std::unique_ptr<ComServerProcess>> servers;
  const int serverCount = setup.engine == ec::StoreEngine::kPostgres ? 2 : 1;
  // The test support gives the server namespace one server (on a fixed port): a second
  // server listens on the clients' loopback.
  for (int s = 0; s < serverCount; ++s) {
    servers.push_back(std::make_unique<ComServerProcess>(
        s == 0 ? setup.transport : Transport::kLoopback, certs, registry, env));
  }

  std::vector<pid_t> clients;
  for (int c = 0; c < kClients; ++c) {
    const std::string server = servers[static_cast<size_t>(c % serverCount)]->Address();
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        ClientSettings client(server, certs);
        for (int u = 0; u < kUploads; ++u) {
          Variant rs{UploadOf(c, u)};
          Variant obj{CreateObject(u"prjStdEC.ECObject", u"ECSERVER")};
          CallMethod(obj, u"OnTable", Variant::ByRef(rs));
        }
      } catch (const ComError& e) {
        std::fprintf(stderr, "client %d: %s\n", c, ToUtf8(e.Description()).c_str());
        code = 1;
      }
      ::_exit(code);
    }
    clients.push_back(pid);
  }
  int failed = 0;
  for (const pid_t pid : clients) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(failed, 0) << "clients whose uploads failed";

  const ec::EcStore store(*address, false);
  EXPECT_EQ(store.Uploads().rows.size(), size_t{kClients * kUploads});
  EXPECT_EQ(store.UploadRows().rows.size(), size_t{kClients * kUploads * kRows});
  const ec::StoreTable products = store.Products();
  ASSERT_EQ(products.rows.size(), size_t{kRows});
  size_t priceAt = 0, idAt = 0;
  for (size_t i = 0; i < products.columns.size(); ++i) {
    if (products.columns[i] == "售價") priceAt = i;
    if (products.columns[i] == "upload_id") idAt = i;
  }
  const auto price = static_cast<int>(std::get<double>(products.rows[0][priceAt]));
  const std::string tag = std::to_string(price / 100) + "-" + std::to_string(price % 100);
  for (const auto& row : products.rows) {
    SCOPED_TRACE(std::get<std::string>(row[2]));
    EXPECT_EQ(row[idAt], products.rows[0][idAt]) << "one upload made the whole listing";
    EXPECT_EQ(row[priceAt], products.rows[0][priceAt]);
  }
  EXPECT_EQ(store.Check(), std::vector<std::string>{});
  if (store.PicturesInDatabase()) {
    const std::string large = std::string(20000, 'L') + tag;
    EXPECT_EQ(store.PictureBytes(127, "P0", 0, "l" + tag + ".jpg"),
              std::vector<uint8_t>(large.begin(), large.end()));
  }
}

std::string SetupName(const ::testing::TestParamInfo<LoadSetup>& info) {
  return std::string(info.param.engine == ec::StoreEngine::kPostgres ? "TwoServersPostgreSQL"
                                                                     : "OneServerSQLite") +
         "_" + TransportName(info.param.transport);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, SharedStoreLoad,
    ::testing::Values(LoadSetup{ec::StoreEngine::kPostgres, Transport::kNamespaces},
                      LoadSetup{ec::StoreEngine::kSqlite, Transport::kNamespaces},
                      LoadSetup{ec::StoreEngine::kPostgres, Transport::kLoopback},
                      LoadSetup{ec::StoreEngine::kSqlite, Transport::kLoopback}),
    SetupName);

}  // namespace
}  // namespace nubra::testing
