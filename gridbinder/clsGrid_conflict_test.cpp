// Write conflicts produced for real: the binder's query record set and a
// second connection on the same SQLite file or PostgreSQL database.

#include <gtest/gtest.h>

#include "gridbinder/BinderFixture_test.h"
#include "gridbinder/clsGrid.h"
#include "platform/ado/Connection.h"
#include "platform/forms/FormsTesting.h"
#include "platform/testing/SampleDatabase.h"

namespace nubra {
namespace {

using bindertesting::GridForm;
using bindertesting::RecordingHost;
using gridtesting::GridDriver;
using nubra::testing::Backend;

// conn_ is the other user's connection; the binder opens its own.
class ConflictOnBackend : public bindertesting::OnBackend {
 protected:
  void SetUp() override {
    OnBackend::SetUp();
    // A skip in the base SetUp does not end this one, so it has to return by itself.
    if (IsSkipped()) return;
    other_ = conn_;
    other_->Execute(u"CREATE TABLE p (id INTEGER PRIMARY KEY, name VARCHAR(10), d DATE)");
    other_->Execute(u"INSERT INTO p VALUES (1, 'a', NULL), (2, 'b', '2024-01-02')");
  }
  // Opens the binder's record set on its own connection.
  void Open(const std::u16string& option = u"") {
    mine_ = MakeRef<ADODB::Connection>();
    mine_->Open(db_.connectionString + option);
    form_.dbg.SetAllowAddNew(true);
    binder_.SetOwner(&host_);
    binder_.SetGrid(&form_.dbg);
    binder_.OpenRecordset(u"SELECT id, name, d FROM p ORDER BY id", Variant(mine_),
                          ADODB::adOpenStatic, ADODB::adLockOptimistic, ADODB::adCmdText, 1, false);
  }
  // Reads through the other user's connection, so it shows what was stored and not what the binder
  // holds. Two rows of two fields come out as 1|a;2|b; and a Null as NULL.
  std::string Db(const std::u16string& sql) {
    auto rs = other_->Execute(sql);
    std::string out;
    for (; !rs->IsEOF(); rs->MoveNext()) {
      for (int32_t f = 0; f < rs->FieldCount(); ++f) {
        Variant v = rs->FieldValue(f);
        out += (f ? "|" : "") + (v.IsNull() ? std::string("NULL") : ToUtf8(CStr(v)));
      }
      out += ";";
    }
    return out;
  }
  std::string Boxes() const {
    std::string out;
    for (const auto& b : boxes_.Shown())
      out += std::to_string(b.buttons) + ":" + ToUtf8(b.prompt) + "\n";
    return out;
  }
  // Only types into the cell; the row is written when the test then moves to another row.
  void Edit(int32_t line, int16_t col, std::u16string_view text) {
    drive_.Click(line, col);
    drive_.Type(text);
  }

