// Client processes uploading listings with pictures at the same time through real
// component servers: two servers sharing one PostgreSQL store, and one server on an
// SQLite store. Every upload is stored exactly once and whole, and the listing is the
// one upload that came last. Over the test support's network namespaces (the clients in
// one, the first server in the other) and over loopback.
//
// Meanwhile a real nubra-storefront on the same store is polled over and over (the JSON
// list, one product, a picture of a listed product): every answer shows one whole upload.
// NUBRA_STORELOAD_UPLOADS=N makes each client upload N times (default 3) for a longer run.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "ecserver/comserver/testing/RemoteFixture.h"
#include "ecserver/store/EcStore.h"
#include "ecserver/store/StoreEngine_test.h"
#include "ecserver/store/UploadFixture_test.h"
#include "ecserver/storeload/StoreLoad.h"

namespace nubra::testing {
namespace {

namespace fs = std::filesystem;

// Makes the namespaces before any test (and so before the first gRPC call).
class NamespacesFirst : public ::testing::Environment {
 public:
  void SetUp() override { NetworkNamespaces::Get(); }
};
const auto* const kNamespacesFirst = ::testing::AddGlobalTestEnvironment(new NamespacesFirst);

constexpr int kClients = 20, kRows = 4, kMaxUploads = 999;

int Uploads() {
  const char* given = std::getenv("NUBRA_STORELOAD_UPLOADS");
  const int n = given ? std::atoi(given) : 0;
  return n > 0 ? std::min(n, kMaxUploads) : 3;
}

struct LoadSetup {
  ec::StoreEngine engine;
  Transport transport;
};

class SharedStoreLoad : public ::testing::TestWithParam<LoadSetup> {};

std::string TagOf(int c, int u) { return std::to_string(c) + "-" + std::to_string(u); }
// The upload a price names ("c-u"), or "" when no upload gave it.
std::string TagOfPrice(double price) {
  const auto p = static_cast<int>(price);
  if (p != price || p < 0 || p / 1000 >= kClients) return {};
  return TagOf(p / 1000, p % 1000);
}
std::string NameOf(int r, const std::string& tag) { return "茶 " + std::to_string(r) + " " + tag; }
std::string LargeOf(const std::string& tag) { return std::string(20000, 'L') + tag; }
std::string SmallOf(const std::string& tag) { return "small " + tag; }

// Client `c`'s upload `u`: every row named, priced, described and pictured by (c, u).
Ref<ADODB::Recordset> UploadOf(int c, int u) {
  std::vector<ec::testing::Row> rows;
  const std::string tag = TagOf(c, u);
  for (int r = 0; r < kRows; ++r) {
    rows.push_back({.product = "P" + std::to_string(r),
                    .name = NameOf(r, tag),
                    .price = c * 1000.0 + u,
                    .description = "描述 " + tag,
                    .large = ec::testing::Picture{"l" + tag + ".jpg", LargeOf(tag)},
                    .small = ec::testing::Picture{"s.jpg", SmallOf(tag)}});
  }
  return ec::testing::MakeUpload(rows);
}

// A real nubra-storefront on the store, polled on a thread of its own until stopped: each
// round reads the list, then a picture of one listed product, then that product alone.
// What each answer shows must be one whole upload: every listed product's fields from the
// same upload; a picture the whole bytes of one upload, and those of the upload both looks
// around it show (when they show the same one); no answer but 200 (404 only for a picture
// whose product changed meanwhile).
class ShopPoller {
 public:
  ShopPoller(const ec::StoreAddress& address, const std::map<std::string, std::string>& env,
             const fs::path& errors) {
    std::vector<std::string> argv = {NUBRA_STOREFRONT_TOOL, "--port", "0"};
    if (address.connection.empty()) {
      argv.insert(argv.end(), {"--data-dir", address.folder.string()});
    }
    shop_ = std::make_unique<ChildProcess>(argv, env, errors.string());
    const std::string line = shop_->ReadLine();
    const size_t colon = line.rfind(':');
    if (line.starts_with("nubra-storefront: http://") && colon != std::string::npos) {
      port_ = std::atoi(line.c_str() + colon + 1);
    }
    if (port_ > 0) thread_ = std::thread([this] { Poll(); });
  }
  ~ShopPoller() { Stop(); }

  bool Serving() const { return port_ > 0; }
  // Stops after one more round (so at least one round sees every upload stored).
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Rounds() const { return rounds_; }
  int ListedRounds() const { return listed_; }
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  void Problem(const std::string& what) {
    if (problems_.size() < 20) problems_.push_back(what);
  }

