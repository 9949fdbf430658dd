#pragma once
// A small SQLite wrapper for the EC store: one connection, prepared statements with
// bound values (StoreDb.h), and failures raised as kStoreFailed naming the database file.
//
// A writer's connection keeps the database in WAL mode with a persistent -wal and -shm
// file, so that a reader needs neither to roll anything back nor to create a file in the
// store's folder: a read-only look works for a user who may only read the store, also
// after a writer was killed. Every connection waits up to kBusyWaitMs for a busy store.

#include <filesystem>
#include <string>
#include <vector>

#include "ecserver/store/StoreDb.h"

struct sqlite3;

namespace nubra::ec {

class SqliteDb : public StoreDb {
 public:
  // Opens the database file: with `write`, for reading and writing, created when absent
  // and switched to WAL mode; without, read-only.
  SqliteDb(const std::filesystem::path& file, bool write);
  ~SqliteDb() override;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  StoreEngine Engine() const noexcept override { return StoreEngine::kSqlite; }
  std::string Describe() const override { return file_.string(); }
  std::unique_ptr<StatementImpl> Prepare(const std::string& sql) override;
  void Exec(const std::string& sql) override;
  bool HasTable(const std::string& name) override;
  int LegacySchemaVersion() override;  // PRAGMA user_version
  std::string TypeName(ColumnType type) const override;
  std::vector<std::string> IntegrityProblems() override;
  void Begin(WriteLock lock, int64_t key) override;  // BEGIN IMMEDIATE
  void Commit() override;
  void Rollback() noexcept override;

  // Raises kStoreFailed: "The EC store "<file>": <what>: <SQLite's reason>", and for a
  // read-only connection that would have to write, what lets it read.
  [[noreturn]] void Fail(std::string_view what) const;
  sqlite3* Handle() const noexcept { return db_; }
  const std::filesystem::path& File() const noexcept { return file_; }

 private:
  void UseWal();

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
};

}  // namespace nubra::ec
