#include "ecserver/store/SqliteDb.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "ecserver/store/EcErrors.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::ec {

namespace {

// What lets a read-only connection read when SQLite says it would have to write.
const char* ReadOnlyAdvice(int extended) {
  switch (extended) {
    case SQLITE_READONLY_ROLLBACK:
      return " (an interrupted write awaits its rollback, which the store's next opening for "
             "writing does: any call of an EC server component)";
    case SQLITE_READONLY_DIRECTORY:
    case SQLITE_READONLY_CANTINIT:
    case SQLITE_READONLY_RECOVERY:
    case SQLITE_READONLY_CANTLOCK:
      return " (this user may not create the store's -wal and -shm files beside it; they are "
             "there once the store has been opened for writing: any call of an EC server "
             "component)";
    default:
      return "";
  }
}

}  // namespace

SqliteDb::SqliteDb(const std::filesystem::path& file, bool write) : file_(file) {
  const int flags = (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    Raise(kStoreFailed,
          u"The EC store \"" + FromUtf8(file.string()) + u"\" cannot be opened: " + FromUtf8(why));
  }
  sqlite3_busy_timeout(db_, kBusyWaitMs);
  sqlite3_extended_result_codes(db_, 1);
  if (write) UseWal();
}

SqliteDb::~SqliteDb() { sqlite3_close(db_); }

void SqliteDb::UseWal() {
  // Kept on close, so readers find them (see the header).
  int persist = 1;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  // The mode is kept in the file: it is switched once, by the first writer. The switch
  // meets another connection's transaction with SQLITE_BUSY at once, without waiting
  // (that could deadlock), so it is retried here within the same bound. A file system
  // without WAL support answers with the old mode: the store then keeps it.
  if (QueryValue("PRAGMA journal_mode") == StoreValue(std::string("wal"))) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMs);
  for (;;) {
    const int rc = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) {
      Fail("cannot switch to WAL mode");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void SqliteDb::Fail(std::string_view what) const {
  const int extended = sqlite3_extended_errcode(db_);
  FailWith(what, std::string(sqlite3_errmsg(db_)) + ReadOnlyAdvice(extended));
}

void SqliteDb::Exec(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail("SQL failed");
}

bool SqliteDb::HasTable(const std::string& name) {
  Statement stmt(*this, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  stmt.Bind(1, name);
  return stmt.Step();
}

int SqliteDb::LegacySchemaVersion() {
  const StoreValue v = QueryValue("PRAGMA user_version");
  const auto* i = std::get_if<int64_t>(&v);
  return i ? static_cast<int>(*i) : 0;
}

std::string SqliteDb::TypeName(ColumnType type) const {
  switch (type) {
    case ColumnType::kId:
      return "INTEGER PRIMARY KEY";
    case ColumnType::kInteger:
      return "INTEGER";
    case ColumnType::kReal:
      return "REAL";
    case ColumnType::kBytes:
      return "BLOB";
    case ColumnType::kText:
      break;
  }
  return "TEXT";
}

std::vector<std::string> SqliteDb::IntegrityProblems() {
  std::vector<std::string> problems;
  Statement integrity(*this, "PRAGMA integrity_check");
  while (integrity.Step()) {
    const StoreValue line = integrity.Column(0);
    const auto* text = std::get_if<std::string>(&line);
    if (!text || *text != "ok") problems.push_back(text ? *text : "(no text)");
  }
  return problems;
}

void SqliteDb::Begin(WriteLock, int64_t) { Exec("BEGIN IMMEDIATE"); }

void SqliteDb::Commit() { Exec("COMMIT"); }

void SqliteDb::Rollback() noexcept {
  // A failed rollback leaves the connection to close, which rolls back too.
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

namespace {

class SqliteStatement : public StatementImpl {
 public:
  SqliteStatement(SqliteDb& db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_,
                           nullptr) != SQLITE_OK) {
      db.Fail("cannot prepare a statement");
    }
  }
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void Bind(int index, const StoreValue& value) override {
    int rc = SQLITE_OK;
    if (const auto* i = std::get_if<int64_t>(&value)) {
      rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(stmt_, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      rc =
          sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(stmt_, index);
    }
    if (rc != SQLITE_OK) db_.Fail("cannot bind a value");
  }

  void BindBytes(int index, const std::vector<uint8_t>& bytes) override {
    if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
      db_.Fail("cannot bind a value");
    }
  }

  bool Step() override {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_.Fail("a statement failed");
  }

  StoreValue Column(int index) const override {
    switch (sqlite3_column_type(stmt_, index)) {
      case SQLITE_INTEGER:
        return static_cast<int64_t>(sqlite3_column_int64(stmt_, index));
      case SQLITE_FLOAT:
        return sqlite3_column_double(stmt_, index);
      case SQLITE_NULL:
        return std::monostate{};
      default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
        return std::string(text ? text : "",
                           static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
      }
    }
  }

  std::vector<uint8_t> ColumnBytes(int index) const override {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
    const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt_, index));
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
  }

  int ColumnCount() const override { return sqlite3_column_count(stmt_); }
  std::string ColumnName(int index) const override { return sqlite3_column_name(stmt_, index); }
  void Reset() override {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  SqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

std::unique_ptr<StatementImpl> SqliteDb::Prepare(const std::string& sql) {
  return std::make_unique<SqliteStatement>(*this, sql);
}

}  // namespace nubra::ec
