#include "ecserver/store/EcStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/InterruptedUpload_test.h"
#include "ecserver/store/SqliteDb.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/core/ComError.h"
#include "platform/testing/TestSupport.h"

namespace nubra::ec {
namespace {

namespace fs = std::filesystem;
using nubra::testing::TempDir;
using testing::MakeUpload;
using testing::Picture;
using testing::Row;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A table's rows keyed by the text of one of its columns.
std::map<std::string, std::map<std::string, StoreValue>> ByColumn(const StoreTable& t,
                                                                  const std::string& key) {
  std::map<std::string, std::map<std::string, StoreValue>> out;
  size_t at = 0;
  while (t.columns[at] != key) ++at;
  for (const auto& row : t.rows) {
    std::map<std::string, StoreValue> fields;
    for (size_t i = 0; i < row.size(); ++i) fields[t.columns[i]] = row[i];
    out[std::get<std::string>(row[at])] = fields;
  }
  return out;
}

StoreValue Text(const char* s) { return std::string(s); }
StoreValue Int(int64_t i) { return i; }
const StoreValue kNull = std::monostate{};

class EcStoreTest : public ::testing::Test {
 protected:
  int64_t Upload(const std::vector<Row>& rows, int16_t kind = 127) {
    auto rs = MakeUpload(rows);
    return store_.StoreUpload(kind, ReadUploadRows(*rs));
  }
  fs::path PictureOf(const char* product, int which, const char* name, int16_t kind = 127) {
    return store_.PicturePath(kind, product, which, name);
  }

  TempDir dir_;
  EcStore store_{dir_.Path()};
};

TEST_F(EcStoreTest, AddedModifiedAndDeletedRowsLandAsSent) {
  Upload({{.product = "P1", .large = Picture{"a.jpg", "AAAA"}, .small = Picture{"b.jpg", "BB"}},
          {.product = "P2", .large = Picture{"c.jpg", "CCC"}, .small = Picture{"d.jpg", "D"}},
          {.product = "P3", .large = Picture{"e.jpg", "E"}, .small = Picture{"f.jpg", "F"}}});
  // P1: a new large picture, the small one kept (Null); P2: a new price, both kept;
  // P3: delisted.
  Upload({{.product = "P1", .price = 120, .large = Picture{"g.jpg", "GGGGGG"}},
          {.product = "P2", .price = 50},
          {.listed = false, .product = "P3"}});

  auto products = ByColumn(store_.Products(), "產品編號");
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products["P1"]["售價"], StoreValue(120.0));
  EXPECT_EQ(products["P1"]["大圖示"], Text("g.jpg"));
  EXPECT_EQ(products["P1"]["large_size"], Int(6));
  EXPECT_EQ(products["P1"]["小圖示"], Text("b.jpg"));
  EXPECT_EQ(products["P1"]["small_size"], Int(2));
  EXPECT_EQ(products["P1"]["upload_id"], Int(2));
  EXPECT_EQ(products["P2"]["售價"], StoreValue(50.0));
  EXPECT_EQ(products["P2"]["大圖示"], Text("c.jpg"));
  EXPECT_EQ(products["P2"]["異動日期"], Text("2025-12-09 12:00:00"));
  EXPECT_EQ(products["P2"]["產品描述"], Text("描述"));

  EXPECT_EQ(ReadText(PictureOf("P1", 0, "g.jpg")), "GGGGGG");
  EXPECT_EQ(ReadText(PictureOf("P1", 1, "b.jpg")), "BB");
  EXPECT_FALSE(fs::exists(PictureOf("P1", 0, "a.jpg")));  // replaced
  EXPECT_EQ(ReadText(PictureOf("P2", 1, "d.jpg")), "D");
  EXPECT_FALSE(fs::exists(store_.ProductFolder(127, "P3")));

