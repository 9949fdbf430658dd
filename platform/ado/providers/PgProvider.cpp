// The PostgreSQL provider, through libpq. Text crosses in UTF-8; the session
// keeps standard_conforming_strings on, so a backslash in a '...' literal is an
// ordinary character.

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/ado/Errors.h"
#include "platform/ado/providers/Provider.h"
#include "platform/core/Text.h"

namespace ADODB::provider {
namespace {

using nubra::Variant;

const std::u16string kSource = u"PostgreSQL Provider";

// Type OIDs of the built-in types (pg_type.dat).
enum : Oid {
  kBool = 16,
  kBytea = 17,
  kChar = 18,
  kName = 19,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kText = 25,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kMoney = 790,
  kBpchar = 1042,
  kVarchar = 1043,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestamptz = 1184,
  kNumeric = 1700,
};

struct PGresultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, PGresultDeleter>;

// A plain decimal ("-12.5", "500"): at most 15 digits, so the digits and the
// power of ten are exact doubles and one division rounds correctly, giving
// what from_chars gives. Anything else (exponents, NaN, Infinity) is left to
// from_chars.
bool ParsePlainDecimal(const char* s, size_t len, double& out) {
  static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = s;
  const char* end = s + len;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* whole = p;
  uint64_t digits = 0;
  for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - '0') < 10; ++p)
    digits = digits * 10 + d;
  size_t count = static_cast<size_t>(p - whole), fraction = 0;
  if (count == 0) return false;
  if (p < end) {
    if (*p != '.') return false;
    const char* first = ++p;
    for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - '0') < 10; ++p)
      digits = digits * 10 + d;
    fraction = static_cast<size_t>(p - first);
    if (p != end || fraction == 0) return false;
  }
  if (count + fraction > 15) return false;
  double v = static_cast<double>(static_cast<int64_t>(digits));  // below 10^15
  if (fraction > 0) v /= kPow10[fraction];
  out = negative ? -v : v;
  return true;
}

// Removes every occurrence of the password from a message (defence in depth:
// libpq does not quote it, but a server-side message might echo SQL text).
std::u16string Scrub(std::u16string text, const std::u16string& secret) {
  if (secret.size() < 4) return text;
  for (size_t at; (at = text.find(secret)) != std::u16string::npos;)
    text.replace(at, secret.size(), u"****");
  return text;
}

std::u16string TrimEnd(std::u16string s) {
  while (!s.empty() && (s.back() == u'\n' || s.back() == u' ')) s.pop_back();
  return s;
}

std::string NumberText(double d, int digits) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*g", digits, d);
  return buf;
}

// PostgreSQL text has no NUL character: neither SQL text nor a parameter can carry one.
[[noreturn]] void ThrowNulText() {
  ErrorInfo info;
  info.number = providererr::kCommandFailed;
  info.description = u"PostgreSQL text cannot hold the NUL character (U+0000).";
  info.source = kSource;
  info.sqlState = u"22021";
  throw ProviderError(std::move(info));
}

