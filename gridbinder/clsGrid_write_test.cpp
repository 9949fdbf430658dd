// Writing rows back through a real grid: the row-commit handshake with the
// host, field refusals, adds with RowIDs, and Update re-entered from a host.

#include <gtest/gtest.h>

#include <set>

#include "gridbinder/BinderFixture_test.h"
#include "gridbinder/clsGrid.h"

namespace nubra {
namespace {

using bindertesting::GridForm;
using bindertesting::RecordingHost;
using bindertesting::Rows;
using gridtesting::GridDriver;

struct Editing {
  Editing() : rs(Rows(3, ADODB::adLockOptimistic, true)), drive(form.dbg) {
    form.dbg.SetAllowAddNew(true);
    form.dbg.SetAllowDelete(true);
    binder.SetOwner(&host);
    binder.SetGrid(&form.dbg);
    binder.SetRecordset(rs);
  }
  // The record with this 編號, as "名稱|價格|RowID", or "none".
  std::string Record(int32_t id) {
    Variant here = rs->IsEOF() || rs->IsBOF() ? Variant() : rs->Bookmark();
    std::string out = "none";
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
      if (CLng(rs->FieldValue(0)) != id) continue;
      out = ToUtf8(CStr(rs->FieldValue(1))) + "|" + ToUtf8(CStr(rs->FieldValue(2))) + "|" +
            ToUtf8(CStr(rs->FieldValue(4)));
    }
    if (!here.IsEmpty()) rs->SetBookmark(here);
    return out;
  }
  void At(int32_t line, int16_t col) { drive.Click(line, col); }
  void ToAddNewRow(int16_t col) {
    while (form.dbg.AddNewMode() != 1) drive.Down();
    form.dbg.SetCol(col);
  }

