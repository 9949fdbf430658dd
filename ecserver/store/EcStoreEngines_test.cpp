// The store's behaviour on both engines: SQLite (pictures as files) and PostgreSQL
// (pictures in the database), with one body per behaviour.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/EcStore.h"
#include "ecserver/store/PgDb.h"
#include "ecserver/store/SqliteDb.h"
#include "ecserver/store/StoreEngine_test.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/testing/TestSupport.h"

namespace nubra::ec {
namespace {

namespace fs = std::filesystem;
using testing::MakeUpload;
using testing::Picture;
using testing::Row;

// Runs each TEST_P below once per engine. The store is not opened in SetUp but by the first
// Store() call, so a test can still look at an address where nothing exists yet.
class OnEngine : public ::testing::TestWithParam<StoreEngine> {
 protected:
  void SetUp() override {
    std::string reason;
    const std::optional<StoreAddress> address =
        testing::AddressOn(GetParam(), dir_.Path(), &reason);
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so address_ is never
    // used while unset.
    if (!address) GTEST_SKIP() << reason;
    address_ = *address;
  }

  // Opens for writing, which creates the store and its schema. A test that needs the store to be
  // absent must not call this, nor Upload, Products or PictureOf, which all go through it.
  EcStore& Store() {
    if (!store_) store_ = std::make_unique<EcStore>(address_);
    return *store_;
  }
  // PictureOf reads kind 127 only, so a test that uploads another kind cannot look its pictures up
  // there.
  int64_t Upload(const std::vector<Row>& rows, int16_t kind = 127) {
    auto rs = MakeUpload(rows);
    return Store().StoreUpload(kind, ReadUploadRows(*rs));
  }
  // The stored bytes of a product's picture, wherever the engine keeps them.
  std::optional<std::string> PictureOf(const char* product, int which, const char* name) {
    // The database lookup also compares the name, so a replaced picture's old name gives nullopt
    // here just as its removed file does in the folder branch.
    if (Store().PicturesInDatabase()) {
      auto bytes = Store().PictureBytes(127, product, which, name);
      if (!bytes) return std::nullopt;
      return std::string(bytes->begin(), bytes->end());
    }
    const fs::path file = Store().PicturePath(127, product, which, name);
    if (!fs::exists(file)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  }
  // Keyed by product number alone: if two kinds listed the same product, the row read later, that
  // of the higher kind, would overwrite the other.
  std::map<std::string, std::map<std::string, StoreValue>> Products() {
    const StoreTable t = Store().Products();
    std::map<std::string, std::map<std::string, StoreValue>> out;
    for (const auto& row : t.rows) {
      std::map<std::string, StoreValue> fields;
      for (size_t i = 0; i < row.size(); ++i) fields[t.columns[i]] = row[i];
      out[std::get<std::string>(fields["產品編號"])] = fields;
    }
    return out;
  }

  // Members are destroyed in reverse order, so store_ closes its database before dir_ goes away.
  // Keep store_ last.
  nubra::testing::TempDir dir_;
  StoreAddress address_;
  std::unique_ptr<EcStore> store_;
};

INSTANTIATE_TEST_SUITE_P(Engines, OnEngine,
                         ::testing::Values(StoreEngine::kSqlite, StoreEngine::kPostgres),
                         testing::EngineName);

TEST_P(OnEngine, RowsAndPicturesLandAsSent) {
  Upload({{.product = "P1", .large = Picture{"a.jpg", "AAAA"}, .small = Picture{"b.jpg", "BB"}},
          {.product = "P2", .large = Picture{"c.jpg", "CCC"}, .small = Picture{"x.jpg", "D"}},
          {.product = "P3", .large = Picture{"e.jpg", "E"}, .small = Picture{"f.jpg", "F"}}});
  // The explicit length 3 keeps the zero byte and what follows it; a plain literal would stop at
  // "G". P1 sends no small picture and P2 no large one, which must leave the stored ones alone.
  Upload({{.product = "P1", .price = 120.5, .large = Picture{"g.jpg", std::string("G\0G", 3)}},
          {.product = "P2", .price = 50, .small = Picture{"x.jpg", "D"}},
          {.listed = false, .product = "P3"}});
  auto products = Products();
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products["P1"]["售價"], StoreValue(120.5));
  EXPECT_EQ(products["P1"]["大圖示"], StoreValue(std::string("g.jpg")));
  EXPECT_EQ(products["P1"]["large_size"], StoreValue(int64_t{3}));
  EXPECT_EQ(products["P1"]["小圖示"], StoreValue(std::string("b.jpg")));
  // P2's small picture is the same as before, but its new price makes this the upload that last
  // changed it.
  EXPECT_EQ(products["P2"]["upload_id"], StoreValue(int64_t{2}));
  EXPECT_EQ(PictureOf("P1", 0, "g.jpg"), std::string("G\0G", 3));
  EXPECT_EQ(PictureOf("P1", 1, "b.jpg"), "BB");          // sent as Null: kept
  EXPECT_EQ(PictureOf("P1", 0, "a.jpg"), std::nullopt);  // replaced
  EXPECT_EQ(PictureOf("P3", 0, "e.jpg"), std::nullopt);  // delisted
  std::vector<std::string> actions;
  // Column 2 is the action, after upload_id and seq; rows come in upload and then row order, so
  // the three rows of the first upload lead.
  for (const auto& row : Store().UploadRows().rows)
    actions.push_back(std::get<std::string>(row[2]));
  EXPECT_EQ(actions, (std::vector<std::string>{"added", "added", "added", "modified", "modified",
                                               "deleted"}));
  // The same again changes nothing but the history.
  Upload({{.product = "P2", .price = 50, .small = Picture{"x.jpg", "D"}}});
  EXPECT_EQ(std::get<std::string>(Store().UploadRows().rows.back()[2]), "unchanged");
  EXPECT_EQ(Store().Check(), std::vector<std::string>{});
  // Bill statuses have their own numbering: the first gets id 1 although three uploads were stored
  // before it.
  EXPECT_EQ(Store().StoreBillStatus(0, "B-1", "8"), 1);
  EXPECT_EQ(Store().StoreBillStatus(0, "B-2", "9"), 2);

