#pragma once
// The seam between a Connection and the database library behind it. A provider
// opens a Session for a connection string; the session runs SQL text and hands
// back results as a stream of rows already turned into variants of the
// result's field types. Backend headers (sqlite3.h, libpq-fe.h) stay in the
// providers' .cpp files.
//
// Failures are raised as ProviderError (platform/ado/Errors.h) with the
// provider's native number and SQL state; a key that would be duplicated is
// classified as kNativeDuplicateKey on every provider. No description ever
// holds a password.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/ConnectionString.h"
#include "platform/ado/RecordsetSource.h"
#include "platform/core/Variant.h"

namespace ADODB::provider {

// One column of a result.
struct ColumnInfo {
  // Name, type, size, precision and scale; attributes adFldIsNullable /
  // adFldMayBeNull, adFldFixed, adFldLong and adFldKeyColumn (a column of the
  // base table's primary key). The query layer adds adFldUpdatable.
  FieldSpec spec;
  // The table and column the value comes from; empty for an expression.
  // `baseSchema` names the table's schema where the database has schemas.
  std::u16string baseSchema;
  std::u16string baseTable;
  std::u16string baseColumn;
  // How many columns the base table's primary key has (0: none, or not asked for).
  int tableKeyCount = 0;
};

// The rows of one result, read in pieces.
class ResultStream {
 public:
  virtual ~ResultStream() = default;
  virtual const std::vector<ColumnInfo>& Columns() const = 0;
  // Appends the values of up to `maxRows` further rows to `out` (field after
  // field, row after row) and returns how many rows it appended; 0 at the end.
  virtual size_t Fetch(size_t maxRows, std::vector<nubra::Variant>& out) = 0;
  // The same, appending straight into a record set (no variant for each value
  // where the provider can help it). The default goes through Fetch.
  virtual size_t FetchInto(size_t maxRows, RowAppender& out);
  // Rows changed by a statement without a result (-1 when not known).
  virtual int64_t RowsAffected() const = 0;
  // How many rows the result has in all, when the provider knows (else -1).
  virtual int64_t RowCountHint() const { return -1; }
};

// How many statements a text given to Session::Run may hold. A record set
// opens on exactly one (so that no text a lookup builds can run a second
// statement); Connection.Execute runs a batch.
enum class Statements { One, Many };

class Session {
 public:
  virtual ~Session() = default;

  // "DBMS Name" and "DBMS Version" as the connection's properties show them.
  virtual std::u16string DbmsName() const = 0;
  virtual std::u16string DbmsVersion() const = 0;
  // The file or database the session is connected to (no secrets).
  virtual std::u16string DataSourceName() const = 0;
  // The Source of the errors this provider raises.
  virtual std::u16string ErrorSource() const = 0;

  // Runs `sql` and returns the result of its last statement. With
  // Statements::One the text must hold exactly one statement: one more is
  // refused before anything runs. With Statements::Many it may hold several
  // separated by ";". Parameters fill the placeholders Placeholder(1..n) of a
  // text of one statement. SQL text and text parameters holding an unpaired
  // surrogate are refused before anything runs (ThrowIllFormedText).
  // `describeKeys` asks for base tables, nullability and key columns (a
  // little more work).
  virtual std::unique_ptr<ResultStream> Run(std::u16string_view sql,
                                            std::span<const nubra::Variant> params = {},
                                            bool describeKeys = true,
                                            Statements statements = Statements::One) = 0;

  // The text of placeholder `index` (from 1) in SQL text for Run.
  virtual std::u16string Placeholder(int index) const = 0;
  // The comparison that is true when both sides are equal or both are Null.
  virtual std::u16string_view NullSafeEqual() const = 0;
  // `name` as a quoted identifier.
  std::u16string QuoteIdentifier(std::u16string_view name) const;
  // A table name a user gave (adCmdTable): as it stands when it is a plain
  // name (so that the database folds its letter case as in any SQL text),
  // else quoted.
  std::u16string TableName(std::u16string_view name) const;

  // True while the connection stands (false after the server went away).
  virtual bool IsAlive() = 0;
};

// Opens a session for "Provider=SQLite;Data Source=<file or :memory:>".
std::unique_ptr<Session> OpenSqlite(const ConnectionString& cs, int32_t busyTimeoutSeconds);
// Opens a session for "Provider=PostgreSQL;Host=..;Port=..;Database=..;User ID=..;Password=.."
// (Data Source stands for Host when there is no Host).
std::unique_ptr<Session> OpenPostgres(const ConnectionString& cs, int32_t connectTimeoutSeconds);

// Helpers shared by the providers.

// SQL text and the parameters that stand for string literals holding a NUL
// character (which neither database library accepts inside SQL text).
struct LiteralRewrite {
  std::u16string sql;
  std::vector<nubra::Variant> params;
};
// Replaces every '...' literal that holds a NUL character by a placeholder
// (made by `placeholder`, numbered after `firstIndex` - 1) carrying the
// literal's text. Raises a ProviderError (`source`) for a NUL outside a literal.
LiteralRewrite RewriteNulLiterals(std::u16string_view sql, int firstIndex,
                                  std::u16string (*placeholder)(int), const std::u16string& source);

// Text as the well-formed UTF-8 a database library is given; an unpaired
// surrogate raises ThrowIllFormedText. `what` names the text ("SQL text",
// "parameter 2").
std::string WellFormedUtf8(std::u16string_view text, std::u16string_view what,
                           const std::u16string& source);
// Raises ThrowIllFormedText for the first text parameter holding an unpaired surrogate.
void CheckTextParams(std::span<const nubra::Variant> params, const std::u16string& source);
// The ProviderError (SQL state 22021) for text with an unpaired surrogate at
// `position` (from 0).
[[noreturn]] void ThrowIllFormedText(std::u16string_view what, size_t position,
                                     const std::u16string& source);
// The ProviderError (SQL state 42000) for a text of more than one statement
// where exactly one may run.
[[noreturn]] void ThrowMoreThanOneStatement(const std::u16string& source);

// UTF-8 from a database library as UTF-16 (ASCII copied straight; a byte
// sequence that is no UTF-8 becomes U+FFFD).
std::u16string Utf8To16(std::string_view text);

// Parses "[-]digits[.digits][e[+-]digits]" into a Decimal; false when it is not a number
// that fits.
bool ParseDecimal(std::string_view text, nubra::Decimal& out);
// Plain decimal text of a Decimal ("-12.50").
std::string DecimalText(const nubra::Decimal& d);
// Date and time text ("YYYY-MM-DD[ HH:MM:SS[.fraction]]", "HH:MM:SS", with an
// optional "T" and a trailing zone that is ignored) to a date serial; false
// when the text is no date.
bool ParseDateTime(std::string_view text, double& serial);
// "YYYY-MM-DD HH:MM:SS" (with ".fff" when the serial holds milliseconds).
std::string DateTimeText(double serial);

}  // namespace ADODB::provider
