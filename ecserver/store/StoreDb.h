#pragma once
// The engine seam of the EC store: the store's SQL goes through a StoreDb, which is an
// SQLite file (SqliteDb.h) or a PostgreSQL database (PgDb.h). Statements are written
// once, with numbered parameters ?1, ?2, ... and SQL both engines accept (upserts with
// ON CONFLICT, INSERT ... RETURNING); what differs (column types, the catalogue, the
// integrity check, write locks) is asked of the engine. Failures raise kStoreFailed
// naming the store (the file, or the connection without its password).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ecserver/store/UploadRows.h"

namespace nubra::ec {

// How long a call waits for another connection's write before it fails.
inline constexpr int kBusyWaitMs = 30000;

enum class StoreEngine : uint8_t { kSqlite, kPostgres };

// Column types of the migrations, named per engine by StoreDb::TypeName.
enum class ColumnType : uint8_t { kId, kInteger, kReal, kText, kBytes };

// What a write transaction serialises against (PostgreSQL takes a transaction lock on
// it; SQLite's BEGIN IMMEDIATE already serialises every writer).
enum class WriteLock : uint8_t { kNone, kSchema, kUploads };

// One statement of one engine; used through Statement.
class StatementImpl {
 public:
  virtual ~StatementImpl() = default;
  virtual void Bind(int index, const StoreValue& value) = 0;
  virtual void BindBytes(int index, const std::vector<uint8_t>& bytes) = 0;
  virtual bool Step() = 0;
  virtual StoreValue Column(int index) const = 0;
  virtual std::vector<uint8_t> ColumnBytes(int index) const = 0;
  virtual int ColumnCount() const = 0;
  virtual std::string ColumnName(int index) const = 0;
  virtual void Reset() = 0;
};

class StoreDb {
 public:
  virtual ~StoreDb() = default;

  virtual StoreEngine Engine() const noexcept = 0;
  // The store as errors name it: the file, or the connection without its password.
  virtual std::string Describe() const = 0;
  virtual std::unique_ptr<StatementImpl> Prepare(const std::string& sql) = 0;
  // Runs one or more statements without parameters.
  virtual void Exec(const std::string& sql) = 0;
  virtual bool HasTable(const std::string& name) = 0;
  // The schema version a store recorded before schema_versions existed (0: none).
  virtual int LegacySchemaVersion() = 0;
  virtual std::string TypeName(ColumnType type) const = 0;
  // The database's own integrity problems, one line each.
  virtual std::vector<std::string> IntegrityProblems() = 0;

  virtual void Begin(WriteLock lock, int64_t key) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  // Statements stepped between BeginWrites and EndWrites are writes that give no rows:
  // an engine may send them together, and then raises their failure at EndWrites.
  virtual void BeginWrites() {}
  virtual void EndWrites() {}

  // Whether the last failure was a serialisation failure or a deadlock another try of
  // the whole transaction may not meet.
  virtual bool LastFailureRetryable() const noexcept { return false; }

  // The first column of the first row of `sql` (Null when there is no row).
  StoreValue QueryValue(const std::string& sql);
  // Raises kStoreFailed: "The EC store "<store>": <what>: <reason>".
  [[noreturn]] void FailWith(std::string_view what, std::string_view reason) const;
};

// "?from, ?from+1, ..." for `count` parameters.
std::string Placeholders(int from, int count);

// How many values one IN (...) list of the store's reads binds at most.
inline constexpr int kInListLimit = 200;

// A statement with bound values: Bind, then Step through the rows; Reset to run again.
class Statement {
 public:
  Statement(StoreDb& db, const std::string& sql) : impl_(db.Prepare(sql)) {}

  Statement& Bind(int index, const StoreValue& value) {  // 1-based
    impl_->Bind(index, value);
    return *this;
  }
  Statement& BindBytes(int index, const std::vector<uint8_t>& bytes) {
    impl_->BindBytes(index, bytes);
    return *this;
  }
  // Steps once: true while a row is there.
  bool Step() { return impl_->Step(); }
  StoreValue Column(int index) const { return impl_->Column(index); }  // 0-based
  std::vector<uint8_t> ColumnBytes(int index) const { return impl_->ColumnBytes(index); }
  int ColumnCount() const { return impl_->ColumnCount(); }
  std::string ColumnName(int index) const { return impl_->ColumnName(index); }
  void Reset() { impl_->Reset(); }

 private:
  std::unique_ptr<StatementImpl> impl_;
};

// A write transaction, rolled back when left without Commit.
class Transaction {
 public:
  explicit Transaction(StoreDb& db, WriteLock lock = WriteLock::kNone, int64_t key = 0) : db_(db) {
    db_.Begin(lock, key);
  }
  ~Transaction() {
    if (open_) db_.Rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    db_.Commit();
    open_ = false;
  }

 private:
  StoreDb& db_;
  bool open_ = true;
};

}  // namespace nubra::ec
