// Asynchronous opening: the binder follows the record set's fetch events.

#include <gtest/gtest.h>

#include "gridbinder/BinderFixture_test.h"
#include "gridbinder/clsGrid.h"
#include "platform/ado/Connection.h"
#include "platform/testing/SampleDatabase.h"

namespace nubra {
namespace {

using bindertesting::GridForm;
using bindertesting::RecordingHost;
using gridtesting::GridDriver;
using nubra::testing::Backend;

constexpr int32_t kRows = 3000;
constexpr int32_t kAsync = ADODB::adCmdText | ADODB::adAsyncFetch;

class FetchOnBackend : public bindertesting::OnBackend {
 protected:
  void SetUp() override {
    OnBackend::SetUp();
    if (IsSkipped()) return;
    conn_->Execute(
        u"CREATE TABLE f (id INTEGER PRIMARY KEY, name VARCHAR(20), RowID SMALLINT, "
        u"stamp TIMESTAMP)");
    conn_->Execute(
        u"INSERT INTO f (id, name, RowID) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
        u"SELECT x + 1 FROM c WHERE x < " +
        FromUtf8(std::to_string(kRows)) + u") SELECT x, 'n' || x, x FROM c");
    form_.dbg.SetAllowAddNew(true);
    binder_.SetOwner(&host_);
    binder_.SetGrid(&form_.dbg);
  }
  // Lets the fetch go on until `done` holds (or the fetch ends).
  void PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 100000 && !done(); ++i) {
      DoEvents();
      if (!(binder_.Recordset()->State() & ADODB::adStateFetching)) break;
    }
  }
  bool Fetching() const { return binder_.Recordset()->State() & ADODB::adStateFetching; }

  GridForm form_;
  RecordingHost host_;
  clsGrid binder_;
  GridDriver drive_{form_.dbg};
};

TEST_P(FetchOnBackend, UsableEarlyEditsSurviveAndRowIDsFollowTheData) {
  binder_.OpenRecordset(u"SELECT id, name, RowID FROM f ORDER BY id", Variant(conn_),
                        ADODB::adOpenStatic, ADODB::adLockOptimistic, kAsync, 1, false);
  ASSERT_TRUE(Fetching());
  EXPECT_FALSE(binder_.Bound());
  EXPECT_FALSE(form_.dbg.Enabled());
  PumpUntil([&] { return binder_.Bound(); });
  ASSERT_TRUE(binder_.Bound());
  ASSERT_TRUE(Fetching()) << "the fetch ended before the grid became usable";
  EXPECT_GT(binder_.Recordset()->RecordCount(), 200);
  EXPECT_TRUE(form_.dbg.Enabled());
  // Rows added now would number on from the rows fetched so far.
  EXPECT_EQ(binder_.RowIDCounter(), binder_.Recordset()->RecordCount());

  // An edit made while the rest arrives.
  drive_.Click(0, 1);
  drive_.Type(u"early");
  PumpUntil([] { return false; });
  ASSERT_FALSE(Fetching());
  EXPECT_EQ(binder_.Recordset()->RecordCount(), kRows);
  EXPECT_TRUE(form_.dbg.DataChanged());
  EXPECT_EQ(form_.dbg.Text(), u"early");
  EXPECT_EQ(binder_.RowIDCounter(), kRows);  // from the data, not from 0
  EXPECT_TRUE(binder_.Update());
  auto rs = conn_->Execute(u"SELECT name FROM f WHERE id = 1");
  EXPECT_EQ(rs->FieldValue(0), Variant(u"early"));

  // A new row gets the next free RowID.
  form_.dbg.SetBookmark(Variant(double(kRows)));  // the last row
  drive_.Down();
  ASSERT_EQ(form_.dbg.AddNewMode(), 1);
  form_.dbg.SetCol(0);
  drive_.Type(u"9999");
  drive_.Up();
  rs = conn_->Execute(u"SELECT RowID FROM f WHERE id = 9999");
  ASSERT_FALSE(rs->IsEOF());
  EXPECT_EQ(CLng(rs->FieldValue(0)), kRows + 1);
}

// A set-up that refused the record set is not undone by the fetch events.
TEST_P(FetchOnBackend, ARefusedSetupStaysUnbound) {
  Columns& cols = form_.dbg.GetColumns();
  cols.Add(0).SetDataField(u"id");
  cols.Add(1).SetDataField(u"stamp");
  EXPECT_EQ(nubra::testing::ErrorOf([&] {
              binder_.OpenRecordset(u"SELECT id, stamp FROM f", Variant(conn_), ADODB::adOpenStatic,
                                    ADODB::adLockOptimistic, kAsync, 1, false);
            }),
            binderr::kReadOnly);
  PumpUntil([] { return false; });
  EXPECT_FALSE(Fetching());
  EXPECT_FALSE(binder_.Bound());
  EXPECT_FALSE(form_.dbg.Enabled());
}

TEST_P(FetchOnBackend, AFailedFetchIsReported) {
  binder_.OpenRecordset(u"SELECT id, name FROM f", Variant(conn_), ADODB::adOpenStatic,
                        ADODB::adLockOptimistic, kAsync, 1, false);
  ASSERT_TRUE(Fetching());
  conn_->Close();
  EXPECT_EQ(host_.Only("ErrorOccur(26,-1)").size(), 1u);
  EXPECT_FALSE(binder_.LastError().empty());
  EXPECT_EQ(ToUtf8(binder_.LastError()), host_.messages.back());
}

