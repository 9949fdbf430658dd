#include "ecserver/store/StoreSchema.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/EcStore.h"
#include "ecserver/store/SqliteDb.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/testing/TestSupport.h"

namespace nubra::ec {
namespace {

namespace fs = std::filesystem;
using nubra::testing::TempDir;

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class StoreSchemaTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return dir_.Path() / "ec"; }
  fs::path File() const { return Folder() / "ec.sqlite"; }
  // A store as the program made it before versions were recorded: version 1 in
  // user_version, a rollback journal, a bill status in it.
  void MakeVersion1Store() {
    { EcStore(Folder()).StoreBillStatus(0, "B-1", "8"); }
    {
      SqliteDb db(File(), true);
      db.Exec("DROP TABLE pending_pictures; DROP TABLE pictures; DROP TABLE schema_versions; PRAGMA user_version = 1;");
      db.Exec("PRAGMA journal_mode = DELETE");
    }
    // Kept by this program's writers; a -wal file would put the store back in WAL mode.
    fs::remove(Folder() / "ec.sqlite-wal");
    fs::remove(Folder() / "ec.sqlite-shm");
  }
  TempDir dir_;
};

TEST_F(StoreSchemaTest, AVersion1StoreIsBroughtUpToDateAndKeepsItsRows) {
  MakeVersion1Store();
  {
    SqliteDb db(File(), false);
    EXPECT_EQ(SchemaVersion(db), 1);
  }
  // Read-only, it stays as it is and still reads.
  EXPECT_EQ(EcStore(Folder(), false).BillStatuses().rows.size(), 1u);
  {
    SqliteDb db(File(), false);
    EXPECT_FALSE(db.HasTable("pending_pictures"));
  }
  const EcStore store(Folder());
  EXPECT_EQ(store.BillStatuses().rows.size(), 1u);
  EXPECT_TRUE(store.Check().empty());
  SqliteDb db(File(), false);
  EXPECT_EQ(SchemaVersion(db), kSchemaVersion);
  EXPECT_TRUE(db.HasTable("pending_pictures"));
  EXPECT_EQ(db.QueryValue("SELECT group_concat(version) FROM schema_versions"),
            StoreValue(std::string("1,2,3")));
  EXPECT_EQ(db.QueryValue("PRAGMA journal_mode"), StoreValue(std::string("wal")));
}

// A store of version 2 (pictures as files only) gains the pictures table in place.
TEST_F(StoreSchemaTest, AVersion2StoreGainsThePicturesTableAndKeepsItsRows) {
  { EcStore(Folder()).StoreBillStatus(0, "B-1", "8"); }
  {
    SqliteDb db(File(), true);
    db.Exec("DROP TABLE pictures; DELETE FROM schema_versions WHERE version = 3");
    EXPECT_EQ(SchemaVersion(db), 2);
  }
  const EcStore store(Folder());
  EXPECT_EQ(store.BillStatuses().rows.size(), 1u);
  EXPECT_TRUE(store.Check().empty());
  SqliteDb db(File(), false);
  EXPECT_TRUE(db.HasTable("pictures"));
  EXPECT_EQ(db.QueryValue("SELECT group_concat(version) FROM schema_versions"),
            StoreValue(std::string("1,2,3")));
}

// A store still in the older program's rollback journal whose writer was killed with the
// database file half written: a read-only look says what rolls it back, and a writer does.
TEST_F(StoreSchemaTest, AnOldStoresInterruptedWriteIsNamedReadOnlyAndRolledBackByAWriter) {
  MakeVersion1Store();
  const pid_t child = ::fork();
  if (child == 0) {
    // A writer as the older program was, its cache too small to hold the transaction.
    sqlite3* db = nullptr;
    sqlite3_open(File().c_str(), &db);
    sqlite3_exec(db, "PRAGMA cache_size = 1; BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 500; ++i) {
      sqlite3_exec(db,
                   "INSERT INTO bill_statuses(kind, bill, code, arrived) "
                   "VALUES(0, hex(randomblob(400)), '1', 'now')",
                   nullptr, nullptr, nullptr);
    }
    ::kill(::getpid(), SIGKILL);
  }
  ::waitpid(child, nullptr, 0);
  ASSERT_GT(fs::file_size(Folder() / "ec.sqlite-journal"), 0u) << "no hot journal";
  try {
    EcStore look(Folder(), false);
    look.BillStatuses();
    ADD_FAILURE() << "read a store that needs its rollback";
  } catch (const ComError& e) {
    const std::string text = ToUtf8(e.Description());
    EXPECT_NE(text.find("an interrupted write awaits its rollback, which the store's next "
                        "opening for writing does"),
              std::string::npos)
        << text;
  }
  { EcStore writer(Folder()); }
  EXPECT_EQ(EcStore(Folder(), false).BillStatuses().rows.size(), 1u);
}

