#include "platform/ado/QueryRecordset.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Text.h"
#include "platform/testing/SampleDatabase.h"

namespace ADODB {
namespace {

using nubra::ComError;
using nubra::MakeRef;
using nubra::Ref;
using nubra::U8;
using nubra::Variant;
using nubra::testing::Backend;

constexpr int32_t kAsyncText = int32_t{adCmdText} | int32_t{adAsyncFetch};

void EnsureApp() {
  static int argc = 1;
  static char name[] = "queryrecordset_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

class QueryOnBackend : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = nubra::testing::MakeFreshDatabase(GetParam());
    if (db_.connectionString.empty()) GTEST_SKIP() << db_.skipReason;
    a_ = OpenNew();
    nubra::testing::CreateSampleTables(*a_);
    b_ = OpenNew();
  }
  Ref<Connection> OpenNew() {
    auto c = MakeRef<Connection>();
    c->Open(db_.connectionString);
    return c;
  }
  Ref<Recordset> Open(const std::u16string& sql, LockTypeEnum lock, int32_t options = adCmdText) {
    auto rs = MakeRef<Recordset>();
    rs->SetCursorLocation(adUseClient);
    rs->Open(Variant(sql), Variant(a_), adOpenStatic, lock, options);
    return rs;
  }
  // One value read on the other connection.
  Variant ReadB(const std::u16string& sql) {
    auto rs = b_->Execute(sql);
    return rs->IsEOF() ? Variant::Null() : rs->FieldValue(0);
  }
  int32_t NativeA() { return a_->Errors()->Count() ? a_->Errors()->Item(0)->NativeError() : 0; }
  nubra::testing::FreshDatabase db_;
  Ref<Connection> a_, b_;
};

std::u16string ProductQuery(const char* number) {
  return U8("SELECT 產品編號, 品名規格, 建議售價, 類別編號, 現有數量 FROM comProduct WHERE "
            "產品編號 = '") +
         U8(number) + u"'";
}

TEST_P(QueryOnBackend, StaticReadOnlyQuery) {
  auto rs = Open(U8("SELECT 產品編號, 品名規格, 建議售價, 類別編號, 現有數量 FROM comProduct "
                    "ORDER BY 產品編號"),
                 adLockReadOnly);
  const auto& products = nubra::testing::SampleProducts();
  ASSERT_EQ(rs->RecordCount(), static_cast<int32_t>(products.size()));
  EXPECT_EQ(rs->CursorType(), adOpenStatic);
  EXPECT_TRUE(rs->Supports(adBookmark));
  struct FieldCase {
    const char* name;
    DataTypeEnum type;
    int32_t size;
    bool key;
    bool nullable;
  };
  const FieldCase fields[] = {
      {"產品編號", adVarChar, 40, true, false}, {"品名規格", adVarChar, 60, false, true},
      {"建議售價", adDouble, 8, false, true},   {"類別編號", adVarChar, 10, false, true},
      {"現有數量", adInteger, 4, false, false},
  };
  ASSERT_EQ(rs->FieldCount(), 5);
  for (int i = 0; i < 5; ++i) {
    const auto& d = rs->FieldDefinition(i);
    SCOPED_TRACE(fields[i].name);
    EXPECT_EQ(d.name, U8(fields[i].name));
    EXPECT_EQ(d.type, fields[i].type);
    if (fields[i].type == adVarChar) {
      EXPECT_EQ(d.definedSize, fields[i].size);
    }
    EXPECT_EQ((d.attributes & adFldKeyColumn) != 0, fields[i].key);
    EXPECT_EQ((d.attributes & adFldIsNullable) != 0, fields[i].nullable);
    EXPECT_EQ(d.attributes & adFldUpdatable, 0);  // read-only
  }
  // Rows in key order (binary order of the numbers) with Nulls where the sample has none.
  std::vector<nubra::testing::SampleProduct> sorted = products;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& x, const auto& y) { return x.number < y.number; });
  for (const auto& p : sorted) {
    SCOPED_TRACE(nubra::ToUtf8(p.number));
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->FieldValue(0), Variant(p.number));
    EXPECT_EQ(rs->FieldValue(1), p.nameSpec.empty() ? Variant::Null() : Variant(p.nameSpec));
    EXPECT_EQ(rs->FieldValue(2), Variant(p.price));
    EXPECT_EQ(rs->FieldValue(3), p.category.empty() ? Variant::Null() : Variant(p.category));
    EXPECT_EQ(rs->FieldValue(4), Variant(p.quantity));
    rs->MoveNext();
  }
  EXPECT_TRUE(rs->IsEOF());
  rs->MoveFirst();
  EXPECT_THROW(
      {
        rs->SetFieldValue(1, Variant(u"x"));
        rs->Update();
      },
      ComError);
  EXPECT_EQ(ReadB(U8("SELECT count(*) FROM comProduct WHERE 品名規格 = 'x'")),
            GetParam() == Backend::SQLite ? Variant(int32_t{0}) : Variant(nubra::Decimal{}));
}

