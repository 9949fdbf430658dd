// The PostgreSQL provider's streamed results: a query read for a record set
// arrives row by row while it is fetched, and the connection stays usable for
// other statements at any point of the stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ado/Connection.h"
#include "platform/ado/Errors.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/providers/Provider.h"
#include "platform/core/Text.h"
#include "platform/testing/SampleDatabase.h"

namespace ADODB::provider {
namespace {

using nubra::Variant;

constexpr int kRows = 3000;
// Rows 1..kRows: the number and a text made from it.
const char16_t kNumbers[] =
    u"SELECT g, 'n' || g AS t FROM generate_series(1, 3000) AS g ORDER BY g";

class PgStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = nubra::testing::MakeFreshDatabase(nubra::testing::Backend::PostgreSQL);
    if (db_.connectionString.empty()) GTEST_SKIP() << db_.skipReason;
    conn_ = nubra::MakeRef<Connection>();
    conn_->Open(db_.connectionString);
  }
  Session& S() { return conn_->Session(); }

  // One value of a statement run while a stream may still be open.
  Variant Scalar(std::u16string_view sql) {
    auto r = S().Run(sql, {}, false);
    std::vector<Variant> v;
    EXPECT_EQ(r->Fetch(1, v), 1u) << nubra::ToUtf8(sql);
    return v.empty() ? Variant() : v[0];
  }

  // Fetches what is left of `stream` in chunks of `chunk` rows, checking that
  // the rows continue from `next` in order; returns the next number expected.
  static int FetchNumbers(ResultStream& stream, int next, size_t chunk) {
    std::vector<Variant> v;
    while (size_t got = stream.Fetch(chunk, v)) {
      EXPECT_EQ(v.size(), got * 2);
      for (size_t i = 0; i < v.size(); i += 2, ++next) {
        EXPECT_EQ(v[i], Variant(int32_t{next}));
        EXPECT_EQ(v[i + 1], Variant(u"n" + nubra::FromUtf8(std::to_string(next))));
      }
      v.clear();
    }
    return next;
  }

  nubra::testing::FreshDatabase db_;
  nubra::Ref<Connection> conn_;
};

TEST_F(PgStreamTest, OtherStatementsBetweenFetchesLeaveTheRowsInOrder) {
  // After how many rows another statement runs on the same connection.
  for (int interruptAt : {0, 1, 10, kRows - 1, kRows}) {
    auto stream = S().Run(kNumbers, {}, true);
    ASSERT_EQ(stream->Columns().size(), 2u);
    EXPECT_EQ(stream->Columns()[0].spec.type, adInteger);
    int next = 1;
    if (interruptAt > 0) {
      std::vector<Variant> v;
      ASSERT_EQ(stream->Fetch(static_cast<size_t>(interruptAt), v),
                static_cast<size_t>(interruptAt));
      next += interruptAt;
    }
    EXPECT_EQ(Scalar(u"SELECT 40 + 2"), Variant(int32_t{42})) << interruptAt;
    EXPECT_EQ(FetchNumbers(*stream, next, 700), kRows + 1) << interruptAt;
    EXPECT_EQ(stream->RowCountHint(), kRows) << "known once the last row has arrived";
  }
}

TEST_F(PgStreamTest, StreamsFeedAStatementThatStreamsToo) {
  // A second streamed query while the first is half read: both read whole.
  auto first = S().Run(kNumbers, {}, true);
  std::vector<Variant> v;
  ASSERT_EQ(first->Fetch(100, v), 100u);
  auto second = S().Run(kNumbers, {}, true);
  EXPECT_EQ(FetchNumbers(*second, 1, 512), kRows + 1);
  EXPECT_EQ(FetchNumbers(*first, 101, 512), kRows + 1);
}

TEST_F(PgStreamTest, AStreamDroppedEarlyFreesTheConnection) {
  {
    auto stream = S().Run(kNumbers, {}, true);
    std::vector<Variant> v;
    ASSERT_EQ(stream->Fetch(3, v), 3u);
  }
  EXPECT_EQ(Scalar(u"SELECT 'still here'"), Variant(u"still here"));
  auto again = S().Run(kNumbers, {}, true);
  EXPECT_EQ(FetchNumbers(*again, 1, 4096), kRows + 1);
}