  GridForm form;
  RecordingHost host;
  Ref<ADODB::Recordset> rs;
  clsGrid binder;
  GridDriver drive;
};

// One row of the handshake table: what the user does, what the host answers,
// and what must hold afterwards.
struct CommitCase {
  const char* name;
  std::function<void(Editing&)> act;
  std::vector<std::string> events;  // GridAction / ErrorOccur entries in order
  std::string message;              // the last ErrorOccur text, or ""
  int32_t record;                   // 編號 of the record to look at
  std::string stored;               // its 名稱|價格|RowID afterwards
  bool dataChanged;                 // the grid's row still holds edits
  int16_t addNewMode;
};

// The row-commit codes among the host's events (focus, mouse, key, typing and
// move codes left out).
std::vector<std::string> RowEvents(const RecordingHost& h) {
  static const std::set<std::string> kRowCodes = {
      "GridAction(6)",   "GridAction(9)",    "GridAction(11)",    "GridAction(12)",
      "GridAction(23)",  "GridAction(24)",   "ErrorOccur(9,1)",   "ErrorOccur(12,-1)",
      "ErrorOccur(24,1)"};
  std::vector<std::string> out;
  for (const auto& e : h.log)
    if (kRowCodes.count(e)) out.push_back(e);
  return out;
}

TEST(clsGridWrite, RowCommitHandshake) {
  const CommitCase cases[] = {
      {"a successful write",
       [](Editing& e) {
         e.At(0, 1);
         e.drive.Type(u"ok");
         e.drive.Down();
       },
       {"GridAction(9)", "GridAction(12)", "GridAction(24)", "GridAction(6)"},
       "",
       1,
       "ok|1.5|1",
       false,
       0},
      {"the host cancels code 12",
       [](Editing& e) {
         e.host.cancel[12] = 1;
         e.At(0, 1);
         e.drive.Type(u"no");
         e.drive.Down();
       },
       {"GridAction(9)", "GridAction(12)", "GridAction(24)"},
       "",
       1,
       "n1|1.5|1",
       true,
       0},
      {"a typed value the Double field refuses",
       [](Editing& e) {
         // Typing filters letters out of a numeric cell: the editor's text
         // set from code reaches the final check.
         e.At(1, 2);
         e.drive.Type(u"1");
         e.form.dbg.SetText(u"abc");
         e.drive.Down();
       },
       {"ErrorOccur(9,1)"},
       "[價格] 欄位Type mismatch",
       2,
       "n2|3|2",
       true,
       0},
      {"a text longer than the field",
       [](Editing& e) {
         // Typing stops at the field size: the editor's text set from code
         // reaches the final check.
         e.At(1, 1);
         e.drive.Commit(u"一");
         e.form.dbg.SetText(u"一二三四五六");  // 12 ANSI bytes into 10
         e.drive.Down();
       },
       {"ErrorOccur(9,1)"},
       "[名稱] 欄位字串長度超過欄位限制。",
       2,
       "n2|3|2",
       true,
       0},
      {"a new row that fails the whole-row check",
       [](Editing& e) {
         e.binder.SetAllowZeroLength(Variant(int16_t{1}), false);
         e.ToAddNewRow(0);
         e.drive.Type(u"7");
         e.drive.Up();
       },
       {"GridAction(11)", "GridAction(23)", "GridAction(9)", "ErrorOccur(12,-1)"},
       "請輸入[名稱] 欄位的資料。",
       7,
       "none",
       true,
       2},
      {"an add that gets the next RowID",
       [](Editing& e) {
         e.ToAddNewRow(0);
         e.drive.Type(u"8");
         e.drive.Tab();
         e.drive.Type(u"new");
         e.drive.Up();
       },
       {"GridAction(11)", "GridAction(23)", "GridAction(9)", "GridAction(9)", "GridAction(12)",
        "GridAction(6)"},
       "",
       8,
       "new|0|4",
       false,
       0},  // the empty Double cell is stored as Empty (0)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editing e;
    e.host.log.clear();
    c.act(e);
    EXPECT_EQ(RowEvents(e.host), c.events);
    EXPECT_EQ(e.host.messages.empty() ? "" : e.host.messages.back(), c.message);
    EXPECT_EQ(e.Record(c.record), c.stored);
    EXPECT_EQ(e.form.dbg.DataChanged(), c.dataChanged);
    EXPECT_EQ(e.form.dbg.AddNewMode(), c.addNewMode);
    if (!e.rs->IsEOF() && !e.rs->IsBOF()) {
      EXPECT_EQ(e.rs->EditMode(), ADODB::adEditNone);  // no edit left pending
    }
    // Whatever happened, the next write of a corrected row goes through.
    e.host.cancel.clear();
    e.binder.SetAllowZeroLength(Variant(int16_t{1}), true);
    if (e.form.dbg.EditActive()) {
      e.form.dbg.SetText(u"9");
    }
    if (e.form.dbg.AddNewMode() == 2) {
      e.form.dbg.GetColumns()[1].SetValue(Variant(u"fix"));
    }
    EXPECT_TRUE(e.binder.Update()) << ToUtf8(e.binder.LastError());
    EXPECT_FALSE(e.form.dbg.DataChanged());
  }
}

TEST(clsGridWrite, UpdateWithoutEditsAndCancels) {
  Editing e;
  e.At(0, 1);
  EXPECT_TRUE(e.binder.Update());  // nothing to write
  e.form.dbg.GetColumns()[1].SetValue(Variant(u"x"));
  // Cancel -1 lets the write go on; 1 stops it with "User Cancel".
  e.host.cancel[12] = 1;
  EXPECT_FALSE(e.binder.Update());
  EXPECT_EQ(e.binder.LastError(), u"User Cancel");
  e.host.cancel[12] = -1;
  EXPECT_TRUE(e.binder.Update());
  EXPECT_EQ(e.Record(1), "x|1.5|1");
}

// Update with nothing to write still numbers a row whose RowID is 0, but only
// a row the record set shows.
TEST(clsGridWrite, UpdateWithoutEditsNumbersTheRow) {
  Editing e;
  for (double bm : {2.0, 3.0}) {
    e.rs->SetBookmark(Variant(bm));
    e.rs->SetFieldValue(4, Variant(int16_t{0}));
    e.rs->Update();
  }
  e.binder.ReShowGrid();
  e.At(1, 0);
  EXPECT_TRUE(e.binder.Update());
  EXPECT_EQ(e.Record(2), "n2|3|4");
  // Row 1 lacks a number too, and is where the record set stands after the filter.
  e.rs->SetBookmark(Variant(1.0));
  e.rs->SetFieldValue(4, Variant(int16_t{0}));
  e.rs->Update();
  e.rs->SetFilter(Variant(u"編號 <> 3"));
  e.At(2, 0);  // still on screen
  EXPECT_TRUE(e.binder.Update());
  e.rs->SetFilter(Variant(int32_t{0}));
  EXPECT_EQ(e.Record(3), "n3|4.5|0");
  EXPECT_EQ(e.Record(1), "n1|1.5|0");  // not numbered in row 3's place
}

// A host handler that moves the cell while Update ends the edit: the row is
// written once and no error is reported.
TEST(clsGridWrite, UpdateReenteredFromAHostThatMovesTheCell) {
  Editing e;
  e.At(0, 1);
  e.drive.Type(u"moved");
  ASSERT_TRUE(e.form.dbg.EditActive());
  bool moved = false;
  e.host.run[9] = [&] {
    if (moved) return;
    moved = true;
    e.form.dbg.SetRow(1);
  };
  e.host.log.clear();
  EXPECT_TRUE(e.binder.Update());
  EXPECT_EQ(e.host.Only("GridAction(24)").size(), 1u);
  EXPECT_TRUE(e.host.Only("ErrorOccur").empty());
  EXPECT_EQ(e.Record(1), "moved|1.5|1");
}

// The grid's row is no longer in the record set's view: Update refuses instead
// of writing into another record.
TEST(clsGridWrite, UpdateRefusesARowTheRecordsetNoLongerShows) {
  Editing e;
  e.At(1, 1);
  e.form.dbg.GetColumns()[1].SetValue(Variant(u"lost"));
  e.rs->SetFilter(Variant(u"編號 <> 2"));
  e.host.log.clear();
  EXPECT_FALSE(e.binder.Update());
  EXPECT_EQ(e.host.Only("ErrorOccur(24,1)").size(), 1u);
  e.rs->SetFilter(Variant(int32_t{0}));
  EXPECT_EQ(e.Record(1), "n1|1.5|1");
  EXPECT_EQ(e.Record(2), "n2|3|2");
  EXPECT_EQ(e.Record(3), "n3|4.5|3");
}

TEST(clsGridWrite, DeleteGoesThroughTheHost) {
  Editing e;
  e.drive.ClickRecordSelector(1);
  e.host.cancel[10] = 1;
  e.drive.Delete();
  EXPECT_EQ(e.rs->RecordCount(), 3);
  EXPECT_EQ(e.binder.LastError(), u"User Cancel");
  e.host.cancel.clear();
  e.host.log.clear();
  e.drive.ClickRecordSelector(1);
  e.drive.Delete();
  EXPECT_EQ(e.rs->RecordCount(), 2);
  EXPECT_EQ(e.Record(2), "none");
  EXPECT_EQ(e.host.Only("GridAction(7)").size(), 1u);
}

// Refresh while a new row is being edited keeps the top row, row and column;
// a failure inside it leaves the grid drawing.
TEST(clsGridPosition, RefreshKeepsThePositionAndAlwaysReleasesTheFreeze) {
  Editing e;
  e.ToAddNewRow(1);
  e.drive.Type(u"x");
  ASSERT_EQ(e.form.dbg.AddNewMode(), 2);
  Variant first = e.form.dbg.FirstRow();
  int32_t row = e.form.dbg.Row();
  e.binder.Refresh();
  EXPECT_EQ(e.form.dbg.FirstRow(), first);
  EXPECT_EQ(e.form.dbg.Row(), row);
  EXPECT_EQ(e.form.dbg.Col(), 1);
  EXPECT_FALSE(e.form.dbg.DrawingFrozen());

  // The record set closed under the binder: Refresh fails, the grid draws again.
  e.drive.Type(u"y");
  e.rs->Close();
  EXPECT_THROW(e.binder.Refresh(), ComError);
  EXPECT_FALSE(e.form.dbg.DrawingFrozen());
}

// GridToRecordset: the grid follows the record set's current record, moving
// its current line inside the rows on screen when it can.
TEST(clsGridPosition, GridToRecordsetCases) {
  struct Case {
    const char* name;
    int32_t rows;      // records in the set
    bool allowAddNew;  // the grid's AllowAddNew
    int32_t gridLine;  // the grid's current line before (-1: the add-new row)
    int32_t record;    // the record set's position (1-based), 0 for EOF
    int32_t line;      // the grid's line afterwards (-2: not checked)
    Variant bookmark;  // the grid's bookmark afterwards (Null: the add-new row)
  };
  const Case cases[] = {
      {"a row on screen", 5, true, 0, 3, 2, Variant(3.0)},
      {"the grid's own row", 5, true, 2, 3, 2, Variant(3.0)},
      {"upwards on screen", 5, true, 4, 1, 0, Variant(1.0)},
      {"off screen: the grid scrolls to it", 40, true, 1, 30, -2, Variant(30.0)},
      {"EOF: the add-new row", 5, true, 0, 0, 5, Variant::Null()},
      {"EOF without add-new: the last row", 5, false, 0, 0, 4, Variant(5.0)},
      {"EOF with the cell on the add-new row: nothing moves", 5, true, -1, 0, 5, Variant::Null()},
      {"from the add-new row to a row", 5, true, -1, 2, 1, Variant(2.0)},
      {"EOF, the add-new row far below: the grid stays", 40, true, 0, 0, 0, Variant(1.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridForm form;
    auto rs = Rows(c.rows);
    form.dbg.SetAllowAddNew(c.allowAddNew);
    clsGrid binder;
    binder.SetGrid(&form.dbg);
    binder.SetRecordset(rs);
    if (c.gridLine >= 0) {
      form.dbg.SetRow(c.gridLine);
    } else {
      GridDriver drive(form.dbg);
      while (form.dbg.AddNewMode() != 1) drive.Down();
    }
    if (c.record == 0) {
      rs->MoveLast();
      rs->MoveNext();
    } else {
      rs->SetAbsolutePosition(c.record);
    }
    binder.GridToRecordset();
    EXPECT_EQ(form.dbg.Bookmark(), c.bookmark);
    EXPECT_EQ(form.dbg.AddNewMode(), c.bookmark.IsNull() ? 1 : 0);
    if (c.line != -2) {
      EXPECT_EQ(form.dbg.Row(), c.line);
    }
    if (c.record != 0) {
      EXPECT_EQ(rs->Bookmark(), Variant(double(c.record)));  // the record set stays
    }
  }
}

TEST(clsGridPosition, FindAndRecordsetToGrid) {
  Editing e;
  e.At(0, 0);
  EXPECT_FALSE(e.binder.Find(u"名稱 = 'zz'", 0, ADODB::adSearchForward));
  EXPECT_EQ(e.rs->Bookmark(), e.form.dbg.Bookmark());  // back on the grid's row
  EXPECT_TRUE(e.binder.Find(u"名稱 = 'n3'", 0, ADODB::adSearchForward));
  EXPECT_EQ(e.form.dbg.Bookmark(), Variant(3.0));
  e.ToAddNewRow(0);
  e.binder.RecordsetToGrid();
  EXPECT_TRUE(e.rs->IsEOF());
}

}  // namespace
}  // namespace nubra

namespace nubra {
namespace {

// Once 32767 numbers are out, new rows take the lowest free RowID; with every
// number taken a new row is refused instead of getting -1.
TEST(clsGridWrite, RowIDsReuseFreeNumbersAndRefuseWhenNoneIsLeft) {
  auto rs = MakeRef<ADODB::Recordset>();
  rs->AppendField(u"編號", ADODB::adInteger);
  rs->AppendField(u"RowID", ADODB::adSmallInt);
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, ADODB::adLockOptimistic);
  for (int32_t id = 1; id <= 32767; ++id) {
    if (id == 3) continue;
    rs->AddNew();
    rs->SetFieldValue(0, Variant(id));
    rs->SetFieldValue(1, Variant(static_cast<int16_t>(id)));
    rs->Update();
  }
  GridForm form;
  RecordingHost host;
  form.dbg.SetAllowAddNew(true);
  clsGrid binder;
  binder.SetOwner(&host);
  binder.SetGrid(&form.dbg);
  binder.SetRecordset(rs);
  ASSERT_EQ(binder.RowIDCounter(), 32767);
  GridDriver drive(form.dbg);
  auto addRow = [&](const char16_t* id) {
    form.dbg.SetBookmark(Variant(double(rs->RecordCount())));
    drive.Down();
    ASSERT_EQ(form.dbg.AddNewMode(), 1);
    form.dbg.SetCol(0);
    drive.Type(id);
    drive.Up();
  };
  addRow(u"3");
  rs->Find(u"編號 = 3", 0, ADODB::adSearchForward, Variant(int32_t{ADODB::adBookmarkFirst}));
  ASSERT_FALSE(rs->IsEOF());
  EXPECT_EQ(rs->FieldValue(1), Variant(int16_t{3}));
  EXPECT_FALSE(form.dbg.DataChanged());

