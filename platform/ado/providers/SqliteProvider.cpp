// The embedded provider: SQLite files (or a memory database) through the
// SQLite C library. Text goes in as well-formed UTF-8 converted here (SQLite's
// UTF-16 entry points would take the unit after an unpaired surrogate into
// it, a quote included) and comes back as UTF-8 or UTF-16.

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/ado/Errors.h"
#include "platform/ado/providers/Provider.h"
#include "platform/core/Text.h"

namespace ADODB::provider {
namespace {

using nubra::Variant;

const std::u16string kSource = u"SQLite Provider";

// How a column's values are read.
enum class Kind {
  Int16,
  Int32,
  Byte,
  BigInt,
  Bool,
  Single,
  Double,
  Currency,
  Numeric,
  Text,
  Date,
  Blob
};

// Only ASCII letters change and other bytes pass through, so UTF-8 text stays intact and the
// result does not depend on the locale.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The numbers in "(n)" or "(p, s)" after a type name.
void TypeArgs(const std::string& t, int& a, int& b) {
  a = b = -1;
  size_t open = t.find('(');
  if (open == std::string::npos) return;
  if (std::sscanf(t.c_str() + open + 1, "%d , %d", &a, &b) < 1) a = -1;
}

// A declared column type to a field type, size and read kind, following the
// names SQL databases use (and SQLite's affinity rules for the rest).
void MapDeclared(const char* declared, FieldSpec& f, Kind& kind) {
  std::string t = Upper(declared ? declared : "");
  int a, b;
  TypeArgs(t, a, b);
  // The base name ends at the parenthesis and loses trailing blanks, so "NUMERIC (10,2)" and
  // "NUMERIC(10,2)" both compare as "NUMERIC".
  std::string base = t.substr(0, t.find('('));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  auto is = [&](const char* name) { return base == name; };
  auto has = [&](const char* part) { return base.find(part) != std::string::npos; };
  // The order of the tests matters. Exact names come before the substring tests, because BIGINT,
  // TINYINT and SMALLINT also contain "INT" and would otherwise all end up as 32-bit Integer.
  if (is("BOOLEAN") || is("BOOL") || is("BIT")) {
    f.type = adBoolean, kind = Kind::Bool;
  } else if (is("TINYINT")) {
    f.type = adUnsignedTinyInt, kind = Kind::Byte;
  } else if (is("SMALLINT") || is("INT2")) {
    f.type = adSmallInt, kind = Kind::Int16;
  } else if (is("BIGINT") || is("INT8")) {
    f.type = adBigInt, kind = Kind::BigInt;
  } else if (has("INT")) {
    f.type = adInteger, kind = Kind::Int32;
  } else if (is("MONEY") || is("SMALLMONEY") || is("CURRENCY")) {
    f.type = adCurrency, kind = Kind::Currency;
  } else if (is("DECIMAL") || is("NUMERIC")) {
    f.type = adNumeric, kind = Kind::Numeric;
    // Precision and scale are capped at 28, and a missing precision becomes 18. "DECIMAL(38, 4)"
    // gives 28 and 4, and a plain "DECIMAL" gives 18 and 0.
    f.precision = static_cast<uint8_t>(a > 0 ? std::min(a, 28) : 18);
    f.numericScale = static_cast<uint8_t>(b > 0 ? std::min(b, 28) : 0);
  } else if (is("FLOAT4") || is("SINGLE")) {
    f.type = adSingle, kind = Kind::Single;
  } else if (has("REAL") || has("FLOA") || has("DOUB")) {
    f.type = adDouble, kind = Kind::Double;
  } else if (is("DATE")) {
    f.type = adDBDate, kind = Kind::Date;
  } else if (is("TIME")) {
    f.type = adDBTime, kind = Kind::Date;
  } else if (has("DATETIME") || has("TIMESTAMP")) {
    f.type = adDBTimeStamp, kind = Kind::Date;
  } else if (has("BLOB") || has("BINARY") || has("BYTEA") || has("IMAGE")) {
    f.type = adLongVarBinary, kind = Kind::Blob;
    f.definedSize = -1;
    f.attributes |= adFldLong;
  } else if (has("CHAR") || has("CLOB") || has("TEXT") || base.empty()) {
    kind = Kind::Text;
    // A name with both CHAR and VAR, such as "CHARACTER VARYING(20)", has variable length, while
    // "NCHAR(10)" is fixed.
    bool fixed = has("CHAR") && !has("VAR");
    // CHAR(n) and VARCHAR(n) are narrow text (sizes in ANSI code-page bytes);
    // the national forms (NCHAR, NVARCHAR, NATIONAL CHARACTER ...) are wide.
    bool national = base[0] == 'N';
    // A length counts only for the CHAR family. "VARCHAR(40)" becomes adVarChar of size 40 and
    // "NCHAR(10)" a fixed adWChar of size 10, but TEXT, CLOB or a CHAR without a length falls
    // through to long wide text with size -1.
    if (a > 0 && !has("TEXT") && !has("CLOB")) {
      f.type = national ? (fixed ? adWChar : adVarWChar) : (fixed ? adChar : adVarChar);
      f.definedSize = a;
      if (fixed) f.attributes |= adFldFixed;
    } else if (base.empty()) {
      f.type = adVarWChar, f.definedSize = -1;
    } else {
      f.type = adLongVarWChar, f.definedSize = -1;
      f.attributes |= adFldLong;
    }
  } else {
    // NUMERIC affinity for anything else.
    f.type = adNumeric, kind = Kind::Numeric;
    f.precision = 18;
  }
}

// Takes the message from the handle, so it must run before another call on that handle replaces
// the message. Without a handle the generic text for the result code is used.
ErrorInfo SqliteErrorInfo(sqlite3* db, int rc) {
  ErrorInfo info;
  info.source = kSource;
  int ext = db ? sqlite3_extended_errcode(db) : rc;
  const void* msg = db ? sqlite3_errmsg16(db) : nullptr;
  info.description =
      msg ? std::u16string(static_cast<const char16_t*>(msg)) : nubra::FromUtf8(sqlite3_errstr(rc));
  info.nativeError = ext;
  // The low byte is the primary result code, and the bits above it give the detail. A unique
  // violation arrives as 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT; comparing the full code
  // here would miss it.
  switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
      info.number = providererr::kIntegrityViolation;
      info.sqlState = u"23000";
      // Primary key and unique violations share one native number, so callers can tell a duplicate
      // key from other broken constraints such as NOT NULL or a foreign key.
      if (ext == SQLITE_CONSTRAINT_PRIMARYKEY || ext == SQLITE_CONSTRAINT_UNIQUE)
        info.nativeError = kNativeDuplicateKey;
      break;
    case SQLITE_ERROR:
      info.number = providererr::kCommandFailed;
      info.sqlState = u"42000";
      break;
    case SQLITE_AUTH:
    case SQLITE_PERM:
    case SQLITE_READONLY:
      info.number = providererr::kUnspecified;
      info.sqlState = u"42501";
      break;
    default:
      info.number = providererr::kUnspecified;
      info.sqlState = u"HY000";
      break;
  }
  return info;
}

[[noreturn]] void ThrowSqlite(sqlite3* db, int rc) { throw ProviderError(SqliteErrorInfo(db, rc)); }

// The database handle, shared by the session and its open results so that a
// result read after the session went stays valid (close_v2 waits for them).
struct Db {
  // Stays null until sqlite3_open_v2 fills it in.
  sqlite3* db = nullptr;
  // Prepared single statements that are not in use, by SQL text.
  std::unordered_map<std::u16string, sqlite3_stmt*> idle;
  // When this many statements are idle, the next one returned is finalized; none of the kept ones
  // is evicted for it.
  static constexpr size_t kMaxIdle = 32;

