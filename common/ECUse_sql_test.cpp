#include "common/ECUse_sql.h"

#include <gtest/gtest.h>

#include "platform/ado/Connection.h"
#include "platform/ado/Properties.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/providers/Provider.h"
#include "platform/automation/DispatchTable.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/FormsTesting.h"
#include "platform/testing/BackendFixture.h"
#include "platform/testing/SampleDatabase.h"

namespace nubra {
namespace {

using nubra::testing::Backend;

// ---- SQLString, SQLValue, NullTo ----

TEST(SQLStringTest, DoublesApostrophesAndQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "''"},         {"abc", "'abc'"},      {"O'NEIL", "'O''NEIL'"},
      {"''", "''''''"},   {"a\\'b", "'a\\''b'"},  // a backslash is an ordinary character
      {"產品", "'產品'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SQLString(U8(in)), U8(out)) << in;
}

// An object with a Value property, as an ADO Field is.
class ValueHolder : public DispatchObject {
 public:
  explicit ValueHolder(Variant v) : value_(std::move(v)) {}
  Variant Invoke(std::u16string_view name, InvokeKind, std::span<Variant>) override {
    if (FoldMemberName(name) != FoldMemberName(u"Value")) Raise(errc::kObjectDoesntSupport);
    return value_;
  }
  std::u16string TypeName() const override { return u"ValueHolder"; }

 private:
  Variant value_;
};

TEST(SQLValueTest, LiteralsByKind) {
  const std::pair<Variant, const char16_t*> cases[] = {
      {Variant(u"it's"), u"'it''s'"},
      {Variant(int16_t{-12}), u"-12"},
      {Variant(int32_t{123456}), u"123456"},
      {Variant(uint8_t{200}), u"200"},
      {Variant(2.5), u"2.5"},
      {Variant(1.5e20), u"150000000000000000000"},
      {Variant(0.00001), u"0.00001"},
      {Variant(-2.5e-7), u"-0.00000025"},
      {Variant(1.25f), u"1.25"},
      {Variant(true), u"1"},
      {Variant(false), u"0"},
      {Variant(), u"NULL"},
      {Variant::Null(), u"NULL"},
      {Variant(MakeRef<ValueHolder>(Variant(u"x'y"))), u"'x''y'"},
      {Variant(MakeRef<ValueHolder>(Variant::Null())), u"NULL"},
  };
  for (const auto& [value, literal] : cases) {
    SCOPED_TRACE(ToUtf8(literal));
    EXPECT_EQ(SQLValue(value), literal);
  }
}

TEST(SQLValueTest, KindsWithoutALiteralRaiseTypeError) {
  const Variant cases[] = {
      Variant::Date(45000.5),           Variant(Currency{12345}),
      Variant(Decimal{5, 1}),           Variant::Error(5),
      MakeArray({Variant(int16_t{1})}), Variant(MakeRef<ValueHolder>(Variant::Date(1)))};
  for (const auto& v : cases) {
    try {
      SQLValue(v);
      ADD_FAILURE() << "a literal for " << ToUtf8(TypeName(v));
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), -2000);
      EXPECT_EQ(e.Description(), u"Type Error");
    }
  }
}

TEST(NullToTest, ReplacesOnlyNull) {
  EXPECT_EQ(NullTo(Variant::Null(), Variant(int16_t{0})), Variant(int16_t{0}));
  EXPECT_EQ(NullTo(Variant(u""), Variant(int16_t{0})), Variant(u""));
  EXPECT_EQ(NullTo(Variant(), Variant(int16_t{0})), Variant());
  EXPECT_EQ(NullTo(Variant(3.5), Variant(int16_t{0})), Variant(3.5));
}

// ---- GetDBMSType, CloseObject ----

// A connection-like object whose "DBMS Name" is what a test says.
class FakeConnection : public DispatchObject {
 public:
  explicit FakeConnection(const char16_t* dbms) : props_(MakeRef<ADODB::Properties>()) {
    if (dbms) props_->Set(u"DBMS Name", Variant(dbms));
  }
  Variant Invoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args) override {
    if (FoldMemberName(name) == FoldMemberName(u"Properties")) {
      if (args.empty()) return Variant(props_);
      return Variant(props_->Item(args[0]));
    }
    if (FoldMemberName(name) == FoldMemberName(u"State")) return Variant(int32_t{state_});
    if (FoldMemberName(name) == FoldMemberName(u"Close") && kind == InvokeKind::Method) {
      ++closes_;
      state_ = 0;
      return Variant();
    }
    Raise(errc::kObjectDoesntSupport);
  }
  std::u16string TypeName() const override { return u"Connection"; }
  int32_t state_ = 1;
  int closes_ = 0;

 private:
  Ref<ADODB::Properties> props_;
};