// A variant as the text form of a parameter; false for Null.
bool ParamText(const Variant& value, std::string& out) {
  const Variant& v = value.Deref();
  switch (v.VarType()) {
    case nubra::vbEmpty:
    case nubra::vbNull:
      return false;
    case nubra::vbInteger:
      out = std::to_string(v.AsInteger());
      return true;
    case nubra::vbLong:
      out = std::to_string(v.AsLong());
      return true;
    case nubra::vbByte:
      out = std::to_string(v.AsByte());
      return true;
    case nubra::vbBoolean:
      out = v.AsBoolean() ? "true" : "false";
      return true;
    case nubra::vbSingle:
      out = NumberText(v.AsSingle(), 9);
      return true;
    case nubra::vbDouble:
      out = NumberText(v.AsDouble(), 17);
      return true;
    case nubra::vbCurrency: {
      int64_t s = v.AsCurrency().scaled;
      nubra::Decimal d;
      d.negative = s < 0;
      d.mantissa =
          s < 0 ? static_cast<unsigned __int128>(-(s + 1)) + 1 : static_cast<unsigned __int128>(s);
      d.scale = 4;
      out = DecimalText(d);
      return true;
    }
    case nubra::vbDecimal:
      out = DecimalText(v.AsDecimal());
      return true;
    case nubra::vbDate:
      out = DateTimeText(v.AsDate());
      return true;
    case nubra::vbString: {
      const std::u16string& s = v.AsString();
      if (s.find(u'\0') != std::u16string::npos) ThrowNulText();
      out = WellFormedUtf8(s, u"A text parameter", kSource);
      return true;
    }
    default:
      if (v.IsArray()) {
        static const char kHex[] = "0123456789abcdef";
        out = "\\x";
        for (const Variant& b : v.AsArray().Items()) {
          uint8_t x = b.VarType() == nubra::vbByte ? b.AsByte() : 0;
          out += kHex[x >> 4];
          out += kHex[x & 15];
        }
        return true;
      }
      nubra::Raise(nubra::errc::kTypeMismatch);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

struct TableColumn {
  std::u16string schema, table, column;
  bool notNull = false, key = false;
};

class PgStream : public ResultStream {
  // How FetchInto passes a column's values to the record set: parsed here
  // (Long, Double), as UTF-8 text, or through Value.
  enum class Fill : uint8_t { Long, Double, Text, Other };

  static Fill FillFor(Oid oid) {
    switch (oid) {
      case kInt4:
        return Fill::Long;
      case kFloat8:
        return Fill::Double;
      case kBool:
      case kInt2:
      case kInt8:
      case kOid:
      case kFloat4:
      case kNumeric:
      case kDate:
      case kTime:
      case kTimestamp:
      case kTimestamptz:
      case kBytea:
        return Fill::Other;
      default:
        return Fill::Text;
    }
  }

 public:
  PgStream(Result res, std::vector<ColumnInfo> columns)
      : res_(std::move(res)), columns_(std::move(columns)) {
    rows_ = PQntuples(res_.get());
    const char* affected = PQcmdTuples(res_.get());
    rowsAffected_ = (affected && *affected) ? std::atoll(affected) : -1;
    oids_.reserve(columns_.size());
    for (size_t c = 0; c < columns_.size(); ++c)
      oids_.push_back(PQftype(res_.get(), static_cast<int>(c)));
    fill_.reserve(oids_.size());
    for (Oid oid : oids_) fill_.push_back(FillFor(oid));
  }

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  int64_t RowsAffected() const override { return rowsAffected_; }
  int64_t RowCountHint() const override { return rows_; }

  size_t Fetch(size_t maxRows, std::vector<Variant>& out) override {
    size_t done = 0;
    const int n = static_cast<int>(columns_.size());
    out.reserve(out.size() + std::min<size_t>(maxRows, static_cast<size_t>(rows_ - next_)) *
                                 static_cast<size_t>(n));
    for (; done < maxRows && next_ < rows_; ++done, ++next_)
      for (int c = 0; c < n; ++c) out.push_back(Value(next_, c));
    return done;
  }

  size_t FetchInto(size_t maxRows, RowAppender& out) override {
    size_t done = 0;
    const int n = static_cast<int>(columns_.size());
    PGresult* r = res_.get();
    for (; done < maxRows && next_ < rows_; ++done, ++next_) {
      for (int c = 0; c < n; ++c) {
        // Null values have length 0: only those need the second look.
        const auto len = static_cast<size_t>(PQgetlength(r, next_, c));
        if (len == 0 && PQgetisnull(r, next_, c)) {
          out.Null();
          continue;
        }
        const char* s = PQgetvalue(r, next_, c);
        switch (fill_[static_cast<size_t>(c)]) {
          case Fill::Long: {
            int32_t i = 0;
            if (std::from_chars(s, s + len, i).ec == std::errc()) {
              out.Long(i);
              continue;
            }
            break;
          }
          case Fill::Double: {
            double d = 0;
            if (ParsePlainDecimal(s, len, d) || std::from_chars(s, s + len, d).ec == std::errc()) {
              out.Double(d);
              continue;
            }
            break;
          }
          case Fill::Text:
            out.Utf8(std::string_view(s, len));
            continue;
          case Fill::Other:
            break;
        }
        out.Value(Value(next_, c));
      }
      out.EndRow();
    }
    return done;
  }

 private:
  Variant Value(int row, int c) const {
    PGresult* r = res_.get();
    if (PQgetisnull(r, row, c)) return Variant::Null();
    const char* s = PQgetvalue(r, row, c);
    int len = PQgetlength(r, row, c);
    switch (oids_[static_cast<size_t>(c)]) {
      case kBool:
        return Variant(s[0] == 't');
      case kInt2:
        return Variant(static_cast<int16_t>(std::atoi(s)));
      case kInt4:
        return Variant(static_cast<int32_t>(std::atol(s)));
      case kInt8:
      case kOid: {
        nubra::Decimal d;
        if (ParseDecimal(s, d)) return Variant(d);
        break;
      }
      case kFloat4: {
        float f = 0;
        if (std::from_chars(s, s + len, f).ec == std::errc()) return Variant(f);
        return Variant(std::strtof(s, nullptr));  // NaN, Infinity
      }
      case kFloat8: {
        double d = 0;
        if (ParsePlainDecimal(s, static_cast<size_t>(len), d) ||
            std::from_chars(s, s + len, d).ec == std::errc())
          return Variant(d);
        return Variant(std::strtod(s, nullptr));
      }
      case kNumeric: {
        nubra::Decimal d;
        if (ParseDecimal(s, d)) return Variant(d);
        break;  // NaN and numbers beyond 96 bits stay text
      }
      case kDate:
      case kTime:
      case kTimestamp:
      case kTimestamptz: {
        double serial;
        if (ParseDateTime(std::string_view(s, static_cast<size_t>(len)), serial))
          return Variant::Date(serial);
        break;
      }
      case kBytea: {
        std::vector<Variant> bytes;
        if (len >= 2 && s[0] == '\\' && s[1] == 'x') {
          bytes.reserve(static_cast<size_t>(len - 2) / 2);
          for (int i = 2; i + 1 < len; i += 2)
            bytes.emplace_back(static_cast<uint8_t>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1])));
        }
        return Variant(nubra::SafeArray(std::move(bytes)));
      }
      default:
        break;
    }
    return Variant(Utf8To16(std::string_view(s, static_cast<size_t>(len))));
  }

  Result res_;
  std::vector<ColumnInfo> columns_;
  std::vector<Oid> oids_;
  std::vector<Fill> fill_;  // how FetchInto hands each column's values on
  int rows_ = 0;
  int next_ = 0;
  int64_t rowsAffected_ = -1;
};