  // A read-only look sees the same.
  const EcStore look(address_, false);
  // The writing store is still open here, so this also shows that a reader can work beside it.
  EXPECT_EQ(look.Products().rows, Store().Products().rows);
  EXPECT_EQ(look.BillStatuses().rows.size(), 2u);
}

// A row the database refuses (here by a constraint a test adds) fails the whole upload:
// nothing of it is stored, and the store takes the next upload.
TEST_P(OnEngine, ARowTheDatabaseRefusesStoresNothingOfItsUpload) {
  Upload({{.product = "P0", .price = 1}});
  if (GetParam() == StoreEngine::kSqlite) {
    // The refusal is planted through a second connection, a temporary that closes at the end of
    // the statement. P2 is the last row of the upload below, so P1 and P0 are acceptable rows that
    // must be dropped with it.
    SqliteDb(dir_.Path() / "ec.sqlite", true)
        .Exec(
            "CREATE TRIGGER refuse_p2 BEFORE INSERT ON upload_rows WHEN NEW.product = 'P2' "
            "BEGIN SELECT RAISE(ABORT, 'P2 refused'); END");
  } else {
    PgDb(address_.connection, address_.password, true)
        .Exec("ALTER TABLE upload_rows ADD CONSTRAINT refuse_p2 CHECK (product <> 'P2')");
  }
  for (int attempt = 0; attempt < 2; ++attempt) {  // the second on a store that failed once
    SCOPED_TRACE(attempt);
    try {
      Upload({{.product = "P1", .large = Picture{"a.jpg", "A"}, .small = Picture{"b.jpg", "B"}},
              {.product = "P0", .price = 99},
              {.product = "P2", .large = Picture{"c.jpg", "C"}}});
      ADD_FAILURE() << "stored";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), kStoreFailed);
      // "refuse" occurs in the trigger's message "P2 refused" as well as in the constraint's name
      // refuse_p2, so one check serves both engines.
      EXPECT_NE(ToUtf8(e.Description()).find("refuse"), std::string::npos)
          << ToUtf8(e.Description());
    }
    auto products = Products();
    EXPECT_EQ(products.size(), 1u);
    // The failed upload carried price 99 for P0; 1.0 shows that the change to a product already
    // listed was undone too.
    EXPECT_EQ(products["P0"]["售價"], StoreValue(1.0));
    EXPECT_EQ(Store().Uploads().rows.size(), 1u);
    EXPECT_EQ(PictureOf("P1", 0, "a.jpg"), std::nullopt);
  }
  Upload({{.product = "P1", .large = Picture{"a.jpg", "A"}}});
  EXPECT_EQ(PictureOf("P1", 0, "a.jpg"), "A");
  EXPECT_EQ(Store().Uploads().rows.size(), 2u);
  EXPECT_EQ(Store().Check(), std::vector<std::string>{});
}

TEST_P(OnEngine, AMissingStoreIsAnErrorWhenReadOnly) {
  try {
    // Uses address_ directly, because Store() would create the very store that has to be missing.
    EcStore look(address_, false);
    ADD_FAILURE() << "opened";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), kStoreFailed);
    EXPECT_NE(ToUtf8(e.Description()).find("There is no EC store"), std::string::npos);
  }
}