  host.log.clear();
  addRow(u"40000");
  EXPECT_EQ(rs->RecordCount(), 32767);  // not added
  EXPECT_EQ(form.dbg.AddNewMode(), 2);
  EXPECT_EQ(host.Only("ErrorOccur(24,1)").size(), 1u);
  EXPECT_EQ(host.messages.back(), "[RowID] 欄位已沒有可用的編號。");
}

}  // namespace
}  // namespace nubra

namespace nubra {
namespace {

// A write that fails takes back only the binder's own edit: a change the
// batch already holds for that row stays.
TEST(clsGridWrite, AFailedWriteKeepsTheRowsPendingBatchChange) {
  GridForm form;
  RecordingHost host;
  auto rs = Rows(3, ADODB::adLockBatchOptimistic);
  rs->MoveFirst();
  rs->MoveNext();
  rs->SetFieldValue(1, Variant(u"cached"));
  rs->Update();  // row 2 now has a pending change in the batch
  clsGrid binder;
  binder.SetOwner(&host);
  binder.SetGrid(&form.dbg);
  binder.SetRecordset(rs);
  GridDriver drive(form.dbg);
  drive.Click(1, 0);
  form.dbg.GetColumns()[2].SetValue(Variant(u"abc"));  // from code: no field check
  drive.Down();
  ASSERT_EQ(host.Only("ErrorOccur(24,1)").size(), 1u);
  EXPECT_EQ(host.messages.back(), "[價格] 欄位Type mismatch");
  EXPECT_TRUE(form.dbg.DataChanged());
  rs->SetBookmark(Variant(2.0));
  EXPECT_EQ(rs->FieldValue(1), Variant(u"cached"));
  EXPECT_EQ(rs->FieldValue(2), Variant(3.0));
  EXPECT_EQ(rs->Status() & ADODB::adRecModified, ADODB::adRecModified);
}

}  // namespace
}  // namespace nubra