TEST_P(QueryOnBackend, UpdateRoundTrip) {
  auto rs = Open(ProductQuery("A001"), adLockOptimistic);
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_NE(rs->FieldDefinition(1).attributes & adFldUpdatable, 0);
  rs->SetFieldValue(1, Variant(U8("原子筆 0.7mm 紅色")));
  rs->SetFieldValue(4, Variant(int32_t{77}));
  rs->Update();
  EXPECT_EQ(rs->Status() & (adRecConcurrencyViolation | adRecIntegrityViolation), 0);
  EXPECT_EQ(ReadB(U8("SELECT 品名規格 FROM comProduct WHERE 產品編號 = 'A001'")),
            Variant(U8("原子筆 0.7mm 紅色")));
  EXPECT_EQ(ReadB(U8("SELECT 現有數量 FROM comProduct WHERE 產品編號 = 'A001'")),
            Variant(int32_t{77}));
  // A second change starts from the values just written.
  rs->SetFieldValue(4, Variant(int32_t{78}));
  rs->Update();
  EXPECT_EQ(ReadB(U8("SELECT 現有數量 FROM comProduct WHERE 產品編號 = 'A001'")),
            Variant(int32_t{78}));
  // Adding: the row reads back with the database's default filled in.
  rs->AddNew();
  rs->SetFieldValue(0, Variant(U8("N900")));
  rs->SetFieldValue(1, Variant(U8("新品 試賣")));
  rs->Update();
  EXPECT_EQ(rs->FieldValue(4), Variant(int32_t{0}));
  EXPECT_EQ(ReadB(U8("SELECT 品名規格 FROM comProduct WHERE 產品編號 = 'N900'")),
            Variant(U8("新品 試賣")));
  rs->Delete();
  EXPECT_EQ(ReadB(U8("SELECT 品名規格 FROM comProduct WHERE 產品編號 = 'N900'")), Variant::Null());
}

// Each conflict, produced by a second connection between read and write.
struct ConflictCase {
  const char* name;
  const char* query;    // what connection A reads
  const char* foreign;  // what connection B does meanwhile
  enum Act { Change, ChangeKey, Delete, Add } act;
  int32_t native;
  int32_t status;  // the row's status bit afterwards (0: not checked)
};

