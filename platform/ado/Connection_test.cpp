/*
 * Checks connection strings on their own, then connections on SQLite alone, on both backends, and
 * on PostgreSQL alone. The tests in the middle group run once for each backend against a fresh
 * database, and those that need a PostgreSQL server are skipped when none is available. Where an
 * error's details matter, the call sits in a try block followed by ADD_FAILURE, so a call that
 * wrongly succeeds fails the test and the catch block can inspect the error.
 */
#include "platform/ado/Connection.h"

#include <gtest/gtest.h>

#include "platform/ado/Properties.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Text.h"
#include "platform/testing/PgServer.h"
#include "platform/testing/SampleDatabase.h"

namespace ADODB {
namespace {

using nubra::ComError;
using nubra::MakeRef;
using nubra::U8;
using nubra::Variant;
using nubra::testing::Backend;

// ---- Connection strings ----

struct ParseCase {
  // Narrow text, so that SCOPED_TRACE can print it; U8 converts it for the parser.
  const char* text;
  const char16_t* key;
  const char16_t* expected;  // nullptr: the key is absent
};

// The rows cover letter case, blanks around keys and values, synonyms, both kinds of quotes, an
// empty value as opposed to an absent key, and a doubled separator.
TEST(ConnectionStringTest, ReadsKeysValuesQuotesAndSynonyms) {
  const ParseCase cases[] = {
      {"Provider=SQLite;Data Source=shop.db", u"data source", u"shop.db"},
      {"Provider=SQLite;Data Source=shop.db", u"PROVIDER", u"SQLite"},
      {" Provider = PostgreSQL ; Host = db1 ;Port=5433", u"Host", u"db1"},
      {"Provider=PostgreSQL;Server=db2", u"Host", u"db2"},
      {"UID=clerk;PWD=x", u"User ID", u"clerk"},
      {"User ID=clerk;PWD=x", u"Password", u"x"},
      {"Initial Catalog=shop", u"Database", u"shop"},
      {"Password=\"a;b\"\"c\";Host=h", u"Password", u"a;b\"c"},
      {"Password='it''s';Host=h", u"Password", u"it's"},
      {"Data Source=;Provider=SQLite", u"Data Source", u""},
      {"Provider=SQLite;;", u"Provider", u"SQLite"},
      {"Provider=SQLite", u"Data Source", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ConnectionString cs(U8(c.text));
    auto v = cs.Get(c.key);
    if (c.expected) {
      // Must be an ASSERT, since the next line dereferences the optional.
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(*v, c.expected);
    } else {
      EXPECT_FALSE(v.has_value());
    }
  }
}

TEST(ConnectionStringTest, RefusesMalformedText) {
  // Each text breaks a different rule: no "=" at all, a quote left open, a leftover word after a
  // complete pair, and an empty key.
  for (const char* text : {"Provider", "Password=\"open", "Host=a;junk", "=value"}) {
    SCOPED_TRACE(text);
    try {
      ConnectionString cs(U8(text));
      ADD_FAILURE() << "parsed";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), 3001);
    }
  }
}

// Written out again, a string reads back as the same pairs, whatever its
// values hold at their ends or inside.
TEST(ConnectionStringTest, WrittenOutReadsBackTheSame) {
  // The values are picked for what the parser would otherwise strip or split: blanks at the ends,
  // a lone tab, a ";" and both kinds of quotes. The plain and empty values must come through
  // without quoting.
  const char16_t* values[] = {u"plain",     u" lead", u"trail ", u"\tI\t=", u"a;b",
                              u"say \"x\"", u"it's",  u"",       u"\t",     u"=;'\""};
  for (const char16_t* v : values) {
    SCOPED_TRACE(nubra::ToUtf8(v));
    ConnectionString cs;
    cs.Set(u"Provider", u"SQLite");
    cs.Set(u"Data Source", v);
    ConnectionString back(cs.ToString());
    // Comparing the pairs checks order and key spelling as well as the values.
    EXPECT_EQ(back.Pairs(), cs.Pairs()) << nubra::ToUtf8(cs.ToString());
  }
}

TEST(ConnectionStringTest, MaskedFormsNeverHoldThePassword) {
  const char* texts[] = {
      "Provider=PostgreSQL;Host=h;User ID=u;Password=s3cret-Pw",
      "Provider=PostgreSQL;PWD=s3cret-Pw;Host=h", "Provider=PostgreSQL;Password=\"s3cret-Pw;x\"",
      "Provider=PostgreSQL;Host=h;Password=\"s3cret-Pw",  // unparsable
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::u16string masked = MaskConnectionString(U8(text));
    // Searches for a fragment of the password, so a partly cut value would be caught too.
    EXPECT_EQ(masked.find(u"s3cret"), std::u16string::npos) << nubra::ToUtf8(masked);
    // The mask itself must be present; dropping the pair without a trace would not pass.
    EXPECT_NE(masked.find(u"****"), std::u16string::npos);
  }
  ConnectionString cs(U8("Provider=PostgreSQL;Host=h;Password=s3cret-Pw"));
  EXPECT_EQ(cs.Masked(), U8("Provider=PostgreSQL;Host=h;Password=****"));
  // ToString, unlike Masked, keeps the password, because Open has to be able to use the text
  // again.
  EXPECT_EQ(ConnectionString(cs.ToString()).GetOr(u"Password", u""), U8("s3cret-Pw"));
}

TEST(ConnectionTest, ProviderNamesAndUnknownProvider) {
  EXPECT_EQ(CanonicalProvider(u""), u"SQLite");
  EXPECT_EQ(CanonicalProvider(u"sqlite"), u"SQLite");
  EXPECT_EQ(CanonicalProvider(u"PostgreSQL"), u"PostgreSQL");
  // Empty is the answer for a provider that is not known, and Open turns it into error 3706.
  EXPECT_EQ(CanonicalProvider(u"SQLOLEDB"), u"");
  auto conn = MakeRef<Connection>();
  try {
    conn->Open(u"Provider=SQLOLEDB;Data Source=x");
    ADD_FAILURE() << "opened";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 3706);
  }
  // The provider is checked before a session is made, so the failed Open leaves nothing to close.
  EXPECT_EQ(conn->State(), adStateClosed);
}