  // What the schema says of base columns ("db.table.column") and how many key
  // columns a table has ("db.table"), kept while the database is unchanged.
  struct ColumnMeta {
    bool notNull = false;
    bool primaryKey = false;
  };
  std::unordered_map<std::string, ColumnMeta> columnMeta;
  std::unordered_map<std::string, int> keyCounts;
  unsigned metaVersion = 0;
  bool metaValid = false;

  // Drops the cached schema facts when this or another connection changed the database.
  void CheckMeta() {
    unsigned version = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
      version = ~0u;
    if (!metaValid || version != metaVersion || version == ~0u) {
      columnMeta.clear();
      keyCounts.clear();
      metaVersion = version;
      metaValid = true;
    }
  }
  // Only marks the facts as stale. The maps are emptied by the next CheckMeta, whatever version it
  // finds.
  void DropMeta() { metaValid = false; }

  // Runs when the session and the last open result have let go of the handle. The idle statements
  // belong to this struct and are finalized before the close.
  ~Db() {
    for (auto& [sql, stmt] : idle) sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
  }
  // Takes ownership of the statement. The reset ends its run, and the bindings are cleared
  // separately because a reset keeps them. If two results of the same SQL were open at once, the
  // first one returned is kept and the second finds its key taken and is finalized.
  void GiveBack(std::u16string sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (idle.size() >= kMaxIdle || !idle.emplace(std::move(sql), stmt).second)
      sqlite3_finalize(stmt);
  }
};

// Binds one value at a 1-based index. Text and blobs use SQLITE_TRANSIENT, which makes SQLite copy
// the bytes at once; the local buffers here are gone before the statement is stepped.
void Bind(sqlite3* db, sqlite3_stmt* stmt, int index, const Variant& value) {
  const Variant& v = value.Deref();
  int rc = SQLITE_OK;
  switch (v.VarType()) {
    case nubra::vbEmpty:
    case nubra::vbNull:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case nubra::vbInteger:
      rc = sqlite3_bind_int(stmt, index, v.AsInteger());
      break;
    case nubra::vbLong:
      rc = sqlite3_bind_int(stmt, index, v.AsLong());
      break;
    case nubra::vbByte:
      rc = sqlite3_bind_int(stmt, index, v.AsByte());
      break;
    case nubra::vbBoolean:
      // True is stored as 1, not as the -1 that a Basic True converts to. IntValue reads any
      // nonzero number in a Boolean column as True.
      rc = sqlite3_bind_int(stmt, index, v.AsBoolean() ? 1 : 0);
      break;
    case nubra::vbSingle:
      rc = sqlite3_bind_double(stmt, index, v.AsSingle());
      break;
    case nubra::vbDouble:
      rc = sqlite3_bind_double(stmt, index, v.AsDouble());
      break;
    case nubra::vbCurrency: {
      // A whole amount is bound as an integer and one with a fraction as a double: 5.00 goes in as
      // 5 and 2.50 as 2.5.
      int64_t s = v.AsCurrency().scaled;
      if (s % nubra::Currency::kScale == 0)
        rc = sqlite3_bind_int64(stmt, index, s / nubra::Currency::kScale);
      else
        rc = sqlite3_bind_double(stmt, index, static_cast<double>(s) / nubra::Currency::kScale);
      break;
    }
    case nubra::vbDecimal: {
      // Decimals travel as text, because a double holds only about 15 to 17 significant digits and
      // would round longer values.
      std::string t = DecimalText(v.AsDecimal());
      rc = sqlite3_bind_text(stmt, index, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
    case nubra::vbDate: {
      // SQLite has no date type, so dates are written as text. Value turns text in a date column
      // back into a date through ParseDateTime.
      std::string t = DateTimeText(v.AsDate());
      rc = sqlite3_bind_text(stmt, index, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
    case nubra::vbString: {
      // The position is passed along so that a failure can name the parameter, such as "Parameter
      // 3".
      std::string t = WellFormedUtf8(
          v.AsString(), u"Parameter " + nubra::FromUtf8(std::to_string(index)), kSource);
      rc = sqlite3_bind_text(stmt, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
    default:
      if (v.IsByteArray()) {
        auto bytes = v.AsByteArray().Bytes();
        rc = sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                               SQLITE_TRANSIENT);
        break;
      }
      if (v.IsArray()) {
        std::string bytes;
        for (const Variant& b : v.AsArray().Items())
          bytes += static_cast<char>(b.VarType() == nubra::vbByte ? b.AsByte() : 0);
        rc = sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                               SQLITE_TRANSIENT);
        break;
      }
      nubra::Raise(nubra::errc::kTypeMismatch);
  }
  if (rc != SQLITE_OK) ThrowSqlite(db, rc);
}

// Turns a stored integer into the narrowest form its column kind allows. A value outside the range
// of Int16 or Byte falls through to the wider types below: 40000 read as Int16 comes back as a
// 32-bit Long.
Variant IntValue(sqlite3_int64 i, Kind kind) {
  switch (kind) {
    case Kind::Bool:
      return Variant(i != 0);
    case Kind::Int16:
      if (i >= INT16_MIN && i <= INT16_MAX) return Variant(static_cast<int16_t>(i));
      break;
    case Kind::Byte:
      if (i >= 0 && i <= 255) return Variant(static_cast<uint8_t>(i));
      break;
    case Kind::Single:
      return Variant(static_cast<float>(i));
    case Kind::Double:
      return Variant(static_cast<double>(i));
    case Kind::Currency:
      return Variant(nubra::Currency{i * nubra::Currency::kScale});
    default:
      break;
  }
  // BigInt columns skip the Long even for small numbers, so each of their integers comes back as a
  // Decimal: 7 in a BIGINT column is a Decimal 7. For other kinds only values beyond 32 bits, such
  // as 5000000000, get that far.
  if (kind != Kind::BigInt && i >= INT32_MIN && i <= INT32_MAX)
    return Variant(static_cast<int32_t>(i));
  nubra::Decimal d;
  d.negative = i < 0;
  // Negating the smallest 64-bit integer would overflow. Adding 1 first avoids that: -(i + 1) is
  // 9223372036854775807, and the final + 1 is done in 128 bits.
  d.mantissa =
      d.negative ? static_cast<unsigned __int128>(-(i + 1)) + 1 : static_cast<unsigned __int128>(i);
  return Variant(d);
}

// One running statement and the rows it yields. The stream stays one step ahead: haveRow_ says
// that the statement stands on a row not yet handed out. The constructor takes the first step,
// Rows takes the others, and Finish returns or finalizes the statement, after which no column may
// be read. The shared Db keeps the handle open for as long as the stream lives.
class SqliteStream : public ResultStream {
 public:
  SqliteStream(std::shared_ptr<Db> db, sqlite3_stmt* stmt, std::u16string cacheKey,
               bool describeKeys)
      : db_(std::move(db)), stmt_(stmt), cacheKey_(std::move(cacheKey)) {
    int n = sqlite3_column_count(stmt_);
    // Steps before the columns are described, because Describe types an expression by its value in
    // the first row. If this throws, the destructor will not run, but Step has already released
    // the statement.
    Step();
    // No columns means no rows to fetch, so the statement is released now instead of when the
    // stream is destroyed.
    if (n == 0) {
      rowsAffected_ = sqlite3_changes64(db_->db);
      Finish();
      return;
    }
    columns_.resize(static_cast<size_t>(n));
    kinds_.resize(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) Describe(c, describeKeys);
  }
  ~SqliteStream() override { Finish(); }

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  int64_t RowsAffected() const override { return rowsAffected_; }

  size_t Fetch(size_t maxRows, std::vector<Variant>& out) override {
    const int n = static_cast<int>(columns_.size());
    return Rows(maxRows, [&] {
      for (int c = 0; c < n; ++c) out.push_back(Value(c));
    });
  }

  // Does the work of Fetch, but hands the common types straight to the appender without building a
  // Variant. Whatever has no direct route here goes through Value. Each value is examined anew,
  // since in SQLite the type belongs to the value and not to the column.
  size_t FetchInto(size_t maxRows, RowAppender& out) override {
    const int n = static_cast<int>(columns_.size());
    return Rows(maxRows, [&] {
      for (int c = 0; c < n; ++c) {
        const Kind kind = kinds_[static_cast<size_t>(c)];
        switch (sqlite3_column_type(stmt_, c)) {
          case SQLITE_NULL:
            out.Null();
            continue;
          case SQLITE_INTEGER:
            if (kind == Kind::Int32 || kind == Kind::Int16 || kind == Kind::Byte) {
              sqlite3_int64 i = sqlite3_column_int64(stmt_, c);
              // The range check comes before the cast to 32 bits below, which would silently cut
              // off the high bits. Int16 and Byte values that pass go on to Value.
              CheckFits(c, i);
              if (kind == Kind::Int32) {
                out.Long(static_cast<int32_t>(i));
                continue;
              }
            }
            break;
          case SQLITE_FLOAT:
            if (kind == Kind::Double) {
              out.Double(sqlite3_column_double(stmt_, c));
              continue;
            }
            break;
          case SQLITE_TEXT:
            if (kind == Kind::Text || kind == Kind::Blob) {
              // The pointer belongs to the statement and holds only until the next step. The text
              // is asked for first and its size after, so that the size is that of the UTF-8 form.
              const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
              int bytes = sqlite3_column_bytes(stmt_, c);
              out.Utf8(std::string_view(p, static_cast<size_t>(bytes)));
              continue;
            }
            break;
          default:
            break;
        }
        out.Value(Value(c));
      }
      out.EndRow();
    });
  }

 private:
  // Hands up to `maxRows` rows to `row` (which reads the current one), one
  // after the other. A failing step ends the call with the rows read so far;
  // the error follows at the next call.
  template <class ReadRow>
  size_t Rows(size_t maxRows, ReadRow&& row) {
    // A failure kept from the previous call is cleared before it is thrown, so it is reported
    // once; a later call finds no row and returns 0. If the step after the third of ten requested
    // rows fails, this call returns 3 and the next one throws.
    if (pendingError_) {
      ErrorInfo info = std::move(*pendingError_);
      pendingError_.reset();
      throw ProviderError(std::move(info));
    }
    size_t rows = 0;
    while (rows < maxRows && haveRow_) {
      // The row has to be read before the next step, which invalidates its column values. An error
      // thrown while reading it is not held back and goes straight to the caller.
      row();
      ++rows;
      ++rowsRead_;
      try {
        // Only the step is guarded. After a failing step the statement has been released, so the
        // loop must end without touching a column.
        Step();
      } catch (const ProviderError& e) {
        pendingError_ = e.Info();
        return rows;
      }
    }
    return rows;
  }

  // SQLite stores 64-bit integers whatever a column declares; a value that
  // the column's field (Integer, SmallInt, Byte) cannot hold fails the read
  // with error 6 naming the column and the row.
  void CheckFits(int c, sqlite3_int64 i) const {
    const Kind kind = kinds_[static_cast<size_t>(c)];
    const bool fits = kind == Kind::Int32   ? i >= INT32_MIN && i <= INT32_MAX
                      : kind == Kind::Int16 ? i >= INT16_MIN && i <= INT16_MAX
                                            : i >= 0 && i <= 255;
    if (fits) return;
    const char* declared = sqlite3_column_decltype(stmt_, c);
    const char16_t* field = kind == Kind::Int32   ? u"a 32-bit Integer field"
                            : kind == Kind::Int16 ? u"a 16-bit SmallInt field"
                                                  : u"a Byte field";
    // rowsRead_ counts the rows already finished, so the one being read is rowsRead_ + 1, and the
    // first row is reported as 1.
    nubra::Raise(nubra::errc::kOverflow,
                 u"Overflow: column \"" + columns_[static_cast<size_t>(c)].spec.name + u"\" (" +
                     nubra::FromUtf8(declared ? declared : "") + u", " + field +
                     u") cannot hold the value " + nubra::FromUtf8(std::to_string(i)) +
                     u" of row " + nubra::FromUtf8(std::to_string(rowsRead_ + 1)) + u".");
  }

  // Reaching the end only clears haveRow_ and keeps the statement, because Describe still needs
  // its column names when a query returns no rows.
  void Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      haveRow_ = true;
      return;
    }
    haveRow_ = false;
    if (rc != SQLITE_DONE) {
      // The error is copied before Finish, since resetting or finalizing the statement makes
      // further calls on the handle whose message is being read.
      ErrorInfo info = SqliteErrorInfo(db_->db, rc);
      Finish();
      throw ProviderError(std::move(info));
    }
  }

  // May be called more than once: stmt_ is null after the first call, which also keeps the
  // destructor from releasing the statement twice. A statement with a cache key goes back to the
  // idle map, even after a failed step.
  void Finish() {
    if (!stmt_) return;
    haveRow_ = false;
    if (cacheKey_.empty())
      sqlite3_finalize(stmt_);
    else
      db_->GiveBack(std::move(cacheKey_), stmt_);
    stmt_ = nullptr;
  }

  // Fills in the field type, the read kind and the origin of one column. It needs the live
  // statement and, for an expression, its first row.
  void Describe(int c, bool describeKeys) {
    ColumnInfo& col = columns_[static_cast<size_t>(c)];
    FieldSpec& f = col.spec;
    f.name = static_cast<const char16_t*>(sqlite3_column_name16(stmt_, c));
    f.attributes = 0;
    const char* declared = sqlite3_column_decltype(stmt_, c);
    Kind& kind = kinds_[static_cast<size_t>(c)];
    if (declared) {
      MapDeclared(declared, f, kind);
    } else {
      // An expression: typed by its first value.
      switch (haveRow_ ? sqlite3_column_type(stmt_, c) : SQLITE_NULL) {
        case SQLITE_INTEGER: {
          sqlite3_int64 i = sqlite3_column_int64(stmt_, c);
          bool fits = i >= INT32_MIN && i <= INT32_MAX;
          f.type = fits ? adInteger : adBigInt;
          kind = fits ? Kind::Int32 : Kind::BigInt;
          break;
        }
        case SQLITE_FLOAT:
          f.type = adDouble, kind = Kind::Double;
          break;
        case SQLITE_BLOB:
          f.type = adLongVarBinary, kind = Kind::Blob, f.definedSize = -1;
          f.attributes |= adFldLong;
          break;
        default:
          f.type = adVarWChar, kind = Kind::Text, f.definedSize = -1;
          break;
      }
    }
    // Stays true for expressions, for columns whose schema facts were not asked for, and when the
    // lookup fails.
    bool nullable = true;
    if (const char* table = sqlite3_column_table_name(stmt_, c)) {
      const char* origin = sqlite3_column_origin_name(stmt_, c);
      // These are the names in the table, not those in the result: for SELECT id AS x the field is
      // called x and the base column is id.
      col.baseTable = nubra::FromUtf8(table);
      col.baseColumn = nubra::FromUtf8(origin ? origin : "");
      if (describeKeys && origin) {
        const char* dbName = sqlite3_column_database_name(stmt_, c);
        if (c == 0) db_->CheckMeta();
        // The database name is part of the key because attached databases can hold tables of the
        // same name.
        std::string key = std::string(dbName ? dbName : "main") + '.' + table + '.' + origin;
        auto it = db_->columnMeta.find(key);
        if (it == db_->columnMeta.end()) {
          int notNull = 0, primaryKey = 0, autoInc = 0;
          if (sqlite3_table_column_metadata(db_->db, dbName, table, origin, nullptr, nullptr,
                                            &notNull, &primaryKey, &autoInc) == SQLITE_OK)
            it = db_->columnMeta.emplace(key, Db::ColumnMeta{notNull != 0, primaryKey != 0}).first;
        }
        if (it != db_->columnMeta.end()) {
          // A primary-key column counts as not nullable even when NOT NULL is not declared.
          nullable = !it->second.notNull && !it->second.primaryKey;
          if (it->second.primaryKey) f.attributes |= adFldKeyColumn;
          col.tableKeyCount = KeyCount(dbName, table);
        }
      }
    }
    if (nullable)
      f.attributes |= adFldIsNullable | adFldMayBeNull;
    else if (!describeKeys)
      f.attributes |= adFldMayBeNull;
  }

  // The number of primary-key columns of a table (asked once per table).
  int KeyCount(const char* dbName, const char* table) {
    std::string key = std::string(dbName ? dbName : "main") + '.' + table;
    auto it = db_->keyCounts.find(key);
    if (it != db_->keyCounts.end()) return it->second;
    int count = 0;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db_->db, "SELECT count(*) FROM pragma_table_info(?1, ?2) WHERE pk > 0",
                           -1, &q, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(q, 1, table, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q, 2, dbName ? dbName : "main", -1, SQLITE_TRANSIENT);
      if (sqlite3_step(q) == SQLITE_ROW) count = sqlite3_column_int(q, 0);
    }
    sqlite3_finalize(q);
    db_->keyCounts.emplace(std::move(key), count);
    return count;
  }

  // Reads one column of the current row as a Variant. The storage class of the value picks the
  // branch, and the column's kind only decides how to convert within it. A value that does not
  // suit its column is returned in its own type.
  Variant Value(int c) {
    Kind kind = kinds_[static_cast<size_t>(c)];
    switch (sqlite3_column_type(stmt_, c)) {
      case SQLITE_NULL:
        return Variant::Null();
      case SQLITE_INTEGER: {
        sqlite3_int64 i = sqlite3_column_int64(stmt_, c);
        // An integer in a date column is read as Unix seconds. Day 25569 of the date serial is
        // 1970-01-01, so 86400 gives 25570, which is 1970-01-02.
        if (kind == Kind::Date) return Variant::Date(static_cast<double>(i) / 86400.0 + 25569);
        if (kind == Kind::Numeric) {
          nubra::Decimal d;
          std::string t = std::to_string(i);
          if (ParseDecimal(t, d)) return Variant(d);
        }
        return IntValue(i, kind);
      }
      case SQLITE_FLOAT: {
        double d = sqlite3_column_double(stmt_, c);
        switch (kind) {
          case Kind::Single:
            return Variant(static_cast<float>(d));
          case Kind::Currency:
            // Larger amounts are not scaled into a Currency and come back as a Double: 12.5 is a
            // Currency, 1e15 is not.
            if (std::fabs(d) < 9.2e14)
              return Variant(nubra::Currency{std::llround(d * nubra::Currency::kScale)});
            break;
          case Kind::Date:
            // Julian day 2440587.5 gives serial 25569, midnight of 1970-01-01.
            return Variant::Date(d - 2415018.5);  // a Julian day number
          case Kind::Numeric: {
            // The decimal is parsed from SQLite's own text for the number, so 0.1 becomes the
            // decimal 0.1 and not the nearest binary fraction. If the text does not parse, the
            // double read above is returned.
            nubra::Decimal dec;
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
            if (t && ParseDecimal(t, dec)) return Variant(dec);
            break;
          }
          case Kind::Bool:
            return Variant(d != 0);
          default:
            break;
        }
        return Variant(d);
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, c));
        int n = sqlite3_column_bytes(stmt_, c);
        return Variant(nubra::ByteArray(std::span<const uint8_t>(p, static_cast<size_t>(n))));
      }
      default:
        break;
    }
    // Text.
    if (kind == Kind::Text || kind == Kind::Blob) {
      // The database holds UTF-8: converted once, straight into the value.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
      int bytes = sqlite3_column_bytes(stmt_, c);
      return Variant(Utf8To16(std::string_view(p, static_cast<size_t>(bytes))));
    }
    std::string t(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c)),
                  static_cast<size_t>(sqlite3_column_bytes(stmt_, c)));
    if (kind == Kind::Date) {
      double serial;
      // Text that is no date falls through to the end and is returned unchanged, as are unreadable
      // numbers and Boolean words.
      if (ParseDateTime(t, serial)) return Variant::Date(serial);
    } else if (kind == Kind::Numeric || kind == Kind::Currency) {
      nubra::Decimal d;
      if (ParseDecimal(t, d)) {
        if (kind == Kind::Numeric) return Variant(d);
        double v = std::strtod(t.c_str(), nullptr);
        if (std::fabs(v) < 9.2e14)
          return Variant(nubra::Currency{std::llround(v * nubra::Currency::kScale)});
      }
    } else if (kind == Kind::Bool) {
      std::string u = Upper(t);
      // Only these words, in any case, count as Booleans; "yes" stays text.
      if (u == "TRUE" || u == "T") return Variant(true);
      if (u == "FALSE" || u == "F") return Variant(false);
    }
    // A value SQLite stored as text in a column of another type stays text.
    return Variant(nubra::FromUtf8(t));
  }

  std::shared_ptr<Db> db_;
  // Owned by the stream until Finish, and null from then on.
  sqlite3_stmt* stmt_;
  // The SQL text to file the statement under when it is returned; empty when it is to be
  // finalized.
  std::u16string cacheKey_;
  std::vector<ColumnInfo> columns_;
  // Runs parallel to columns_, with one read kind for each column.
  std::vector<Kind> kinds_;
  std::optional<ErrorInfo> pendingError_;
  bool haveRow_ = false;
  // Stays -1 for a statement that returns columns.
  int64_t rowsAffected_ = -1;
  int64_t rowsRead_ = 0;  // rows handed out so far
};