const ConflictCase kConflicts[] = {
    {"ChangedThenChanged", "A001", "UPDATE comProduct SET 現有數量 = 999 WHERE 產品編號 = 'A001'",
     ConflictCase::Change, kNativeRowChanged, adRecConcurrencyViolation},
    {"DeletedThenChanged", "A001", "DELETE FROM comProduct WHERE 產品編號 = 'A001'",
     ConflictCase::Change, kNativeRowChanged, adRecDBDeleted},
    {"ChangedThenDeleted", "A001", "UPDATE comProduct SET 品名規格 = 'z' WHERE 產品編號 = 'A001'",
     ConflictCase::Delete, kNativeRowChanged, adRecConcurrencyViolation},
    {"DeletedThenDeleted", "A001", "DELETE FROM comProduct WHERE 產品編號 = 'A001'",
     ConflictCase::Delete, kNativeRowChanged, adRecDBDeleted},
    {"InsertedThenAdded", "NONE",
     "INSERT INTO comProduct (產品編號, 品名規格, 現有數量) VALUES ('Z999', '他人新增', 1)",
     ConflictCase::Add, kNativeDuplicateKey, adRecIntegrityViolation},
    {"KeyChangedToAnInsertedOne", "A001",
     "INSERT INTO comProduct (產品編號, 品名規格, 現有數量) VALUES ('Z999', '他人新增', 1)",
     ConflictCase::ChangeKey, kNativeDuplicateKey, adRecIntegrityViolation},
};

TEST_P(QueryOnBackend, ConflictsWithASecondConnection) {
  for (const auto& c : kConflicts) {
    SCOPED_TRACE(c.name);
    nubra::testing::CreateSampleTables(*a_);
    auto rs = Open(ProductQuery(c.query), adLockOptimistic);
    b_->Execute(U8(c.foreign));
    bool raised = false;
    try {
      switch (c.act) {
        case ConflictCase::Change:
          rs->SetFieldValue(1, Variant(u"mine"));
          rs->Update();
          break;
        case ConflictCase::ChangeKey:
          rs->SetFieldValue(0, Variant(u"Z999"));
          rs->Update();
          break;
        case ConflictCase::Delete:
          rs->Delete();
          break;
        case ConflictCase::Add:
          rs->AddNew();
          rs->SetFieldValue(0, Variant(u"Z999"));
          rs->SetFieldValue(1, Variant(u"mine"));
          rs->Update();
          break;
      }
    } catch (const ComError&) {
      raised = true;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(NativeA(), c.native);
    // The same, late-bound, as the grid binder reads it: ActiveConnection.Errors(0).NativeError.
    Variant conn = rs->ActiveConnection();
    Variant errors = conn.AsObject()->Invoke(u"Errors", nubra::InvokeKind::PropertyGet, {});
    std::vector<Variant> first{Variant(int16_t{0})};
    Variant error = errors.AsObject()->Invoke(u"", nubra::InvokeKind::PropertyGet, first);
    EXPECT_EQ(error.AsObject()->Invoke(u"NativeError", nubra::InvokeKind::PropertyGet, {}),
              Variant(c.native));
    if (c.status) {
      EXPECT_NE(rs->Status() & c.status, 0) << "status " << rs->Status();
    }
    // Nothing of A's reached the database.
    EXPECT_EQ(ReadB(U8("SELECT count(*) FROM comProduct WHERE 品名規格 = 'mine'")),
              GetParam() == Backend::SQLite ? Variant(int32_t{0}) : Variant(nubra::Decimal{}));
    rs->CancelUpdate();
  }
}

TEST_P(QueryOnBackend, ResyncAfterAForeignChangeThenTheWriteGoesThrough) {
  auto rs = Open(ProductQuery("B100"), adLockOptimistic);
  b_->Execute(U8("UPDATE comProduct SET 建議售價 = 420, 現有數量 = 3 WHERE 產品編號 = 'B100'"));
  rs->SetFieldValue(1, Variant(u"mine"));
  EXPECT_THROW(rs->Update(), ComError);
  EXPECT_EQ(NativeA(), kNativeRowChanged);
  rs->CancelUpdate();
  rs->Resync(adAffectCurrent, adResyncAllValues);
  EXPECT_EQ(rs->FieldValue(2), Variant(420.0));
  EXPECT_EQ(rs->FieldValue(4), Variant(int32_t{3}));
  rs->SetFieldValue(1, Variant(u"mine"));
  rs->Update();
  EXPECT_EQ(ReadB(U8("SELECT 品名規格 FROM comProduct WHERE 產品編號 = 'B100'")), Variant(u"mine"));
  EXPECT_EQ(ReadB(U8("SELECT 現有數量 FROM comProduct WHERE 產品編號 = 'B100'")),
            Variant(int32_t{3}));
}

TEST_P(QueryOnBackend, ResyncUnderlyingValuesKeepsPendingChanges) {
  auto rs = Open(U8("SELECT * FROM comProduct ORDER BY 產品編號"), adLockBatchOptimistic);
  rs->SetFieldValue(4, Variant(int32_t{5}));
  rs->Update();  // batch: pending locally
  b_->Execute(U8("UPDATE comProduct SET 現有數量 = 6, 建議售價 = 26 WHERE 產品編號 = 'A001'"));
  rs->Resync(adAffectCurrent, adResyncUnderlyingValues);
  EXPECT_EQ(rs->FieldValue(4), Variant(int32_t{5}));
  EXPECT_EQ(rs->UnderlyingValue(4), Variant(int32_t{6}));
  EXPECT_EQ(rs->UnderlyingValue(2), Variant(26.0));
  // With the underlying values re-read, the batch write no longer conflicts.
  rs->UpdateBatch();
  EXPECT_EQ(ReadB(U8("SELECT 現有數量 FROM comProduct WHERE 產品編號 = 'A001'")),
            Variant(int32_t{5}));
}

TEST_P(QueryOnBackend, ResyncOfAGoneRowIsClassifiedAsDeleted) {
  auto rs = Open(ProductQuery("C210"), adLockOptimistic);
  b_->Execute(U8("DELETE FROM comProduct WHERE 產品編號 = 'C210'"));
  EXPECT_THROW(rs->Resync(adAffectCurrent, adResyncAllValues), ComError);
  EXPECT_EQ(NativeA(), kNativeRowDeleted);
}

TEST_P(QueryOnBackend, UpdateBatchWritesTheRowsWithoutConflict) {
  auto rs = Open(U8("SELECT * FROM comProduct ORDER BY 產品編號"), adLockBatchOptimistic);
  for (int i = 0; i < 3; ++i) {
    rs->SetFieldValue(4, Variant(int32_t{500 + i}));
    rs->Update();
    rs->MoveNext();
  }
  // The second row (A002) is changed by someone else meanwhile.
  b_->Execute(U8("UPDATE comProduct SET 品名規格 = '他人' WHERE 產品編號 = 'A002'"));
  EXPECT_THROW(rs->UpdateBatch(), ComError);
  EXPECT_EQ(NativeA(), kNativeRowChanged);
  EXPECT_EQ(ReadB(U8("SELECT 現有數量 FROM comProduct WHERE 產品編號 = 'A001'")),
            Variant(int32_t{500}));
  EXPECT_EQ(ReadB(U8("SELECT 現有數量 FROM comProduct WHERE 產品編號 = 'A002'")),
            Variant(int32_t{80}));
  EXPECT_EQ(ReadB(U8("SELECT 現有數量 FROM comProduct WHERE 產品編號 = 'B100'")),
            Variant(int32_t{502}));
  rs->SetFilter(Variant(int32_t{adFilterConflictingRecords}));
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->FieldValue(0), Variant(u"A002"));
}

