/*
 * Tests the text helpers on their own, then the SQLite and PostgreSQL sessions against real
 * databases. The helper tests are tables of input and expected output. Tests on ProviderOnBackend
 * run once per backend: SetUp obtains a database and opens conn_, and the body works through that
 * Connection or the Session under it. Where a text must be refused before anything runs, the test
 * counts the rows of a table that the text would have changed. Two further tests use SQLite alone,
 * because they rest on how it treats declared column types.
 */
#include "platform/ado/providers/Provider.h"

#include <gtest/gtest.h>

#include "platform/ado/Connection.h"
#include "platform/ado/Errors.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/testing/SampleDatabase.h"

namespace ADODB::provider {
namespace {

using nubra::U8;
using nubra::Variant;
using nubra::testing::Backend;

TEST(Utf8To16Test, WellAndIllFormedText) {
  // In the ill-formed cases the expected text has one U+FFFD for each bad byte, not one for the
  // whole sequence: the three bytes of an encoded surrogate give three. The NUL case passes
  // explicit lengths, since a plain C string would stop at the NUL.
  const std::pair<std::string, std::u16string> cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"產品編號", u"產品編號"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},  // four bytes: a surrogate pair
      {"a\x80"
       "b",
       u"a\uFFFD"
       "b"},                                    // a stray continuation byte
      {"\xE7\x94", u"\uFFFD\uFFFD"},            // cut short at the end
      {"\xC0\x80", u"\uFFFD\uFFFD"},            // overlong NUL
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\x80\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      // ASCII runs longer than eight bytes before, between and after other text.
      {"abcdefghij產品", u"abcdefghij產品"},
      {"產abcdefghijklmnop\x80xyz", u"產abcdefghijklmnop\uFFFDxyz"},
      {"12345678\xF0\x9F\x98\x80"
       "12345678",
       u"12345678\U0001F60012345678"},
      {"\xE7\x94"
       "abcdefgh",
       u"\uFFFD\uFFFDabcdefgh"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Utf8To16(in), out) << in;
}

TEST(DecimalTextTest, ParsesAndPrints) {
  // The second text is the normalized form: a plus sign and an exponent disappear, and a missing
  // leading zero is added, while trailing zeros such as those of 12.50 stay because the scale
  // keeps them.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},
      {"12.50", "12.50"},
      {"-3.25", "-3.25"},
      {"+7", "7"},
      {"1e3", "1000"},
      {"1.5E-2", "0.015"},
      {"-0", "0"},
      {".5", "0.5"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
  };
  for (const auto& [in, out] : cases) {
    nubra::Decimal d;
    ASSERT_TRUE(ParseDecimal(in, d)) << in;
    EXPECT_EQ(DecimalText(d), out) << in;
  }
  // The long number is one more than the largest mantissa, which passes above. "1.2.3" and "12x"
  // begin as numbers but leave text over, and "1e" has no exponent digits.
  for (const char* bad :
       {"", "abc", "1.2.3", "12x", "79228162514264337593543950336", "NaN", "1e"}) {
    nubra::Decimal d;
    EXPECT_FALSE(ParseDecimal(bad, d)) << bad;
  }
}

TEST(DateTimeTextTest, SerialsAndText) {
  // The pairs hold in both directions, so the texts are written exactly as DateTimeText prints
  // them: with a time part, and with milliseconds only where they are not zero.
  const std::pair<const char*, double> cases[] = {
      {"1899-12-30 00:00:00", 0},
      {"1900-01-01 00:00:00", 2},
      {"2024-02-29 12:00:00", 45351.5},
      {"1899-12-29 06:00:00", -1.25},
      {"2024-02-29 00:00:00.250", 45351 + 0.25 / 86400},
  };
  for (const auto& [text, serial] : cases) {
    // The starting value is none of the expected serials, so a parse that returned true without
    // setting got would fail, even for the serial 0.
    double got = -99999;
    ASSERT_TRUE(ParseDateTime(text, got)) << text;
    EXPECT_DOUBLE_EQ(got, serial) << text;
    EXPECT_EQ(DateTimeText(serial), text);
  }
  double s = 0;
  // These forms are accepted but not printed back the same way, so they are checked in one
  // direction.
  EXPECT_TRUE(ParseDateTime("2024-02-29", s));
  EXPECT_DOUBLE_EQ(s, 45351);
  EXPECT_TRUE(ParseDateTime("2024-02-29T12:00:00+08", s));  // the zone is not applied
  EXPECT_DOUBLE_EQ(s, 45351.5);
  EXPECT_TRUE(ParseDateTime("06:00:00", s));
  EXPECT_DOUBLE_EQ(s, 0.25);
  // Month 13 fails the range check, "hello" has neither a date nor a leading digit, and "12:xx"
  // breaks off in the minutes.
  for (const char* bad : {"", "2024-13-01", "hello", "12:xx"})
    EXPECT_FALSE(ParseDateTime(bad, s)) << bad;
}

// RewriteNulLiterals takes a plain function pointer, so this stands in for a session's
// Placeholder: Mark(2) is ?2.
std::u16string Mark(int i) { return u"?" + nubra::FromUtf8(std::to_string(i)); }

TEST(RewriteNulLiteralsTest, LiteralsWithNulBecomeParameters) {
  // Built by count, because a NUL written inside a u"" literal would end the text when it is
  // converted to a string.
  const std::u16string nul(1, u'\0');
  struct Case {
    std::u16string sql, expected;
    std::vector<std::u16string> params;
  };
  // Besides the plain replacement, the rows check that a doubled quote reaches the parameter as
  // one, that a literal without a NUL uses up no number, and that an apostrophe in a quoted name
  // or a line comment does not open a literal.
  const Case cases[] = {
      {u"SELECT 'a'", u"SELECT 'a'", {}},
      {u"SELECT 'a" + nul + u"b'", u"SELECT ?1", {u"a" + nul + u"b"}},
      {u"SELECT 'it''s" + nul + u"'", u"SELECT ?1", {u"it's" + nul}},
      {u"SELECT 'x', '" + nul + u"', 'y" + nul + u"'", u"SELECT 'x', ?1, ?2", {nul, u"y" + nul}},
      {u"SELECT \"c'\" FROM t WHERE a = '" + nul + u"'",
       u"SELECT \"c'\" FROM t WHERE a = ?1",
       {nul}},
      {u"SELECT 1 -- it's\nWHERE '" + nul + u"'", u"SELECT 1 -- it's\nWHERE ?1", {nul}},
  };
  for (const auto& c : cases) {
    LiteralRewrite rw = RewriteNulLiterals(c.sql, 1, &Mark, u"test");
    EXPECT_EQ(rw.sql, c.expected);
    ASSERT_EQ(rw.params.size(), c.params.size());
    // Parameters are compared in order, since the n-th one belongs to the n-th placeholder.
    for (size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(rw.params[i], Variant(c.params[i]));
  }
  // A placeholder can stand for a value but not for bare SQL or part of a name, so a NUL in those
  // places has to raise an error.
  EXPECT_THROW(RewriteNulLiterals(u"SELECT 1" + nul, 1, &Mark, u"test"), ProviderError);
  EXPECT_THROW(RewriteNulLiterals(u"SELECT \"a" + nul + u"\"", 1, &Mark, u"test"), ProviderError);
}

// ---- Field types and values on both providers ----

class ProviderOnBackend : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = nubra::testing::MakeFreshDatabase(GetParam());
    // A backend that cannot be used here has no connection string. Skipping in SetUp also keeps
    // the test body from running, so the bodies can rely on an open conn_.
    if (db_.connectionString.empty()) GTEST_SKIP() << db_.skipReason;
    conn_ = nubra::MakeRef<Connection>();
    conn_->Open(db_.connectionString);
  }
  bool Pg() const { return GetParam() == Backend::PostgreSQL; }
  // The number of rows in `table`.
  int32_t RowCount(std::u16string_view table) {
    // The table name goes into the SQL as it stands, so callers pass plain names. CLng evens out
    // the variant type that count(*) has on the two backends, and at(0) throws if no row came
    // back.
    std::vector<Variant> row;
    conn_->Session()
        .Run(u"SELECT count(*) FROM " + std::u16string(table), {}, false)
        ->Fetch(1, row);
    return nubra::CLng(row.at(0));
  }
  // Members are destroyed in reverse order, so conn_ lets go of its connection before db_ is
  // destroyed.
  nubra::testing::FreshDatabase db_;
  nubra::Ref<Connection> conn_;
};