  // The history holds every row as it arrived.
  const StoreTable history = store_.UploadRows();
  ASSERT_EQ(history.rows.size(), 6u);
  std::vector<std::string> actions;
  for (const auto& row : history.rows) actions.push_back(std::get<std::string>(row[2]));
  EXPECT_EQ(actions, (std::vector<std::string>{"added", "added", "added", "modified", "modified",
                                               "deleted"}));
  EXPECT_EQ(history.rows[4][4 + 8], kNull);   // P2's large picture was sent as Null
  EXPECT_EQ(history.rows[5][4 + 0], Int(0));  // P3's "上架" False
  EXPECT_TRUE(store_.Check().empty());
}

TEST_F(EcStoreTest, ASecondIdenticalUploadChangesNothingButTheHistory) {
  const std::vector<Row> rows = {
      {.product = "P1", .large = Picture{"a.jpg", "AAAA"}, .small = Picture{"b.jpg", "BB"}},
      {.product = "P2", .price = 7}};
  Upload(rows);
  const StoreTable before = store_.Products();
  const auto written = fs::last_write_time(PictureOf("P1", 0, "a.jpg"));
  Upload(rows);
  const StoreTable after = store_.Products();
  EXPECT_EQ(after.rows, before.rows);
  EXPECT_EQ(fs::last_write_time(PictureOf("P1", 0, "a.jpg")), written);
  EXPECT_EQ(store_.Uploads().rows.size(), 2u);
  const StoreTable history = store_.UploadRows();
  ASSERT_EQ(history.rows.size(), 4u);
  EXPECT_EQ(history.rows[2][2], Text("unchanged"));
  EXPECT_EQ(history.rows[3][2], Text("unchanged"));
}

TEST_F(EcStoreTest, NewBytesUnderTheSameNameReplaceThePicture) {
  Upload({{.product = "P1", .large = Picture{"a.jpg", "old"}, .small = Picture{"b.jpg", "B"}}});
  Upload({{.product = "P1", .large = Picture{"a.jpg", "newer"}}});
  EXPECT_EQ(ReadText(PictureOf("P1", 0, "a.jpg")), "newer");
  EXPECT_EQ(store_.UploadRows().rows[1][2], Text("modified"));
  EXPECT_EQ(ByColumn(store_.Products(), "產品編號")["P1"]["large_size"], Int(5));
}

TEST_F(EcStoreTest, LargeAndSmallPicturesOfOneNameAreKeptApart) {
  Upload({{.product = "P1", .large = Picture{"x.jpg", "LARGE"}, .small = Picture{"x.jpg", "s"}}});
  EXPECT_EQ(ReadText(PictureOf("P1", 0, "x.jpg")), "LARGE");
  EXPECT_EQ(ReadText(PictureOf("P1", 1, "x.jpg")), "s");
}

TEST_F(EcStoreTest, KindsKeepTheirOwnListings) {
  Upload({{.product = "P1", .price = 1}}, 0);
  Upload({{.product = "P1", .price = 2}}, 127);
  EXPECT_EQ(store_.Products().rows.size(), 2u);
  Upload({{.listed = false, .product = "P1"}}, 0);
  const StoreTable left = store_.Products();
  ASSERT_EQ(left.rows.size(), 1u);
  EXPECT_EQ(left.rows[0][0], Int(127));
}

TEST_F(EcStoreTest, AFailureOnALaterRowStoresNothingOfTheUpload) {
  Upload({{.product = "P0", .price = 1}});
  // A file standing where P2's picture folder must go.
  fs::create_directories(store_.PicturesFolder() / "127");
  std::ofstream(store_.ProductFolder(127, "P2")) << "in the way";
  try {
    Upload({{.product = "P1", .large = Picture{"a.jpg", "A"}, .small = Picture{"b.jpg", "B"}},
            {.product = "P0", .price = 99},
            {.product = "P2", .large = Picture{"c.jpg", "C"}, .small = Picture{"d.jpg", "D"}}});
    ADD_FAILURE() << "stored";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), kStoreFailed);
    EXPECT_NE(ToUtf8(e.Description()).find(store_.ProductFolder(127, "P2").string()),
              std::string::npos);
  }
  auto products = ByColumn(store_.Products(), "產品編號");
  EXPECT_EQ(products.size(), 1u);
  EXPECT_EQ(products["P0"]["售價"], StoreValue(1.0));
  EXPECT_EQ(store_.Uploads().rows.size(), 1u);
  EXPECT_EQ(store_.UploadRows().rows.size(), 1u);
  EXPECT_FALSE(fs::exists(PictureOf("P1", 0, "a.jpg")));
  for (const auto& entry : fs::directory_iterator(store_.PicturesFolder())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".incoming-", 0), std::string::npos);
  }
}