// Several processes upload the same products at once: every upload is there exactly once
// and whole, and the listing is the one upload that came last.
TEST_P(OnEngine, ConcurrentUploadsFromSeveralProcessesAreEachStoredOnceAndWhole) {
  Store();  // the schema, once
  constexpr int kProcesses = 6, kUploads = 8, kRows = 4;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    // The child ends through _exit, so the fixture it inherited is not torn down there; the
    // parent's open store and its temporary folder stay the parent's business.
    if (pid == 0) {
      int code = 0;
      try {
        // Each child opens a store of its own. Neither an SQLite nor a libpq connection may be
        // shared across fork, so the inherited store_ must not be used here.
        EcStore store(address_);
        for (int u = 0; u < kUploads; ++u) {
          std::vector<Row> rows;
          const std::string tag = std::to_string(p) + "-" + std::to_string(u);
          for (int r = 0; r < kRows; ++r) {
            // Every value names its upload: process 3, upload 5 gives price 305 and tag "3-5". The
            // large picture changes its name each time, while the small one keeps "s.jpg" and
            // changes only its bytes, so both ways of replacing a picture meet concurrency.
            rows.push_back({.product = "P" + std::to_string(r),
                            .price = p * 100.0 + u,
                            .large = Picture{"l" + tag + ".jpg", "large " + tag},
                            .small = Picture{"s.jpg", "small " + tag}});
          }
          auto rs = MakeUpload(rows);
          store.StoreUpload(127, ReadUploadRows(*rs));
        }
      } catch (const ComError& e) {
        std::fprintf(stderr, "child %d: %s\n", p, ToUtf8(e.Description()).c_str());
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  // Waiting for all children first means that no upload is still running when the tables are read
  // below.
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const StoreTable uploads = Store().Uploads();
  // 6 processes times 8 uploads make 48 uploads, and with 4 rows each 192 history rows. A retried
  // upload stored twice, or one lost, would change these numbers.
  EXPECT_EQ(uploads.rows.size(), size_t{kProcesses * kUploads});
  EXPECT_EQ(Store().UploadRows().rows.size(), size_t{kProcesses * kUploads * kRows});
  auto products = Products();
  ASSERT_EQ(products.size(), size_t{kRows});
  // All from the same upload, with that upload's pictures.
  const StoreValue last = products["P0"]["upload_id"];
  const StoreValue price = products["P0"]["售價"];
  // Holds the whole price, not a fraction of it: 305 gives 305 / 100 = 3 and 305 % 100 = 5, hence
  // tag "3-5". This works while kUploads stays at or below 100.
  const auto cents = static_cast<int>(std::get<double>(price));
  const std::string tag = std::to_string(cents / 100) + "-" + std::to_string(cents % 100);
  for (auto& [product, fields] : products) {
    SCOPED_TRACE(product);
    // Which upload came last is left to chance, so P0 sets the expectation and the other products
    // must agree with it. A mixture of two uploads would differ in some row.
    EXPECT_EQ(fields["upload_id"], last);
    EXPECT_EQ(fields["售價"], price);
    EXPECT_EQ(PictureOf(product.c_str(), 0, ("l" + tag + ".jpg").c_str()), "large " + tag);
    EXPECT_EQ(PictureOf(product.c_str(), 1, "s.jpg"), "small " + tag);
  }
  EXPECT_EQ(Store().Check(), std::vector<std::string>{});
}

TEST(PgStore, AConnectionStringWithAPasswordIsRefused) {
  EXPECT_TRUE(ConnectionHoldsPassword("host=/tmp dbname=ec user=u password=x"));
  EXPECT_FALSE(ConnectionHoldsPassword("host=/tmp dbname=ec user=u"));
  // None of these needs a running server. The third has an unknown option and the fourth an
  // unclosed quote, so neither parses; the last names a socket folder that does not exist, so
  // connecting fails.
  struct Case {
    const char* connection;
    const char* said;    // in the refusal
    const char* secret;  // never in it
  } cases[] = {
      {"host=/tmp dbname=ec user=u password=x9Secret", "may not carry a password", "x9Secret"},
      {"postgresql://u:x9Secret@/ec?host=/tmp", "may not carry a password", "x9Secret"},
      // A string that does not parse is not quoted: it may hold a password anywhere.
      {"host=/tmp dbname=ec password=S3cretPw bogus_option=1", "EC/Connection", "S3cretPw"},
      {"host=/tmp sslpassword=S3cretPw dbname='ec", "EC/Connection", "S3cretPw"},
      // One that parses but holds a secret of another kind is not quoted either.
      {"host=/nonexistent-folder sslpassword=S3cretPw dbname=ec", "cannot be reached", "S3cretPw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection);
    try {
      // The separate password is empty, so a secret that turned up in the message could only have
      // come from the connection string.
      PgDb db(c.connection, "", true);
      ADD_FAILURE() << "connected";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), kStoreFailed);
      const std::string text = ToUtf8(e.Description());
      EXPECT_NE(text.find(c.said), std::string::npos) << text;
      // The message is printed when this fails, which is acceptable because the secrets are made
      // up for the test.
      EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace nubra::ec