// The numbered form ties a placeholder to a position, so values can be added after the caller's
// own without shifting them.
std::u16string SqlitePlaceholder(int index) {
  return u"?" + nubra::FromUtf8(std::to_string(index));
}

// Semicolons count as blanks, and a NUL ends the text. Comments are not recognized here;
// PrepareNext finds those by getting no statement.
bool OnlyBlanks(const char* p, const char* end) {
  for (; p < end && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') return false;
  return true;
}

struct Finalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Turns SQL text into streams. Run finds or prepares the statement, and Start binds the values and
// hands the statement to a SqliteStream, which later returns it to the shared Db. While a
// statement is in use it is not in the idle map, so two open results never share one.
class SqliteSession : public Session {
 public:
  SqliteSession(std::shared_ptr<Db> db, std::u16string path)
      : db_(std::move(db)), path_(std::move(path)) {}

  std::u16string DbmsName() const override { return u"SQLite"; }
  std::u16string DbmsVersion() const override { return nubra::FromUtf8(sqlite3_libversion()); }
  std::u16string DataSourceName() const override { return path_; }
  std::u16string ErrorSource() const override { return kSource; }
  std::u16string Placeholder(int index) const override { return SqlitePlaceholder(index); }
  // In SQLite NULL IS NULL is true, while NULL = NULL yields NULL and would match no row.
  std::u16string_view NullSafeEqual() const override { return u" IS "; }
  bool IsAlive() override { return true; }

  std::unique_ptr<ResultStream> Run(std::u16string_view sqlIn, std::span<const Variant> params,
                                    bool describeKeys, Statements statements) override {
    CheckTextParams(params, kSource);
    std::u16string rewritten;
    std::vector<Variant> literalParams;
    std::u16string_view sql = sqlIn;
    if (sql.find(u'\0') != std::u16string_view::npos) {
      // A NUL inside a literal would end the SQL text early; such literals are
      // bound as parameters instead.
      LiteralRewrite rw =
          RewriteNulLiterals(sql, static_cast<int>(params.size()) + 1, &SqlitePlaceholder, kSource);
      rewritten = std::move(rw.sql);
      literalParams = std::move(rw.params);
      sql = rewritten;
    }
    // These are views of the caller's values and of the local vector above. That is enough,
    // because Bind has SQLite copy text and blobs before Run returns.
    Bindings values{params, literalParams};
    // A text prepared before is a single statement (only those are kept).
    if (auto it = db_->idle.find(std::u16string(sql)); it != db_->idle.end()) {
      // Ownership moves out of the map first, so a failure while binding finalizes the statement.
      // The key is copied before the erase destroys it.
      Statement stmt(it->second);
      std::u16string key = it->first;
      db_->idle.erase(it);
      return Start(std::move(stmt), values, std::move(key), describeKeys);
    }
    const std::string text = WellFormedUtf8(sql, u"The SQL text", kSource);
    const char* p = text.data();
    const char* end = p + text.size();
    if (statements == Statements::One) {
      // The whole text is prepared before anything runs, so a second statement is refused without
      // the first having had any effect.
      Statement stmt;
      while (!stmt && !OnlyBlanks(p, end)) stmt = PrepareNext(p, end);
      // Whatever follows must be blanks and comments.
      while (!OnlyBlanks(p, end))
        if (PrepareNext(p, end)) ThrowMoreThanOneStatement(kSource);
      if (!stmt) return Empty();
      return Start(std::move(stmt), values, std::u16string(sql), describeKeys);
    }
    // Run every statement but the last to its end; the last gives the result.
    for (bool first = true;; first = false) {
      // Each statement is prepared only after the one before it has been started, so it can use a
      // table that an earlier CREATE TABLE in the same text made.
      Statement stmt = PrepareNext(p, end);
      const bool last = OnlyBlanks(p, end);
      if (!stmt) {
        // Blank text or a lone comment: nothing to run.
        if (last) return Empty();
        continue;
      }
      // The key is the whole text, so a statement is kept only when it is the sole one in it. One
      // taken out of a longer text would later be run in place of all of them.
      std::u16string key = first && last ? std::u16string(sql) : std::u16string();
      auto stream = Start(std::move(stmt), values, std::move(key), last && describeKeys);
      if (last) return stream;
      stream.reset();  // runs it through and finalizes it
    }
  }

 private:
  // The parameters of a call, then those standing for literals that held a NUL.
  struct Bindings {
    std::span<const Variant> given;
    std::span<const Variant> literals;
  };

  // Prepares the statement at `p` and moves `p` past it; null for a piece of
  // blanks and comments.
  Statement PrepareNext(const char*& p, const char* end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The persistent flag tells SQLite that the statement may be kept for a long time, as the idle
    // map does.
    int rc = sqlite3_prepare_v3(db_->db, p, static_cast<int>(end - p), SQLITE_PREPARE_PERSISTENT,
                                &stmt, &tail);
    if (rc != SQLITE_OK) ThrowSqlite(db_->db, rc);
    // The tail points just past the statement prepared, so for "A; B" the next call begins after
    // the first semicolon.
    p = tail ? tail : end;
    return Statement(stmt);
  }

  // Binds the parameters and takes the first step; `cacheKey` (when not
  // empty) keeps the statement for the same text later.
  std::unique_ptr<ResultStream> Start(Statement stmt, const Bindings& values,
                                      std::u16string cacheKey, bool describeKeys) {
    // A statement that writes may also change the schema, so the cached facts are marked stale
    // before it runs.
    if (!sqlite3_stmt_readonly(stmt.get())) db_->DropMeta();
    int want = sqlite3_bind_parameter_count(stmt.get());
    // Too few values is an error, while surplus ones are ignored. The count is the highest
    // parameter number used, so a statement using only ?3 needs three values.
    if (static_cast<size_t>(want) > values.given.size() + values.literals.size())
      nubra::Raise(nubra::errc::kAdoArgumentsWrong);
    for (int i = 1; i <= want; ++i) {
      size_t k = static_cast<size_t>(i - 1);
      // With two given values, parameter 3 has k = 2 and takes the first literal. The numbering
      // starts again for each statement of a batch, so they all draw on the same values.
      Bind(db_->db, stmt.get(), i,
           k < values.given.size() ? values.given[k] : values.literals[k - values.given.size()]);
    }
    // From here the stream owns the statement and releases it even if its first step fails.
    return std::make_unique<SqliteStream>(db_, stmt.release(), std::move(cacheKey), describeKeys);
  }

  // Text with nothing to run still has to give a stream, so a query that never returns a row
  // stands in for it.
  std::unique_ptr<ResultStream> Empty() {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_->db, "SELECT 1 WHERE 0", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(db_->db, rc);
    return std::make_unique<SqliteStream>(db_, stmt, u"", false);
  }

  std::shared_ptr<Db> db_;
  std::u16string path_;
};

}  // namespace

