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