TEST_P(QueryOnBackend, WritesInsideATransactionSurviveAConflict) {
  auto rs = Open(U8("SELECT * FROM comProduct ORDER BY 產品編號"), adLockBatchOptimistic);
  a_->BeginTrans();
  rs->SetFieldValue(4, Variant(int32_t{1}));
  rs->Update();
  rs->MoveNext();
  rs->SetFieldValue(0, Variant(u"A001"));  // duplicates the first key
  rs->Update();
  EXPECT_THROW(rs->UpdateBatch(), ComError);
  EXPECT_EQ(NativeA(), kNativeDuplicateKey);
  a_->CommitTrans();  // the transaction is still usable after the failed row
  EXPECT_EQ(ReadB(U8("SELECT 現有數量 FROM comProduct WHERE 產品編號 = 'A001'")),
            Variant(int32_t{1}));
}

TEST_P(QueryOnBackend, ResultsOfSeveralTablesAreReadOnly) {
  auto rs = Open(U8("SELECT p.產品編號, d.描述內容 FROM comProduct p JOIN comProdDetail d "
                    "ON d.產品編號 = p.產品編號 ORDER BY p.產品編號, d.描述編號"),
                 adLockOptimistic);
  EXPECT_EQ(rs->RecordCount(), 5);
  EXPECT_THROW(
      {
        rs->SetFieldValue(1, Variant(u"x"));
        rs->Update();
      },
      ComError);
  rs->CancelUpdate();
  EXPECT_THROW(rs->Resync(adAffectCurrent, adResyncAllValues), ComError);
}

