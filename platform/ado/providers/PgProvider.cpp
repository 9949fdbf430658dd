// The PostgreSQL provider, through libpq. Text crosses in UTF-8; the session
// keeps standard_conforming_strings on, so a backslash in a '...' literal is an
// ordinary character.

#include <libpq-fe.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>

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

// The decimal `scaled` / 10^scale.
nubra::Decimal DecimalOf(int64_t scaled, uint8_t scale) {
  nubra::Decimal d;
  d.negative = scaled < 0;
  d.mantissa = scaled < 0 ? static_cast<unsigned __int128>(-(scaled + 1)) + 1
                          : static_cast<unsigned __int128>(scaled);
  d.scale = scale;
  return d;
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
    case nubra::vbCurrency:
      out = DecimalText(DecimalOf(v.AsCurrency().scaled, 4));
      return true;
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
        auto hex = [&](uint8_t x) {
          out += kHex[x >> 4];
          out += kHex[x & 15];
        };
        out = "\\x";
        if (v.IsByteArray()) {
          out.reserve(2 + 2 * static_cast<size_t>(v.AsByteArray().Count()));
          for (uint8_t x : v.AsByteArray().Bytes()) hex(x);
        } else {
          for (const Variant& b : v.AsArray().Items()) hex(b.VarType() == nubra::vbByte ? b.AsByte() : 0);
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

class PgSession;

// The rows of one result. Either the whole result came at once (PQexec), or
// it streams: the server sends the rows one by one (single-row mode) and
// each Fetch reads as many as it wants, so that the rows are stored while
// the server is still producing the next ones. A streaming result occupies
// its session's connection until its last row has arrived; when the session
// needs the connection before that, the stream first reads the rest into
// memory (ReadAhead).
class PgStream : public ResultStream {
  // How FetchInto passes a column's values to the record set: parsed here
  // from text (Long, Double) or from the binary form (BinaryLong,
  // BinaryDouble), as UTF-8 text, or through Value.
  enum class Fill : uint8_t { Long, Double, BinaryLong, BinaryDouble, Text, Other };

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
  // The whole result of a statement.
  PgStream(Result res, std::vector<ColumnInfo> columns) : columns_(std::move(columns)) {
    PGresult* r = res.get();
    rows_ = PQntuples(r);
    const char* affected = PQcmdTuples(r);
    rowsAffected_ = (affected && *affected) ? std::atoll(affected) : -1;
    std::vector<Oid> oids;
    for (size_t c = 0; c < columns_.size(); ++c) oids.push_back(PQftype(r, static_cast<int>(c)));
    SetTypes(std::move(oids));
    if (rows_ > 0) Take(std::move(res));
  }
  // Rows still to come on `session`'s connection, of the types `oids`, in
  // binary form when `binary` (see HasPlainBinary).
  PgStream(PgSession* session, std::vector<ColumnInfo> columns, std::vector<Oid> oids, bool binary)
      : columns_(std::move(columns)), binary_(binary), session_(session), live_(true) {
    SetTypes(std::move(oids));
  }

  // Types whose binary form is as simple to read as their text: numbers in
  // network byte order, texts and bytes as they are. A result whose columns
  // all have one is sent in binary (the server spends less on writing numbers
  // as text, and the stream less on reading them).
  static bool HasPlainBinary(Oid oid) {
    switch (oid) {
      case kBool:
      case kInt2:
      case kInt4:
      case kInt8:
      case kFloat4:
      case kFloat8:
      case kText:
      case kVarchar:
      case kBpchar:
      case kName:
      case kChar:
      case kBytea:
        return true;
      default:
        return false;
    }
  }
  ~PgStream() override;

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  int64_t RowsAffected() const override { return rowsAffected_; }
  int64_t RowCountHint() const override { return live_ ? -1 : rows_; }

  size_t Fetch(size_t maxRows, std::vector<Variant>& out) override {
    size_t done = 0;
    const int n = static_cast<int>(columns_.size());
    for (; done < maxRows && NextRow(); ++done)
      for (int c = 0; c < n; ++c) out.push_back(Value(current_.get(), at_, c));
    return done;
  }

  size_t FetchInto(size_t maxRows, RowAppender& out) override {
    size_t done = 0;
    const int n = static_cast<int>(columns_.size());
    for (; done < maxRows && NextRow(); ++done) {
      PGresult* r = current_.get();
      const int row = at_;
      for (int c = 0; c < n; ++c) {
        // Null values have length 0: only those need the second look.
        const auto len = static_cast<size_t>(PQgetlength(r, row, c));
        if (len == 0 && PQgetisnull(r, row, c)) {
          out.Null();
          continue;
        }
        const char* s = PQgetvalue(r, row, c);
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
          case Fill::BinaryLong:
            out.Long(static_cast<int32_t>(Be32(s)));
            continue;
          case Fill::BinaryDouble:
            out.Double(std::bit_cast<double>(Be64(s)));
            continue;
          case Fill::Text:
            out.Utf8(std::string_view(s, len));
            continue;
          case Fill::Other:
            break;
        }
        out.Value(Value(r, row, c));
      }
      out.EndRow();
    }
    return done;
  }

  // Reads every row still on the connection into memory, so that the session
  // can run another statement. An error the server sends is kept and raised
  // by the Fetch that reaches it.
  void ReadAhead() {
    Result merged;
    while (live_) {
      Result r = ReadResult();
      if (!r) continue;
      if (PQntuples(r.get()) > 1) {  // already a result of many rows
        ahead_.push_back(std::move(r));
        continue;
      }
      if (!merged) merged = EmptyLike(r.get());
      AppendRow(merged.get(), r.get());
    }
    if (merged && PQntuples(merged.get()) > 0) ahead_.push_back(std::move(merged));
  }

 private:
  Variant Value(const PGresult* r, int row, int c) const {
    if (PQgetisnull(r, row, c)) return Variant::Null();
    const char* s = PQgetvalue(r, row, c);
    int len = PQgetlength(r, row, c);
    if (binary_) return BinaryValue(s, len, oids_[static_cast<size_t>(c)]);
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
        std::vector<uint8_t> bytes;
        if (len >= 2 && s[0] == '\\' && s[1] == 'x') {
          bytes.reserve(static_cast<size_t>(len - 2) / 2);
          for (int i = 2; i + 1 < len; i += 2)
            bytes.push_back(static_cast<uint8_t>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1])));
        }
        return Variant(nubra::ByteArray(std::move(bytes)));
      }
      default:
        break;
    }
    return Variant(Utf8To16(std::string_view(s, static_cast<size_t>(len))));
  }

  void SetTypes(std::vector<Oid> oids) {
    oids_ = std::move(oids);
    for (Oid oid : oids_) {
      Fill f = FillFor(oid);
      if (binary_ && f == Fill::Long) f = Fill::BinaryLong;
      if (binary_ && f == Fill::Double) f = Fill::BinaryDouble;
      fill_.push_back(f);
    }
  }
  static uint16_t Be16(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
  }
  static uint32_t Be32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
  }
  static uint64_t Be64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  // A value in binary form (a type HasPlainBinary accepts).
  Variant BinaryValue(const char* s, int len, Oid oid) const;
  void Take(Result r) {
    current_ = std::move(r);
    currentRows_ = PQntuples(current_.get());
    at_ = -1;
  }

  // Moves to the next row (current_, at_); false after the last one.
  bool NextRow() {
    if (++at_ < currentRows_) return true;
    current_.reset();
    currentRows_ = 0;
    if (!ahead_.empty()) {
      Take(std::move(ahead_.front()));
      ahead_.pop_front();
    } else {
      Result r;
      while (live_ && !r) r = ReadResult();
      if (!r) {
        if (error_) {
          ErrorInfo e = std::move(*error_);
          error_.reset();
          throw ProviderError(std::move(e));
        }
        return false;
      }
      Take(std::move(r));
    }
    ++at_;
    return true;
  }

  // A result of no rows with the columns of `like`. Rows read ahead are
  // copied into one such result: a result per row costs far more memory than
  // the row itself.
  static Result EmptyLike(const PGresult* like) {
    const int n = PQnfields(like);
    std::vector<PGresAttDesc> attrs(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
      PGresAttDesc& a = attrs[static_cast<size_t>(c)];
      a.name = PQfname(like, c);
      a.tableid = PQftable(like, c);
      a.columnid = PQftablecol(like, c);
      a.format = PQfformat(like, c);
      a.typid = PQftype(like, c);
      a.typlen = PQfsize(like, c);
      a.atttypmod = PQfmod(like, c);
    }
    Result r(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
    if (!r || !PQsetResultAttrs(r.get(), n, attrs.data())) throw std::bad_alloc();
    return r;
  }
  // Appends the first row of `from` to `to` (same columns).
  static void AppendRow(PGresult* to, const PGresult* from) {
    const int row = PQntuples(to);
    for (int c = 0, n = PQnfields(from); c < n; ++c) {
      const bool null = PQgetisnull(from, 0, c);
      if (!PQsetvalue(to, row, c, null ? nullptr : PQgetvalue(from, 0, c),
                      null ? -1 : PQgetlength(from, 0, c)))
        throw std::bad_alloc();
    }
  }

  // The next result holding rows from the connection; null for one without
  // rows, an error (kept in error_) or the end (live_ turns false).
  Result ReadResult();

  std::vector<ColumnInfo> columns_;
  std::vector<Oid> oids_;
  std::vector<Fill> fill_;  // how FetchInto hands each column's values on
  bool binary_ = false;     // values in binary form
  Result current_;          // the result holding the current row
  int currentRows_ = 0;
  int at_ = -1;
  std::deque<Result> ahead_;  // rows read ahead of Fetch, in few results (ReadAhead)
  PgSession* session_ = nullptr;
  bool live_ = false;  // results still to come on the session's connection
  std::optional<ErrorInfo> error_;
  int rows_ = 0;
  int64_t rowsAffected_ = -1;
};