TEST(GetDBMSTypeTest, ByTheExactDbmsName) {
  const std::pair<const char16_t*, int16_t> cases[] = {
      {u"Microsoft SQL Server", 1}, {u"MS Jet", 2}, {u"microsoft sql server", 3}, {u"MS Jet ", 3},
      {u"PostgreSQL", 3},           {nullptr, 0},  // property missing
  };
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name ? ToUtf8(name) : "missing");
    EXPECT_EQ(GetDBMSType(Variant(MakeRef<FakeConnection>(name))), kind);
  }
  EXPECT_EQ(GetDBMSType(Variant(ObjectRef())), 0);
  EXPECT_EQ(GetDBMSType(Variant()), 0);
}

TEST(GetDBMSTypeTest, RealConnections) {
  auto conn = MakeRef<ADODB::Connection>();
  EXPECT_EQ(GetDBMSType(Variant(conn)), 0);  // closed: no DBMS Name
  conn->Open(u"Provider=SQLite;Data Source=:memory:");
  EXPECT_EQ(GetDBMSType(Variant(conn)), 3);
}

TEST(CloseObjectTest, ClosesOnlyWhatIsOpenAndAlwaysClears) {
  auto open = MakeRef<FakeConnection>(u"x");
  Variant v{ObjectRef(open)};
  CloseObject(v);
  EXPECT_EQ(open->closes_, 1);
  EXPECT_TRUE(v.IsNothing());
  auto fetching = MakeRef<FakeConnection>(u"x");
  fetching->state_ = 9;  // open and fetching: left alone
  Variant f{ObjectRef(fetching)};
  CloseObject(f);
  EXPECT_EQ(fetching->closes_, 0);
  EXPECT_TRUE(f.IsNothing());
  Variant nothing{ObjectRef()};
  CloseObject(nothing);  // no error
  EXPECT_TRUE(nothing.IsNothing());
  // A real record set, through a typed reference.
  auto conn = MakeRef<ADODB::Connection>();
  conn->Open(u"Provider=SQLite;Data Source=:memory:");
  Ref<ADODB::Recordset> rs = conn->Execute(u"SELECT 1");
  Ref<ADODB::Recordset> keep = rs;
  CloseObject(rs);
  EXPECT_FALSE(rs);
  EXPECT_EQ(keep->State(), ADODB::adStateClosed);
}

// ---- KeyExists ----

class KeyExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rs_ = MakeRef<ADODB::Recordset>();
    rs_->AppendField(U8("產品編號"), ADODB::adVarWChar, 20);
    rs_->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, ADODB::adLockOptimistic);
    for (const char* id : {"A001", "B002", "A001", "C'3"}) {
      rs_->AddNew();
      rs_->SetFieldValue(0, Variant(U8(id)));
      rs_->Update();
    }
    rs_->MoveFirst();
    first_ = rs_->Bookmark();
    rs_->MoveNext();
    second_ = rs_->Bookmark();
  }
  Ref<ADODB::Recordset> rs_;
  Variant first_, second_;
};

TEST_F(KeyExistsTest, Cases) {
  struct Case {
    const char* value;
    int bookmark;  // 0 Null, 1 first row, 2 second row, 3 Empty
    bool expected;
  };
  const Case cases[] = {
      {"A001", 0, true},   // any match with a Null bookmark
      {"A001", 3, true},   // Empty likewise
      {"A001", 1, true},   // the other A001 row matches
      {"B002", 2, false},  // the only match is the row itself
      {"B002", 1, true},   // a match that is not the row
      {"Z999", 0, false},  // no match
      {"C'3", 0, true},    // an apostrophe in the value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " bookmark " + std::to_string(c.bookmark));
    Variant bm = c.bookmark == 0   ? Variant::Null()
                 : c.bookmark == 1 ? first_
                 : c.bookmark == 2 ? second_
                                   : Variant();
    EXPECT_EQ(KeyExists(*rs_, bm, U8("產品編號"), Variant(U8(c.value))), c.expected);
  }
}