TEST(ConnectionTest, SqliteDefaultsToTheProviderAndToAMemoryDatabase) {
  auto conn = MakeRef<Connection>();
  // No Provider key is given, so this relies on empty text meaning SQLite.
  conn->Open(u"Data Source=:memory:");
  EXPECT_EQ(conn->Properties()->Item(Variant(u"DBMS Name"))->Value(), Variant(u"SQLite"));
  conn->Execute(u"CREATE TABLE t (a INTEGER)");
  conn->Close();
  auto second = MakeRef<Connection>();
  second->Open(u"Provider=SQLite");
  // sqlite_schema lists the tables of a database. Zero rows show that the second connection,
  // opened without a Data Source, has a database of its own and does not see table t.
  auto rs = second->Execute(u"SELECT count(*) FROM sqlite_schema");
  EXPECT_EQ(rs->FieldValue(0), Variant(int32_t{0}));  // memory: nothing kept
}

TEST(ConnectionTest, SqliteFileThatIsNoDatabaseGivesAClearError) {
  nubra::testing::TempDir dir;
  {
    // The file is closed before Open, so its text is on disk when SQLite reads it.
    std::FILE* f = std::fopen((dir / "junk.db").c_str(), "wb");
    std::fputs("this is not a database file, just some text long enough to be read", f);
    std::fclose(f);
  }
  auto conn = MakeRef<Connection>();
  try {
    // SQLite itself reports a bad file only when it first reads it, so this also checks that Open
    // does such a read and does not leave the error to a later statement.
    conn->Open(u"Provider=SQLite;Data Source=" + nubra::FromUtf8((dir / "junk.db").string()));
    ADD_FAILURE() << "opened";
  } catch (const ComError& e) {
    EXPECT_NE(e.Description().find(u"Cannot open the SQLite database"), std::u16string::npos);
  }
  EXPECT_EQ(conn->State(), adStateClosed);
  // The failure is recorded although no session was ever stored, since Open creates the session
  // inside Guarded.
  EXPECT_EQ(conn->Errors()->Count(), 1);
}

// ---- Both providers ----