TEST_P(QueryOnBackend, ExpressionsOfAnyLengthOpen) {
  const char* xs =
      GetParam() == Backend::SQLite ? "replace(hex(zeroblob(300)), '0', 'x')" : "repeat('x', 600)";
  auto rs = Open(U8("SELECT 產品編號 || ':' || ") + U8(xs) +
                     U8(" AS s, count(*) AS n FROM comProduct GROUP BY 產品編號 ORDER BY 產品編號"),
                 adLockReadOnly);
  ASSERT_GT(rs->RecordCount(), 0);
  std::u16string v = rs->FieldValue(0).AsString();
  EXPECT_EQ(
      v, rs->FieldValue(0).AsString().substr(0, v.find(u':')) + u":" + std::u16string(600, u'x'));
}

TEST_P(QueryOnBackend, RequeryShowsRowsAddedMeanwhile) {
  auto rs = Open(U8("SELECT * FROM comProduct"), adLockOptimistic);
  int32_t before = rs->RecordCount();
  b_->Execute(U8("INSERT INTO comProduct (產品編號, 品名規格, 現有數量) VALUES ('R1', '再查', 1)"));
  EXPECT_EQ(rs->RecordCount(), before);
  rs->Requery();
  EXPECT_EQ(rs->RecordCount(), before + 1);
}

// Listens to fetch events and records them in order.
struct FetchRecorder : RecordsetEvents {
  struct Event {
    bool complete;
    int32_t progress;
    int32_t recordCount;
    EventStatusEnum status;
    std::u16string error;
  };
  std::vector<Event> events;
  void FetchProgress(int32_t progress, int32_t, EventStatusEnum& st, Recordset& rs) override {
    events.push_back({false, progress, rs.RecordCount(), st, {}});
  }
  void FetchComplete(const ComError* e, EventStatusEnum& st, Recordset& rs) override {
    events.push_back({true, 0, rs.RecordCount(), st, e ? e->Description() : u""});
  }
  bool Done() const { return !events.empty() && events.back().complete; }
  void Wait() {
    for (int i = 0; i < 100000 && !Done(); ++i) QCoreApplication::processEvents();
  }
};

TEST_P(QueryOnBackend, AsynchronousFetchDeliversBatchesInOrder) {
  EnsureApp();
  const int64_t generated = 3000;
  nubra::testing::CreateSampleTables(*a_, generated);
  const int32_t total = static_cast<int32_t>(generated + nubra::testing::SampleProducts().size());
  FetchRecorder rec;
  auto rs = MakeRef<Recordset>();
  rs->AddListener(&rec);
  rs->SetCursorLocation(adUseClient);
  rs->Open(Variant(U8("SELECT * FROM comProduct ORDER BY 產品編號")), Variant(a_), adOpenStatic,
           adLockReadOnly, kAsyncText);
  EXPECT_EQ(rs->State(), adStateOpen | adStateFetching);
  EXPECT_TRUE(rec.events.empty());  // nothing fires inside Open
  rec.Wait();
  ASSERT_TRUE(rec.Done());
  int32_t last = 0;
  bool boundEarly = false;
  for (size_t i = 0; i + 1 < rec.events.size(); ++i) {
    const auto& e = rec.events[i];
    ASSERT_FALSE(e.complete) << "FetchComplete before the end";
    EXPECT_EQ(e.status, adStatusOK);
    EXPECT_GT(e.progress, last);
    EXPECT_LT(e.progress - last, 200);
    EXPECT_EQ(e.recordCount, e.progress);
    if (e.recordCount > 200) boundEarly = true;
    last = e.progress;
  }
  EXPECT_TRUE(boundEarly);
  EXPECT_EQ(last, total);
  EXPECT_EQ(rec.events.back().status, adStatusOK);
  EXPECT_TRUE(rec.events.back().error.empty());
  EXPECT_EQ(rs->State(), adStateOpen);
  EXPECT_EQ(rs->RecordCount(), total);
  std::u16string highest = nubra::testing::GeneratedProductNumber(generated);
  for (const auto& p : nubra::testing::SampleProducts()) highest = std::max(highest, p.number);
  rs->MoveLast();
  EXPECT_EQ(rs->FieldValue(0), Variant(highest));
  rs->RemoveListener(&rec);
}

