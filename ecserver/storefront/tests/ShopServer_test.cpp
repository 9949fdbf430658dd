// The storefront over HTTP on a real store: what an upload lists is shown, escaped; what
// one delists is gone; pictures come only from the store, with validators; nothing of a
// request reaches the file system.
#include "ecserver/storefront/ShopServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <thread>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/StoreEngine_test.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/testing/TestSupport.h"

namespace nubra::shop {
namespace {

namespace fs = std::filesystem;
using ec::testing::MakeUpload;
using ec::testing::Picture;
using ec::testing::Row;

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a picture";
// The space after \xE0 matters: a hex escape takes in every hex digit that follows, so an "a"
// directly behind it would become part of the escape.
const std::string kJpeg = "\xFF\xD8\xFF\xE0 a jpeg";
// Holds the five characters that matter in HTML text and attributes: less-than, greater-than,
// double quote, apostrophe and ampersand. The page test expects each as an entity, the API test
// expects the text back unchanged.
constexpr char kHostile[] = "<script>window.pwned=1</script>\"'&";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A store in a folder of its own or a PostgreSQL database of its own, served on a free
// port of 127.0.0.1.
class ShopServerTest : public ::testing::TestWithParam<ec::StoreEngine> {
 protected:
  // The test's own store and the server open the same address, so what Upload writes through
  // store_ is what the server reads. Where the engine has no address to offer, the skip returns
  // from here with server_ still null. Bind comes before the thread starts, so port_ is known by
  // the time a test sends a request.
  void SetUp() override {
    std::string reason;
    const auto address = ec::testing::AddressOn(GetParam(), dir_ / "ec", &reason);
    if (!address) GTEST_SKIP() << reason;
    store_ = std::make_unique<ec::EcStore>(*address);
    server_ = std::make_unique<ShopServer>(*address);
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->Run(); });
  }
  // Runs after a skipped SetUp too, when there is no server and no thread. Otherwise Stop has to
  // come before join, because the thread ends only when Run returns, and the thread must be joined
  // before its std::thread is destroyed.
  void TearDown() override {
    if (!server_) return;
    server_->Stop();
    thread_.join();
  }

  // Stores `rows` as an upload; `promotion` gives row 2 a promotion from 2020 on.
  void Upload(int16_t kind, const std::vector<Row>& rows, bool promotion = false) {
    // Rows take the upload's own route: a recordset, then ReadUploadRows, then StoreUpload.
    auto rs = MakeUpload(rows);
    std::vector<ec::UploadRow> read = ec::ReadUploadRows(*rs);
    // Index 1 is the second row; at() throws when an upload asks for a promotion with fewer than
    // two rows. The value set here comes back as the promotion's "start" in the API test.
    if (promotion) read.at(1).values[11] = std::string("2020-01-01 00:00:00");
    store_->StoreUpload(kind, read);
  }

  // GET `target` exactly as written (no encoding by the client).
  httplib::Result Get(const std::string& target, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", port_);
    // Without this the client would encode the target again, and paths such as
    // "/%2e%2e/secret.txt" would not reach the server as written.
    client.set_url_encode(false);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    auto result = client.Get(target.c_str(), headers);
    // This expectation does not end the test. After a failed request the result is empty, so
    // callers check it before they dereference it.
    EXPECT_TRUE(result) << target << ": " << httplib::to_string(result.error());
    return result;
  }

  // Gives an empty object when there is no reply or the body is not a JSON object; lookups in it
  // then yield defaults, and the caller's expectations fail without a crash.
  QJsonObject JsonOf(const std::string& target) {
    auto r = Get(target);
    if (!r) return {};
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8");
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r->body), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r->body;
    return doc.object();
  }

  // Declared first and so destroyed last, after the store and the server that may have files open
  // in it.
  nubra::testing::TempDir dir_;
  std::unique_ptr<ec::EcStore> store_;
  std::unique_ptr<ShopServer> server_;
  std::thread thread_;
  int port_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Engines, ShopServerTest,
                         ::testing::Values(ec::StoreEngine::kSqlite, ec::StoreEngine::kPostgres),
                         ec::testing::EngineName);