class ConnectionOnBackend : public ::testing::TestWithParam<Backend> {
 protected:
  // Each test gets its own database, so table names may repeat between tests. An empty connection
  // string means the backend cannot be used here, and skipping in SetUp keeps the test body from
  // running.
  void SetUp() override {
    db_ = nubra::testing::MakeFreshDatabase(GetParam());
    if (db_.connectionString.empty()) GTEST_SKIP() << db_.skipReason;
  }
  // Each call opens a separate session on the same database, which lets one connection check what
  // another has committed.
  nubra::Ref<Connection> OpenNew() {
    auto c = MakeRef<Connection>();
    c->Open(db_.connectionString);
    return c;
  }
  std::u16string DbmsName() const {
    return GetParam() == Backend::SQLite ? u"SQLite" : u"PostgreSQL";
  }
  // A count may arrive as a Long or as a Decimal, depending on the provider's integer type. A
  // count is a whole number, so the mantissa with its sign is enough.
  int32_t Count(Connection& c, const std::u16string& sql) {
    auto rs = c.Execute(sql);
    Variant v = rs->FieldValue(0);
    if (v.VarType() == nubra::vbLong) return v.AsLong();
    return static_cast<int32_t>(v.AsDecimal().mantissa) * (v.AsDecimal().negative ? -1 : 1);
  }
  nubra::testing::FreshDatabase db_;
};

TEST_P(ConnectionOnBackend, OpenCloseStateAndProperties) {
  auto conn = MakeRef<Connection>();
  EXPECT_EQ(conn->State(), adStateClosed);
  conn->Open(db_.connectionString);
  EXPECT_EQ(conn->State(), adStateOpen);
  auto props = conn->Properties();
  EXPECT_EQ(props->Item(Variant(u"DBMS Name"))->Value(), Variant(DbmsName()));
  // Property names are found whatever their letter case.
  EXPECT_EQ(props->Item(Variant(u"dbms name"))->Value(), Variant(DbmsName()));
  EXPECT_EQ(props->Item(Variant(u"Conflict Native Errors"))->Value(),
            Variant(std::u16string(kConflictNativeErrors)));
  EXPECT_FALSE(props->Item(Variant(u"DBMS Version"))->Value().AsString().empty());
  try {
    conn->Open(db_.connectionString);
    ADD_FAILURE() << "opened twice";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 3705);
  }
  conn->Close();
  EXPECT_EQ(conn->State(), adStateClosed);
  // The unary plus turns each lambda into a plain function pointer; the list needs one common
  // type, and lambdas each have their own.
  for (auto call :
       {+[](Connection& c) { c.Close(); }, +[](Connection& c) { c.Execute(u"SELECT 1"); },
        +[](Connection& c) { c.BeginTrans(); }}) {
    try {
      call(*conn);
      ADD_FAILURE() << "worked while closed";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), 3704);
    }
  }
  try {
    // Properties() is asked again on purpose: Close replaced the collection, and props above still
    // refers to the one from the open connection.
    conn->Properties()->Item(Variant(u"DBMS Name"));
    ADD_FAILURE() << "DBMS Name while closed";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 3265);
  }
  conn->Open();  // the connection string is kept
  EXPECT_EQ(conn->State(), adStateOpen);
}

// Drives the connection the way a script does, by member name through Invoke, so it covers the
// dispatch table and the argument conversion as well.
TEST_P(ConnectionOnBackend, LateBoundMembers) {
  auto conn = MakeRef<Connection>();
  std::vector<Variant> args{Variant(db_.connectionString)};
  conn->Invoke(u"Open", nubra::InvokeKind::Method, args);
  EXPECT_EQ(conn->Invoke(u"State", nubra::InvokeKind::PropertyGet, {}), Variant(int32_t{1}));
  std::vector<Variant> name{Variant(u"DBMS Name")};
  // Given a name, Properties returns the property object itself, so Value can be read from it
  // directly.
  Variant prop = conn->Invoke(u"Properties", nubra::InvokeKind::PropertyGet, name);
  EXPECT_EQ(prop.AsObject()->Invoke(u"Value", nubra::InvokeKind::PropertyGet, {}),
            Variant(DbmsName()));
  Variant affected;
  // ByRef ties the second argument to affected, which is how the row count comes back to a
  // late-bound caller.
  std::vector<Variant> exec{Variant(u"CREATE TABLE lb (a INTEGER)"), Variant::ByRef(affected)};
  conn->Invoke(u"Execute", nubra::InvokeKind::Method, exec);
  std::vector<Variant> ins{Variant(u"INSERT INTO lb VALUES (1), (2), (3)"),
                           Variant::ByRef(affected)};
  conn->Invoke(u"Execute", nubra::InvokeKind::Method, ins);
  // Three rows in one INSERT, so the count is of rows and not of statements.
  EXPECT_EQ(affected, Variant(int32_t{3}));
  Variant errors = conn->Invoke(u"Errors", nubra::InvokeKind::PropertyGet, {});
  EXPECT_EQ(errors.AsObject()->Invoke(u"Count", nubra::InvokeKind::PropertyGet, {}),
            Variant(int32_t{0}));
  conn->Invoke(u"Close", nubra::InvokeKind::Method, {});
  EXPECT_EQ(conn->State(), adStateClosed);
}