// One column of the round-trip table: its declared type on either backend, the field type it must
// be reported as, and a value to store and read back. A size of 0 means the size is not checked;
// -1 is what the long types report.
struct TypeCase {
  const char* sqlite;
  const char* pg;
  DataTypeEnum type;
  int32_t size;  // checked for text types
  Variant value;
};

TEST_P(ProviderOnBackend, DeclaredTypesBecomeFieldTypesAndValuesRoundTrip) {
  // Decimal values are made from text, so that 1234.56 is exact and 9000000000, which is beyond 32
  // bits, can stand for a BIGINT.
  nubra::Decimal price;
  ASSERT_TRUE(ParseDecimal("1234.56", price));
  nubra::Decimal big;
  ASSERT_TRUE(ParseDecimal("9000000000", big));
  // The position in this table matters: case i becomes column c followed by i, and result column i
  // + 1, because id comes first.
  const TypeCase cases[] = {
      {"SMALLINT", "SMALLINT", adSmallInt, 0, Variant(int16_t{-7})},
      {"INTEGER", "INTEGER", adInteger, 0, Variant(int32_t{123456})},
      {"BIGINT", "BIGINT", adBigInt, 0, Variant(big)},
      {"DOUBLE PRECISION", "DOUBLE PRECISION", adDouble, 0, Variant(0.1)},
      {"NUMERIC(10,2)", "NUMERIC(10,2)", adNumeric, 0, Variant(price)},
      {"BOOLEAN", "BOOLEAN", adBoolean, 0, Variant(true)},
      {"VARCHAR(12)", "VARCHAR(12)", adVarChar, 12, Variant(U8("品名 x'\\y"))},
      {"CHAR(3)", "CHAR(3)", adChar, 3, Variant(u"abc")},
      {"CHARACTER VARYING(6)", "CHARACTER VARYING(6)", adVarChar, 6, Variant(u"abc")},
      {"TEXT", "TEXT", adLongVarWChar, -1, Variant(U8("長文"))},
      {"DATE", "DATE", adDBDate, 0, Variant::Date(45351)},
      {"TIMESTAMP", "TIMESTAMP", adDBTimeStamp, 0, Variant::Date(45351.5)},
      {"BLOB", "BYTEA", adLongVarBinary, -1,
       Variant(nubra::ByteArray(std::vector<uint8_t>{0, 255, 39}))},
      // Doubles read back bit for bit, through the short decimal path and the general one.
      {"DOUBLE PRECISION", "DOUBLE PRECISION", adDouble, 0, Variant(-12.5)},
      {"DOUBLE PRECISION", "DOUBLE PRECISION", adDouble, 0, Variant(500.5)},
      {"DOUBLE PRECISION", "DOUBLE PRECISION", adDouble, 0, Variant(123456789012345.0)},
      {"DOUBLE PRECISION", "DOUBLE PRECISION", adDouble, 0, Variant(0.30000000000000004)},
      {"DOUBLE PRECISION", "DOUBLE PRECISION", adDouble, 0, Variant(1e300)},
      {"DOUBLE PRECISION", "DOUBLE PRECISION", adDouble, 0, Variant(-2.2250738585072014e-308)},
  };
  std::u16string create = u"CREATE TABLE ty (id INTEGER PRIMARY KEY";
  for (size_t i = 0; i < std::size(cases); ++i)
    create += u", c" + nubra::FromUtf8(std::to_string(i)) + u" " +
              U8(Pg() ? cases[i].pg : cases[i].sqlite);
  conn_->Execute(create + u")");
  Session& s = conn_->Session();
  // Placeholder 1 is the id, so case i uses placeholder i + 2. The values are pushed in the same
  // order.
  std::u16string insert = u"INSERT INTO ty VALUES (" + s.Placeholder(1);
  std::vector<Variant> values{Variant(int32_t{1})};
  for (size_t i = 0; i < std::size(cases); ++i) {
    insert += u", " + s.Placeholder(static_cast<int>(i + 2));
    values.push_back(cases[i].value);
  }
  s.Run(insert + u")", values, false);
  // A second row of Nulls.
  std::vector<Variant> nulls(values.size(), Variant::Null());
  // The primary key cannot be Null, so the second row keeps an id and has Nulls in its other
  // columns.
  nulls[0] = Variant(int32_t{2});
  s.Run(insert + u")", nulls, false);

  // Key descriptions are asked for here, as the checks on key columns, nullability and base names
  // depend on them. The order by id puts the row of values before the row of Nulls.
  auto stream = s.Run(u"SELECT * FROM ty ORDER BY id", {}, true);
  const auto& cols = stream->Columns();
  ASSERT_EQ(cols.size(), std::size(cases) + 1);
  EXPECT_NE(cols[0].spec.attributes & adFldKeyColumn, 0);
  EXPECT_EQ(cols[0].spec.attributes & adFldIsNullable, 0);
  EXPECT_EQ(cols[0].tableKeyCount, 1);
  EXPECT_EQ(cols[0].baseTable, u"ty");
  std::vector<Variant> rows;
  // Asking for 10 rows and getting 2 shows that a fetch may return fewer rows than its limit.
  ASSERT_EQ(stream->Fetch(10, rows), 2u);
  // rows is one flat list, so field f of row r is at r * width + f, and the Nulls of the second
  // row begin after width values.
  const size_t width = cols.size();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(Pg() ? cases[i].pg : cases[i].sqlite);
    const FieldSpec& f = cols[i + 1].spec;
    EXPECT_EQ(f.type, cases[i].type);
    if (cases[i].size != 0) {
      EXPECT_EQ(f.definedSize, cases[i].size);
    }
    EXPECT_NE(f.attributes & adFldIsNullable, 0);
    EXPECT_EQ(f.attributes & adFldKeyColumn, 0);
    EXPECT_EQ(cols[i + 1].baseColumn, u"c" + nubra::FromUtf8(std::to_string(i)));
    EXPECT_EQ(rows[i + 1], cases[i].value);
    EXPECT_TRUE(rows[width + i + 1].IsNull());
  }
  // NUMERIC(10,2) is case 4 and therefore column 5. A case inserted before it would move this
  // index.
  EXPECT_EQ(cols[5].spec.precision, 10);  // NUMERIC(10,2)
  EXPECT_EQ(cols[5].spec.numericScale, 2);

  // A record set over the same query (filled without variants in between)
  // holds the same values, Nulls included.
  auto rs = nubra::MakeRef<Recordset>();
  rs->SetCursorLocation(adUseClient);
  rs->Open(Variant(u"SELECT * FROM ty ORDER BY id"), Variant(conn_), adOpenStatic, adLockReadOnly,
           adCmdText);
  ASSERT_EQ(rs->RecordCount(), 2);
  // The values from Fetch serve as the reference, so both ways of reading the result must agree
  // field by field.
  for (size_t r = 0; r < 2; ++r, rs->MoveNext())
    for (size_t f = 0; f < width; ++f)
      EXPECT_EQ(rs->FieldValue(static_cast<int32_t>(f)), rows[r * width + f])
          << "row " << r << " field " << f;
}