TEST_P(QueryOnBackend, ClosingTheConnectionEndsAFetchWithAnError) {
  EnsureApp();
  nubra::testing::CreateSampleTables(*a_, 1000);
  FetchRecorder rec;
  auto rs = MakeRef<Recordset>();
  rs->AddListener(&rec);
  rs->SetCursorLocation(adUseClient);
  rs->Open(Variant(U8("SELECT * FROM comProduct")), Variant(a_), adOpenStatic, adLockReadOnly,
           kAsyncText);
  a_->Close();
  ASSERT_TRUE(rec.Done());
  EXPECT_EQ(rec.events.back().status, adStatusErrorsOccurred);
  EXPECT_FALSE(rec.events.back().error.empty());
  size_t count = rec.events.size();
  for (int i = 0; i < 100; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(rec.events.size(), count);  // nothing after the end
  rs->RemoveListener(&rec);
}

TEST_P(QueryOnBackend, RequeryWhileFetchingStartsOver) {
  EnsureApp();
  nubra::testing::CreateSampleTables(*a_, 1000);
  const int32_t total = static_cast<int32_t>(1000 + nubra::testing::SampleProducts().size());
  FetchRecorder rec;
  auto rs = MakeRef<Recordset>();
  rs->AddListener(&rec);
  rs->SetCursorLocation(adUseClient);
  rs->Open(Variant(U8("SELECT * FROM comProduct")), Variant(a_), adOpenStatic, adLockReadOnly,
           kAsyncText);
  QCoreApplication::processEvents();  // a batch or two of the first fill
  rs->Requery();
  rec.Wait();
  ASSERT_TRUE(rec.Done());
  int completes = 0;
  for (const auto& e : rec.events) completes += e.complete ? 1 : 0;
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(rs->RecordCount(), total);
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(rs->RecordCount(), total);  // nothing of the first fill comes late
  rs->RemoveListener(&rec);
}

INSTANTIATE_TEST_SUITE_P(Providers, QueryOnBackend,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) { return nubra::testing::BackendName(info.param); });

TEST(SqliteQueryTest, AFetchFailingMidwayReportsThroughFetchComplete) {
  EnsureApp();
  nubra::testing::TempDir dir;
  auto conn = MakeRef<Connection>();
  conn->Open(u"Provider=SQLite;Data Source=" + nubra::FromUtf8((dir / "f.db").string()));
  nubra::testing::CreateSampleTables(*conn, 2000);
  FetchRecorder rec;
  auto rs = MakeRef<Recordset>();
  rs->AddListener(&rec);
  rs->SetCursorLocation(adUseClient);
  // abs() of the smallest integer fails at run time, from the 1001st row on.
  rs->Open(Variant(u"SELECT CASE WHEN rowid > 1000 THEN abs(-9223372036854775807 - 1) ELSE rowid "
                   u"END AS v FROM comProduct ORDER BY rowid"),
           Variant(conn), adOpenStatic, adLockReadOnly, kAsyncText);
  rec.Wait();
  ASSERT_TRUE(rec.Done());
  EXPECT_EQ(rec.events.back().status, adStatusErrorsOccurred);
  EXPECT_NE(rec.events.back().error.find(u"integer overflow"), std::u16string::npos);
  EXPECT_EQ(rec.events.back().recordCount, 1000);
  EXPECT_EQ(rs->State(), adStateOpen);
  rs->RemoveListener(&rec);
}

