/*
 * Runs the store's SQL on PostgreSQL through libpq. A statement collects its bound values and goes
 * to the server on the first step or column count, under a name that the connection object
 * prepares once per SQL text and parameter types and then reuses. Between BeginWrites and
 * EndWrites statements are only queued in libpq's pipeline mode, so their errors surface in
 * EndWrites, which reads all the answers. Failures pass through one path that also records whether
 * the transaction may be retried. A statement refers to its connection object, which must outlive
 * it.
 */
#include "ecserver/store/PgDb.h"

#include <endian.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstring>

#include "ecserver/store/EcErrors.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::ec {

namespace {

// Type OIDs of the values the store reads (pg_type.dat).
constexpr Oid kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23,
              kFloat4Oid = 700, kFloat8Oid = 701;

// Advisory lock class of the EC store's write transactions.
constexpr int kLockClass = 0x4E454353;

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// libpq ends its messages with a newline, which would break up the text they are put into. Null
// gives an empty string, so an absent SQLSTATE field can be passed straight in.
std::string Trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// "?12" -> "$12"; the store's SQL holds no "?" elsewhere.
std::string DollarParameters(const std::string& sql, int* count) {
  std::string out = sql;
  *count = 0;
  // The marker is replaced by one of equal length, so positions stay valid. The count is the
  // highest number, not the number of markers: "a = ?2 OR b = ?1 OR c = ?2" gives 2. A "?" without
  // a digit after it stays as it is.
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '?' || out[i + 1] < '0' || out[i + 1] > '9') continue;
    out[i] = '$';
    *count = std::max(*count, std::atoi(out.c_str() + i + 1));
  }
  return out;
}