// SQLite keeps the declared names: the national text types stay wide.
TEST(SqliteDeclaredText, NarrowAndWideTextTypes) {
  auto conn = nubra::MakeRef<Connection>();
  conn->Open(u"Provider=SQLite;Data Source=:memory:");
  // The sizes differ between most columns, so a size attached to the wrong column would show.
  conn->Execute(
      u"CREATE TABLE t (a CHAR(2), b VARCHAR(8), c NCHAR(2), d NVARCHAR(8), "
      u"e NATIONAL CHARACTER VARYING(5), f TEXT, g CHARACTER(4))");
  auto stream = conn->Session().Run(u"SELECT * FROM t", {}, true);
  // Listed in column order, a to g. CHAR and CHARACTER share a type, and so do NVARCHAR and its
  // long spelling; TEXT has no length and reports -1.
  const std::pair<DataTypeEnum, int32_t> expected[] = {
      {adChar, 2},     {adVarChar, 8},      {adWChar, 2}, {adVarWChar, 8},
      {adVarWChar, 5}, {adLongVarWChar, -1}, {adChar, 4}};
  const auto& cols = stream->Columns();
  ASSERT_EQ(cols.size(), std::size(expected));
  for (size_t i = 0; i < cols.size(); ++i) {
    SCOPED_TRACE(nubra::ToUtf8(cols[i].spec.name));
    EXPECT_EQ(cols[i].spec.type, expected[i].first);
    EXPECT_EQ(cols[i].spec.definedSize, expected[i].second);
  }
}