Variant PgStream::BinaryValue(const char* s, int len, Oid oid) const {
  switch (oid) {
    case kBool:
      return Variant(s[0] != 0);
    case kInt2:
      return Variant(static_cast<int16_t>(Be16(s)));
    case kInt4:
      return Variant(static_cast<int32_t>(Be32(s)));
    case kInt8:
      return Variant(DecimalOf(static_cast<int64_t>(Be64(s)), 0));
    case kFloat4:
      return Variant(std::bit_cast<float>(Be32(s)));
    case kFloat8:
      return Variant(std::bit_cast<double>(Be64(s)));
    case kBytea: {
      const auto* first = reinterpret_cast<const uint8_t*>(s);
      return Variant(nubra::ByteArray(std::vector<uint8_t>(first, first + len)));
    }
    default:  // texts
      return Variant(Utf8To16(std::string_view(s, static_cast<size_t>(len))));
  }
}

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
    // character(n) and character varying(n) are narrow text, sized in ANSI
    // code-page bytes (PostgreSQL's national forms are the same types).
    case kBpchar:
      f.type = adChar, f.definedSize = mod >= 4 ? mod - 4 : 1;
      f.attributes |= adFldFixed;
      break;
    case kChar:
      f.type = adWChar, f.definedSize = 1;
      break;
    case kVarchar:
      if (mod >= 4) {
        f.type = adVarChar, f.definedSize = mod - 4;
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
  friend class PgStream;  // a streamed result reads from conn_ and reports through ErrorOf

 public:
  PgSession(PGconn* conn, std::u16string secret, std::u16string dataSource)
      : conn_(conn), secret_(std::move(secret)), dataSource_(std::move(dataSource)) {}
  ~PgSession() override {
    Settle();  // a stream that outlives the session keeps its rows
    PQfinish(conn_);
  }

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
    Settle();
    KeepStandardStrings(false);  // after a failed statement that turned it off
    if (describeKeys && params.empty() && IsOneStatement(sql))
      if (auto stream = Stream(sql)) return stream;
    Result res = Exec(sql, params, statements);
    KeepStandardStrings(true);
    std::vector<ColumnInfo> columns = Describe(res.get(), describeKeys);
    return std::make_unique<PgStream>(std::move(res), std::move(columns));
  }

 private:
  // A stream that still holds the connection reads its remaining rows first.
  void Settle() {
    if (active_) active_->ReadAhead();
  }

  // One statement: no ";" but at the end (a ";" inside a literal or a comment
  // also counts, which only costs the streaming).
  static bool IsOneStatement(std::u16string_view sql) {
    size_t end = sql.find_last_not_of(u" \t\r\n;");
    return end != std::u16string_view::npos && sql.substr(0, end).find(u';') == sql.npos;
  }

  // Runs a query that returns rows as a stream: prepared and described first
  // (the columns and their base tables, before any row), then executed in
  // single-row mode. Null when the statement returns no rows: the caller
  // runs it as usual (it replaces the unnamed statement).
  std::unique_ptr<ResultStream> Stream(std::u16string_view sql) {
    std::string text = WellFormedUtf8(sql, u"The SQL text", kSource);
    Result described = PrepareAndDescribe(text);
    const int n = PQnfields(described.get());
    if (n == 0 || PQnparams(described.get()) != 0) return nullptr;
    unnamedReplaced_ = false;
    std::vector<ColumnInfo> columns = Describe(described.get(), true);
    std::vector<Oid> oids;
    for (int c = 0; c < n; ++c) oids.push_back(PQftype(described.get(), c));
    const bool binary = std::all_of(oids.begin(), oids.end(), &PgStream::HasPlainBinary);
    const int format = binary ? 1 : 0;
    const bool sent =
        unnamedReplaced_
            ? PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, format)
            : PQsendQueryPrepared(conn_, "", 0, nullptr, nullptr, nullptr, format);
    if (!sent) throw ProviderError(ErrorOf(nullptr));
    // Without single-row mode the rows arrive as one result, which the stream also takes.
    PQsetSingleRowMode(conn_);
    auto stream = std::make_unique<PgStream>(this, std::move(columns), std::move(oids), binary);
    active_ = stream.get();
    return stream;
  }

  // Prepares `text` as the unnamed statement and describes it, both in one
  // round trip (a pipeline); raises the server's error.
  Result PrepareAndDescribe(const std::string& text) {
    if (!PQenterPipelineMode(conn_)) throw ProviderError(ErrorOf(nullptr));
    const bool sent = PQsendPrepare(conn_, "", text.c_str(), 0, nullptr) &&
                      PQsendDescribePrepared(conn_, "") && PQpipelineSync(conn_);
    Result described, failed;
    // Every result up to the pipeline's end: prepared, described (or aborted), sync.
    while (sent) {
      Result r(PQgetResult(conn_));
      if (!r) continue;  // the end of one command's results
      ExecStatusType st = PQresultStatus(r.get());
      if (st == PGRES_PIPELINE_SYNC) break;
      if (st == PGRES_FATAL_ERROR && !failed)
        failed = std::move(r);
      else if (st == PGRES_COMMAND_OK)
        described = std::move(r);  // prepared, then described: the last is the description
    }
    for (int i = 0; i < 3 && !PQexitPipelineMode(conn_); ++i) Result(PQgetResult(conn_));
    if (!sent || failed || !described || PQpipelineStatus(conn_) != PQ_PIPELINE_OFF)
      throw ProviderError(ErrorOf(failed.get()));
    return described;
  }

  // A batch goes by the simple protocol, which runs every statement of the
  // text; anything else by the extended one, in which the server refuses a
  // text of more than one statement before running any.
  Result Exec(std::u16string_view sql, std::span<const Variant> params, Statements statements) {
    std::string text = WellFormedUtf8(sql, u"The SQL text", kSource);
    // Any statement but a streamed query may change tables (DDL, a function):
    // what is known of their columns is asked again.
    tableColumns_.clear();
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
    for (int c = 0; c < n; ++c) {
      ColumnInfo& col = cols[static_cast<size_t>(c)];
      col.spec.name = nubra::FromUtf8(PQfname(res, c));
      col.spec.attributes = 0;
      MapType(PQftype(res, c), PQfmod(res, c), col.spec);
      Oid table = PQftable(res, c);
      bool nullable = true;
      if (table != InvalidOid && describeKeys) {
        auto it = tableColumns_.find(table);
        if (it == tableColumns_.end()) it = tableColumns_.emplace(table, TableColumns(table)).first;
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

  // The columns of a table. Outside a transaction by a statement prepared
  // once per session: planned once, and it leaves the unnamed statement of a
  // streamed query alone; should the user's SQL have dropped it (DEALLOCATE,
  // DISCARD), the failure costs nothing there and it is prepared again. Inside
  // a transaction such a failure would abort the transaction, so the query
  // goes as text, replacing the unnamed statement (unnamedReplaced_).
  std::map<int, TableColumn> TableColumns(Oid table) {
    static const char kName[] = "nubra_table_columns";
    static const char kSql[] =
        "SELECT a.attnum, a.attname, c.relname, n.nspname, a.attnotnull, "
        "COALESCE(a.attnum = ANY(i.indkey::int2[]), false) "
        "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
        "JOIN pg_namespace n ON n.oid = c.relnamespace "
        "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
        "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped";
    std::string oid = std::to_string(table);
    const char* values[] = {oid.c_str()};
    Result r;
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
      r.reset(PQexecParams(conn_, kSql, 1, nullptr, values, nullptr, nullptr, 0));
      unnamedReplaced_ = true;
    } else {
      for (int attempt = 0; attempt < 2; ++attempt) {
        if (!columnsPrepared_) {
          Result p(PQprepare(conn_, kName, kSql, 1, nullptr));
          if (!p || PQresultStatus(p.get()) != PGRES_COMMAND_OK)
            throw ProviderError(ErrorOf(p.get()));
          columnsPrepared_ = true;
        }
        r.reset(PQexecPrepared(conn_, kName, 1, values, nullptr, nullptr, 0));
        const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        if (!state || std::strcmp(state, "26000") != 0) break;  // 26000: no such statement
        columnsPrepared_ = false;
      }
    }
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
  PgStream* active_ = nullptr;    // the stream whose rows are still arriving on conn_
  bool columnsPrepared_ = false;  // TableColumns' statement exists in this session
  bool unnamedReplaced_ = false;  // TableColumns replaced the unnamed statement
  // The columns of the tables queries read from, kept until this session runs
  // any statement that is not a streamed query (see Exec).
  std::map<Oid, std::map<int, TableColumn>> tableColumns_;
};

PgStream::~PgStream() {
  // The rows nobody fetched are read and dropped, freeing the connection.
  while (live_) ReadResult();
}

Result PgStream::ReadResult() {
  Result r(PQgetResult(session_->conn_));
  if (!r) {
    live_ = false;
    if (session_->active_ == this) session_->active_ = nullptr;
    if (!error_) {
      try {
        session_->KeepStandardStrings(true);  // as after a whole result
      } catch (const ProviderError& e) {
        error_ = e.Info();
      }
    }
    return r;
  }
  switch (PQresultStatus(r.get())) {
    case PGRES_SINGLE_TUPLE:
      ++rows_;
      return r;
    case PGRES_TUPLES_OK: {
      const char* affected = PQcmdTuples(r.get());
      if (affected && *affected) rowsAffected_ = std::atoll(affected);
      if (PQntuples(r.get()) == 0) return nullptr;
      rows_ += PQntuples(r.get());
      return r;
    }
    default:
      // The rows sent before the error stay; the error comes after them.
      if (!error_) error_ = session_->ErrorOf(r.get());
      return nullptr;
  }
}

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