  std::optional<QJsonObject> Json(httplib::Client& client, const std::string& target) {
    auto r = client.Get(target.c_str());
    if (!r) {
      Problem(target + ": " + httplib::to_string(r.error()));
      return std::nullopt;
    }
    if (r->status != 200) {
      Problem(target + ": status " + std::to_string(r->status) + ": " + r->body);
      return std::nullopt;
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
  }

  // The upload product `p` (a JSON object of the list or the product address) shows, or ""
  // (a problem given) when its fields come from different uploads or from none.
  std::string UploadShown(const QJsonObject& p) {
    const std::string id = p["product"].toString().toStdString();
    const std::string tag = TagOfPrice(p["price"].toDouble());
    const int r = id.size() == 2 && id[0] == 'P' ? id[1] - '0' : -1;
    if (tag.empty() || r < 0 || r >= kRows ||
        p["name"].toString().toStdString() != NameOf(r, tag) ||
        p["description"].toString().toStdString() != "描述 " + tag) {
      Problem("a product of no single upload: " +
              QJsonDocument(p).toJson(QJsonDocument::Compact).toStdString());
      return {};
    }
    return tag;
  }

  void Round(httplib::Client& client, int round) {
    const auto list = Json(client, "/api/kinds/127/products");
    if (!list) return;
    const QJsonArray products = (*list)["products"].toArray();
    if (products.isEmpty()) {
      if (listed_ > 0) Problem("the list went empty after products were listed");
      return;
    }
    ++listed_;
    if (products.size() != kRows) Problem("listed " + std::to_string(products.size()));
    std::string listTag;
    for (const QJsonValue& p : products) {
      const std::string tag = UploadShown(p.toObject());
      if (!listTag.empty() && tag != listTag) Problem("one list, several uploads");
      listTag = tag;
    }
    const QJsonObject pick = products[round % products.size()].toObject();
    const std::string before = UploadShown(pick);
    const bool large = round % 2 == 0;
    const std::string link =
        pick["pictures"].toObject()[large ? "large" : "small"].toString().toStdString();
    auto picture = client.Get(link.c_str());
    const auto after =
        Json(client, "/api/kinds/127/product?id=" + pick["product"].toString().toStdString());
    if (!picture || !after || before.empty()) {
      if (!picture) Problem(link + ": " + httplib::to_string(picture.error()));
      return;
    }
    const bool same = UploadShown(*after) == before;
    if (picture->status != 200) {
      if (same || picture->status != 404) {
        Problem(link + ": status " + std::to_string(picture->status));
      }
      return;
    }
    const std::string& bytes = picture->body;
    const std::string prefix = large ? LargeOf("") : SmallOf("");
    const std::string shown = bytes.starts_with(prefix) ? bytes.substr(prefix.size()) : "";
    const bool whole = !shown.empty() && bytes == (large ? LargeOf(shown) : SmallOf(shown));
    if (!whole || (same && shown != before)) {
      Problem(link + ": " + std::to_string(bytes.size()) + " bytes of upload \"" +
              shown.substr(0, 16) + "\", the product shows upload " + before);
    }
  }

  void Poll() {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    for (bool last = false; !last; ++rounds_) {
      last = stop_;
      Round(client, rounds_);
    }
  }

  std::unique_ptr<ChildProcess> shop_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  int rounds_ = 0, listed_ = 0;
  std::vector<std::string> problems_;
};

TEST_P(SharedStoreLoad, EveryUploadIsStoredOnceAndWhole) {
  const LoadSetup setup = GetParam();
  if (setup.transport == Transport::kNamespaces && !NetworkNamespaces::Get().Available())
    GTEST_SKIP() << NetworkNamespaces::Get().Reason();
  TempDir dir;
  std::string reason;
  const auto address = ec::testing::AddressOn(setup.engine, dir.Path() / "ec", &reason);
  if (!address) GTEST_SKIP() << reason;
  const LoadSite site(*address, setup.transport, dir.Path());
  const int uploads = Uploads();
  LoadClients clients(kClients, uploads, [&site](int c) {
    // Uploads client c's listings through its server.
    struct Client : LoadClient {
      Client(const LoadSite& site, int c)
          : c(c), settings(site.ServerFor(c), site.Certificates()) {}
      void Upload(int u) override { LoadSite::Upload(UploadOf(c, u)); }
      int c;
      ClientSettings settings;
    };
    return std::unique_ptr<LoadClient>(std::make_unique<Client>(site, c));
  });
  // Started once every client is forked: no thread of this process is forked with them.
  ShopPoller shop(*address, site.Env(), dir.Path() / "storefront.log");
  const LoadOutcome outcome = clients.Wait();
  EXPECT_EQ(outcome.failedClients, 0) << "clients whose uploads failed";
  ASSERT_TRUE(shop.Serving()) << ReadText((dir.Path() / "storefront.log").string());
  shop.Stop();
  EXPECT_GT(shop.ListedRounds(), 0) << "rounds: " << shop.Rounds();
  for (const std::string& problem : shop.Problems()) ADD_FAILURE() << "storefront: " << problem;
  std::printf("%zu uploads in %.1f s (p99 %.0f ms); the storefront polled %d times (%d listing)\n",
              outcome.latenciesMs.size(), outcome.seconds, outcome.P99Ms(), shop.Rounds(),
              shop.ListedRounds());

  const ec::EcStore store(*address, false);
  EXPECT_EQ(store.Uploads().rows.size(), static_cast<size_t>(kClients * uploads));
  EXPECT_EQ(store.UploadRows().rows.size(), static_cast<size_t>(kClients * uploads * kRows));
  const ec::StoreTable products = store.Products();
  ASSERT_EQ(products.rows.size(), size_t{kRows});
  size_t priceAt = 0, idAt = 0;
  for (size_t i = 0; i < products.columns.size(); ++i) {
    if (products.columns[i] == "售價") priceAt = i;
    if (products.columns[i] == "upload_id") idAt = i;
  }
  const std::string tag = TagOfPrice(std::get<double>(products.rows[0][priceAt]));
  for (const auto& row : products.rows) {
    SCOPED_TRACE(std::get<std::string>(row[2]));
    EXPECT_EQ(row[idAt], products.rows[0][idAt]) << "one upload made the whole listing";
    EXPECT_EQ(row[priceAt], products.rows[0][priceAt]);
  }
  EXPECT_EQ(store.Check(), std::vector<std::string>{});
  if (store.PicturesInDatabase()) {
    const std::string large = LargeOf(tag);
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
