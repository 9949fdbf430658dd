#pragma once
// The EC store's PostgreSQL connection (libpq), on the engine seam of StoreDb.h.
//
// The connection is a libpq connection string ("host=... port=... dbname=... user=...")
// that holds no password: one that does is refused, and the password is given apart
// (the secret setting EC/ConnectionPassword), so it is never part of an error text.
// Parameters ?N of the store's SQL are sent as $N; values go as bound parameters, never
// into the SQL text; a text holding a NUL character (which PostgreSQL text cannot hold)
// is refused rather than cut short. A read-only connection runs with default_transaction_read_only,
// so a look cannot write.
//
// Write transactions (Begin) run at READ COMMITTED and take a transaction-level advisory
// lock on what they serialise against (WriteLock): uploads of one kind are one at a time
// across every server sharing the database, so two uploads never deadlock on the same
// products. Serialisation failures and deadlocks (SQLSTATE 40001, 40P01) are marked
// retryable (LastFailureRetryable).

#include <map>
#include <string>
#include <vector>

#include "ecserver/store/StoreDb.h"

struct pg_conn;

namespace nubra::ec {

class PgDb : public StoreDb {
 public:
  // Raises kStoreFailed when the connection string holds a password, cannot be parsed,
  // or the server cannot be reached.
  PgDb(const std::string& connection, const std::string& password, bool write);
  ~PgDb() override;
  PgDb(const PgDb&) = delete;
  PgDb& operator=(const PgDb&) = delete;

  StoreEngine Engine() const noexcept override { return StoreEngine::kPostgres; }
  // The connection string, or "EC/Connection" when it would show a secret.
  std::string Describe() const override { return connection_; }
  std::unique_ptr<StatementImpl> Prepare(const std::string& sql) override;
  void Exec(const std::string& sql) override;
  bool HasTable(const std::string& name) override;
  int LegacySchemaVersion() override { return 0; }
  std::string TypeName(ColumnType type) const override;
  std::vector<std::string> IntegrityProblems() override { return {}; }
  void Begin(WriteLock lock, int64_t key) override;
  void Commit() override;
  void Rollback() noexcept override;
  bool LastFailureRetryable() const noexcept override { return retryable_; }
  // In libpq's pipeline mode: the writes go out together, their results are read at the
  // end (one round trip instead of one each).
  void BeginWrites() override;
  void EndWrites() override;
  bool Batching() const noexcept { return batching_; }

  // Raises kStoreFailed with the server's reason, noting whether it may be retried.
  [[noreturn]] void Fail(std::string_view what, const char* sqlstate);
  pg_conn* Handle() const noexcept { return conn_; }
  // The name of `sql` prepared with these parameter types (0: the server infers it),
  // prepared on first use and kept for the connection's life.
  const std::string& PreparedName(const std::string& sql, const std::vector<unsigned int>& types);

 private:
  std::string connection_;  // as Describe shows it
  pg_conn* conn_ = nullptr;
  std::map<std::string, std::string> prepared_;
  int preparedCount_ = 0;
  // Reads the results of the pipeline's writes and leaves pipeline mode: the first
  // failure's message and SQLSTATE ("" when none).
  std::pair<std::string, std::string> Drain() noexcept;

  bool batching_ = false;
  std::vector<std::string> preparedInBatch_;  // forgotten again when the batch fails
  bool retryable_ = false;
};

// Whether `connection` is a libpq connection string that holds a password.
bool ConnectionHoldsPassword(const std::string& connection);

}  // namespace nubra::ec