TEST_P(ConnectionOnBackend, FailureFillsErrorsAndSuccessKeepsThem) {
  auto conn = OpenNew();
  try {
    // The misspelt keyword makes the statement fail in the parser on either backend, before any
    // table is looked up.
    conn->Execute(u"SELEKT nothing FROM nowhere");
    ADD_FAILURE() << "ran";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), providererr::kCommandFailed);
    EXPECT_FALSE(e.Description().empty());
  }
  ASSERT_EQ(conn->Errors()->Count(), 1);
  auto err = conn->Errors()->Item(0);
  EXPECT_EQ(err->Number(), providererr::kCommandFailed);
  // An SQLSTATE is five characters long, on SQLite too, where the provider has to supply it.
  EXPECT_EQ(err->SQLState().size(), 5u);
  EXPECT_EQ(err->Source(),
            GetParam() == Backend::SQLite ? u"SQLite Provider" : u"PostgreSQL Provider");
  // A syntax error must not carry the number that callers take for a duplicate key.
  EXPECT_NE(err->NativeError(), kNativeDuplicateKey);
  conn->Execute(u"CREATE TABLE ok (a INTEGER)");
  EXPECT_EQ(conn->Errors()->Count(), 1);  // kept after a success
  try {
    // Items count from zero, so with one error held, index 1 is already out of range.
    conn->Errors()->Item(1);
    ADD_FAILURE();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 3265);
  }
}

// With classification switched off the connection names no conflict numbers:
// neither in its properties nor in its errors.
TEST_P(ConnectionOnBackend, ConflictClassificationCanBeSwitchedOff) {
  // Each case is a suffix for the connection string and whether classification should then be on.
  // The first adds nothing and checks the default; the others vary letter case, blanks and the
  // words for off.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"", true}, {u";Conflict Classification=On", true},
      {u";Conflict Classification=Off", false}, {u";conflict classification = no", false},
      {u";Conflict Classification=0", false}};
  for (const auto& [option, on] : cases) {
    SCOPED_TRACE(nubra::ToUtf8(option));
    auto conn = MakeRef<Connection>();
    conn->Open(db_.connectionString + option);
    // The cases share one database, so the table of the previous round has to go first.
    conn->Execute(u"DROP TABLE IF EXISTS c");
    conn->Execute(u"CREATE TABLE c (id INTEGER PRIMARY KEY)");
    conn->Execute(u"INSERT INTO c VALUES (1)");
    // Stays true unless the lookup raises, and the only error accepted for an absent property is
    // 3265.
    bool listed = true;
    try {
      conn->Properties()->Item(Variant(u"Conflict Native Errors"));
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), 3265);
      listed = false;
    }
    EXPECT_EQ(listed, on);
    EXPECT_THROW(conn->Execute(u"INSERT INTO c VALUES (1)"), ComError);
    ASSERT_EQ(conn->Errors()->Count(), 1);
    EXPECT_EQ(conn->Errors()->Item(0)->NativeError() == kNativeDuplicateKey, on);
    // Switching classification off changes only the native number; the error still counts as an
    // integrity violation.
    EXPECT_EQ(conn->Errors()->Item(0)->Number(), providererr::kIntegrityViolation);
  }
}

