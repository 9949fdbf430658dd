#pragma once
// A small SQLite wrapper for the EC store: one connection, prepared statements with
// bound values, and failures raised as kStoreFailed naming the database file.
//
// A writer's connection keeps the database in WAL mode with a persistent -wal and -shm
// file, so that a reader needs neither to roll anything back nor to create a file in the
// store's folder: a read-only look works for a user who may only read the store, also
// after a writer was killed. Every connection waits up to kBusyWaitMs for a busy store.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ecserver/store/UploadRows.h"

struct sqlite3;
struct sqlite3_stmt;

namespace nubra::ec {

class SqliteDb;

// How long a call waits for another connection's write before it fails.
inline constexpr int kBusyWaitMs = 30000;

class Statement {
 public:
  Statement(SqliteDb& db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const StoreValue& value);  // 1-based
  // Steps once: true while a row is there.
  bool Step();
  StoreValue Column(int index) const;  // 0-based
  int ColumnCount() const;
  std::string ColumnName(int index) const;
  void Reset();

 private:
  SqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDb {
 public:
  // Opens the database file: with `write`, for reading and writing, created when absent
  // and switched to WAL mode; without, read-only.
  SqliteDb(const std::filesystem::path& file, bool write);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void Exec(const std::string& sql);
  // The first column of the first row of `sql` (Null when there is no row).
  StoreValue QueryValue(const std::string& sql);
  bool HasTable(const std::string& name);
  int64_t LastInsertRowId() const;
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

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without Commit.
class Transaction {
 public:
  explicit Transaction(SqliteDb& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  SqliteDb& db_;
  bool open_ = true;
};

}  // namespace nubra::ec