void MapType(Oid oid, int mod, FieldSpec& f) {
  switch (oid) {
    case kBool:
      f.type = adBoolean;
      break;
    case kInt2:
      f.type = adSmallInt;
      break;
    case kInt4:
      f.type = adInteger;
      break;
    case kInt8:
    case kOid:
      f.type = adBigInt;
      break;
    case kFloat4:
      f.type = adSingle;
      break;
    case kFloat8:
      f.type = adDouble;
      break;
    case kNumeric:
      f.type = adNumeric;
      if (mod >= 4) {
        f.precision = static_cast<uint8_t>(std::min(((mod - 4) >> 16) & 0xffff, 28));
        f.numericScale = static_cast<uint8_t>(std::min((mod - 4) & 0xffff, 28));
      } else {
        f.precision = 28;
      }
      break;
    case kDate:
      f.type = adDBDate;
      break;
    case kTime:
      f.type = adDBTime;
      break;
    case kTimestamp:
    case kTimestamptz:
      f.type = adDBTimeStamp;
      break;
    case kBytea:
      f.type = adLongVarBinary, f.definedSize = -1;
      f.attributes |= adFldLong;
      break;
    case kBpchar:
      f.type = adWChar, f.definedSize = mod >= 4 ? mod - 4 : 1;
      f.attributes |= adFldFixed;
      break;
    case kChar:
      f.type = adWChar, f.definedSize = 1;
      break;
    case kVarchar:
      if (mod >= 4) {
        f.type = adVarWChar, f.definedSize = mod - 4;
      } else {
        f.type = adLongVarWChar, f.definedSize = -1;
        f.attributes |= adFldLong;
      }
      break;
    case kName:
      f.type = adVarWChar, f.definedSize = 63;
      break;
    case kText:
      f.type = adLongVarWChar, f.definedSize = -1;
      f.attributes |= adFldLong;
      break;
    default:
      f.type = adVarWChar, f.definedSize = -1;
      break;
  }
}

class PgSession : public Session {
 public:
  PgSession(PGconn* conn, std::u16string secret, std::u16string dataSource)
      : conn_(conn), secret_(std::move(secret)), dataSource_(std::move(dataSource)) {}
  ~PgSession() override { PQfinish(conn_); }

  std::u16string DbmsName() const override { return u"PostgreSQL"; }
  std::u16string DbmsVersion() const override {
    const char* v = PQparameterStatus(conn_, "server_version");
    return nubra::FromUtf8(v ? v : "");
  }
  std::u16string DataSourceName() const override { return dataSource_; }
  std::u16string ErrorSource() const override { return kSource; }
  std::u16string Placeholder(int index) const override {
    return u"$" + nubra::FromUtf8(std::to_string(index));
  }
  std::u16string_view NullSafeEqual() const override { return u" IS NOT DISTINCT FROM "; }
  bool IsAlive() override { return PQstatus(conn_) == CONNECTION_OK; }