TEST_P(ConnectionOnBackend, DuplicateKeyIsClassified) {
  auto conn = OpenNew();
  conn->Execute(
      u"CREATE TABLE k (id INTEGER PRIMARY KEY, u VARCHAR(10) UNIQUE, n INTEGER NOT NULL DEFAULT "
      u"0)");
  conn->Execute(u"INSERT INTO k (id, u) VALUES (1, 'a')");
  // The first statement repeats the primary key with a new u, the second repeats u with a new key,
  // so each hits exactly one constraint.
  for (const char16_t* sql :
       {u"INSERT INTO k (id, u) VALUES (1, 'b')", u"INSERT INTO k (id, u) VALUES (2, 'a')"}) {
    SCOPED_TRACE(nubra::ToUtf8(sql));
    EXPECT_THROW(conn->Execute(sql), ComError);
    ASSERT_EQ(conn->Errors()->Count(), 1);
    EXPECT_EQ(conn->Errors()->Item(0)->NativeError(), kNativeDuplicateKey);
    EXPECT_EQ(conn->Errors()->Item(0)->Number(), providererr::kIntegrityViolation);
  }
  // Other constraints are integrity violations but no duplicates.
  EXPECT_THROW(conn->Execute(u"INSERT INTO k VALUES (5, 'c', NULL)"), ComError);
  // Both 5 and 'c' are new values, so NOT NULL on n is the only constraint that can refuse this
  // row.
  EXPECT_EQ(conn->Errors()->Item(0)->Number(), providererr::kIntegrityViolation);
  EXPECT_NE(conn->Errors()->Item(0)->NativeError(), kNativeDuplicateKey);
}

TEST_P(ConnectionOnBackend, NestedTransactions) {
  auto conn = OpenNew();
  conn->Execute(u"CREATE TABLE tx (a INTEGER)");
  EXPECT_EQ(conn->BeginTrans(), 1);
  conn->Execute(u"INSERT INTO tx VALUES (1)");
  // The second level is a savepoint inside the first, so both inserts belong to one database
  // transaction.
  EXPECT_EQ(conn->BeginTrans(), 2);
  conn->Execute(u"INSERT INTO tx VALUES (2)");
  conn->RollbackTrans();  // only the inner level
  EXPECT_EQ(conn->TransactionLevel(), 1);
  // Row 1 survives and row 2 is gone: the inner rollback undid only the work done since its own
  // BeginTrans.
  EXPECT_EQ(Count(*conn, u"SELECT count(*) FROM tx"), 1);
  auto other = OpenNew();
  EXPECT_EQ(Count(*other, u"SELECT count(*) FROM tx"), 0);  // not committed yet
  conn->CommitTrans();
  // The other connection sees the row now, which shows that CommitTrans at level 1 ended the real
  // transaction and not just a savepoint.
  EXPECT_EQ(Count(*other, u"SELECT count(*) FROM tx"), 1);
  conn->BeginTrans();
  conn->Execute(u"DELETE FROM tx");
  conn->RollbackTrans();
  // Still one row, since the DELETE was undone along with its transaction.
  EXPECT_EQ(Count(*other, u"SELECT count(*) FROM tx"), 1);
  for (auto call :
       {+[](Connection& c) { c.CommitTrans(); }, +[](Connection& c) { c.RollbackTrans(); }}) {
    try {
      call(*conn);
      ADD_FAILURE() << "no transaction, yet it worked";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), 3219);
    }
  }
  // Close rolls back an open transaction.
  conn->BeginTrans();
  conn->Execute(u"INSERT INTO tx VALUES (9)");
  conn->Close();
  // Read through the other connection, because conn is closed; row 9 must not have been kept.
  EXPECT_EQ(Count(*other, u"SELECT count(*) FROM tx"), 1);
}

TEST_P(ConnectionOnBackend, ExecuteGivesForwardOnlyRowsOrAClosedRecordset) {
  auto conn = OpenNew();
  nubra::testing::CreateSampleTables(*conn);
  Variant affected;
  auto rs = conn->Execute(
      U8("UPDATE comProduct SET 現有數量 = 現有數量 + 1 WHERE 類別編號 = '文具'"), &affected);
  // The count comes from the UPDATE itself. As it returns no columns, the record set beside it
  // stays closed.
  EXPECT_EQ(affected, Variant(int32_t{2}));
  EXPECT_EQ(rs->State(), adStateClosed);
  rs = conn->Execute(U8("SELECT 產品編號, 現有數量 FROM comProduct ORDER BY 產品編號"));
  EXPECT_EQ(rs->State(), adStateOpen);
  EXPECT_EQ(rs->CursorType(), adOpenForwardOnly);
  EXPECT_EQ(rs->LockType(), adLockReadOnly);
  EXPECT_EQ(rs->FieldValue(0), Variant(U8("A001")));
  EXPECT_EQ(rs->FieldValue(1), Variant(int32_t{121}));
  // With adExecuteNoRecords the returned reference is null, which tests as false. The null pointer
  // shows that asking for the count is optional.
  EXPECT_FALSE(conn->Execute(U8("DELETE FROM comProdDetail"), nullptr, adExecuteNoRecords));
  // With adCmdTable the text is a table name, from which Execute builds a SELECT of all columns.
  rs = conn->Execute(U8("comProduct"), nullptr, adCmdTable);
  EXPECT_EQ(rs->FieldCount(), 5);
}