TEST_P(ProviderOnBackend, ExpressionsAndJoinsHaveNoBaseTable) {
  // The table stays empty on purpose: count(*) and max(v) still give one row, in which the maximum
  // is Null.
  conn_->Execute(u"CREATE TABLE e (id INTEGER PRIMARY KEY, v VARCHAR(5))");
  auto stream =
      conn_->Session().Run(u"SELECT count(*) AS n, max(v) AS m, 1.5 AS f FROM e", {}, true);
  const auto& cols = stream->Columns();
  ASSERT_EQ(cols.size(), 3u);
  // The query names table e, yet none of its columns is a plain column of it: two are aggregates
  // and one is a constant.
  for (const auto& c : cols) EXPECT_TRUE(c.baseTable.empty()) << nubra::ToUtf8(c.spec.name);
  EXPECT_EQ(cols[0].spec.name, u"n");
  std::vector<Variant> row;
  ASSERT_EQ(stream->Fetch(1, row), 1u);
  EXPECT_TRUE(row[1].IsNull());
}

TEST_P(ProviderOnBackend, NulInsideALiteral) {
  conn_->Execute(u"CREATE TABLE n (v VARCHAR(20))");
  const std::u16string withNul = u"a" + std::u16string(1, u'\0') + u"b";
  const std::u16string sql =
      u"SELECT count(*) FROM n WHERE v = 'a" + std::u16string(1, u'\0') + u"b'";
  // The backends part ways here. PostgreSQL text cannot hold a NUL, so the statement must fail
  // with a message that says so; the rest of the test is for SQLite.
  if (Pg()) {
    try {
      conn_->Execute(sql);
      ADD_FAILURE() << "PostgreSQL ran text with a NUL";
    } catch (const nubra::ComError& e) {
      EXPECT_NE(e.Description().find(u"NUL"), std::u16string::npos);
    }
    return;
  }
  // The value is stored through a parameter, so the literal in sql is the one place where the NUL
  // has to pass through SQL text. The ?1 form is enough because PostgreSQL has already returned.
  Variant v[] = {Variant(withNul)};
  conn_->Session().Run(u"INSERT INTO n VALUES (?1)", v, false);
  // This second row would match if the literal were cut off at its NUL.
  Variant a[] = {Variant(u"a")};
  conn_->Session().Run(u"INSERT INTO n VALUES (?1)", a, false);
  auto rs = conn_->Session().Run(sql, {}, false);
  std::vector<Variant> row;
  ASSERT_EQ(rs->Fetch(1, row), 1u);
  EXPECT_EQ(row[0], Variant(int32_t{1}));  // exactly the row with the NUL, not "a"
}