// Only copies the bytes, still in network order; the caller must apply be16toh, be32toh or
// be64toh. memcpy is used because a result value need not be aligned for T.
template <typename T>
T BigEndian(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class PgStatement : public StatementImpl {
 public:
  PgStatement(PgDb& db, const std::string& sql) : db_(db) {
    int count = 0;
    sql_ = DollarParameters(sql, &count);
    values_.resize(static_cast<size_t>(count));
    set_.resize(values_.size());
    binary_.resize(values_.size());
  }

  // Numbers travel as text and without a type, so the server takes the type from where the
  // parameter stands in the SQL.
  void Bind(int index, const StoreValue& value) override {
    const size_t at = Slot(index);
    binary_[at] = 0;
    set_[at] = true;
    if (const auto* i = std::get_if<int64_t>(&value)) {
      values_[at] = std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&value)) {
      char buf[40];
      // 17 significant digits are enough for any finite double to come back as exactly the same
      // value.
      std::snprintf(buf, sizeof buf, "%.17g", *d);
      values_[at] = buf;
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      // A text parameter ends at its first NUL: it would stand for a shorter text.
      if (s->find('\0') != std::string::npos) {
        db_.FailWith("cannot bind a value", "PostgreSQL text cannot hold a NUL character");
      }
      values_[at] = *s;
    } else {
      set_[at] = false;  // Null
    }
  }

  void BindBytes(int index, const std::vector<uint8_t>& bytes) override {
    const size_t at = Slot(index);
    values_[at].assign(bytes.begin(), bytes.end());
    binary_[at] = 1;
    set_[at] = true;
  }

  // The first call executes the statement; later ones only move through the rows, which libpq
  // already holds in full. After the last row it keeps returning false without running again,
  // until Reset or a new bind drops the result.
  bool Step() override {
    if (!result_) Run();
    return next_ < PQntuples(result_.get()) ? (row_ = next_++, true) : false;
  }

  // Run asks for binary results, so numbers arrive as big-endian bytes and are decoded by column
  // type. A type without a case, such as numeric, would come out as its raw binary form.
  StoreValue Column(int index) const override {
    PGresult* r = result_.get();
    if (PQgetisnull(r, row_, index)) return std::monostate{};
    const char* p = PQgetvalue(r, row_, index);
    const int len = PQgetlength(r, row_, index);
    switch (PQftype(r, index)) {
      case kBoolOid:
        return int64_t{p[0] != 0};
      case kInt2Oid:
        // The cast to the signed type of the same width must come before widening: bytes FF FE
        // become 65534, then -2. Widened directly, they would stay 65534.
        return int64_t{static_cast<int16_t>(be16toh(BigEndian<uint16_t>(p)))};
      case kInt4Oid:
        return int64_t{static_cast<int32_t>(be32toh(BigEndian<uint32_t>(p)))};
      case kInt8Oid:
        return static_cast<int64_t>(be64toh(BigEndian<uint64_t>(p)));
      case kFloat4Oid: {
        const uint32_t bits = be32toh(BigEndian<uint32_t>(p));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return double{f};
      }
      case kFloat8Oid: {
        const uint64_t bits = be64toh(BigEndian<uint64_t>(p));
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      default:  // text and bytea: the bytes as sent
        return std::string(p, static_cast<size_t>(len));
    }
  }

  // Null has length 0 and so gives an empty vector, just as an empty value does; Column tells the
  // two apart.
  std::vector<uint8_t> ColumnBytes(int index) const override {
    const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(result_.get(), row_, index));
    return std::vector<uint8_t>(p, p + PQgetlength(result_.get(), row_, index));
  }

  // Asking for the column count executes a statement that has not run yet, with whatever is bound
  // by then.
  int ColumnCount() const override {
    if (!result_) const_cast<PgStatement*>(this)->Run();
    return PQnfields(result_.get());
  }
  std::string ColumnName(int index) const override { return PQfname(result_.get(), index); }

  void Reset() override {
    result_.reset();
    next_ = row_ = 0;
    // Parameters not bound again are sent as null, not with their former values.
    std::fill(set_.begin(), set_.end(), false);
  }

 private:
  size_t Slot(int index) {
    if (index < 1 || static_cast<size_t>(index) > values_.size()) {
      db_.FailWith("cannot bind a value", "no parameter ?" + std::to_string(index));
    }
    // The first bind after a run starts a new execution and clears all earlier binds. After a run
    // with ?1 and ?2, binding only ?1 sends ?2 as null.
    if (result_) Reset();
    return static_cast<size_t>(index - 1);
  }

  void Run() {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    std::vector<Oid> types;
    for (size_t i = 0; i < values_.size(); ++i) {
      // A null pointer is how libpq is told of an SQL null; an empty string has a valid pointer
      // and stays an empty string.
      values.push_back(set_[i] ? values_[i].data() : nullptr);
      lengths.push_back(static_cast<int>(values_[i].size()));
      formats.push_back(binary_[i]);
      // Type 0 leaves the choice to the server; bytes are declared as bytea because they are sent
      // in binary form.
      types.push_back(binary_[i] ? kByteaOid : 0);
    }
    const std::string& name = db_.PreparedName(sql_, types);
    if (db_.Batching()) {
      if (PQsendQueryPrepared(db_.Handle(), name.c_str(), static_cast<int>(values.size()),
                              values.data(), lengths.data(), formats.data(), 1) != 1) {
        db_.Fail("a statement failed", nullptr);
      }
      // The real answer is not read until EndWrites. This empty result marks the statement as run,
      // so Step returns false and a second Step does not send it again; rows cannot be read from a
      // batched statement.
      result_.reset(PQmakeEmptyPGresult(db_.Handle(), PGRES_COMMAND_OK));
      return;
    }
    result_.reset(PQexecPrepared(db_.Handle(), name.c_str(), static_cast<int>(values.size()),
                                 values.data(), lengths.data(), formats.data(), 1));
    const ExecStatusType status = result_ ? PQresultStatus(result_.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      const std::string state =
          result_ ? Trimmed(PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE)) : "";
      // The SQLSTATE was copied first because the field points into the result freed here. With no
      // result left, a later Step runs the statement again.
      result_.reset();
      db_.Fail("a statement failed", state.c_str());
    }
  }

  PgDb& db_;
  std::string sql_;
  std::vector<std::string> values_;
  std::vector<bool> set_;
  // libpq's format code for each parameter: 0 for text, 1 for binary.
  std::vector<int> binary_;
  Result result_;
  // next_ is the row the next Step will hand out; row_ is the one Column reads now.
  int next_ = 0, row_ = 0;
};

}  // namespace

// A string that does not parse gives false, as does an empty password.
bool ConnectionHoldsPassword(const std::string& connection) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
  PQfreemem(error);
  if (!options) return false;
  bool holds = false;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) holds = true;
  }
  PQconninfoFree(options);
  return holds;
}