INSTANTIATE_TEST_SUITE_P(Providers, FetchOnBackend,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         bindertesting::BackendTestName);

}  // namespace
}  // namespace nubra

namespace nubra {
namespace {

using bindertesting::GridForm;

class OpenOnBackend : public bindertesting::OnBackend {
 protected:
  void SetUp() override {
    OnBackend::SetUp();
    if (IsSkipped()) return;
    conn_->Execute(u"CREATE TABLE k (id INTEGER PRIMARY KEY, name VARCHAR(8), price INTEGER)");
    conn_->Execute(u"INSERT INTO k VALUES (1, 'one', 10), (2, 'two', 20)");
  }
  void Open(const char16_t* sql, bool refresh) {
    binder_.OpenRecordset(sql, Variant(conn_), ADODB::adOpenStatic, ADODB::adLockOptimistic,
                          ADODB::adCmdText, 1, refresh);
  }
  GridForm form_;
  clsGrid binder_;
};

// A kept column model follows the new query's fields by name; without KeepCol
// the model is rebuilt with a true column count.
TEST_P(OpenOnBackend, ReopeningKeepsOrRebuildsTheColumnModel) {
  binder_.SetGrid(&form_.dbg);
  binder_.KeepCol = true;
  Open(u"SELECT id, name FROM k ORDER BY id", false);
  ASSERT_EQ(binder_.MaxCol(), 1);
  // A static cursor opens client-side with a cache of one record.
  EXPECT_EQ(binder_.Recordset()->CursorLocation(), ADODB::adUseClient);
  EXPECT_EQ(binder_.Recordset()->CacheSize(), 1);
  binder_.SetColToolTip(Variant(int16_t{1}), u"the name");
  Open(u"SELECT price, name, id FROM k ORDER BY id", false);
  EXPECT_EQ(binder_.MaxCol(), 1);
  EXPECT_EQ(binder_.ColToolTip(Variant(int16_t{1})), u"the name");
  EXPECT_EQ(binder_.ColumnModel()[0].FieldIndex, 2);
  EXPECT_EQ(binder_.ColumnModel()[1].FieldIndex, 1);
  EXPECT_EQ(form_.dbg.CellText(1, 0), u"2");
  EXPECT_EQ(form_.dbg.CellText(1, 1), u"two");

  binder_.KeepCol = false;
  Open(u"SELECT price, name, id FROM k ORDER BY id", true);
  EXPECT_EQ(binder_.MaxCol(), 2);
  EXPECT_EQ(form_.dbg.GetColumns().Count(), 3);
  EXPECT_EQ(form_.dbg.CellText(0, 0), u"10");
  EXPECT_TRUE(binder_.ColToolTip(Variant(int16_t{1})).empty());
  EXPECT_EQ(binder_.DBMS(), 3);  // detected on OpenRecordset too
  EXPECT_TRUE(binder_.HandlesConflicts());

  // A failing Open is raised again with its description, which LastError keeps.
  try {
    Open(u"SELECT nothing FROM nowhere", false);
    ADD_FAILURE() << "the query opened";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Description(), binder_.LastError());
  }
  EXPECT_FALSE(binder_.Bound());
}

// A column list is checked whole before anything changes; a good one
// rebuilds the grid's columns, a caption starting "-" staying hidden.
TEST_P(OpenOnBackend, ColumnLists) {
  binder_.SetGrid(&form_.dbg);
  auto list = [](std::vector<Variant> fields, std::vector<Variant> captions) {
    return MakeArray({MakeArray(std::move(fields)), MakeArray(std::move(captions))});
  };
  auto open = [&](const Variant& columns) {
    binder_.OpenRecordset(u"SELECT id, name, price FROM k ORDER BY id", Variant(conn_),
                          ADODB::adOpenStatic, ADODB::adLockOptimistic, ADODB::adCmdText, 1, false,
                          columns);
  };
  open(list({Variant(u"name"), Variant(u"id")}, {Variant(u"名稱"), Variant(u"-編號")}));
  Columns& cols = form_.dbg.GetColumns();
  ASSERT_EQ(cols.Count(), 2);
  EXPECT_EQ(cols[0].Caption(), u"名稱");
  EXPECT_TRUE(cols[0].Visible());
  EXPECT_EQ(cols[1].Caption(), u"-編號");
  EXPECT_FALSE(cols[1].Visible());
  EXPECT_EQ(form_.dbg.CellText(0, 0), u"one");
  const std::pair<Variant, int32_t> bad[] = {
      {list({Variant(u"id")}, {Variant(u"a"), Variant(u"b")}), 9},  // bounds differ
      {list({Variant(int32_t{1})}, {Variant(u"a")}), 13},           // not a name
      {MakeArray({MakeArray({Variant(u"id")})}), 13},               // one array only
      {Variant(u"id"), 13},
  };
  for (const auto& [columns, number] : bad) {
    EXPECT_EQ(nubra::testing::ErrorOf([&] { open(columns); }), number);
    EXPECT_EQ(cols.Count(), 2);  // nothing changed
    EXPECT_TRUE(binder_.Bound());
  }
}

INSTANTIATE_TEST_SUITE_P(Providers, OpenOnBackend,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         bindertesting::BackendTestName);

}  // namespace
}  // namespace nubra