  std::unique_ptr<ResultStream> Run(std::u16string_view sql, std::span<const Variant> params,
                                    bool describeKeys, Statements statements) override {
    if (sql.find(u'\0') != std::u16string_view::npos) ThrowNulText();
    CheckTextParams(params, kSource);
    KeepStandardStrings(false);  // after a failed statement that turned it off
    Result res = Exec(sql, params, statements);
    KeepStandardStrings(true);
    std::vector<ColumnInfo> columns = Describe(res.get(), describeKeys);
    return std::make_unique<PgStream>(std::move(res), std::move(columns));
  }

 private:
  // A batch goes by the simple protocol, which runs every statement of the
  // text; anything else by the extended one, in which the server refuses a
  // text of more than one statement before running any.
  Result Exec(std::u16string_view sql, std::span<const Variant> params, Statements statements) {
    std::string text = WellFormedUtf8(sql, u"The SQL text", kSource);
    Result res;
    if (params.empty() && statements == Statements::Many) {
      res.reset(PQexec(conn_, text.c_str()));
    } else {
      std::vector<std::string> values(params.size());
      std::vector<const char*> ptrs(params.size());
      for (size_t i = 0; i < params.size(); ++i)
        ptrs[i] = ParamText(params[i], values[i]) ? values[i].c_str() : nullptr;
      res.reset(PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr,
                             ptrs.data(), nullptr, nullptr, 0));
    }
    ExecStatusType st = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return res;
    throw ProviderError(ErrorOf(res.get()));
  }

  // SQLString's literals rely on standard_conforming_strings (a backslash is
  // an ordinary character): a statement that turned it off is undone at once.
  void KeepStandardStrings(bool raise) {
    const char* scs = PQparameterStatus(conn_, "standard_conforming_strings");
    if (!scs || std::strcmp(scs, "on") == 0) return;
    Result(PQexec(conn_, "SET standard_conforming_strings = on"));
    if (!raise) return;
    ErrorInfo info;
    info.number = providererr::kCommandFailed;
    info.source = kSource;
    info.sqlState = u"42000";
    info.description =
        u"standard_conforming_strings stays on for this connection; the setting was restored.";
    throw ProviderError(std::move(info));
  }

  ErrorInfo ErrorOf(const PGresult* res) {
    ErrorInfo info;
    info.source = kSource;
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* detail = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL) : nullptr;
    if (PQstatus(conn_) != CONNECTION_OK) {
      info.number = providererr::kUnspecified;
      info.sqlState = u"08006";
      info.description = u"The connection to the PostgreSQL server was lost: " +
                         TrimEnd(nubra::FromUtf8(PQerrorMessage(conn_)));
      info.description = Scrub(TrimEnd(info.description), secret_);
      return info;
    }
    info.sqlState = nubra::FromUtf8(state ? state : "HY000");
    std::u16string msg =
        primary ? nubra::FromUtf8(primary) : TrimEnd(nubra::FromUtf8(PQerrorMessage(conn_)));
    if (detail) msg += u" (" + nubra::FromUtf8(detail) + u")";
    info.description = Scrub(std::move(msg), secret_);
    if (info.sqlState == u"23505") {
      info.number = providererr::kIntegrityViolation;
      info.nativeError = kNativeDuplicateKey;
    } else if (info.sqlState.starts_with(u"23")) {
      info.number = providererr::kIntegrityViolation;
    } else if (info.sqlState.starts_with(u"42")) {
      info.number = providererr::kCommandFailed;
    } else {
      info.number = providererr::kUnspecified;
    }
    return info;
  }

  std::vector<ColumnInfo> Describe(PGresult* res, bool describeKeys) {
    int n = PQnfields(res);
    std::vector<ColumnInfo> cols(static_cast<size_t>(n));
    std::map<Oid, std::map<int, TableColumn>> tables;
    for (int c = 0; c < n; ++c) {
      ColumnInfo& col = cols[static_cast<size_t>(c)];
      col.spec.name = nubra::FromUtf8(PQfname(res, c));
      col.spec.attributes = 0;
      MapType(PQftype(res, c), PQfmod(res, c), col.spec);
      Oid table = PQftable(res, c);
      bool nullable = true;
      if (table != InvalidOid && describeKeys) {
        auto it = tables.find(table);
        if (it == tables.end()) it = tables.emplace(table, TableColumns(table)).first;
        auto ct = it->second.find(PQftablecol(res, c));
        if (ct != it->second.end()) {
          col.baseSchema = ct->second.schema;
          col.baseTable = ct->second.table;
          col.baseColumn = ct->second.column;
          nullable = !ct->second.notNull;
          if (ct->second.key) col.spec.attributes |= adFldKeyColumn;
          for (const auto& [num, other] : it->second) col.tableKeyCount += other.key ? 1 : 0;
        }
      }
      col.spec.attributes |= nullable ? (adFldIsNullable | adFldMayBeNull) : 0;
    }
    return cols;
  }

  std::map<int, TableColumn> TableColumns(Oid table) {
    std::string oid = std::to_string(table);
    const char* values[] = {oid.c_str()};
    Result r(PQexecParams(conn_,
                          "SELECT a.attnum, a.attname, c.relname, n.nspname, a.attnotnull, "
                          "COALESCE(a.attnum = ANY(i.indkey::int2[]), false) "
                          "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                          "JOIN pg_namespace n ON n.oid = c.relnamespace "
                          "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
                          "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped",
                          1, nullptr, values, nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw ProviderError(ErrorOf(r.get()));
    std::map<int, TableColumn> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      TableColumn tc;
      tc.column = nubra::FromUtf8(PQgetvalue(r.get(), i, 1));
      tc.table = nubra::FromUtf8(PQgetvalue(r.get(), i, 2));
      tc.schema = nubra::FromUtf8(PQgetvalue(r.get(), i, 3));
      tc.notNull = PQgetvalue(r.get(), i, 4)[0] == 't';
      tc.key = PQgetvalue(r.get(), i, 5)[0] == 't';
      out.emplace(std::atoi(PQgetvalue(r.get(), i, 0)), std::move(tc));
    }
    return out;
  }

  PGconn* conn_;
  std::u16string secret_;
  std::u16string dataSource_;
};