TEST_P(ConnectionOnBackend, ConnectionStringReadsBackWithoutThePassword) {
  auto conn = MakeRef<Connection>();
  std::u16string cs = db_.connectionString;
  // The SQLite string gets a password added so that there is one to hide on this backend too.
  if (GetParam() == Backend::SQLite) cs += u";Password=s3cret-Pw";
  conn->SetConnectionString(cs);
  EXPECT_EQ(conn->ConnectionString(), cs);  // as set, while closed
  conn->Open();
  std::u16string shown = conn->ConnectionString();
  // Parses the text and asks for the key instead of searching for a word, so a "PWD" spelling
  // would be noticed as well.
  EXPECT_FALSE(ConnectionString(shown).Has(u"Password")) << nubra::ToUtf8(shown);
  EXPECT_TRUE(ConnectionString(shown).Has(u"Provider"));
}

// Runs each TEST_P above once per backend; the last argument puts the backend's name into the test
// name in place of an index.
INSTANTIATE_TEST_SUITE_P(Providers, ConnectionOnBackend,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) { return nubra::testing::BackendName(info.param); });

// ---- PostgreSQL only ----

TEST(PostgresConnectionTest, WrongPasswordNeverShowsAPassword) {
  auto& pg = nubra::testing::PgServer::Shared();
  if (!pg.Available()) GTEST_SKIP() << pg.Reason();
  const std::u16string wrong = u"Wr0ng-Secret-42";
  ConnectionString cs(pg.ConnectionString("postgres"));
  // Replaces only the password, so the host and user stay right and the login itself is what
  // fails.
  cs.Set(u"Password", wrong);
  auto conn = MakeRef<Connection>();
  try {
    conn->Open(cs.ToString());
    ADD_FAILURE() << "opened with a wrong password";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), providererr::kAuthFailed);
    EXPECT_EQ(e.Description().find(wrong), std::u16string::npos);
    // Neither the password that was tried nor the server's real one may appear in the message.
    EXPECT_EQ(e.Description().find(nubra::FromUtf8(pg.Password())), std::u16string::npos);
    EXPECT_NE(e.Description().find(u"authentication failed"), std::u16string::npos);
  }
  ASSERT_EQ(conn->Errors()->Count(), 1);
  EXPECT_EQ(conn->Errors()->Item(0)->Description().find(wrong), std::u16string::npos);
  // User ID and Password given to Open stand for the string's.
  cs.Set(u"Password", u"");
  // The string's password is empty by now, so the login can succeed only with the one passed as an
  // argument.
  conn->Open(cs.ToString(), u"nubra", nubra::FromUtf8(pg.Password()));
  EXPECT_EQ(conn->State(), adStateOpen);
}

TEST(PostgresConnectionTest, UnreachableServerNamesTheServerButNoPassword) {
  nubra::testing::TempDir dir;  // no server listens here
  const std::u16string secret = u"Hidden-Pass-77";
  // PostgreSQL clients take a Host that starts with a slash as the directory of a Unix socket. An
  // empty directory therefore refuses at once, without any network traffic.
  const std::u16string cs = u"Provider=PostgreSQL;Host=" + nubra::FromUtf8(dir.Path().string()) +
                            u";Port=5999;Database=shop;User ID=clerk;Password=" + secret;
  auto conn = MakeRef<Connection>();
  try {
    conn->Open(cs);
    ADD_FAILURE() << "connected to nothing";
  } catch (const ComError& e) {
    EXPECT_NE(e.Description().find(u"Cannot connect to the PostgreSQL server"),
              std::u16string::npos);
    // The message should still say which server was meant, here by port and database.
    EXPECT_NE(e.Description().find(u":5999/shop"), std::u16string::npos);
    EXPECT_EQ(e.Description().find(secret), std::u16string::npos);
  }
  EXPECT_EQ(conn->State(), adStateClosed);
  // Open stores the text before it tries to connect, and a closed connection returns it unchanged.
  EXPECT_EQ(conn->ConnectionString(), cs);  // as set: it never opened
}