// Text reaches the database only as well-formed UTF-8: an unpaired surrogate
// anywhere in SQL text or a text parameter is refused before anything runs.
TEST_P(ProviderOnBackend, UnpairedSurrogatesAreRefusedBeforeAnythingRuns) {
  conn_->Execute(u"CREATE TABLE s (k VARCHAR(20), v INTEGER)");
  // This one row is what the refused texts would delete or add to, so a count of 1 afterwards
  // shows that nothing ran.
  conn_->Execute(u"INSERT INTO s VALUES ('a', 1)");
  Session& s = conn_->Session();
  auto count = [&] { return RowCount(u"s"); };
  // Calls run and expects the ill-formed text error. ADD_FAILURE does not throw, so the row count
  // is still checked when the text was wrongly accepted.
  auto expectRefused = [&](auto&& run, const char* what) {
    SCOPED_TRACE(what);
    try {
      run();
      ADD_FAILURE() << "ran";
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.Info().sqlState, u"22021");
      EXPECT_NE(e.Description().find(u"unpaired UTF-16 surrogate"), std::u16string::npos);
    }
    EXPECT_EQ(count(), 1);
  };
  // The surrogate sits in a literal ahead of a second statement, in a comment, and in a condition
  // that would match the row. Each text would empty the table if its DELETE ran.
  for (const std::u16string& sql :
       {std::u16string(u"SELECT * FROM s WHERE k = '\xD800'; DELETE FROM s; --'"),
        std::u16string(u"DELETE FROM s -- \xDC00"),
        std::u16string(u"DELETE FROM s WHERE k <> '\xDBFF'")}) {
    // Many lifts the limit of one statement, so that the refusal can come from the surrogate and
    // not from the second statement.
    expectRefused([&] { s.Run(sql, {}, false, Statements::Many); }, nubra::ToUtf8(sql).c_str());
    expectRefused([&] { conn_->Execute(sql); }, "Execute");
  }
  // A high half alone, a low half alone, and both in the wrong order. The first literal is split
  // because A and B are hex digits and would be read as part of the escape.
  for (const std::u16string& text :
       {std::u16string(u"\xD800"
                       u"AB"),
        std::u16string(u"AB\xDC00"), std::u16string(u"\xDC00\xD800")}) {
    Variant params[] = {Variant(text), Variant(int32_t{2})};
    expectRefused(
        [&] {
          s.Run(u"INSERT INTO s VALUES (" + s.Placeholder(1) + u", " + s.Placeholder(2) + u")",
                params, false);
        },
        "a bound value");
  }
  // A surrogate pair is an ordinary character, stored and found as it stands.
  Variant pair[] = {Variant(u"\U0001F600AB"), Variant(int32_t{3})};
  // The \U escape takes exactly eight hex digits, so the A and B after it are ordinary letters and
  // the literal needs no split.
  s.Run(u"INSERT INTO s VALUES (" + s.Placeholder(1) + u", " + s.Placeholder(2) + u")", pair,
        false);
  std::vector<Variant> row;
  // The row is looked up by a literal though it was stored through a parameter, so both paths must
  // encode the pair alike.
  ASSERT_EQ(s.Run(u"SELECT v FROM s WHERE k = '\U0001F600AB'", {}, false)->Fetch(1, row), 1u);
  EXPECT_EQ(nubra::CLng(row[0]), 3);
}