void IgnoreNotice(void*, const char*) {}

}  // namespace

std::unique_ptr<Session> OpenPostgres(const ConnectionString& cs, int32_t connectTimeoutSeconds) {
  std::u16string secret = cs.GetOr(u"Password", u"");
  std::vector<std::string> keys, values;
  auto add = [&](const char* key, std::u16string_view connKey) {
    if (auto v = cs.Get(connKey); v && !v->empty()) {
      keys.emplace_back(key);
      values.push_back(nubra::ToUtf8(*v));
    }
  };
  add("host", cs.Has(u"Host") ? u"Host" : u"Data Source");
  add("port", u"Port");
  add("dbname", u"Database");
  add("user", u"User ID");
  add("password", u"Password");
  add("sslmode", u"SSL Mode");
  keys.emplace_back("connect_timeout");
  values.push_back(std::to_string(connectTimeoutSeconds > 0 ? connectTimeoutSeconds : 15));
  keys.emplace_back("client_encoding");
  values.emplace_back("UTF8");
  keys.emplace_back("application_name");
  values.emplace_back("nubra");
  keys.emplace_back("options");
  values.emplace_back("-c standard_conforming_strings=on -c DateStyle=ISO,YMD");
  std::vector<const char*> k, v;
  for (size_t i = 0; i < keys.size(); ++i) {
    k.push_back(keys[i].c_str());
    v.push_back(values[i].c_str());
  }
  k.push_back(nullptr);
  v.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(k.data(), v.data(), 0);
  std::u16string dataSource = cs.GetOr(u"Host", cs.GetOr(u"Data Source", u"")) + u":" +
                              cs.GetOr(u"Port", u"5432") + u"/" + cs.GetOr(u"Database", u"");
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    ErrorInfo info;
    info.source = kSource;
    info.sqlState = u"08001";
    std::u16string msg = conn ? TrimEnd(nubra::FromUtf8(PQerrorMessage(conn))) : u"out of memory";
    info.number = msg.find(u"authentication failed") != std::u16string::npos
                      ? providererr::kAuthFailed
                      : providererr::kUnspecified;
    if (info.number == providererr::kAuthFailed) info.sqlState = u"28000";
    info.description =
        Scrub(u"Cannot connect to the PostgreSQL server " + dataSource + u": " + msg, secret);
    if (conn) PQfinish(conn);
    throw ProviderError(std::move(info));
  }
  PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);
  const char* scs = PQparameterStatus(conn, "standard_conforming_strings");
  if (!scs || std::strcmp(scs, "on") != 0) {
    PQfinish(conn);
    ErrorInfo info;
    info.source = kSource;
    info.sqlState = u"08004";
    info.description =
        u"The PostgreSQL server " + dataSource + u" does not keep standard_conforming_strings on.";
    throw ProviderError(std::move(info));
  }
  return std::make_unique<PgSession>(conn, std::move(secret), std::move(dataSource));
}

}  // namespace ADODB::provider