TEST_F(PgStreamTest, AStreamKeepsItsRowsWhenTheConnectionCloses) {
  auto stream = S().Run(kNumbers, {}, true);
  std::vector<Variant> v;
  ASSERT_EQ(stream->Fetch(5, v), 5u);
  conn_->Close();
  EXPECT_EQ(FetchNumbers(*stream, 6, 1000), kRows + 1);
}

TEST_F(PgStreamTest, AnErrorAfterSomeRowsIsRaisedAfterThem) {
  // The server fails at row 1000 (division by zero), after sending the rows before it;
  // with and without another statement reading the stream ahead.
  for (bool interrupt : {false, true}) {
    auto stream = S().Run(u"SELECT 10 / (1000 - g) FROM generate_series(1, 2000) AS g", {}, true);
    if (interrupt) {
      EXPECT_EQ(Scalar(u"SELECT 1"), Variant(int32_t{1}));
    }
    std::vector<Variant> v;  // one value a row; the rows before the error stay in it
    try {
      while (stream->Fetch(64, v)) {
      }
      ADD_FAILURE() << "no error";
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.Info().sqlState, u"22012");
    }
    ASSERT_EQ(v.size(), 999u) << interrupt;
    EXPECT_EQ(v.front(), Variant(int32_t{0}));  // 10 / 999
    EXPECT_EQ(v.back(), Variant(int32_t{10}));  // 10 / 1
    EXPECT_EQ(stream->Fetch(64, v), 0u) << "the error ends the stream";
    EXPECT_EQ(Scalar(u"SELECT 2"), Variant(int32_t{2}));
  }
}

TEST_F(PgStreamTest, AQueryTheServerRefusesRaisesItsErrorAndTheSessionGoesOn) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"SELEC 1", u"42601"},  // syntax
      {u"SELECT * FROM no_such_table", u"42P01"},
      {u"SELECT no_such_column FROM generate_series(1, 2)", u"42703"},
  };
  for (const auto& [sql, state] : cases) {
    try {
      S().Run(sql, {}, true);
      ADD_FAILURE() << "no error for " << nubra::ToUtf8(sql);
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.Info().sqlState, state) << nubra::ToUtf8(sql);
    }
    auto stream = S().Run(kNumbers, {}, true);
    EXPECT_EQ(FetchNumbers(*stream, 1, 1024), kRows + 1) << nubra::ToUtf8(sql);
  }
}

TEST_F(PgStreamTest, ARecordSetOverAFailingQueryStaysClosed) {
  auto rs = nubra::MakeRef<Recordset>();
  rs->SetCursorLocation(adUseClient);
  EXPECT_THROW(rs->Open(Variant(std::u16string(
                            u"SELECT 10 / (1000 - g) AS q FROM generate_series(1, 2000) AS g")),
                        Variant(conn_), adOpenStatic, adLockReadOnly, adCmdText),
               nubra::ComError);
  EXPECT_EQ(rs->State(), adStateClosed);
  EXPECT_EQ(Scalar(u"SELECT 3"), Variant(int32_t{3}));
}