// SQLite keeps texts longer than a column's declared VARCHAR size: such rows
// open, resync and stay as they are; assignments still keep to the size.
TEST(SqliteQueryTest, TextsLongerThanTheDeclaredSizeAreReadAsTheyAre) {
  nubra::testing::TempDir dir;
  auto conn = MakeRef<Connection>();
  conn->Open(u"Provider=SQLite;Data Source=" + nubra::FromUtf8((dir / "l.db").string()));
  conn->Execute(u"CREATE TABLE t (id INTEGER PRIMARY KEY, s VARCHAR(3) NOT NULL, b BLOB)");
  conn->Execute(U8("INSERT INTO t VALUES (1, 'abc', NULL), (2, '產品編號規格', x'00010203')"));
  auto rs = MakeRef<Recordset>();
  rs->SetCursorLocation(adUseClient);
  rs->Open(Variant(u"SELECT id, s FROM t ORDER BY id"), Variant(conn), adOpenStatic,
           adLockOptimistic, adCmdText);
  ASSERT_EQ(rs->RecordCount(), 2);
  rs->MoveLast();
  EXPECT_EQ(rs->FieldValue(1), Variant(U8("產品編號規格")));
  rs->Resync(adAffectCurrent, adResyncAllValues);
  EXPECT_EQ(rs->FieldValue(1), Variant(U8("產品編號規格")));
  try {
    rs->SetFieldValue(1, Variant(u"abcd"));
    ADD_FAILURE() << "a text longer than the field was assigned";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), adoerr::kMultipleStepErrors);
  }
  rs->CancelUpdate();
  EXPECT_EQ(rs->FieldValue(1), Variant(U8("產品編號規格")));
}

// A value the database library cannot take fails its own row only: the rows
// written before it are committed, not sent a second time by the next UpdateBatch.
TEST(SqliteQueryTest, ARowThatCannotBeSentLeavesTheWrittenRowsCommitted) {
  nubra::testing::TempDir dir;
  auto conn = MakeRef<Connection>();
  conn->Open(u"Provider=SQLite;Data Source=" + nubra::FromUtf8((dir / "w.db").string()));
  conn->Execute(u"CREATE TABLE w (id INTEGER PRIMARY KEY, name VARCHAR(10), amount NUMERIC(10,2))");
  auto rs = MakeRef<Recordset>();
  rs->SetCursorLocation(adUseClient);
  rs->Open(Variant(u"SELECT id, name, amount FROM w"), Variant(conn), adOpenStatic,
           adLockBatchOptimistic, adCmdText);
  rs->AddNew();
  rs->SetFieldValue(1, Variant(u"first"));
  rs->Update();
  rs->AddNew();
  rs->SetFieldValue(1, Variant(u"second"));
  rs->SetFieldValue(2, Variant::Error(5));  // kept by the record set, no value for SQL
  rs->Update();
  EXPECT_THROW(rs->UpdateBatch(adAffectAll), ComError);
  auto count = [&] {
    auto c = MakeRef<Recordset>();
    c->SetCursorLocation(adUseClient);
    c->Open(Variant(u"SELECT count(*) FROM w"), Variant(conn), adOpenStatic, adLockReadOnly,
            adCmdText);
    return c->FieldValue(0);
  };
  EXPECT_EQ(count(), Variant(int32_t{1}));
  rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->FieldValue(1), Variant(u"second"));
  EXPECT_NE(rs->Status() & adRecCanceled, 0);
  rs->SetFieldValue(2, Variant(2.5));
  rs->UpdateBatch(adAffectAll);
  EXPECT_EQ(count(), Variant(int32_t{2}));
}

}  // namespace
}  // namespace ADODB