  // Members are destroyed in reverse order, so binder_ goes before the host and the grid whose
  // addresses it was given. drive_ needs form_ to be built first.
  Ref<ADODB::Connection> other_, mine_;
  GridForm form_;
  RecordingHost host_;
  clsGrid binder_;
  GridDriver drive_{form_.dbg};
  ScriptedMsgBox boxes_;
};

TEST_P(ConflictOnBackend, DuplicateAddIsExplainedAndRequeried) {
  Open();
  ASSERT_TRUE(binder_.HandlesConflicts());
  // Added after Open, so the clash shows up only when drive_.Up leaves the new row and
  // UnboundAddData calls Update.
  other_->Execute(u"INSERT INTO p VALUES (3, 'theirs', NULL)");
  while (form_.dbg.AddNewMode() != 1) drive_.Down();
  form_.dbg.SetCol(0);
  drive_.Type(u"3");
  drive_.Tab();
  drive_.Type(u"mine");
  drive_.Up();
  EXPECT_EQ(Boxes(),
            "64:您正嘗試新增已經存在的資料!!\r\n這筆資料或許是由其他使用者加入的,\r\n"
            "在按下確定後會重新讀取最新的資料。\n");
  EXPECT_EQ(Db(u"SELECT id, name FROM p WHERE id = 3"), "3|theirs;");
  // The two rows present at Open plus the other user's row; the typed one was dropped.
  EXPECT_EQ(binder_.Recordset()->RecordCount(), 3);  // re-queried
  EXPECT_FALSE(form_.dbg.DataChanged());
  EXPECT_TRUE(binder_.LastError().empty());
}

// A row changed elsewhere: OK writes the user's change over it, Cancel
// re-reads the database's values.
TEST_P(ConflictOnBackend, ChangedElsewhereAnsweredWithOverwriteOrCancel) {
  for (int32_t answer : {vbOK, vbCancel}) {
    SCOPED_TRACE(answer);
    // The first round leaves row 1 changed, so this puts back the values both rounds start from.
    other_->Execute(u"UPDATE p SET name = 'a', d = NULL WHERE id = 1");
    Open();
    boxes_.Answer(answer);
    other_->Execute(u"UPDATE p SET name = 'z' WHERE id = 1");
    Edit(0, 1, u"mine");
    drive_.Down();
    // boxes_ is not cleared between the rounds, so the count grows from 1 to 2.
    ASSERT_EQ(boxes_.Shown().size(), answer == vbOK ? 1u : 2u)
        << (host_.messages.empty() ? "" : host_.messages.back()) << Db(u"SELECT * FROM p");
    EXPECT_EQ(ToUtf8(boxes_.Shown().back().prompt),
              "這筆記錄已經被其他使者異動過了!!\r\n目前的資料和您之前所看到的不一樣,\r\n"
              "你還是確定要修改這一筆記錄嗎?");
    // 48 for vbExclamation plus 1 for vbOKCancel.
    EXPECT_EQ(boxes_.Shown().back().buttons, 49);
    std::string row = Db(u"SELECT name, d IS NULL FROM p WHERE id = 1");
    EXPECT_EQ(row.substr(0, row.find('|')), answer == vbOK ? "mine" : "z");
    // A handled conflict returns from UnboundWriteData before the row count is set to 0, so the
    // grid takes the row as written.
    EXPECT_FALSE(form_.dbg.DataChanged());
    EXPECT_EQ(ToUtf8(CStr(form_.dbg.CellValueAt(0, 1))), answer == vbOK ? "mine" : "z");
    ADODB::Recordset& rs = *binder_.Recordset();
    if (!rs.IsEOF() && !rs.IsBOF()) {
      EXPECT_EQ(rs.EditMode(), ADODB::adEditNone);
    }
  }
}

TEST_P(ConflictOnBackend, RowDeletedDuringTheForcedWrite) {
  Open();
  boxes_.Answer(vbOK);
  // Runs while the first box is shown, between the failed Update and ForceUpdate, so the forced
  // write finds the row gone.
  boxes_.OnShow = [&](const MsgBoxRequest&) {
    boxes_.OnShow = nullptr;
    other_->Execute(u"DELETE FROM p WHERE id = 2");
  };
  other_->Execute(u"UPDATE p SET name = 'x' WHERE id = 2");
  Edit(1, 1, u"mine");
  drive_.Up();
  // First the question about the changed row, then the notice that the row was deleted.
  ASSERT_EQ(boxes_.Shown().size(), 2u);
  EXPECT_EQ(ToUtf8(boxes_.Shown()[1].prompt),
            "這筆資料已被其它使用者刪除!!\r\n已經無法更新這一筆資料!!\r\n"
            "在按下確定後會重新讀取最新的資料。");
  EXPECT_EQ(boxes_.Shown()[1].buttons, 16);
  EXPECT_EQ(Db(u"SELECT count(*) FROM p"), "1;");
  EXPECT_EQ(binder_.Recordset()->RecordCount(), 1);  // re-queried
}

// With classification off handled stays false, so UnboundWriteData raises ErrorOccur with code 24
// and sets the row count to 0, which tells the grid that nothing was written.
TEST_P(ConflictOnBackend, WithoutClassificationTheRawErrorIsReported) {
  Open(u";Conflict Classification=Off");
  EXPECT_FALSE(binder_.HandlesConflicts());
  other_->Execute(u"UPDATE p SET name = 'x' WHERE id = 1");
  Edit(0, 1, u"mine");
  drive_.Down();
  EXPECT_TRUE(boxes_.Shown().empty());
  ASSERT_EQ(host_.Only("ErrorOccur(24,1)").size(), 1u);
  EXPECT_FALSE(host_.messages.back().empty());
  EXPECT_TRUE(form_.dbg.DataChanged());  // the row keeps the user's edit
  EXPECT_EQ(Db(u"SELECT name FROM p WHERE id = 1"), "x;");
}

// The forced write carries a change from Null to a value and from a value to Null.
TEST_P(ConflictOnBackend, ForceUpdateAcrossNull) {
  other_->Execute(u"UPDATE p SET name = NULL WHERE id = 2");
  Open();
  // Row 1: a text to Null; row 2: Null to a text. The other user changed the
  // same field meanwhile.
  const std::pair<int32_t, Variant> cases[] = {{0, Variant::Null()}, {1, Variant(u"v")}};
  for (const auto& [line, value] : cases) {
    SCOPED_TRACE(line);
    boxes_.Answer(vbOK);
    other_->Execute(u"UPDATE p SET name = 'z' WHERE id = " + FromUtf8(std::to_string(line + 1)));
    drive_.Click(line, 1);
    // Set directly, since typing would give a text and not Null.
    form_.dbg.GetColumns()[1].SetValue(value);
    EXPECT_FALSE(binder_.Update());  // Update reports the handled conflict too
    EXPECT_TRUE(binder_.LastError().empty()) << ToUtf8(binder_.LastError());
  }
  EXPECT_EQ(boxes_.Shown().size(), 2u);
  // Neither row keeps the other user's z. Differs counts going from a to Null and from Null to v
  // as changes, so ForceUpdate kept both values and wrote them after its Resync.
  EXPECT_EQ(Db(u"SELECT CASE WHEN name IS NULL THEN 'null' ELSE name END FROM p ORDER BY id"),
            "null;v;");
}

// Runs each test above once per backend.
INSTANTIATE_TEST_SUITE_P(Providers, ConflictOnBackend,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         bindertesting::BackendTestName);

}  // namespace
}  // namespace nubra