// The second upload names only P3, so this also shows that an upload leaves the products it does
// not mention as they were: P1 and P2 must still be listed.
TEST_P(ShopServerTest, TheListShowsWhatIsListedEscapedAndNotWhatWasDelisted) {
  Upload(127,
         {{.product = "P1", .name = "紅茶 500ml", .price = 100, .small = Picture{"p1.png", kPng}},
          {.product = "P2", .name = kHostile},
          {.product = "P3", .name = "綠茶"}});
  Upload(127, {{.listed = false, .product = "P3"}});
  Upload(0, {{.product = "K0", .name = "別的類型"}});

  auto r = Get("/kind/127/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(Has(r->get_header_value("Content-Security-Policy"), "default-src 'none'"));
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
  const std::string& page = r->body;
  EXPECT_TRUE(Has(page, "紅茶 500ml")) << page;
  EXPECT_TRUE(Has(page, "&lt;script&gt;window.pwned=1&lt;/script&gt;&quot;&#39;&amp;")) << page;
  // Holds for the whole page, so the shop's own markup may not contain a script element either.
  EXPECT_FALSE(Has(page, "<script")) << "a product text is never markup";
  EXPECT_FALSE(Has(page, "綠茶")) << "P3 was delisted";
  EXPECT_FALSE(Has(page, "別的類型")) << "kind 0 has a list of its own";
  // The URL stands inside an HTML attribute, hence the ampersand between its parameters is written
  // as an entity.
  EXPECT_TRUE(Has(page, "src=\"/kind/127/picture?id=P1&amp;role=small\""));
  EXPECT_TRUE(
      Has(page, "<del class=\"list-price\">售價 100 元</del> <span class=\"sale\">特價 90 元"))
      << "the fixture's special price is 90% of the price";

  // Delisting must hide a product from direct requests as well as from the list, on the page and
  // in the API alike.
  EXPECT_EQ(Get("/kind/127/product?id=P3")->status, 404);
  EXPECT_EQ(Get("/api/kinds/127/product?id=P3")->status, 404);
  auto product = Get("/kind/127/product?id=P2");
  ASSERT_TRUE(product);
  EXPECT_EQ(product->status, 200);
  EXPECT_FALSE(Has(product->body, "<script"));
  EXPECT_TRUE(Has(product->body, "<div class=\"description\">描述</div>"));

  auto home = Get("/");
  ASSERT_TRUE(home);
  // The counts cover listed products only: kind 127 received three but shows 2, since P3 is
  // delisted.
  EXPECT_TRUE(Has(home->body, "href=\"/kind/0/\">EC 類型 0</a>（1 項商品）"));
  EXPECT_TRUE(Has(home->body, "href=\"/kind/127/\">EC 類型 127</a>（2 項商品）"));
}

// The promotion flag applies to the second row, P2. P/1 has a slash in its number, so the links
// built for it must carry %2F. Its special price is 90% of 12.5, which is 11.25 and below the
// price, so it is on sale.
TEST_P(ShopServerTest, TheApiServesTheSameProductsAndTheBillStatuses) {
  Upload(127,
         {{.product = "P/1",
           .name = kHostile,
           .price = 12.5,
           .large = Picture{"a.jpg", kJpeg},
           .small = Picture{"b.png", kPng}},
          {.product = "P2", .name = "烏龍茶"},
          {.product = "P3"}},
         true);
  Upload(127, {{.listed = false, .product = "P3"}});
  store_->StoreBillStatus(0, "B-001", "1");

  auto raw = Get("/api/kinds/127/products");
  ASSERT_TRUE(raw);
  // Checked on the raw bytes, because parsing would turn the escapes back into characters; the
  // name compared further down shows that nothing is lost by the escaping.
  EXPECT_FALSE(Has(raw->body, "<")) << "markup characters are escaped in JSON too";
  const QJsonObject list = JsonOf("/api/kinds/127/products");
  EXPECT_EQ(list["kind"].toInt(), 127);
  const QJsonArray products = list["products"].toArray();
  ASSERT_EQ(products.size(), 2) << "P3 was delisted";
  const QJsonObject p1 = products[0].toObject();
  EXPECT_EQ(p1["product"].toString(), QStringLiteral("P/1"));
  EXPECT_EQ(p1["name"].toString().toStdString(), kHostile);
  EXPECT_EQ(p1["price"].toDouble(), 12.5);
  EXPECT_EQ(p1["special_price"].toDouble(), 11.25);
  EXPECT_TRUE(p1["on_sale"].toBool());
  EXPECT_EQ(p1["current_price"].toDouble(), 11.25);
  // The key has to be there with a JSON null: a missing key reads as undefined, for which isNull
  // is false.
  EXPECT_TRUE(p1["promotion"].isNull()) << "no promotion period";
  EXPECT_EQ(p1["quantity"].toDouble(), 5);
  EXPECT_EQ(p1["delist_date"].toString(), QStringLiteral("2026-03-19 00:00:00"));
  EXPECT_EQ(p1["pictures"].toObject()["small"].toString(),
            QStringLiteral("/kind/127/picture?id=P%2F1&role=small"));
  const QJsonObject p2 = products[1].toObject();
  EXPECT_EQ(p2["name"].toString(), QStringLiteral("烏龍茶"));
  const QJsonObject promotion = p2["promotion"].toObject();
  EXPECT_EQ(promotion["price"].toDouble(), 80);
  EXPECT_EQ(promotion["start"].toString(), QStringLiteral("2020-01-01 00:00:00"));
  EXPECT_TRUE(promotion["end"].isNull());
  // It started in 2020 and has no end, so it runs whatever day the test is run on.
  EXPECT_TRUE(promotion["running"].toBool());
  EXPECT_EQ(p2["current_price"].toDouble(), 80) << "below the special price of 90";

  const QJsonObject one = JsonOf("/api/kinds/127/product?id=P%2F1");
  // The single-product reply must equal the list's entry field by field, so a field added to one
  // has to be added to the other.
  EXPECT_EQ(one, p1);
  // A kind that never had an upload is an empty list, not an error.
  EXPECT_EQ(JsonOf("/api/kinds/5/products")["products"].toArray().size(), 0);

  const QJsonArray bills = JsonOf("/api/bill-statuses")["bill_statuses"].toArray();
  ASSERT_EQ(bills.size(), 1);
  EXPECT_EQ(bills[0].toObject()["bill"].toString(), QStringLiteral("B-001"));
  EXPECT_EQ(bills[0].toObject()["code"].toString(), QStringLiteral("1"));
  EXPECT_EQ(bills[0].toObject()["kind"].toInt(), 0);
}

// Names and contents disagree on purpose: big.jpg holds PNG bytes and small.jpg holds HTML. The
// HTML must go out as plain bytes with nosniff, or a browser could render it as a page of the
// shop.
TEST_P(ShopServerTest, PicturesComeWithTheirTypeAndValidators) {
  Upload(127, {{.product = "P1",
                .large = Picture{"big.jpg", kPng},
                .small = Picture{"small.jpg", "<html>not a picture</html>"}}});
  auto large = Get("/kind/127/picture?id=P1&role=large");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 200);
  EXPECT_EQ(large->body, kPng);
  EXPECT_EQ(large->get_header_value("Content-Type"), "image/png") << "by the bytes, not the name";
  const std::string etag = large->get_header_value("ETag");
  const std::string modified = large->get_header_value("Last-Modified");
  EXPECT_EQ(etag.front(), '"');
  EXPECT_TRUE(Has(modified, " GMT")) << modified;
  auto small = Get("/kind/127/picture?id=P1&role=small");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(small->get_header_value("X-Content-Type-Options"), "nosniff");

  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  // If-None-Match is compared weakly, so a W/ prefix still matches, and when it is present the
  // date is ignored. A date that cannot be parsed counts as no condition, which gives the full
  // picture.
  const Case cases[] = {
      {"the same tag", {{"If-None-Match", etag}}, 304},
      {"among others, weak", {{"If-None-Match", "\"x\", W/" + etag}}, 304},
      {"any", {{"If-None-Match", "*"}}, 304},
      {"another tag", {{"If-None-Match", "\"other\""}}, 200},
      {"another tag wins over the date",
       {{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}},
       200},
      {"not modified since", {{"If-Modified-Since", modified}}, 304},
      {"modified since", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}, 200},
      {"no date", {{"If-Modified-Since", "yesterday"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Get("/kind/127/picture?id=P1&role=large", c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    // A 304 carries the tag too, but no body.
    EXPECT_EQ(r->get_header_value("ETag"), etag);
    EXPECT_EQ(r->body.empty(), c.status == 304);
  }

  // A picture file gone from the store (a damaged store) is not found, not an error.
  if (!store_->PicturesInDatabase()) {
    fs::remove(store_->PicturePath(127, "P1", 1, "small.jpg"));
    EXPECT_EQ(Get("/kind/127/picture?id=P1&role=small")->status, 404);
  }

  // A new picture under the same name is a new file: the old tag no longer holds.
  Upload(127, {{.product = "P1", .large = Picture{"big.jpg", kJpeg}}});
  // Sends the tag of the PNG after a JPEG has replaced it. A 304 here would leave the client
  // showing the old picture.
  auto changed = Get("/kind/127/picture?id=P1&role=large", {{"If-None-Match", etag}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body, kJpeg);
  EXPECT_EQ(changed->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_NE(changed->get_header_value("ETag"), etag);
}

// One range is served as asked; several (overlapping or not) get the whole picture once, so
// a short header of ranges cannot make a reply many times the picture's size.
TEST_P(ShopServerTest, OneRangeIsServedAndManyGetTheWholePictureOnce) {
  std::string big = kPng;
  // 256 KiB is 262144 bytes, so the last offset is 262143. An open range from 262140 therefore
  // yields 4 bytes, and a suffix of 3 starts at 262141.
  big.resize(256 * 1024, 'x');
  Upload(127, {{.product = "P1", .large = Picture{"big.png", big}}});
  const std::string size = std::to_string(big.size());
  std::string overlapping = "bytes=0-";
  // Adds 199 ranges to the first, 200 in all, each covering the whole picture. Served one by one
  // they would come to 50 MiB.
  for (int i = 1; i < 200; ++i) overlapping += ",0-";
  struct Case {
    const char* name;
    std::string range;
    int status;
    std::string body;
    std::string contentRange;
  };
  const Case cases[] = {
      {"one range", "bytes=8-11", 206, big.substr(8, 4), "bytes 8-11/" + size},
      {"one open range", "bytes=262140-", 206, big.substr(262140), "bytes 262140-262143/" + size},
      {"a suffix", "bytes=-3", 206, big.substr(big.size() - 3), "bytes 262141-262143/" + size},
      {"two ranges", "bytes=0-3,8-11", 200, big, ""},
      {"200 overlapping ranges", overlapping, 200, big, ""},
      {"beyond the end", "bytes=999999-", 416, "", "(any)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Get("/kind/127/picture?id=P1&role=large", {{"Range", c.range}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body.size(), c.body.size());
    // Compared as a bool, so a mismatch does not print two bodies of 256 KiB; the size check above
    // already tells how far apart they are.
    EXPECT_TRUE(r->body == c.body);
    // An empty expected value means the header must be absent. For the 416 case the header is left
    // unchecked.
    if (c.contentRange != "(any)") {
      EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange);
    }
  }
  // A page asked for in part is a part too.
  auto part = Get("/kind/127/", {{"Range", "bytes=0-4"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "<!DOC");
}

TEST_P(ShopServerTest, NoRequestReachesAFileOutsideTheStoresRows) {
  // A file beside the store and one inside its picture folder that no row names.
  std::ofstream(dir_ / "secret.txt") << "SECRET";
  // Made here because a store on PostgreSQL need not have created this folder, and the file below
  // could not be written without it.
  fs::create_directories(dir_ / "ec" / "pictures");
  std::ofstream(dir_ / "ec" / "pictures" / "secret.txt") << "SECRET";
  // A product whose number looks like a way out: the store keeps it under its own folder.
  Upload(127, {{.product = "../P9", .large = Picture{"p9.png", kPng}},
               {.product = "P1", .large = Picture{"a.png", kPng}}});
  auto own = Get("/kind/127/picture?id=..%2FP9&role=large");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200) << "found through its row";
  EXPECT_EQ(own->body, kPng);

  // Covers plain and encoded dots, slashes and backslashes, in the path, the id and the role,
  // along with missing parameters and the store's own file names. "P1%00" must not be cut at the
  // zero byte: it would then match P1 and return its picture.
  const char* const targets[] = {
      "/../secret.txt",
      "/%2e%2e/secret.txt",
      "/%2E%2E%2Fsecret.txt",
      "/kind/127/../../secret.txt",
      "/kind/127/%2e%2e%2f%2e%2e%2fsecret.txt",
      "/kind/127/picture/../../../secret.txt",
      "/kind/127/picture?id=../../secret.txt&role=large",
      "/kind/127/picture?id=%2e%2e%2f%2e%2e%2fsecret.txt&role=large",
      "/kind/127/picture?id=..%2f..%2f..%2fsecret.txt&role=small",
      "/kind/127/picture?id=P1&role=../../../secret.txt",
      "/kind/127/picture?id=P1&role=large%2f..%2f..%2f..%2f..%2fsecret.txt",
      "/kind/127/picture?id=P1%00&role=large",
      "/kind/127/picture?id=/etc/passwd&role=large",
      "/kind/127/picture?id=P1",
      "/kind/127/picture?role=large",
      "/kind/99999999/",
      "/kind/127/picture?id=..%5c..%5csecret.txt&role=large",
      "/shop.css/../secret.txt",
      "/pictures/127/P1/large/a.png",
      "/ec.sqlite",
      "//etc/passwd",
  };
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    auto r = Get(target);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status == 404 || r->status == 400) << r->status;
    EXPECT_FALSE(Has(r->body, "SECRET"));
    EXPECT_FALSE(Has(r->body, "root:"));
    // Two stored pictures have exactly these bytes, so this catches a picture reached by its file
    // path or by a mangled id, which the text checks above would miss.
    EXPECT_NE(r->body, kPng);
  }
}

TEST_P(ShopServerTest, OnlyReadingIsServedAndAnEmptyFolderIsAnEmptyShop) {
  httplib::Client client("127.0.0.1", port_);
  auto post = client.Post("/kind/127/", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
  auto head = client.Head("/kind/127/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());

  // A second server on a folder that does not exist, beside the one from SetUp, so it needs its
  // own port and thread.
  ShopServer empty(dir_ / "no-store-yet");
  const int port = empty.Bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  std::thread serving([&] { empty.Run(); });
  httplib::Client emptyClient("127.0.0.1", port);
  auto r = emptyClient.Get("/");
  auto api = emptyClient.Get("/api/kinds/127/products");
  // Stopped and joined before the replies are checked: a failing ASSERT returns at once, and
  // destroying a thread that is still joinable ends the whole process.
  empty.Stop();
  serving.join();
  ASSERT_TRUE(r && api);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(Has(r->body, "目前沒有上架的商品")) << r->body;
  EXPECT_EQ(api->body, "{\"kind\": 127, \"products\": []}\n");
  // Checked last, after both requests and the stop have had their chance to create the folder.
  EXPECT_FALSE(fs::exists(dir_ / "no-store-yet")) << "reading creates nothing";
}

}  // namespace
}  // namespace nubra::shop