// The switch to WAL mode waits for another connection's read or write of a store still
// in the rollback journal, as every write waits.
TEST_F(StoreSchemaTest, TheSwitchToWalWaitsForAnotherConnection) {
  for (const char* other : {"BEGIN; SELECT count(*) FROM bill_statuses",
                            "BEGIN IMMEDIATE; INSERT INTO bill_statuses(kind, bill, code, arrived) "
                            "VALUES(0, 'B-other', '1', 'now')"}) {
    SCOPED_TRACE(other);
    MakeVersion1Store();
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      sqlite3* db = nullptr;
      sqlite3_open(File().c_str(), &db);
      sqlite3_exec(db, other, nullptr, nullptr, nullptr);
      (void)!::write(held[1], "x", 1);
      ::usleep(300 * 1000);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    std::string failure;
    try {
      EcStore(Folder()).StoreBillStatus(0, "B-2", "1");
    } catch (const ComError& e) {
      failure = ToUtf8(e.Description());
    }
    EXPECT_EQ(failure, "");
    ::waitpid(child, nullptr, 0);
    ::close(held[0]);
    ::close(held[1]);
    SqliteDb db(File(), false);
    EXPECT_EQ(db.QueryValue("PRAGMA journal_mode"), StoreValue(std::string("wal")));
    fs::remove_all(Folder());
  }
}

TEST_F(StoreSchemaTest, OpeningACurrentStoreWritesNothing) {
  { EcStore(Folder()).StoreBillStatus(0, "B-1", "8"); }
  const std::string db = Bytes(File()), wal = Bytes(Folder() / "ec.sqlite-wal");
  for (int i = 0; i < 3; ++i) EcStore store(Folder());
  EXPECT_TRUE(Bytes(File()) == db) << "the database file changed";
  EXPECT_TRUE(Bytes(Folder() / "ec.sqlite-wal") == wal) << "the journal changed";
}

TEST_F(StoreSchemaTest, AStoreOfANewerVersionIsRefusedByName) {
  { EcStore(Folder()).StoreBillStatus(0, "B-1", "8"); }
  {
    SqliteDb db(File(), true);
    db.Exec("INSERT INTO schema_versions(version, applied) VALUES(99, 'x')");
  }
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "for writing" : "read-only");
    try {
      EcStore store(Folder(), write);
      ADD_FAILURE() << "opened";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), kStoreFailed);
      const std::string text = ToUtf8(e.Description());
      EXPECT_NE(text.find("schema version 99, newer than this program's " +
                          std::to_string(kSchemaVersion)),
                std::string::npos)
          << text;
      EXPECT_NE(text.find(File().string()), std::string::npos) << text;
    }
  }
}

// A writer waits for another's transaction instead of failing at once.
TEST_F(StoreSchemaTest, ACallWaitsForAnotherWriter) {
  { EcStore(Folder()).StoreBillStatus(0, "B-1", "8"); }
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // Forked before this process opens the database: a child must not inherit a connection.
  const pid_t child = ::fork();
  if (child == 0) {
    char held;
    if (::read(go[0], &held, 1) != 1) ::_exit(2);
    try {
      EcStore(Folder()).StoreBillStatus(0, "B-2", "8");
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  {
    SqliteDb other(File(), true);
    other.Exec(
        "BEGIN IMMEDIATE; INSERT INTO bill_statuses(kind, bill, code, arrived) "
        "VALUES(0, 'B-other', '1', 'now')");
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::usleep(300 * 1000);  // the child meets the held lock
    other.Exec("COMMIT");
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const StoreTable bills = EcStore(Folder(), false).BillStatuses();
  ASSERT_EQ(bills.rows.size(), 3u);
  EXPECT_EQ(bills.rows[1][2], StoreValue(std::string("B-other")));
  EXPECT_EQ(bills.rows[2][2], StoreValue(std::string("B-2")));
}

}  // namespace
}  // namespace nubra::ec