TEST_F(EcStoreTest, CheckFindsMissingResizedAndStrayPictures) {
  Upload({{.product = "P1", .large = Picture{"a.jpg", "AAAA"}, .small = Picture{"b.jpg", "BB"}}});
  ASSERT_TRUE(store_.Check().empty());
  fs::remove(PictureOf("P1", 0, "a.jpg"));
  std::ofstream(PictureOf("P1", 1, "b.jpg")) << "longer than before";
  std::ofstream(PictureOf("P1", 1, "stray.jpg")) << "x";
  fs::create_directory(store_.PicturesFolder() / ".incoming-abc");
  const std::vector<std::string> problems = store_.Check();
  ASSERT_EQ(problems.size(), 4u);
  auto mentions = [&](const std::string& text) {
    for (const std::string& p : problems) {
      if (p.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(mentions("\"a.jpg\" is missing"));
  EXPECT_TRUE(mentions("\"b.jpg\" has 18 bytes, 2 were received"));
  EXPECT_TRUE(mentions("stray.jpg"));
  EXPECT_TRUE(mentions(".incoming-abc"));
}

TEST_F(EcStoreTest, BillStatusesAreRecordedInOrder) {
  store_.StoreBillStatus(0, "B-001", "8");
  store_.StoreBillStatus(127, "單號-2", "3");
  const StoreTable bills = store_.BillStatuses();
  ASSERT_EQ(bills.rows.size(), 2u);
  EXPECT_EQ(bills.rows[0][1], Int(0));
  EXPECT_EQ(bills.rows[0][2], Text("B-001"));
  EXPECT_EQ(bills.rows[1][2], Text("單號-2"));
  EXPECT_EQ(bills.rows[1][3], Text("3"));
  EXPECT_EQ(std::get<std::string>(bills.rows[1][4]).size(), 24u);  // yyyy-mm-ddThh:mm:ss.mmmZ
}

TEST_F(EcStoreTest, ARowMayDelistAProductThatALaterRowListsAgain) {
  Upload({{.product = "P1", .large = Picture{"a.jpg", "OLD"}, .small = Picture{"s.jpg", "S"}}});
  Upload({{.listed = false, .product = "P1"},
          {.product = "P1", .price = 5, .large = Picture{"a.jpg", "OLD"}},
          {.product = "P2", .large = Picture{"c.jpg", "C1"}},
          {.product = "P2", .large = Picture{"c.jpg", "C2"}}});
  EXPECT_EQ(ReadText(PictureOf("P1", 0, "a.jpg")), "OLD");
  EXPECT_FALSE(fs::exists(PictureOf("P1", 1, "s.jpg")));
  EXPECT_EQ(ReadText(PictureOf("P2", 0, "c.jpg")), "C2");
  auto products = ByColumn(store_.Products(), "產品編號");
  EXPECT_EQ(products["P1"]["小圖示"], kNull);
  EXPECT_EQ(products["P2"]["large_size"], Int(2));
  EXPECT_EQ(store_.Check(), std::vector<std::string>{});
}

// Every moment after an upload's commit: the read-only look names only what recovery
// does, and the next opening for writing finishes the upload, redoing no step.
TEST(EcStoreRecovery, ACommittedUploadIsFinishedWhereverItStopped) {
  const testing::Interruption cases[] = {
      {"no step applied"},
      {"the put applied", true},
      {"both applied, the record left", true, true},
      {"the record forgotten, the staging folder left", true, true, true},
  };
  for (const auto& at : cases) {
    SCOPED_TRACE(at.name);
    TempDir dir;
    testing::InterruptSecondUpload(dir.Path(), at);
    {
      const EcStore look(dir.Path(), false);
      EXPECT_EQ(look.Products().rows.size(), 1u);
      const std::vector<std::string> problems = look.Check();
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_NE(problems[0].find(at.forgotten ? "staging folder left by an interrupted upload"
                                              : "upload 2 is stored, but 2 of its picture steps "
                                                "await recovery"),
                std::string::npos)
          << problems[0];
    }
    const EcStore store(dir.Path());
    EXPECT_EQ(store.Check(), std::vector<std::string>{});
    EXPECT_EQ(ReadText(store.PicturePath(127, "P1", 0, "b.jpg")), "NEWER");
    EXPECT_FALSE(fs::exists(store.PicturePath(127, "P1", 0, "a.jpg")));
    EXPECT_FALSE(fs::exists(store.PicturesFolder() / testing::kInterruptedStaging));
    SqliteDb db(store.DatabaseFile(), false);
    EXPECT_EQ(db.QueryValue("SELECT count(*) FROM pending_pictures"), Int(0));
  }
}

// A step applied again after later steps of its upload undoes nothing of theirs: here a
// delisted product's folder, removed, then the product listed again by the next row.
TEST(EcStoreRecovery, AStepRedoneAfterLaterStepsUndoesNothing) {
  TempDir dir;
  {
    EcStore store(dir.Path());
    store.StoreUpload(
        127, ReadUploadRows(*MakeUpload({{.product = "P1", .large = Picture{"a.jpg", "OLD"}}})));
    store.StoreUpload(
        127, ReadUploadRows(*MakeUpload({{.listed = false, .product = "P1"},
                                         {.product = "P1", .large = Picture{"a.jpg", "NEW"}}})));
    // Both steps were applied; the kill came before the record was deleted.
    const fs::path staging = store.PicturesFolder() / testing::kInterruptedStaging;
    fs::create_directories(staging / "removed-0" / "large");
    std::ofstream(staging / "removed-0" / "large" / "a.jpg") << "OLD";
    SqliteDb db(store.DatabaseFile(), true);
    db.Exec(std::string("INSERT INTO pending_pictures VALUES(2, 0, '") +
            testing::kInterruptedStaging + "', 'remove', '127/P1'), (2, 1, '" +
            testing::kInterruptedStaging + "', 'put', '127/P1/large/a.jpg')");
  }
  const EcStore store(dir.Path());
  EXPECT_EQ(ReadText(store.PicturePath(127, "P1", 0, "a.jpg")), "NEW");
  EXPECT_EQ(store.Check(), std::vector<std::string>{});
}

TEST(EcStoreRecovery, ARecordedPathOutsideThePictureFolderIsRefused) {
  TempDir dir;
  { EcStore(dir.Path()).StoreBillStatus(0, "B", "1"); }
  std::ofstream(dir.Path() / "keep.txt") << "keep";
  {
    SqliteDb db(dir.Path() / "ec.sqlite", true);
    db.Exec(
        "INSERT INTO uploads VALUES(1, 127, 'now', 0);"
        "INSERT INTO pending_pictures VALUES(1, 0, '.incoming-x', 'remove', '../keep.txt')");
  }
  EXPECT_EQ(nubra::testing::ErrorOf([&] { EcStore store(dir.Path()); }), kStoreFailed);
  EXPECT_TRUE(fs::exists(dir.Path() / "keep.txt"));
}

TEST(EcStoreOpen, AMissingStoreIsAClearErrorWhenNotCreating) {
  TempDir dir;
  try {
    EcStore store(dir.Path() / "none", false);
    ADD_FAILURE() << "opened";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), kStoreFailed);
    EXPECT_NE(ToUtf8(e.Description()).find("ec.sqlite"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "none"));
}

}  // namespace
}  // namespace nubra::ec
