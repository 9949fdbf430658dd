#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Output.h"
#include "ecserver/store/EcStore.h"
#include "ecserver/store/InterruptedUpload_test.h"
#include "ecserver/store/StoreEngine_test.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/testing/TestSupport.h"

namespace nubra::ectool {
namespace {

namespace fs = std::filesystem;
using ec::testing::MakeUpload;
using ec::testing::Picture;

using Outcome = nubra::testing::CommandOutcome;

Outcome Tool(const std::string& args) {
  return nubra::testing::CaptureCommand(std::string(NUBRA_EC_TOOL) + " " + args);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A store with two listed products, one delisted, and a bill status.
class NubraEcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ec::EcStore store(dir_.Path());
    auto rows = [](const std::vector<ec::testing::Row>& r) {
      auto rs = MakeUpload(r);
      return ec::ReadUploadRows(*rs);
    };
    store.StoreUpload(127, rows({{.product = "P1",
                                  .name = "紅茶",
                                  .large = Picture{"a.jpg", "AAA"},
                                  .small = Picture{"b.jpg", "BB"}},
                                 {.product = "P2", .price = 12.5},
                                 {.product = "P3"}}));
    store.StoreUpload(127, rows({{.listed = false, .product = "P3"}}));
    store.StoreBillStatus(0, "B-001", "8");
  }
  std::string Args(const std::string& command) const {
    return command + " --data-dir '" + dir_.Path().string() + "'";
  }

  nubra::testing::TempDir dir_;
};

TEST_F(NubraEcTest, ShowsTheListingUploadsRowsAndBillStatusesAsATable) {
  Outcome o = Tool(Args("show"));
  ASSERT_EQ(o.status, 0) << o.out;
  for (const char* part : {"Listed products (2)", "Uploads (2)", "Uploaded rows (4)",
                           "Bill statuses (1)", "紅茶", "a.jpg", "B-001", "deleted", "12.5"}) {
    EXPECT_TRUE(Has(o.out, part)) << part << "\n" << o.out;
  }
  // Under the products' heading: the header and one line per listed product, in columns.
  std::istringstream lines(o.out);
  std::string line, header;
  std::getline(lines, line);
  std::getline(lines, header);
  EXPECT_EQ(header.rfind("kind  上架", 0), 0u) << header;
  std::string p1, p2;
  std::getline(lines, p1);
  std::getline(lines, p2);
  EXPECT_TRUE(Has(p1, "P1") && Has(p1, "True")) << p1;
  EXPECT_TRUE(Has(p2, "P2")) << p2;
  const size_t at = header.find("產品編號");
  const size_t width = DisplayWidth(header.substr(0, at));
  EXPECT_EQ(DisplayWidth(p1.substr(0, p1.find("P1"))), width);
  EXPECT_EQ(DisplayWidth(p2.substr(0, p2.find("P2"))), width);
}

TEST_F(NubraEcTest, ShowsJsonWithTypedValues) {
  Outcome o = Tool(Args("--json"));
  ASSERT_EQ(o.status, 0) << o.out;
  for (const char* part :
       {"\"products\": [", "\"uploads\": [", "\"upload_rows\": [", "\"bill_statuses\": [",
        "\"產品編號\": \"P1\"", "\"上架\": true", "\"上架\": false", "\"large_size\": 3",
        "\"small_size\": 2", "\"售價\": 12.5", "\"大圖示\": null", "\"bill\": \"B-001\""}) {
    EXPECT_TRUE(Has(o.out, part)) << part << "\n" << o.out;
  }
  EXPECT_EQ(o.out.front(), '{');
  EXPECT_EQ(o.out.substr(o.out.size() - 2), "}\n");
}

TEST_F(NubraEcTest, TheDataFolderSettingIsUsedWithoutAnOption) {
  ::setenv("NUBRA_EC_DATADIR", dir_.Path().c_str(), 1);
  Outcome o = Tool("");
  ::unsetenv("NUBRA_EC_DATADIR");
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_TRUE(Has(o.out, "Listed products (2)")) << o.out;
}

TEST_F(NubraEcTest, HeadingsFollowTheLanguageSettingElseTheSystemLocale) {
  struct Case {
    const char* environment;
    std::vector<std::string> headings;
  };
  const std::vector<std::string> english = {"Listed products (2)", "Uploads (2)",
                                            "Uploaded rows (4)", "Bill statuses (1)"};
  const std::vector<std::string> chinese = {"上架商品 (2)", "上傳紀錄 (2)", "上傳明細 (4)",
                                            "單據狀態 (1)"};
  const Case cases[] = {
      {"LC_ALL= LC_MESSAGES= LANG=zh_TW.UTF-8", chinese},
      {"LC_ALL=C.UTF-8 LANG=zh_TW.UTF-8", english},
      {"LC_ALL=C NUBRA_UI_LANGUAGE=zh_TW", chinese},
      {"LC_ALL= LC_MESSAGES= LANG=zh_TW.UTF-8 NUBRA_UI_LANGUAGE=C", english},
      {"LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8", english},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    Outcome o =
        nubra::testing::CaptureCommand("env -u NUBRA_UI_LANGUAGE " + std::string(c.environment) +
                                       " " + NUBRA_EC_TOOL + " " + Args("show"));
    ASSERT_EQ(o.status, 0) << o.out;
    for (const std::string& h : c.headings) EXPECT_TRUE(Has(o.out, h)) << h << "\n" << o.out;
    // The columns and values are the store's own, in every language.
    EXPECT_TRUE(Has(o.out, "產品編號") && Has(o.out, "deleted")) << o.out;
  }
  // JSON member names are no headings.
  Outcome json = nubra::testing::CaptureCommand("env NUBRA_UI_LANGUAGE=zh_TW " +
                                                std::string(NUBRA_EC_TOOL) + " " + Args("--json"));
  EXPECT_TRUE(Has(json.out, "\"products\": [")) << json.out;
}

TEST_F(NubraEcTest, CheckSaysSoundOrListsEachProblem) {
  Outcome sound = Tool(Args("check"));
  EXPECT_EQ(sound.status, 0) << sound.out;
  EXPECT_TRUE(Has(sound.out, "sound, 2 listed products, 2 uploads, 1 bill statuses")) << sound.out;
  fs::remove(ec::EcStore(dir_.Path()).PicturePath(127, "P1", 0, "a.jpg"));
  Outcome broken = Tool(Args("check"));
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(Has(broken.out, "\"a.jpg\" is missing")) << broken.out;
}

TEST(NubraEc, AMissingStoreOrBadArgumentsFail) {
  nubra::testing::TempDir dir;
  for (const char* command : {"show", "check"}) {
    Outcome o = Tool(std::string(command) + " --data-dir '" + (dir.Path() / "none").string() + "'");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(Has(o.out, "There is no EC store at")) << o.out;
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "none"));
  for (const char* bad : {"list", "show extra", "check --json", "--data-dir"}) {
    EXPECT_EQ(Tool(bad).status, 2) << bad;
  }
}