TEST_F(PgStreamTest, StatementsThatCannotStreamKeepTheirResults) {
  struct Case {
    const char16_t* sql;
    size_t columns;
    std::vector<Variant> values;  // of the first row
  };
  const Case cases[] = {
      {u"CREATE TABLE st (k INTEGER PRIMARY KEY, v TEXT)", 0, {}},
      {u"INSERT INTO st VALUES (1, 'a'), (2, 'b')", 0, {}},
      // Several statements: the last one's rows.
      {u"SELECT 1; SELECT k, v FROM st ORDER BY k", 2, {Variant(int32_t{1}), Variant(u"a")}},
      {u"SELECT v FROM st WHERE k = 2;", 1, {Variant(u"b")}},
  };
  for (const auto& c : cases) {
    auto stream = S().Run(c.sql, {}, true, Statements::Many);
    EXPECT_EQ(stream->Columns().size(), c.columns) << nubra::ToUtf8(c.sql);
    std::vector<Variant> v;
    if (!c.values.empty()) {
      ASSERT_EQ(stream->Fetch(1, v), 1u) << nubra::ToUtf8(c.sql);
      EXPECT_EQ(v, c.values) << nubra::ToUtf8(c.sql);
    }
  }
  // A streamed query's columns know their base table and key.
  auto stream = S().Run(u"SELECT k, v FROM st", {}, true);
  ASSERT_EQ(stream->Columns().size(), 2u);
  EXPECT_EQ(stream->Columns()[0].baseTable, u"st");
  EXPECT_EQ(stream->Columns()[0].baseColumn, u"k");
  EXPECT_TRUE(stream->Columns()[0].spec.attributes & adFldKeyColumn);
  EXPECT_FALSE(stream->Columns()[1].spec.attributes & adFldKeyColumn);
  EXPECT_EQ(stream->Columns()[0].tableKeyCount, 1);
  // A query with a placeholder and no value is refused as before.
  EXPECT_THROW(S().Run(u"SELECT $1", {}, true), ProviderError);
}

TEST_F(PgStreamTest, ValuesReadTheSameStreamedInBinaryAsInText) {
  // Every column of a type with a plain binary form: the stream reads the
  // result in binary, the statement run without streaming in text.
  nubra::Decimal big;
  big.negative = true;
  big.mantissa = 9000000000123ULL;
  const std::vector<std::pair<const char16_t*, Variant>> cases = {
      {u"BOOLEAN", Variant(true)},
      {u"BOOLEAN", Variant(false)},
      {u"SMALLINT", Variant(int16_t{-32768})},
      {u"INTEGER", Variant(int32_t{-123456})},
      {u"BIGINT", Variant(big)},
      {u"REAL", Variant(1.5f)},
      {u"DOUBLE PRECISION", Variant(-0.1)},
      {u"DOUBLE PRECISION", Variant(1e300)},
      {u"VARCHAR(20)", Variant(nubra::U8("品名 x'y"))},
      {u"CHAR(4)", Variant(u"ab  ")},
      {u"TEXT", Variant(u"")},
      {u"BYTEA", Variant(nubra::ByteArray(std::vector<uint8_t>{0, 255}))},
      {u"TEXT", Variant::Null()},
      {u"INTEGER", Variant::Null()},
  };
  std::u16string create = u"CREATE TABLE bin (id INTEGER PRIMARY KEY", insert,
                 select = u"SELECT id";
  std::vector<Variant> params = {Variant(int32_t{1})};
  for (size_t i = 0; i < cases.size(); ++i) {
    std::u16string col = u"c" + nubra::FromUtf8(std::to_string(i));
    create += u", " + col + u" " + cases[i].first;
    select += u", " + col;
    insert += u", " + S().Placeholder(static_cast<int>(i) + 2);
    params.push_back(cases[i].second);
  }
  conn_->Execute(create + u")");
  S().Run(u"INSERT INTO bin VALUES (" + S().Placeholder(1) + insert + u")", params, false);
  select += u" FROM bin";

  std::vector<Variant> text, streamed;
  ASSERT_EQ(S().Run(select, {}, false)->Fetch(1, text), 1u);
  ASSERT_EQ(S().Run(select, {}, true)->Fetch(1, streamed), 1u);
  auto rs = nubra::MakeRef<Recordset>();
  rs->SetCursorLocation(adUseClient);
  rs->Open(Variant(select), Variant(conn_), adOpenStatic, adLockReadOnly, adCmdText);
  ASSERT_EQ(rs->RecordCount(), 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string what = nubra::ToUtf8(cases[i].first) + " #" + std::to_string(i);
    EXPECT_EQ(text[i + 1], cases[i].second) << what;
    EXPECT_EQ(streamed[i + 1], cases[i].second) << what;
    EXPECT_EQ(streamed[i + 1].VarType(), cases[i].second.VarType()) << what;
    EXPECT_EQ(text[i + 1].VarType(), cases[i].second.VarType()) << what;
    EXPECT_EQ(rs->FieldValue(static_cast<int32_t>(i) + 1), cases[i].second) << what;
  }
}