namespace {

// The connection string as messages may show it: itself when it parses and
// carries no secret, else a text that quotes none of it (a string that does
// not parse may hold a password anywhere).
std::string ShownConnection(const std::string& connection) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
  PQfreemem(error);
  if (!options) return "EC/Connection";
  bool secret = false;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (o->val && *o->dispchar == '*') secret = true;  // libpq's mark of a password field
  }
  PQconninfoFree(options);
  return secret ? "EC/Connection" : connection;
}

}  // namespace

PgDb::PgDb(const std::string& connection, const std::string& password, bool write)
    : connection_(ShownConnection(connection)) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
  if (!options) {
    const std::string why = Trimmed(error);
    PQfreemem(error);
    FailWith("is no PostgreSQL connection string", why);
  }
  std::vector<std::string> keys, values;
  bool holdsPassword = false;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val) continue;
    if (std::strcmp(o->keyword, "password") == 0) holdsPassword = true;
    keys.emplace_back(o->keyword);
    values.emplace_back(o->val);
  }
  PQconninfoFree(options);
  if (holdsPassword) {
    Raise(kStoreFailed,
          u"The EC store's connection (setting EC/Connection) may not carry a password; set "
          u"EC/ConnectionPassword in nubra.secrets.ini or the user's nubra.ini instead");
  }
  // For a repeated keyword libpq takes the last value, so appending client_encoding here overrides
  // one from the connection string.
  if (!password.empty()) keys.emplace_back("password"), values.push_back(password);
  keys.emplace_back("client_encoding"), values.emplace_back("UTF8");
  // These pointers refer into keys and values, so they are collected only once both lists are
  // complete; growing a list afterwards would leave them dangling.
  std::vector<const char*> k, v;
  for (size_t i = 0; i < keys.size(); ++i)
    k.push_back(keys[i].c_str()), v.push_back(values[i].c_str());
  k.push_back(nullptr), v.push_back(nullptr);
  conn_ = PQconnectdbParams(k.data(), v.data(), 0);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    const std::string why = conn_ ? Trimmed(PQerrorMessage(conn_)) : "out of memory";
    // The message belongs to the connection, so it was copied before this. A failed connection
    // must be freed too, and the destructor does not run for a constructor that throws.
    PQfinish(conn_);
    conn_ = nullptr;
    FailWith("cannot be reached", why);
  }
  // Without this, libpq prints server notices to stderr.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // lock_timeout without a unit is in milliseconds and also limits the wait for the advisory lock
  // in Begin. On a read-only connection the server itself refuses writes.
  Exec("SET lock_timeout = " + std::to_string(kBusyWaitMs) + "; SET client_min_messages = warning" +
       (write ? "" : "; SET default_transaction_read_only = on"));
}

PgDb::~PgDb() { PQfinish(conn_); }

const std::string& PgDb::PreparedName(const std::string& sql, const std::vector<Oid>& types) {
  std::string key = sql;
  // One letter per parameter: a statement with a text and a bytes parameter gets "-b" appended,
  // and the same SQL with two texts gets "--" and a statement of its own.
  for (const Oid t : types) key += t ? 'b' : '-';  // the same text with other parameter types
  if (auto it = prepared_.find(key); it != prepared_.end()) return it->second;
  // Names are never used twice: one forgotten after a failed batch may still exist.
  const std::string name = "nubra_" + std::to_string(++preparedCount_);
  if (batching_) {
    if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()),
                      types.data()) != 1) {
      Fail("cannot prepare a statement", nullptr);
    }
    // The prepare is only queued and may yet fail, so EndWrites needs the key to forget it.
    preparedInBatch_.push_back(key);
    return prepared_.emplace(std::move(key), name).first->second;
  }
  Result r(
      PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data()));
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
    Fail("cannot prepare a statement", r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr);
  }
  return prepared_.emplace(std::move(key), name).first->second;
}

void PgDb::Fail(std::string_view what, const char* sqlstate) {
  const std::string state = sqlstate ? sqlstate : "";
  // Serialization failure and deadlock: the server gave up this transaction, and running it again
  // from the start may succeed. Any other state, or none, is not retryable.
  retryable_ = state == "40001" || state == "40P01";
  FailWith(what, Trimmed(PQerrorMessage(conn_)));
}