// Opens the file, creating it if needed, sets up the connection and checks that it can be read. If
// a step throws, the Db destructor closes the handle.
std::unique_ptr<Session> OpenSqlite(const ConnectionString& cs, int32_t busyTimeoutSeconds) {
  std::u16string path = cs.GetOr(u"Data Source", u"");
  if (path.empty()) path = u":memory:";
  auto db = std::make_shared<Db>();
  std::string file = nubra::ToUtf8(path);
  // NOMUTEX turns off SQLite's own locking of the connection, so the session and its results must
  // not be used by two threads at the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file.c_str(), &db->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite normally supplies a handle even when opening fails, and the detailed message is read
    // from it.
    ErrorInfo info = SqliteErrorInfo(db->db, rc);
    info.description = u"Cannot open the SQLite database \"" + path + u"\": " + info.description;
    throw ProviderError(std::move(info));
  }
  // From here on calls return the extended codes, which is why SqliteErrorInfo masks them down to
  // the primary code.
  sqlite3_extended_result_codes(db->db, 1);
  // SQLite takes milliseconds: 30 seconds become 30000. A negative setting becomes 0, which means
  // a locked database fails at once instead of being waited for.
  sqlite3_busy_timeout(db->db, std::max(0, busyTimeoutSeconds) * 1000);
  char* err = nullptr;
  // Foreign keys are a setting of each connection and are normally off in SQLite, so they are
  // turned on at every open.
  sqlite3_exec(db->db, "PRAGMA foreign_keys=ON", nullptr, nullptr, &err);
  sqlite3_free(err);
  // A file that is no database shows at the first read: check now.
  rc = sqlite3_exec(db->db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    ErrorInfo info = SqliteErrorInfo(db->db, rc);
    info.description = u"Cannot open the SQLite database \"" + path + u"\": " + info.description;
    throw ProviderError(std::move(info));
  }
  return std::make_unique<SqliteSession>(std::move(db), std::move(path));
}

}  // namespace ADODB::provider