// A text for a record set holds one statement; Many runs a batch.
TEST_P(ProviderOnBackend, OneStatementUnlessABatchIsAsked) {
  conn_->Execute(u"CREATE TABLE b (v INTEGER)");
  Session& s = conn_->Session();
  auto count = [&] { return RowCount(u"b"); };
  // The INSERT stands first in some texts and last in others. A count of 0 therefore shows that
  // the whole text was refused before its first statement, not stopped at the second.
  for (const char16_t* sql :
       {u"SELECT 1; INSERT INTO b VALUES (1)", u"INSERT INTO b VALUES (1); SELECT 1",
        u"INSERT INTO b VALUES (1);INSERT INTO b VALUES (2)",
        u"-- c\nSELECT 1; /* c */ INSERT INTO b VALUES (1)"}) {
    SCOPED_TRACE(nubra::ToUtf8(sql));
    EXPECT_THROW(s.Run(sql, {}, true), ProviderError);
    EXPECT_EQ(count(), 0);
    auto rs = nubra::MakeRef<Recordset>();
    // A record set must refuse the same text, and it reports the failure as a ComError.
    EXPECT_THROW(rs->Open(Variant(sql), Variant(conn_), adOpenStatic, adLockReadOnly),
                 nubra::ComError);
    EXPECT_EQ(count(), 0);
  }
  // The same texts run whole as a batch.
  s.Run(u"INSERT INTO b VALUES (1); INSERT INTO b VALUES (2)", {}, false, Statements::Many);
  EXPECT_EQ(count(), 2);
  // Blanks, semicolons and comments around one statement leave it one.
  for (const char16_t* sql : {u"SELECT v FROM b;", u"  SELECT v FROM b ; ; ",
                              u"SELECT v FROM b; -- c", u"/* c */ SELECT v FROM b"}) {
    SCOPED_TRACE(nubra::ToUtf8(sql));
    std::vector<Variant> rows;
    // The two rows are those the batch above inserted, so this loop depends on it having run.
    EXPECT_EQ(s.Run(sql, {}, true)->Fetch(10, rows), 2u);
  }
}