std::unique_ptr<StatementImpl> PgDb::Prepare(const std::string& sql) {
  return std::make_unique<PgStatement>(*this, sql);
}

// PQexec accepts several statements separated by semicolons and returns the last one's result,
// hence rows are accepted as well. libpq refuses it in pipeline mode, so Exec cannot be used
// between BeginWrites and EndWrites.
void PgDb::Exec(const std::string& sql) {
  Result r(PQexec(conn_, sql.c_str()));
  const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    Fail("SQL failed", r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr);
  }
}

bool PgDb::HasTable(const std::string& name) {
  Statement stmt(*this,
                 "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                 "AND table_name = ?1");
  stmt.Bind(1, name);
  return stmt.Step();
}

std::string PgDb::TypeName(ColumnType type) const {
  switch (type) {
    case ColumnType::kId:
      // BY DEFAULT lets an insert supply its own id, which ALWAYS would refuse.
      return "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    case ColumnType::kInteger:
      return "BIGINT";
    case ColumnType::kReal:
      return "DOUBLE PRECISION";
    case ColumnType::kBytes:
      return "BYTEA";
    case ColumnType::kText:
      break;
  }
  return "TEXT";
}

void PgDb::Begin(WriteLock lock, int64_t key) {
  retryable_ = false;
  // At this level each statement sees what was committed before it began, so after waiting for the
  // lock the transaction sees its previous holder's writes.
  std::string sql = "BEGIN ISOLATION LEVEL READ COMMITTED";
  if (lock != WriteLock::kNone) {
    // Key 127 locks object 65663, apart from the schema's 0, so writers with different keys do not
    // wait for each other. The two-argument lock function takes 32-bit integers, so the sum must
    // fit in one. The lock ends with the transaction.
    const int64_t object = lock == WriteLock::kSchema ? 0 : 65536 + key;
    // Sent with the BEGIN: one round trip.
    sql += "; SELECT pg_advisory_xact_lock(" + std::to_string(kLockClass) + ", " +
           std::to_string(object) + ")";
  }
  Exec(sql);
}

void PgDb::Commit() { Exec("COMMIT"); }

void PgDb::Rollback() noexcept {
  // An open batch must be read to its end first, as libpq refuses PQexec in pipeline mode.
  if (batching_) Drain();
  PQclear(PQexec(conn_, "ROLLBACK"));
}

void PgDb::BeginWrites() {
  if (PQenterPipelineMode(conn_) != 1) Fail("cannot send writes together", nullptr);
  batching_ = true;
  preparedInBatch_.clear();
}

void PgDb::EndWrites() {
  const auto [failure, state] = Drain();
  if (failure.empty()) return;
  // After a failure the server skips the rest of the batch, so which of its prepares took effect
  // is unknown. All are forgotten and will be prepared again under new names.
  for (const std::string& key : preparedInBatch_) prepared_.erase(key);
  retryable_ = state == "40001" || state == "40P01";
  FailWith("a statement failed", failure);
}

std::pair<std::string, std::string> PgDb::Drain() noexcept {
  // Cleared first, so a Rollback after a failed EndWrites does not drain a second time.
  batching_ = false;
  std::string failure, state;
  if (PQpipelineSync(conn_) != 1) failure = Trimmed(PQerrorMessage(conn_));
  // Each command's results end with a null; the sync's result ends them all.
  while (failure.empty() || PQstatus(conn_) == CONNECTION_OK) {
    Result r(PQgetResult(conn_));
    if (!r) {
      // On a lost connection null comes back every time, so going on would never end.
      if (PQstatus(conn_) != CONNECTION_OK) break;
      continue;
    }
    const ExecStatusType status = PQresultStatus(r.get());
    if (status == PGRES_PIPELINE_SYNC) break;
    // Only the first error is kept; the commands after it report that the pipeline was aborted,
    // not a cause of their own.
    if (status == PGRES_FATAL_ERROR && failure.empty()) {
      failure = Trimmed(PQresultErrorMessage(r.get()));
      state = Trimmed(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE));
    }
  }
  PQexitPipelineMode(conn_);
  // A connection lost without an error result must not pass for a successful batch.
  if (failure.empty() && PQstatus(conn_) != CONNECTION_OK) failure = Trimmed(PQerrorMessage(conn_));
  return {failure, state};
}

}  // namespace nubra::ec