TEST(NubraEc, AfterAnInterruptedUploadShowReadsAndCheckSaysWhatAwaitsRecovery) {
  nubra::testing::TempDir dir;
  ec::testing::InterruptSecondUpload(dir.Path(), {"no step applied"});
  const std::string at = " --data-dir '" + dir.Path().string() + "'";
  Outcome show = Tool("show" + at);
  EXPECT_EQ(show.status, 0) << show.out;
  EXPECT_TRUE(Has(show.out, "Listed products (1)") && Has(show.out, "b.jpg")) << show.out;
  Outcome check = Tool("check" + at);
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_TRUE(Has(check.out,
                  "upload 2 is stored, but 2 of its picture steps await recovery, "
                  "which the store's next opening for writing does"))
      << check.out;
  EXPECT_FALSE(Has(check.out, "missing")) << check.out;
  { ec::EcStore recovered(dir.Path()); }
  EXPECT_EQ(Tool("check" + at).status, 0);
}

// The tool run as the unprivileged user "nobody" on a store that root made: what that
// user may not do is said, and a store it may read is read without writing.
TEST(NubraEc, AUserWhoMayNotEnterOrWriteTheStoreGetsAClearMessage) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
  }
  struct Case {
    const char* name;
    mode_t folderMode, picturesMode;
    bool dropWal;  // -wal and -shm removed, as a store left by an older program
    int status;
    const char* says;
  } cases[] = {
      {"a readable store", 0755, 0755, false, 0, "sound, 1 listed products"},
      {"a folder it may not enter", 0700, 0755, false, 1,
       "The EC store cannot be reached: \"DIR/ec.sqlite\" (Permission denied)"},
      {"a picture folder it may not enter", 0755, 0700, false, 1,
       "folder cannot be read: DIR/pictures (Permission denied)"},
      {"no -wal and -shm files, a folder it may not write", 0755, 0755, true, 1,
       "may not create the store's -wal and -shm files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nubra::testing::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const fs::path store = dir.Path() / "ec";
    {
      ec::EcStore writer(store);
      auto rs = MakeUpload({{.product = "P1", .large = Picture{"a.jpg", "A"}}});
      writer.StoreUpload(127, ec::ReadUploadRows(*rs));
    }
    if (c.dropWal) {
      fs::remove(store / "ec.sqlite-wal");
      fs::remove(store / "ec.sqlite-shm");
    }
    ASSERT_EQ(::chmod(store.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chmod((store / "pictures").c_str(), c.picturesMode), 0);
    const std::string as = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    Outcome o = nubra::testing::CaptureCommand(as + NUBRA_EC_TOOL + " check --data-dir '" +
                                               store.string() + "'");
    if (o.status == 126 || o.status == 127) GTEST_SKIP() << "nobody cannot run the tool: " << o.out;
    EXPECT_EQ(o.status, c.status) << o.out;
    std::string says = c.says;
    if (const size_t at = says.find("DIR"); at != std::string::npos)
      says.replace(at, 3, store.string());
    EXPECT_TRUE(Has(o.out, says)) << o.out;
    Outcome show = nubra::testing::CaptureCommand(as + NUBRA_EC_TOOL + " show --data-dir '" +
                                                  store.string() + "'");
    EXPECT_EQ(show.status, c.folderMode == 0700 || c.dropWal ? 1 : 0) << show.out;
    EXPECT_TRUE(fs::exists(store / "ec.sqlite-wal") != c.dropWal) << "the look wrote the store";
  }
}

TEST(NubraEcOutput, DisplayWidthCountsWideCharactersTwice) {
  struct Case {
    const char* text;
    size_t width;
  } cases[] = {{"", 0}, {"abc", 3}, {"產品編號", 8}, {"a紅b", 4}, {"ＡＢ", 4}, {"é", 1}};
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

// The store the settings name on PostgreSQL (EC/Connection, the password apart): shown and
// checked as a folder's is; a connection string carrying a password is refused unrepeated.
TEST(NubraEcOnPostgres, ShowsAndChecksTheStoreTheSettingsName) {
  nubra::testing::TempDir dir;
  std::string reason;
  const auto address = ec::testing::AddressOn(ec::StoreEngine::kPostgres, dir.Path(), &reason);
  if (!address) GTEST_SKIP() << reason;
  {
    ec::EcStore store(*address);
    auto rs = MakeUpload({{.product = "P1", .name = "紅茶", .large = Picture{"a.jpg", "AAA"}}});
    store.StoreUpload(127, ec::ReadUploadRows(*rs));
    store.StoreBillStatus(0, "B-001", "8");
  }
  const std::string env = "env NUBRA_EC_CONNECTION='" + address->connection +
                          "' NUBRA_EC_CONNECTIONPASSWORD='" + address->password + "' ";
  const Outcome shown = nubra::testing::CaptureCommand(env + NUBRA_EC_TOOL + " show");
  ASSERT_EQ(shown.status, 0) << shown.out;
  for (const char* part : {"Listed products (1)", "紅茶", "a.jpg", "B-001"}) {
    EXPECT_TRUE(Has(shown.out, part)) << part << "\n" << shown.out;
  }
  const Outcome checked = nubra::testing::CaptureCommand(env + NUBRA_EC_TOOL + " check");
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_TRUE(Has(checked.out, address->connection + ": sound, 1 listed products")) << checked.out;

  const Outcome refused = nubra::testing::CaptureCommand(
      "env NUBRA_EC_CONNECTION='" + address->connection + " password=Hidden-77' " +
      NUBRA_EC_TOOL + " show");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Has(refused.out, "may not carry a password")) << refused.out;
  EXPECT_FALSE(Has(refused.out, "Hidden-77"));
}

}  // namespace
}  // namespace nubra::ectool