TEST(PostgresConnectionTest, KeepsStandardConformingStrings) {
  auto& pg = nubra::testing::PgServer::Shared();
  if (!pg.Available()) GTEST_SKIP() << pg.Reason();
  auto conn = MakeRef<Connection>();
  conn->Open(pg.ConnectionString("postgres"));
  auto rs = conn->Execute(u"SHOW standard_conforming_strings");
  EXPECT_EQ(rs->FieldValue(0), Variant(u"on"));
  // The C++ literal sends 'a\b' with a single backslash. With the setting on, the backslash is an
  // ordinary character and comes back as it is.
  rs = conn->Execute(u"SELECT 'a\\b'");
  EXPECT_EQ(rs->FieldValue(0), Variant(u"a\\b"));
  // Three ways of writing the change, the last followed by a second statement that would fail by
  // itself. In each case the call must raise and the setting must still be on afterwards.
  for (const char16_t* off :
       {u"SET standard_conforming_strings = off", u"SET SESSION standard_conforming_strings TO off",
        u"SET standard_conforming_strings = off; SELECT no_such_column"}) {
    EXPECT_THROW(conn->Execute(off), ComError);
    rs = conn->Execute(u"SHOW standard_conforming_strings");
    EXPECT_EQ(rs->FieldValue(0), Variant(u"on"));
  }
  // After three refused statements the connection still works and reads the backslash as before.
  EXPECT_EQ(conn->Execute(u"SELECT 'a\\b'")->FieldValue(0), Variant(u"a\\b"));
}

TEST(PostgresConnectionTest, DataSourceStandsForHost) {
  auto& pg = nubra::testing::PgServer::Shared();
  if (!pg.Available()) GTEST_SKIP() << pg.Reason();
  ConnectionString given(pg.ConnectionString("postgres"));
  ConnectionString cs;
  // Parsing a small "key=x" string and asking it for Host recognises synonyms such as Server as
  // well. Those pairs are renamed to Data Source and the rest are copied unchanged.
  for (const auto& [key, value] : given.Pairs())
    cs.Set(ConnectionString(key + u"=x").Has(u"Host") ? u"Data Source" : key, value);
  // Guards the test itself: with a Host left over, the connection could open without using Data
  // Source at all.
  ASSERT_FALSE(cs.Has(u"Host"));
  auto conn = MakeRef<Connection>();
  conn->Open(cs.ToString());
  EXPECT_EQ(
      conn->Properties()->Item(Variant(u"Data Source Name"))->Value(),
      Variant(nubra::FromUtf8(pg.SocketDir() + ":" + std::to_string(pg.Port()) + "/postgres")));
}

TEST(PostgresConnectionTest, ServerGoingAwayGivesAClearError) {
  // The shared server is asked only whether PostgreSQL can run here. The test stops its server,
  // which would break other tests if it used the shared one.
  if (!nubra::testing::PgServer::Shared().Available())
    GTEST_SKIP() << nubra::testing::PgServer::Shared().Reason();
  nubra::testing::PgServer own;  // a server of this test alone
  ASSERT_TRUE(own.Available()) << own.Reason();
  auto conn = MakeRef<Connection>();
  conn->Open(own.ConnectionString("postgres"));
  conn->Execute(u"CREATE TABLE gone (a INTEGER)");
  // Opens a transaction so that the loss of the server also leaves a level to be rolled back
  // further down.
  conn->BeginTrans();
  own.Stop();
  try {
    conn->Execute(u"INSERT INTO gone VALUES (1)");
    ADD_FAILURE() << "ran on a stopped server";
  } catch (const ComError& e) {
    EXPECT_NE(e.Description().find(u"connection to the PostgreSQL server was lost"),
              std::u16string::npos)
        << nubra::ToUtf8(e.Description());
  }
  ASSERT_EQ(conn->Errors()->Count(), 1);
  // 08006 is the standard SQLSTATE for a connection failure.
  EXPECT_EQ(conn->Errors()->Item(0)->SQLState(), u"08006");
  EXPECT_THROW(conn->Execute(u"SELECT 1"), ComError);
  // The rollback raises, yet the level still drops to 0, so the Close below has no ROLLBACK to
  // send to the stopped server.
  EXPECT_THROW(conn->RollbackTrans(), ComError);
  conn->Close();  // still closes cleanly
  EXPECT_EQ(conn->State(), adStateClosed);
}

}  // namespace
}  // namespace ADODB