TEST(KeyExistsEmptyTest, NoRecordsIsFalse) {
  auto rs = MakeRef<ADODB::Recordset>();
  rs->AppendField(u"k", ADODB::adVarWChar, 20);
  rs->Open();
  EXPECT_FALSE(KeyExists(*rs, Variant::Null(), u"k", Variant(u"x")));
}

// ---- SQLLookup, on both providers ----

class SQLLookupOnBackend : public nubra::testing::OnBackend {
 protected:
  void SetUp() override {
    OnBackend::SetUp();
    if (IsSkipped()) return;
    nubra::testing::CreateSampleTables(*conn_);
  }
  Variant Lookup(const std::u16string& sql, const Variant& def = Variant(u"default"),
                 bool silent = false) {
    return SQLLookup(Variant(conn_), sql, def, silent);
  }
  int64_t ProductCount() {
    Variant v = Lookup(U8("SELECT count(*) FROM comProduct"), Variant(), true);
    return v.VarType() == vbLong ? v.AsLong() : static_cast<int64_t>(v.AsDecimal().mantissa);
  }
};

TEST_P(SQLLookupOnBackend, RowsNullsAndDefaults) {
  ScriptedMsgBox boxes;
  Variant product = Lookup(U8("Select 產品編號,品名規格,建議售價,類別編號,現有數量 From comProduct "
                              "Where 產品編號=") +
                           SQLString(U8("A001")));
  ASSERT_TRUE(product.IsArray());
  const SafeArray& a = product.AsArray();
  EXPECT_EQ(a.LBound(), 0);
  ASSERT_EQ(a.UBound(), 4);
  const auto& p = nubra::testing::SampleProducts().front();
  EXPECT_EQ(a[0], Variant(p.number));
  EXPECT_EQ(a[1], Variant(p.nameSpec));
  EXPECT_EQ(a[2], Variant(p.price));
  EXPECT_EQ(a[4], Variant(p.quantity));
  // A Null column gives Empty, in an array and alone.
  Variant nulls = Lookup(U8("Select 品名規格, 類別編號 From comProduct Where 產品編號='C211'"));
  ASSERT_TRUE(nulls.IsArray());
  EXPECT_TRUE(nulls.AsArray()[0].IsEmpty());
  EXPECT_TRUE(nulls.AsArray()[1].IsEmpty());
  EXPECT_TRUE(Lookup(U8("Select 品名規格 From comProduct Where 產品編號='C211'")).IsEmpty());
  EXPECT_TRUE(
      Lookup(U8("Select 描述內容 From comProdDetail where 產品編號='C210' And 描述編號='C'"))
          .IsEmpty());
  // No row gives the default.
  EXPECT_EQ(Lookup(U8("Select 品名規格 From comProduct Where 產品編號='NONE'")),
            Variant(u"default"));
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_P(SQLLookupOnBackend, InvalidSqlShowsTheMessageOnceUnlessSilent) {
  App.SetTitle(u"Nubra");
  ScriptedMsgBox boxes;
  const std::u16string bad = u"Select nothing From nowhere_at_all";
  EXPECT_EQ(Lookup(bad, Variant(int16_t{-1})), Variant(int16_t{-1}));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  const auto& box = boxes.Shown()[0];
  EXPECT_EQ(box.title, u"Nubra");
  EXPECT_EQ(box.buttons, vbCritical | vbOKOnly);
  const std::u16string head = u"無法執行以下語法:\r\n\r\n" + bad + u"\r\n\r\n因為: ";
  ASSERT_EQ(box.prompt.substr(0, head.size()), head);
  EXPECT_GT(box.prompt.size(), head.size() + 2);  // the reason is there
  EXPECT_EQ(box.prompt.substr(box.prompt.size() - 2), u"\r\n");
  EXPECT_EQ(Lookup(bad, Variant(int16_t{-1}), true), Variant(int16_t{-1}));
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST_P(SQLLookupOnBackend, DbmsTypeIsOtherForBothProviders) {
  EXPECT_EQ(GetDBMSType(Variant(conn_)), kDBMSOther);
}

// Every row of both sample tables, as text, to see that nothing changed.
std::u16string Snapshot(const Ref<ADODB::Connection>& conn) {
  std::u16string out;
  for (const char* sql : {"SELECT 產品編號, 品名規格, 建議售價, 類別編號, 現有數量 FROM comProduct "
                          "ORDER BY 產品編號",
                          "SELECT 產品編號, 描述編號, 描述內容 FROM comProdDetail "
                          "ORDER BY 產品編號, 描述編號"}) {
    auto rs = MakeRef<ADODB::Recordset>();
    rs->Open(Variant(U8(sql)), Variant(conn), ADODB::adOpenStatic, ADODB::adLockReadOnly);
    for (; !rs->IsEOF(); rs->MoveNext()) {
      for (int f = 0; f < rs->FieldCount(); ++f) {
        Variant v = rs->FieldValue(f);
        out += v.IsNull() ? u"<null>" : CStr(v);
        out += u'|';
      }
      out += u'\n';
    }
    out += u"--\n";
  }
  return out;
}

// Hostile product numbers reach SQL only through SQLString: whatever they hold,
// the query stays a lookup of that one text, or is refused, and no table or
// row changes.
TEST_P(SQLLookupOnBackend, TextsNeverChangeWhatTheQueryDoes) {
  ScriptedMsgBox boxes;
  const std::u16string nul(1, u'\0');
  const std::u16string texts[] = {
      u"x' OR '1'='1",
      u"x'; DELETE FROM comProduct; --",
      u"x\\' OR 1=1 --",
      u"\\",
      u"\\'",
      u"A001' --",
      u"--",
      u";",
      u"A001;",
      u"x" + nul + u"' OR '1'='1",
      u"A001" + nul,
      u"'; DROP TABLE comProduct; SELECT '",
      u"''",
      u"x''; DELETE FROM comProduct; --",
      u"A001'' OR ''1''=''1",
      u"/*",
      u"x'/*",
      u"*/'; DELETE FROM comProdDetail; /*",
      u"x\u2019; DELETE FROM comProduct; --",  // a right single quotation mark
      u"x\uFF07; DELETE FROM comProduct; --",  // a full-width apostrophe
      U8("許'; DELETE FROM comProduct; --"),   // CP950 second bytes 0x5C
      U8("功\\'; DELETE FROM comProduct; --"),
      U8("蓋"),
      U8("許功蓋"),
      std::u16string(5000, u'\'') + u"; DELETE FROM comProduct; --",
      std::u16string(100000, u'A'),
  };
  // Texts with an unpaired surrogate (either half) before a quote: refused
  // on both providers before any SQL runs.
  const std::u16string refused[] = {
      u"\xD800'; DELETE FROM t; --",
      u"\xDC00'; DELETE FROM comProduct; --",
      u"\xDBFF'; DROP TABLE comProduct; --",
      u"A001\xDFFF' OR '1'='1",
      u"\xD800",
  };
  const std::u16string before = Snapshot(conn_);
  const int64_t count = ProductCount();
  const auto& s = conn_->Session();
  auto lookupSql = [](const std::u16string& text) {
    return U8("Select 品名規格 From comProduct Where 產品編號=") + SQLString(text);
  };
  for (const auto& text : texts) {
    std::string shown = ToUtf8(text.substr(0, 60));
    for (char& c : shown)
      if (c == '\0') c = '0';
    SCOPED_TRACE(shown);
    const std::u16string sql = lookupSql(text);
    bool hasNul = text.find(u'\0') != std::u16string::npos;
    bool pgRefuses = hasNul && GetParam() == Backend::PostgreSQL;
    // Not there yet: nothing matches (PostgreSQL refuses text with a NUL).
    EXPECT_EQ(Lookup(sql, Variant(u"none"), true), Variant(u"none"));
    EXPECT_EQ(Snapshot(conn_), before);
    if (pgRefuses) continue;
    // Stored under exactly that number (through a bound value), it is found, and only it.
    Variant values[] = {Variant(text), Variant(U8("惡意"))};
    const std::u16string insert = U8("INSERT INTO comProduct (產品編號, 品名規格) VALUES (") +
                                  s.Placeholder(1) + u", " + s.Placeholder(2) + u")";
    if (text.size() > 40 && GetParam() == Backend::PostgreSQL) {
      // Longer than the key column: PostgreSQL refuses to store it.
      EXPECT_THROW(conn_->Session().Run(insert, values, false), ComError);
      EXPECT_EQ(Snapshot(conn_), before);
      continue;
    }
    conn_->Session().Run(insert, values, false);
    EXPECT_EQ(Lookup(sql, Variant(u"none"), true), Variant(U8("惡意")));
    EXPECT_EQ(Lookup(U8("Select count(*) From comProduct Where 產品編號=") + SQLString(text),
                     Variant(), true),
              GetParam() == Backend::SQLite ? Variant(int32_t{1}) : Variant(Decimal{1}));
    conn_->Execute(U8("DELETE FROM comProduct WHERE 品名規格 = '惡意'"));
    EXPECT_EQ(Snapshot(conn_), before);
  }
  EXPECT_TRUE(boxes.Shown().empty());
  for (const auto& text : refused) {
    SCOPED_TRACE(ToUtf8(text));
    const size_t shown = boxes.Shown().size();
    EXPECT_EQ(Lookup(lookupSql(text), Variant(u"none")), Variant(u"none"));
    ASSERT_EQ(boxes.Shown().size(), shown + 1);
    EXPECT_NE(boxes.Shown().back().prompt.find(u"unpaired UTF-16 surrogate"), std::u16string::npos);
    EXPECT_EQ(Snapshot(conn_), before);
    // A bound value is refused the same way, and nothing is stored.
    Variant values[] = {Variant(text)};
    try {
      conn_->Session().Run(
          U8("INSERT INTO comProduct (產品編號) VALUES (") + s.Placeholder(1) + u")", values,
          false);
      ADD_FAILURE() << "a text with an unpaired surrogate was stored";
    } catch (const ComError& e) {
      EXPECT_NE(e.Description().find(u"surrogate"), std::u16string::npos);
    }
    EXPECT_EQ(Snapshot(conn_), before);
  }
  // The one row whose key is U+FFFD is no match for an unpaired surrogate.
  Variant replacement[] = {Variant(u"\uFFFD"), Variant(U8("替代"))};
  conn_->Session().Run(U8("INSERT INTO comProduct (產品編號, 品名規格) VALUES (") +
                           s.Placeholder(1) + u", " + s.Placeholder(2) + u")",
                       replacement, false);
  EXPECT_EQ(Lookup(lookupSql(u"\uFFFD"), Variant(u"none"), true), Variant(U8("替代")));
  EXPECT_EQ(Lookup(lookupSql(u"\xD800"), Variant(u"none"), true), Variant(u"none"));
  EXPECT_EQ(ProductCount(), count + 1);
}

// A lookup runs exactly one statement: a second one in its text is refused
// before the first runs, while Connection.Execute runs a whole batch.
TEST_P(SQLLookupOnBackend, LookupsRunOneStatementExecuteRunsABatch) {
  ScriptedMsgBox boxes;
  const std::u16string before = Snapshot(conn_);
  const char* batches[] = {
      "SELECT count(*) FROM comProduct; DELETE FROM comProduct",
      "DELETE FROM comProdDetail; SELECT 1",
      "SELECT 1;SELECT 2",
      "SELECT 1; -- a comment\nDROP TABLE comProduct",
      "/* c */ SELECT 1; /* c */ DELETE FROM comProduct /* c */",
  };
  for (const char* sql : batches) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Lookup(U8(sql), Variant(u"none"), true), Variant(u"none"));
    EXPECT_EQ(Snapshot(conn_), before);
  }
  // Blanks, a ";" and comments after the one statement are no second one.
  for (const char* sql : {"SELECT 7;", "SELECT 7 ;  ", "SELECT 7; -- done", "SELECT 7 /* x */;"}) {
    SCOPED_TRACE(sql);
    Variant v = Lookup(U8(sql), Variant(u"none"), true);
    EXPECT_EQ(v.VarType() == vbLong ? v.AsLong() : -1, 7);
  }
  EXPECT_TRUE(boxes.Shown().empty());
  conn_->Execute(
      U8("CREATE TABLE batch (v INTEGER); INSERT INTO batch VALUES (1); "
         "INSERT INTO batch VALUES (2)"));
  Variant n = Lookup(U8("SELECT count(*) FROM batch"), Variant(), true);
  EXPECT_EQ(n.VarType() == vbLong ? n.AsLong() : static_cast<int64_t>(n.AsDecimal().mantissa), 2);
}

INSTANTIATE_TEST_SUITE_P(Providers, SQLLookupOnBackend,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) { return nubra::testing::BackendName(info.param); });

}  // namespace
}  // namespace nubra