// SQLite keeps 64 bits in a column declared INTEGER, which maps to a 32-bit
// field: a value beyond that fails the read with error 6 naming the column
// and the row.
TEST(SqliteProviderTest, AnIntegerBeyondItsFieldNamesTheColumnAndRow) {
  auto db = nubra::testing::MakeFreshDatabase(Backend::SQLite);
  auto conn = nubra::MakeRef<Connection>();
  conn->Open(db.connectionString);
  // Columns i, s and b map to fields of 32 bits, 16 bits and one byte, while SQLite itself stores
  // larger numbers in them without complaint.
  conn->Execute(u"CREATE TABLE o (k VARCHAR(5), i INTEGER, s SMALLINT, b TINYINT)");
  conn->Execute(u"INSERT INTO o VALUES ('a', 1, 1, 1), ('b', 2, 2, 2)");
  // Each case pairs an update that puts one value out of range with the full message expected.
  // 4294967296 is 2^32, -2147483649 is one below the 32-bit minimum, 40000 is above 32767, and 256
  // is one above a byte.
  const struct {
    const char16_t* change;
    const char16_t* message;
  } cases[] = {
      {u"UPDATE o SET i = 4294967296 WHERE k = 'b'",
       u"Overflow: column \"i\" (INTEGER, a 32-bit Integer field) cannot hold the value "
       u"4294967296 of row 2."},
      {u"UPDATE o SET i = -2147483649 WHERE k = 'a'",
       u"Overflow: column \"i\" (INTEGER, a 32-bit Integer field) cannot hold the value "
       u"-2147483649 of row 1."},
      {u"UPDATE o SET s = 40000 WHERE k = 'b'",
       u"Overflow: column \"s\" (SMALLINT, a 16-bit SmallInt field) cannot hold the value 40000 "
       u"of row 2."},
      {u"UPDATE o SET b = 256 WHERE k = 'a'",
       u"Overflow: column \"b\" (TINYINT, a Byte field) cannot hold the value 256 of row 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nubra::ToUtf8(c.change));
    // Resetting both rows leaves one bad value per case, so an earlier case cannot cause the error
    // that a later one expects.
    conn->Execute(u"UPDATE o SET i = 1, s = 1, b = 1");
    auto fine = nubra::MakeRef<Recordset>();
    // Opening before the change shows that the same query reads well while the values fit.
    // Ordering by k fixes the row numbers in the messages: 'a' is row 1 and 'b' is row 2.
    fine->Open(Variant(u"SELECT * FROM o ORDER BY k"), Variant(conn), adOpenStatic, adLockReadOnly);
    EXPECT_EQ(fine->RecordCount(), 2);
    conn->Execute(c.change);
    auto rs = nubra::MakeRef<Recordset>();
    try {
      // The overflow has to surface from Open itself, before the caller has a record set to read.
      rs->Open(Variant(u"SELECT * FROM o ORDER BY k"), Variant(conn), adOpenStatic, adLockReadOnly);
      ADD_FAILURE() << "read";
    } catch (const nubra::ComError& e) {
      EXPECT_EQ(e.Number(), nubra::errc::kOverflow);
      EXPECT_EQ(e.Description(), c.message);
    }
  }
}

// Without this the TEST_P bodies would not run at all. The last argument puts the backend's name
// into the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Providers, ProviderOnBackend,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) { return nubra::testing::BackendName(info.param); });

}  // namespace
}  // namespace ADODB::provider