TEST_F(PgStreamTest, KeyColumnsAreFoundWhateverHappenedToTheSessionsStatements) {
  conn_->Execute(u"CREATE TABLE kd (k INTEGER PRIMARY KEY, v TEXT)");
  // Statements run in order on a new connection; each null is a read whose
  // columns must know the key: after the user's SQL dropped every prepared
  // statement, after a transaction in which the first read happened was
  // rolled back, and inside a transaction.
  const std::vector<std::vector<const char16_t*>> cases = {
      {nullptr, u"DEALLOCATE ALL", nullptr},
      {u"BEGIN", nullptr, u"ROLLBACK", nullptr},
      {u"BEGIN", nullptr, u"DEALLOCATE ALL", nullptr, u"COMMIT", nullptr},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    auto conn = nubra::MakeRef<Connection>();
    conn->Open(db_.connectionString);
    for (const char16_t* sql : cases[n]) {
      if (sql) {
        conn->Session().Run(sql, {}, false);
        continue;
      }
      auto stream = conn->Session().Run(u"SELECT k, v FROM kd", {}, true);
      ASSERT_EQ(stream->Columns().size(), 2u);
      EXPECT_TRUE(stream->Columns()[0].spec.attributes & adFldKeyColumn) << "case " << n;
      EXPECT_FALSE(stream->Columns()[1].spec.attributes & adFldKeyColumn) << "case " << n;
    }
  }
}

// A table's key and nullability are asked once per session and asked again
// after the session changed a table: each step's DDL (or rollback of it) shows
// in the next read's columns.
TEST_F(PgStreamTest, AReadSeesTheKeysAndNullabilityTheSessionsDdlLeft) {
  conn_->Execute(u"CREATE TABLE kn (k INTEGER, v TEXT)");
  struct Step {
    const char16_t* sql;  // run through Execute before the read
    bool key, vNullable;
  };
  const Step steps[] = {
      {nullptr, false, true},
      {u"ALTER TABLE kn ADD CONSTRAINT kn_pk PRIMARY KEY (k)", true, true},
      {u"ALTER TABLE kn ALTER COLUMN v SET NOT NULL", true, false},
      {u"BEGIN; ALTER TABLE kn DROP CONSTRAINT kn_pk; ALTER TABLE kn ALTER COLUMN v DROP NOT NULL",
       false, true},
      {u"ROLLBACK", true, false},
      {u"ALTER TABLE kn DROP CONSTRAINT kn_pk", false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sql ? nubra::ToUtf8(step.sql) : "first read");
    if (step.sql) conn_->Execute(step.sql);
    auto stream = S().Run(u"SELECT k, v FROM kn", {}, true);
    ASSERT_EQ(stream->Columns().size(), 2u);
    EXPECT_EQ(bool(stream->Columns()[0].spec.attributes & adFldKeyColumn), step.key);
    EXPECT_EQ(bool(stream->Columns()[1].spec.attributes & adFldIsNullable), step.vNullable);
    EXPECT_EQ(stream->Columns()[0].tableKeyCount, step.key ? 1 : 0);
  }
}

TEST_F(PgStreamTest, AStreamedQueryThatTurnsOffStandardStringsIsUndone) {
  auto stream =
      S().Run(u"SELECT set_config('standard_conforming_strings', 'off', false)", {}, true);
  std::vector<Variant> v;
  EXPECT_THROW(
      {
        while (stream->Fetch(8, v)) {
        }
      },
      ProviderError);
  EXPECT_EQ(Scalar(u"SHOW standard_conforming_strings"), Variant(u"on"));
}

}  // namespace
}  // namespace ADODB::provider
