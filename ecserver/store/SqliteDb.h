#pragma once
// A small SQLite wrapper for the EC store: one connection, prepared statements with
// bound values, and failures raised as kStoreFailed naming the database file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ecserver/store/UploadRows.h"

struct sqlite3;
struct sqlite3_stmt;

namespace nubra::ec {

class SqliteDb;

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
  // Opens (and, when `create`, creates) the database file.
  SqliteDb(const std::filesystem::path& file, bool create);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void Exec(const std::string& sql);
  int64_t LastInsertRowId() const;
  [[noreturn]] void Fail(std::string_view what) const;
  sqlite3* Handle() const noexcept { return db_; }
  const std::filesystem::path& File() const noexcept { return file_; }

 private:
  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without Commit.
class Transaction {
 public:
  explicit Transaction(SqliteDb& db);
  ~Transaction();
  void Commit();

 private:
  SqliteDb& db_;
  bool open_ = true;
};

}  // namespace nubra::ec
