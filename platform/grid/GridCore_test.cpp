#include "platform/grid/GridCore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/grid/GridTesting.h"

namespace nubra {
namespace {

using gridtesting::GridDriver;
using gridtesting::RecordingOwner;
using gridtesting::Show;
using ::testing::ElementsAreArray;

// Three columns A, B, C; rows "a1","b1","c1", ...; five lines on screen.
struct GridFixture {
  explicit GridFixture(int rows, bool allowAddNew = true, int lines = 5) {
    for (int i = 1; i <= rows; ++i) {
      std::u16string n = FromUtf8(std::to_string(i));
      owner.AddRow({Variant(u"a" + n), Variant(u"b" + n), Variant(u"c" + n)});
    }
    grid.SetOwner(&owner);
    for (int16_t i = 0; i < 3; ++i) {
      Column& c = grid.GetColumns().Add(i);
      c.SetDataField(std::u16string(1, u'A' + i));
      c.SetCaption(std::u16string(1, u'A' + i));
      c.SetVisible(true);
      c.SetWidth(1000);
    }
    grid.SetTabAction(2);
    grid.SetAllowAddNew(allowAddNew);
    grid.SetAllowDelete(true);
    grid.SetViewSize(4800, grid.HeaderHeight() + lines * grid.RowHeight());
    grid.Refresh();
    owner.Clear();
  }
  RecordingOwner owner;
  GridCore grid;
  GridDriver drive{grid};
};

std::string Cell(GridCore& g, int16_t col) { return ToUtf8(g.GetColumns()[col].Text()); }

// ------------------------------------------------------------ life cycle

struct LifeCycleCase {
  const char* name;
  int rows;
  std::function<void(GridFixture&)> before;  // brings the grid to the starting state
  std::function<void(GridFixture&)> action;
  std::vector<std::string> expected;
  std::function<void(GridFixture&)> check;
};

void ToAddNewRow(GridFixture& f) {
  f.grid.SetRow(f.grid.VisibleRows() - 1);
  ASSERT_EQ(f.grid.AddNewMode(), 1);
}

TEST(GridLifeCycle, NotificationOrderForEachStep) {
  const LifeCycleCase cases[] = {
      {"first key into a clean cell",
       3,
       nullptr,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       {"KeyDown(88,0)", "KeyPress(120)", "BeforeColEdit(0,120)", "ColEdit(0)", "Change",
        "KeyUp(88,0)"},
       [](GridFixture& f) {
         EXPECT_TRUE(f.grid.EditActive());
         EXPECT_TRUE(f.grid.DataChanged());
         EXPECT_EQ(ToUtf8(f.grid.Text()), "x");  // the key replaces the cell's text
       }},
      {"more keys while editing",
       3,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       [](GridFixture& f) { f.drive.Type(u"y"); },
       {"KeyDown(89,0)", "KeyPress(121)", "Change", "KeyUp(89,0)"},
       [](GridFixture& f) { EXPECT_EQ(ToUtf8(f.grid.Text()), "xy"); }},
      {"BeforeColEdit cancelled keeps the cell",
       3,
       [](GridFixture& f) { f.owner.cancel["BeforeColEdit"] = 1; },
       [](GridFixture& f) { f.drive.Type(u"x"); },
       {"KeyDown(88,0)", "KeyPress(120)", "BeforeColEdit(0,120)", "KeyUp(88,0)"},
       [](GridFixture& f) {
         EXPECT_FALSE(f.grid.EditActive());
         EXPECT_FALSE(f.grid.DataChanged());
         EXPECT_EQ(Cell(f.grid, 0), "a1");
       }},
      {"KeyAscii 0 swallows the character",
       3,
       [](GridFixture& f) { f.owner.onKeyPress = [](int16_t& k) { k = 0; }; },
       [](GridFixture& f) { f.drive.Type(u"x"); },
       {"KeyDown(88,0)", "KeyPress(120)", "KeyUp(88,0)"},
       [](GridFixture& f) { EXPECT_FALSE(f.grid.EditActive()); }},
      {"KeyPress may replace the character",
       3,
       [](GridFixture& f) { f.owner.onKeyPress = [](int16_t& k) { k = u'X'; }; },
       [](GridFixture& f) { f.drive.Type(u"x"); },
       {"KeyDown(88,0)", "KeyPress(120)", "BeforeColEdit(0,88)", "ColEdit(0)", "Change",
        "KeyUp(88,0)"},
       [](GridFixture& f) { EXPECT_EQ(ToUtf8(f.grid.Text()), "X"); }},
      {"first key on the add-new row starts a new row",
       3,
       ToAddNewRow,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       {"KeyDown(88,0)", "KeyPress(120)", "BeforeColEdit(0,120)", "BeforeInsert", "OnAddNew",
        "ColEdit(0)", "Change", "KeyUp(88,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.grid.AddNewMode(), 2);
         EXPECT_TRUE(f.grid.Bookmark().IsNull());
         EXPECT_EQ(f.grid.Row(), 3);  // the new row sits above the add-new row
         EXPECT_EQ(f.grid.VisibleRows(), 5);
       }},
      {"BeforeInsert cancelled stays on the add-new row",
       3,
       [](GridFixture& f) {
         ToAddNewRow(f);
         f.owner.cancel["BeforeInsert"] = 1;
       },
       [](GridFixture& f) { f.drive.Type(u"x"); },
       {"KeyDown(88,0)", "KeyPress(120)", "BeforeColEdit(0,120)", "BeforeInsert", "KeyUp(88,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.grid.AddNewMode(), 1);
         EXPECT_FALSE(f.grid.EditActive());
         EXPECT_EQ(Cell(f.grid, 0), "");
       }},
      {"Tab to the next column of the same row",
       3,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       [](GridFixture& f) { f.drive.Tab(); },
       {"KeyDown(9,0)", "BeforeColUpdate(0,\"a1\")", "AfterColUpdate(0)", "AfterColEdit(0)",
        "RowColChange(1,0)", "KeyUp(9,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.grid.Col(), 1);
         EXPECT_TRUE(f.grid.DataChanged());
         EXPECT_FALSE(f.grid.EditActive());
         EXPECT_EQ(Cell(f.grid, 0), "x");
       }},
      {"BeforeColUpdate cancelled keeps the editor and the text",
       3,
       [](GridFixture& f) {
         f.drive.Type(u"x");
         f.owner.cancel["BeforeColUpdate"] = 1;
       },
       [](GridFixture& f) { f.drive.Tab(); },
       {"KeyDown(9,0)", "BeforeColUpdate(0,\"a1\")", "KeyUp(9,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.grid.Col(), 0);
         EXPECT_TRUE(f.grid.EditActive());
         EXPECT_EQ(ToUtf8(f.grid.Text()), "x");
       }},
      {"Enter while editing ends the cell edit in place",
       3,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       [](GridFixture& f) { f.drive.Enter(); },
       {"KeyDown(13,0)", "BeforeColUpdate(0,\"a1\")", "AfterColUpdate(0)", "AfterColEdit(0)",
        "KeyUp(13,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.grid.Col(), 0);
         EXPECT_FALSE(f.grid.EditActive());
         EXPECT_TRUE(f.grid.DataChanged());
       }},
      {"another row from an unchanged row",
       3,
       nullptr,
       [](GridFixture& f) { f.drive.Down(); },
       {"KeyDown(40,0)", "RowColChange(1,0)", "KeyUp(40,0)"},
       [](GridFixture& f) { EXPECT_EQ(Show(f.grid.Bookmark()), "2"); }},
      {"another row from a changed row writes it",
       3,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       [](GridFixture& f) { f.drive.Down(); },
       {"KeyDown(40,0)", "BeforeColUpdate(0,\"a1\")", "AfterColUpdate(0)", "AfterColEdit(0)",
        "BeforeUpdate", "UnboundWriteData(1,\"x\";Null;Null)", "AfterUpdate", "RowColChange(1,0)",
        "KeyUp(40,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(Show(f.grid.Bookmark()), "2");
         EXPECT_FALSE(f.grid.DataChanged());
         EXPECT_EQ(ToUtf8(f.grid.CellText(0, 0)), "x");
         EXPECT_EQ(Show(f.owner.RowValues(0)[0]), "\"x\"");
       }},
      {"refused write keeps the row and its values",
       3,
       [](GridFixture& f) {
         f.drive.Type(u"x");
         f.owner.refuseWrite = true;
       },
       [](GridFixture& f) { f.drive.Down(); },
       {"KeyDown(40,0)", "BeforeColUpdate(0,\"a1\")", "AfterColUpdate(0)", "AfterColEdit(0)",
        "BeforeUpdate", "UnboundWriteData(1,\"x\";Null;Null)", "Error(6153,1)", "KeyUp(40,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(Show(f.grid.Bookmark()), "1");
         EXPECT_TRUE(f.grid.DataChanged());
         EXPECT_EQ(Cell(f.grid, 0), "x");
         EXPECT_EQ(Show(f.owner.RowValues(0)[0]), "\"a1\"");
       }},
      {"BeforeUpdate cancelled keeps the row",
       3,
       [](GridFixture& f) {
         f.drive.Type(u"x");
         f.drive.Enter();
         f.owner.cancel["BeforeUpdate"] = 1;
       },
       [](GridFixture& f) { f.drive.Down(); },
       {"KeyDown(40,0)", "BeforeUpdate", "KeyUp(40,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(Show(f.grid.Bookmark()), "1");
         EXPECT_TRUE(f.grid.DataChanged());
       }},
      {"leaving a new row adds it",
       3,
       [](GridFixture& f) {
         ToAddNewRow(f);
         f.drive.Type(u"x");
       },
       [](GridFixture& f) { f.drive.Up(); },
       {"KeyDown(38,0)", "BeforeColUpdate(0,Empty)", "AfterColUpdate(0)", "AfterColEdit(0)",
        "BeforeUpdate", "UnboundAddData(Null,\"x\";Null;Null)", "AfterUpdate", "AfterInsert",
        "RowColChange(4,0)", "KeyUp(38,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.grid.AddNewMode(), 0);
         EXPECT_EQ(Show(f.grid.Bookmark()), "3");
         EXPECT_EQ(f.owner.Size(), 4);
         EXPECT_EQ(ToUtf8(f.grid.CellText(3, 0)), "x");
       }},
      {"a new row left for the add-new row",
       3,
       [](GridFixture& f) {
         ToAddNewRow(f);
         f.drive.Type(u"x");
       },
       [](GridFixture& f) { f.drive.Down(); },
       {"KeyDown(40,0)", "BeforeColUpdate(0,Empty)", "AfterColUpdate(0)", "AfterColEdit(0)",
        "BeforeUpdate", "UnboundAddData(Null,\"x\";Null;Null)", "AfterUpdate", "AfterInsert",
        "RowColChange(4,0)", "KeyUp(40,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.grid.AddNewMode(), 1);
         EXPECT_EQ(f.grid.Row(), 4);
       }},
      {"refused add keeps the new row",
       3,
       [](GridFixture& f) {
         ToAddNewRow(f);
         f.drive.Type(u"x");
         f.owner.refuseAdd = true;
       },
       [](GridFixture& f) { f.drive.Up(); },
       {"KeyDown(38,0)", "BeforeColUpdate(0,Empty)", "AfterColUpdate(0)", "AfterColEdit(0)",
        "BeforeUpdate", "UnboundAddData(Null,\"x\";Null;Null)", "Error(6154,1)", "KeyUp(38,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.grid.AddNewMode(), 2);
         EXPECT_EQ(Cell(f.grid, 0), "x");
         EXPECT_EQ(f.owner.Size(), 3);
       }},
      {"Esc while editing restores the text",
       3,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       [](GridFixture& f) { f.drive.Esc(); },
       {"KeyDown(27,0)", "KeyPress(27)", "AfterColEdit(0)", "KeyUp(27,0)"},
       [](GridFixture& f) {
         EXPECT_FALSE(f.grid.EditActive());
         EXPECT_FALSE(f.grid.DataChanged());
         EXPECT_EQ(Cell(f.grid, 0), "a1");
       }},
      {"Esc on a changed cell not being edited restores it",
       3,
       [](GridFixture& f) {
         f.drive.Type(u"x");
         f.drive.Enter();
       },
       [](GridFixture& f) { f.drive.Esc(); },
       {"KeyDown(27,0)", "KeyPress(27)", "KeyUp(27,0)"},
       [](GridFixture& f) {
         EXPECT_FALSE(f.grid.DataChanged());
         EXPECT_EQ(Cell(f.grid, 0), "a1");
       }},
      {"Esc on a started new row drops it",
       3,
       [](GridFixture& f) {
         ToAddNewRow(f);
         f.drive.Type(u"x");
         f.drive.Enter();
       },
       [](GridFixture& f) { f.drive.Esc(); },
       {"KeyDown(27,0)", "KeyPress(27)", "KeyUp(27,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.grid.AddNewMode(), 1);
         EXPECT_FALSE(f.grid.DataChanged());
         EXPECT_EQ(f.grid.VisibleRows(), 4);
       }},
      {"F2 opens the editor without a character",
       3,
       nullptr,
       [](GridFixture& f) { f.drive.Key(vbkey::kF2); },
       {"KeyDown(113,0)", "BeforeColEdit(0,0)", "ColEdit(0)", "KeyUp(113,0)"},
       [](GridFixture& f) {
         EXPECT_TRUE(f.grid.EditActive());
         EXPECT_FALSE(f.grid.DataChanged());
         EXPECT_EQ(f.grid.SelStart(), 2);
       }},
      {"click on another row",
       3,
       nullptr,
       [](GridFixture& f) { f.drive.Click(2, 1); },
       {"MouseDown(1,0)", "RowColChange(1,0)", "MouseUp(1,0)", "Click"},
       [](GridFixture& f) {
         EXPECT_EQ(f.grid.Row(), 2);
         EXPECT_EQ(f.grid.Col(), 1);
       }},
      {"click on another row after an edit writes it",
       3,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       [](GridFixture& f) { f.drive.Click(1, 0); },
       {"MouseDown(1,0)", "BeforeColUpdate(0,\"a1\")", "AfterColUpdate(0)", "AfterColEdit(0)",
        "BeforeUpdate", "UnboundWriteData(1,\"x\";Null;Null)", "AfterUpdate", "RowColChange(1,0)",
        "MouseUp(1,0)", "Click"},
       nullptr},
      {"click on the current cell opens the editor",
       3,
       nullptr,
       [](GridFixture& f) { f.drive.Click(0, 0); },
       {"MouseDown(1,0)", "BeforeColEdit(0,0)", "ColEdit(0)", "MouseUp(1,0)", "Click"},
       [](GridFixture& f) { EXPECT_TRUE(f.grid.EditActive()); }},
      {"double-click raises DblClick",
       3,
       nullptr,
       [](GridFixture& f) { f.drive.DoubleClick(1, 2); },
       {"MouseDown(1,0)", "RowColChange(1,0)", "MouseUp(1,0)", "Click", "DblClick", "MouseUp(1,0)"},
       nullptr},
      {"input-method commit arrives as typed characters",
       3,
       nullptr,
       [](GridFixture& f) { f.drive.Commit(u"上架"); },
       {"KeyDown(229,0)", "KeyPress(-23465)", "BeforeColEdit(0,-23465)", "ColEdit(0)", "Change",
        "KeyUp(229,0)", "KeyDown(229,0)", "KeyPress(-21413)", "Change", "KeyUp(229,0)"},
       [](GridFixture& f) { EXPECT_EQ(ToUtf8(f.grid.Text()), "上架"); }},
      {"a replaced double-byte code is typed as its character; 𠀀 keeps itself",
       3,
       [](GridFixture& f) {
         f.owner.onKeyPress = [](int16_t& k) {
           if (k == -23465) k = -21413;  // 上 becomes 架
         };
       },
       [](GridFixture& f) { f.drive.Commit(u"上\U00020000"); },
       {"KeyDown(229,0)", "KeyPress(-23465)", "BeforeColEdit(0,-21413)", "ColEdit(0)", "Change",
        "KeyUp(229,0)", "KeyDown(229,0)", "KeyPress(-10176)", "Change", "KeyUp(229,0)",
        "KeyDown(229,0)", "KeyPress(-9216)", "Change", "KeyUp(229,0)"},
       [](GridFixture& f) { EXPECT_EQ(ToUtf8(f.grid.Text()), "架\U00020000"); }},
      {"record selector then Delete",
       3,
       nullptr,
       [](GridFixture& f) {
         f.drive.ClickRecordSelector(1);
         f.drive.Delete();
       },
       {"MouseDown(1,0)", "SelChange", "RowColChange(1,0)", "MouseUp(1,0)", "Click",
        "KeyDown(46,0)", "BeforeDelete", "UnboundDeleteRow(2)", "AfterDelete", "RowColChange(2,0)",
        "KeyUp(46,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.owner.Size(), 2);
         EXPECT_EQ(Show(f.grid.Bookmark()), "3");
         EXPECT_EQ(f.grid.GetSelBookmarks().Count(), 0);
       }},
      {"BeforeDelete cancelled deletes nothing",
       3,
       [](GridFixture& f) {
         f.drive.ClickRecordSelector(1);
         f.owner.cancel["BeforeDelete"] = 1;
       },
       [](GridFixture& f) { f.drive.Delete(); },
       {"KeyDown(46,0)", "BeforeDelete", "KeyUp(46,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.owner.Size(), 3);
         EXPECT_EQ(f.grid.GetSelBookmarks().Count(), 1);
       }},
      {"refused delete keeps the row selected",
       3,
       [](GridFixture& f) {
         f.drive.ClickRecordSelector(1);
         f.owner.refuseDelete = true;
       },
       [](GridFixture& f) { f.drive.Delete(); },
       {"KeyDown(46,0)", "BeforeDelete", "UnboundDeleteRow(2)", "Error(6155,1)", "KeyUp(46,0)"},
       [](GridFixture& f) {
         EXPECT_EQ(f.owner.Size(), 3);
         EXPECT_EQ(f.grid.GetSelBookmarks().Count(), 1);
       }},
      {"wheel scrolls after a Scroll notification",
       20,
       nullptr,
       [](GridFixture& f) { f.drive.Wheel(3); },
       {"Scroll"},
       [](GridFixture& f) {
         EXPECT_EQ(Show(f.grid.FirstRow()), "4");
         EXPECT_EQ(f.grid.Row(), -1);  // the current row scrolled out of sight
         EXPECT_EQ(Show(f.grid.Bookmark()), "1");
       }},
      {"Scroll cancelled does not scroll",
       20,
       [](GridFixture& f) { f.owner.cancel["Scroll"] = 1; },
       [](GridFixture& f) { f.drive.Wheel(3); },
       {"Scroll"},
       [](GridFixture& f) { EXPECT_EQ(Show(f.grid.FirstRow()), "1"); }},
      {"heading click selects the column",
       3,
       nullptr,
       [](GridFixture& f) { f.drive.ClickHeading(2); },
       {"MouseDown(1,0)", "SelChange", "HeadClick(2)", "MouseUp(1,0)", "Click"},
       [](GridFixture& f) { EXPECT_EQ(f.grid.SelStartCol(), 2); }},
      {"SelChange cancelled restores the selection",
       3,
       [](GridFixture& f) { f.owner.cancel["SelChange"] = 1; },
       [](GridFixture& f) { f.drive.ClickHeading(2); },
       {"MouseDown(1,0)", "SelChange", "HeadClick(2)", "MouseUp(1,0)", "Click"},
       [](GridFixture& f) { EXPECT_EQ(f.grid.SelStartCol(), -1); }},
      {"losing the focus ends the cell edit, not the row",
       3,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       [](GridFixture& f) { f.drive.FocusOut(); },
       {"BeforeColUpdate(0,\"a1\")", "AfterColUpdate(0)", "AfterColEdit(0)", "LostFocus"},
       [](GridFixture& f) {
         EXPECT_FALSE(f.grid.EditActive());
         EXPECT_TRUE(f.grid.DataChanged());
       }},
      {"setting Bookmark to its own value writes the row",
       3,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       [](GridFixture& f) { f.grid.SetBookmark(f.grid.Bookmark()); },
       {"BeforeColUpdate(0,\"a1\")", "AfterColUpdate(0)", "AfterColEdit(0)", "BeforeUpdate",
        "UnboundWriteData(1,\"x\";Null;Null)", "AfterUpdate"},
       [](GridFixture& f) { EXPECT_FALSE(f.grid.DataChanged()); }},
      {"EditActive False from code runs the column events",
       3,
       [](GridFixture& f) { f.drive.Type(u"x"); },
       [](GridFixture& f) { f.grid.SetEditActive(false); },
       {"BeforeColUpdate(0,\"a1\")", "AfterColUpdate(0)", "AfterColEdit(0)"},
       nullptr},
      {"values set from code fire nothing",
       3,
       nullptr,
       [](GridFixture& f) { f.grid.GetColumns()[1].SetValue(Variant(u"zz")); },
       {},
       [](GridFixture& f) {
         EXPECT_TRUE(f.grid.DataChanged());
         EXPECT_TRUE(f.grid.GetColumns()[1].DataChanged());
         EXPECT_FALSE(f.grid.GetColumns()[0].DataChanged());
       }},
      {"DataChanged False from code drops the edits",
       3,
       [](GridFixture& f) {
         f.drive.Type(u"x");
         f.drive.Tab();
         f.drive.Type(u"y");
       },
       [](GridFixture& f) { f.grid.SetDataChanged(false); },
       {},
       [](GridFixture& f) {
         EXPECT_FALSE(f.grid.EditActive());
         EXPECT_EQ(Cell(f.grid, 0), "a1");
         EXPECT_EQ(Cell(f.grid, 1), "b1");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridFixture f(c.rows);
    if (c.before) c.before(f);
    f.owner.Clear();
    c.action(f);
    EXPECT_THAT(f.owner.log, ElementsAreArray(c.expected));
    if (c.check) c.check(f);
  }
}

TEST(GridLifeCycle, AddNewModeInsideTheNotifications) {
  GridFixture f(2);
  ToAddNewRow(f);
  std::vector<int> seen;
  for (const char* n : {"BeforeColEdit", "BeforeInsert", "OnAddNew", "ColEdit", "Change"})
    f.owner.run[n] = [&] { seen.push_back(f.grid.AddNewMode()); };
  f.drive.Type(u"x");
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 2, 2, 2}));
}

TEST(GridLifeCycle, ValuesSetInOnAddNewCountAsEntered) {
  GridFixture f(2);
  ToAddNewRow(f);
  f.owner.run["OnAddNew"] = [&] { f.grid.GetColumns()[2].SetValue(Variant(u"default")); };
  f.drive.Type(u"x");
  f.owner.Clear();
  f.drive.Up();
  ASSERT_GE(f.owner.log.size(), 6u);
  EXPECT_EQ(f.owner.log[5], "UnboundAddData(Null,\"x\";Null;\"default\")");
}

TEST(GridLifeCycle, BeforeColUpdateSeesAndMayReplaceTheNewValue) {
  GridFixture f(2);
  f.drive.Type(u"12");
  std::string seen;
  f.owner.run["BeforeColUpdate"] = [&] {
    seen = Show(f.grid.GetColumns()[0].Value());
    f.grid.GetColumns()[0].SetValue(Variant(int32_t{12}));  // the converted value
  };
  f.drive.Down();
  EXPECT_EQ(seen, "\"12\"");
  EXPECT_EQ(Show(f.owner.RowValues(0)[0]), "12&");
}

TEST(GridLifeCycle, RefusedWriteCanBeRetriedWithTheSameValues) {
  GridFixture f(3);
  f.drive.Type(u"x");
  f.drive.Tab();
  f.drive.Type(u"y");
  f.owner.refuseWrite = true;
  f.drive.Down();
  f.drive.Down();
  EXPECT_EQ(Show(f.grid.Bookmark()), "1");
  f.owner.refuseWrite = false;
  f.owner.Clear();
  f.drive.Down();
  EXPECT_EQ(Show(f.grid.Bookmark()), "2");
  EXPECT_EQ(Show(f.owner.RowValues(0)[0]), "\"x\"");
  EXPECT_EQ(Show(f.owner.RowValues(0)[1]), "\"y\"");
}

TEST(GridLifeCycle, RefusedAddCanBeRetried) {
  GridFixture f(1);
  ToAddNewRow(f);
  f.drive.Type(u"new");
  f.owner.refuseAdd = true;
  f.drive.Up();
  EXPECT_EQ(f.grid.AddNewMode(), 2);
  f.owner.refuseAdd = false;
  f.drive.Up();
  EXPECT_EQ(f.grid.AddNewMode(), 0);
  ASSERT_EQ(f.owner.Size(), 2);
  EXPECT_EQ(Show(f.owner.RowValues(1)[0]), "\"new\"");
}

TEST(GridLifeCycle, BookmarkMinusOneIsKeptUntilTheNextRead) {
  GridFixture f(2);
  ToAddNewRow(f);
  f.drive.Type(u"x");
  f.owner.addBookmark = -1.0;
  f.drive.Up();
  f.grid.SetRow(2);  // the added row
  EXPECT_EQ(Show(f.grid.Bookmark()), "-1");
  EXPECT_EQ(Show(f.grid.FirstRow()), "1");
  f.grid.ReBind();
  EXPECT_EQ(Show(f.grid.Bookmark()), "3");  // the row as the owner now has it
}

TEST(GridLifeCycle, LockedColumnsAndReadOnlyGridsTakeNoTyping) {
  struct Case {
    bool locked;
    bool allowUpdate;
    bool onAddNewRow;
    bool edits;
  };
  const Case cases[] = {{false, true, false, true},
                        {true, true, false, false},
                        {false, false, false, false},
                        {false, false, true, true},
                        {true, false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locked << c.allowUpdate << c.onAddNewRow);
    GridFixture f(2);
    f.grid.GetColumns()[0].SetLocked(c.locked);
    f.grid.SetAllowUpdate(c.allowUpdate);
    if (c.onAddNewRow) ToAddNewRow(f);
    f.drive.Type(u"x");
    EXPECT_EQ(f.grid.EditActive(), c.edits);
  }
}

// ---------------------------------------------------------------- reading

TEST(GridReading, FirstDisplayReadsOnePageForward) {
  GridFixture f(0);
  f.owner.AddRow({Variant(u"x"), Variant(u"y"), Variant(u"z")});
  f.grid.Refresh();
  EXPECT_THAT(f.owner.reads, ElementsAreArray({"UnboundReadData(Null,next,5)=1"}));
}

TEST(GridReading, ForwardAndBackwardAtBothEnds) {
  struct Case {
    const char* name;
    int rows;
    std::function<void(GridFixture&)> action;
    std::vector<std::string> reads;
    std::string firstRow;
  };
  const Case cases[] = {
      {"backward at the start reads nothing",
       20,
       [](GridFixture& f) { f.drive.Wheel(-1); },
       {"UnboundReadData(1,prior,1)=0"},
       "1"},
      {"forward one row",
       20,
       [](GridFixture& f) { f.drive.Wheel(1); },
       {"UnboundReadData(5,next,1)=1"},
       "2"},
      {"forward past the end delivers fewer",
       6,
       [](GridFixture& f) { f.drive.Wheel(5); },
       {"UnboundReadData(5,next,5)=1"},
       "3"},
      {"forward at the end reads nothing more",
       6,
       [](GridFixture& f) {
         f.drive.Wheel(5);
         f.owner.Clear();
         f.drive.Wheel(1);
       },
       {},
       "3"},
      {"backward from the end",
       20,
       [](GridFixture& f) { f.drive.ScrollTo(f.grid.ScrollMaximum()); },
       {"UnboundReadData(Null,prior,4)=4"},
       "17"},
      {"backward one row after the end",
       20,
       [](GridFixture& f) {
         f.drive.ScrollTo(f.grid.ScrollMaximum());
         f.owner.Clear();
         f.drive.Wheel(-1);
       },
       {"UnboundReadData(17,prior,1)=1"},
       "16"},
      {"an empty data set", 0, [](GridFixture& f) { f.drive.Wheel(1); }, {}, "Null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridFixture f(c.rows);
    f.grid.SetApproxCount(c.rows);
    c.action(f);
    EXPECT_THAT(f.owner.reads, ElementsAreArray(c.reads));
    EXPECT_EQ(Show(f.grid.FirstRow()), c.firstRow);
  }
}

TEST(GridReading, PageByPageVisitsEveryRowOnceAndHoldsOnlyAPage) {
  for (bool relative : {true, false}) {
    SCOPED_TRACE(relative);
    GridFixture f(47, false);
    f.owner.answerRelative = relative;
    f.grid.SetApproxCount(47);
    std::vector<std::string> tops{Show(f.grid.FirstRow())};
    for (int i = 0; i < 20; ++i) {
      f.drive.Key(vbkey::kPageDown);
      tops.push_back(Show(f.grid.FirstRow()));
      EXPECT_LE(f.grid.VisibleRows(), f.grid.Capacity());
    }
    EXPECT_EQ(tops[1], "6");
    EXPECT_EQ(tops.back(), "43");
    EXPECT_EQ(ToUtf8(f.grid.CellText(4, 0)), "a47");
    // Every row was read once: the first page, then only the rows coming into view.
    EXPECT_EQ(f.owner.rowsRead, 47);
  }
}

TEST(GridReading, ScrollBarJumpUsesRelativeBookmarksOrReads) {
  for (bool relative : {true, false}) {
    SCOPED_TRACE(relative);
    GridFixture f(1000, false);
    f.owner.answerRelative = relative;
    f.grid.SetApproxCount(1000);
    f.owner.rowsRead = 0;
    f.drive.ScrollTo(500);
    EXPECT_EQ(Show(f.grid.FirstRow()), "501");
    EXPECT_EQ(f.grid.ScrollPosition(), 500);
    if (relative) {
      EXPECT_LE(f.owner.rowsRead, 5);
    }
  }
}

TEST(GridReading, AddNewRowOnlyWithAllowAddNew) {
  struct Case {
    int rows;
    bool allow;
    int lines;
    int modeAtEnd;
  };
  const Case cases[] = {{0, true, 1, 1}, {0, false, 0, 0}, {3, true, 4, 1}, {3, false, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, AllowAddNew " << c.allow);
    GridFixture f(c.rows, c.allow);
    EXPECT_EQ(f.grid.VisibleRows(), c.lines);
    for (int i = 0; i < 5; ++i) f.drive.Down();
    EXPECT_EQ(f.grid.AddNewMode(), c.modeAtEnd);
    if (c.lines == 0) {
      EXPECT_EQ(f.grid.Row(), -1);
      EXPECT_TRUE(f.grid.Bookmark().IsNull());
    }
  }
}

TEST(GridReading, DownScrollsToTheAddNewRowBelowAFullPage) {
  GridFixture f(5);
  for (int i = 0; i < 5; ++i) f.drive.Down();
  EXPECT_EQ(f.grid.AddNewMode(), 1);
  EXPECT_EQ(Show(f.grid.FirstRow()), "2");
  EXPECT_EQ(f.grid.Row(), 4);
}

TEST(GridReading, RefreshGoesToTheTopAndReBindKeepsThePosition) {
  GridFixture f(30);
  f.grid.SetApproxCount(30);
  f.drive.Wheel(7);
  f.grid.SetRow(2);
  f.grid.SetCol(1);
  EXPECT_EQ(Show(f.grid.Bookmark()), "10");
  f.owner.Clear();
  f.grid.ReBind();
  EXPECT_EQ(Show(f.grid.FirstRow()), "8");
  EXPECT_EQ(Show(f.grid.Bookmark()), "10");
  EXPECT_EQ(f.grid.Col(), 1);
  EXPECT_THAT(f.owner.log, ElementsAreArray({"RowColChange(10,1)"}));
  f.grid.Refresh();
  EXPECT_EQ(Show(f.grid.FirstRow()), "1");
  EXPECT_EQ(Show(f.grid.Bookmark()), "1");
}

TEST(GridReading, BookmarkOfARowNotOnScreenReadsItThere) {
  GridFixture f(30);
  f.owner.Clear();
  f.grid.SetBookmark(Variant(20.0));
  EXPECT_EQ(Show(f.grid.Bookmark()), "20");
  EXPECT_EQ(Show(f.grid.FirstRow()), "20");
  EXPECT_EQ(f.grid.Row(), 0);
  EXPECT_EQ(f.owner.reads.front(), "UnboundReadData(20,prior,1)=1");
}

TEST(GridReading, BookmarksCompareByKindAndValue) {
  GridFixture f(3);
  f.grid.SetBookmark(Variant(int32_t{2}));  // a Long 2 is no Double 2
  EXPECT_EQ(Show(f.grid.Bookmark()), "1");
}

// ------------------------------------------------------------ row buffer

TEST(RowBuffer, RefusesValuesAndIndexesWithTheGridsErrors) {
  RowBuffer buf(2, {u"A", u"B"});
  struct Case {
    std::function<void()> call;
    int32_t error;
  };
  const Case cases[] = {
      {[&] {
         buf.SetValue(0, 0, Variant(Decimal{5, 0, false}));
       },
       4098},
      {[&] { buf.SetValue(0, 0, MakeArray({Variant(1)})); }, 4098},
      {[&] { buf.SetValue(2, 0, Variant(1)); }, 6148},
      {[&] { buf.SetValue(0, 2, Variant(1)); }, 6145},
      {[&] { buf.ColumnName(-1); }, 6145},
      {[&] { buf.SetRowCount(3); }, 4098},
      {[&] { buf.SetValue(1, 1, Variant(int16_t{5})); }, 0},
      {[&] { buf.SetValue(1, 1, Variant::Date(40000)); }, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    int32_t got = 0;
    try {
      cases[i].call();
    } catch (const ComError& e) {
      got = e.Number();
    }
    EXPECT_EQ(got, cases[i].error);
  }
  EXPECT_EQ(buf.ColumnCount(), 2);
  EXPECT_EQ(ToUtf8(buf.ColumnName(1)), "B");
}

// A buffer made from the rows of an earlier page starts as a fresh one: every
// cell and bookmark Null, as many rows and columns as asked, whatever the
// reused rows held.
TEST(RowBuffer, ReusedRowsStartNullInTheAskedShape) {
  auto held = [](size_t rows, size_t cols) {
    return std::vector<std::vector<Variant>>(rows, std::vector<Variant>(cols, Variant(u"old")));
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Variant>> recycled;
  };
  const Case cases[] = {{"none", {}},          {"as wide", held(3, 2)}, {"narrower", held(3, 1)},
                        {"wider", held(3, 4)}, {"fewer", held(1, 2)},   {"more", held(6, 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowBuffer buf(3, {u"A", u"B"}, c.recycled);
    ASSERT_EQ(buf.Capacity(), 3);
    EXPECT_EQ(buf.RowCount(), 3);
    for (int32_t r = 0; r < 3; ++r) {
      EXPECT_TRUE(buf.Bookmark(r).IsNull());
      EXPECT_EQ(buf.RowValues(r).size(), 2u);
      for (int16_t col = 0; col < 2; ++col) EXPECT_TRUE(buf.Value(r, col).IsNull()) << r << col;
    }
  }
}

// Rows scrolled away lend their storage to the next page; a cell the owner
// leaves alone on that page still shows empty, not what the earlier row held.
TEST(GridReading, CellsTheOwnerLeavesEmptyStayEmptyWhileScrolling) {
  GridFixture f(0, false);
  // Rows 1..40 by bookmark; rows after the 20th fill only their first column.
  struct HalfFilled : DBGridEvents {
    void UnboundReadData(RowBuffer& rowBuf, Variant& start, bool prior) override {
      int row =
          start.Deref().IsNull() ? (prior ? 41 : 0) : static_cast<int>(start.Deref().AsDouble());
      int32_t n = 0;
      for (; n < rowBuf.RowCount(); ++n) {
        row += prior ? -1 : 1;
        if (row < 1 || row > 40) break;
        std::u16string text = FromUtf8(std::to_string(row));
        rowBuf.SetBookmark(n, Variant(double(row)));
        rowBuf.SetValue(n, 0, Variant(u"a" + text));
        if (row > 20) continue;
        rowBuf.SetValue(n, 1, Variant(u"b" + text));
        rowBuf.SetValue(n, 2, Variant(u"c" + text));
      }
      rowBuf.SetRowCount(n);
    }
  } owner;
  f.grid.SetOwner(&owner);
  // A page at a time, as the scroll bar and the keys scroll, and a row at a time.
  for (int32_t step : {f.grid.PageRows(), 1}) {
    f.grid.Refresh();
    for (int n = 0; n < 40 / step; ++n) {
      for (int32_t line = 0; line < f.grid.VisibleRows(); ++line) {
        const std::string a = ToUtf8(f.grid.CellText(line, 0));
        SCOPED_TRACE(a);
        const int row = std::stoi(a.substr(1));
        EXPECT_EQ(ToUtf8(f.grid.CellText(line, 1)), row > 20 ? "" : "b" + a.substr(1));
      }
      f.grid.InputScrollBy(step);
    }
  }
  EXPECT_EQ(ToUtf8(f.grid.CellText(f.grid.VisibleRows() - 1, 0)), "a40");
}

// A by-reference argument is read, not taken: the caller's variable keeps its
// value, and what was stored does not follow the variable afterwards.
TEST(RowBuffer, ByReferenceArgumentsLeaveTheCallersVariable) {
  struct Case {
    const char* name;
    std::function<void(Variant arg)> store;
    std::function<Variant()> read;
  };
  RowBuffer buf(1, {u"A"});
  GridFixture f(2);
  SelBookmarks& sel = f.grid.GetSelBookmarks();
  const Case cases[] = {
      {"RowBuffer.Value", [&](Variant v) { buf.SetValue(0, 0, std::move(v)); },
       [&] { return buf.Value(0, 0); }},
      {"RowBuffer.Bookmark", [&](Variant v) { buf.SetBookmark(0, std::move(v)); },
       [&] { return buf.Bookmark(0); }},
      {"Column.Value", [&](Variant v) { f.grid.GetColumns()[1].SetValue(std::move(v)); },
       [&] { return f.grid.GetColumns()[1].Value(); }},
      {"SelBookmarks.Add", [&](Variant v) { sel.Add(std::move(v)); },
       [&] { return sel.Item(sel.Count() - 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Variant callers(u"產品 P-0001");
    c.store(Variant::ByRef(callers));
    EXPECT_EQ(Show(callers), "\"產品 P-0001\"");
    callers = Variant(u"later");
    EXPECT_EQ(Show(c.read()), "\"產品 P-0001\"");
  }
}

// --------------------------------------------------------------- columns

TEST(GridColumns, AddRemoveAndLookUp) {
  GridCore g;
  Columns& cols = g.GetColumns();
  Column& a = cols.Add(0);
  EXPECT_FALSE(a.Visible());  // a new column starts hidden
  a.SetDataField(u"產品編號");
  a.SetCaption(u"編號");
  Column& b = cols.Add(0);
  b.SetDataField(u"RowID");
  EXPECT_EQ(a.ColIndex(), 1);
  EXPECT_EQ(&cols.Item(Variant(u"rowid")), &b);
  EXPECT_EQ(&cols.Item(Variant(u"產品編號")), &a);
  EXPECT_EQ(&cols.Item(Variant(u"編號")), &a);  // by caption when no DataField matches
  EXPECT_EQ(&cols.Item(Variant(int32_t{1})), &a);
  EXPECT_EQ(&cols.Item(Variant(1.0)), &a);
  struct Case {
    std::function<void()> call;
    int32_t error;
  };
  const Case cases[] = {{[&] { cols.Item(Variant(u"none")); }, 6147},
                        {[&] { cols.Item(Variant(int16_t{2})); }, 6145},
                        {[&] { cols.Remove(2); }, 6145},
                        {[&] { cols.Add(3); }, 6145},
                        {[&] { g.SetRow(0); }, 6148},
                        {[&] { g.SetCol(5); }, 6145}};
  for (const auto& c : cases) {
    int32_t got = 0;
    try {
      c.call();
    } catch (const ComError& e) {
      got = e.Number();
    }
    EXPECT_EQ(got, c.error);
  }
  cols.Remove(0);
  EXPECT_EQ(cols.Count(), 1);
  EXPECT_EQ(a.ColIndex(), 0);
}

TEST(GridColumns, NumberFormatsShowTheValue) {
  GridFixture f(0);
  Column& c = f.grid.GetColumns()[0];
  struct Case {
    const char16_t* format;
    Variant value;
    const char* text;
  };
  const Case cases[] = {
      {u" ;○;", Variant(true), "○"},
      {u" ;○;", Variant(false), " "},
      {u" ;○;", Variant::Null(), ""},
      {u"  否;是;", Variant(true), "是"},
      {u"  否;是;", Variant(false), "  否"},
      {u"#,##0.00;(#,##0.00)", Variant(-1234.567), "(1,234.57)"},
      {u"0.00;-0.00;zero", Variant(0.0), "zero"},
      {u"0.00", Variant(int32_t{-3}), "-3.00"},
      {u"", Variant(2.5), "2.5"},
      {u"0.00", Variant(u"abc"), "abc"},
      {u"#,##0.00", Variant(), ""},  // a cell not entered shows nothing
      {u" ;○;", Variant(), ""},
  };
  f.grid.SetAllowAddNew(true);
  f.grid.Refresh();
  for (const auto& k : cases) {
    SCOPED_TRACE(ToUtf8(k.format));
    c.SetNumberFormat(k.format);
    c.SetValue(k.value);
    EXPECT_EQ(Cell(f.grid, 0), k.text);
  }
}

TEST(GridGeometry, PointsToRowsAndColumns) {
  GridFixture f(3);
  f.grid.GetColumns()[1].SetVisible(false);
  const float top = f.grid.HeaderHeight(), h = f.grid.RowHeight();
  const float left = f.grid.RecordSelectorWidth();
  EXPECT_EQ(f.grid.RowContaining(top - 1), -1);
  EXPECT_EQ(f.grid.RowContaining(top + 1), 0);
  EXPECT_EQ(f.grid.RowContaining(top + 3 * h + 1), 3);  // the add-new row
  EXPECT_EQ(f.grid.RowContaining(top + 4 * h + 1), -1);
  EXPECT_EQ(f.grid.ColContaining(left - 1), -1);
  EXPECT_EQ(f.grid.ColContaining(left + 10), 0);
  EXPECT_EQ(f.grid.ColContaining(left + 1010), 2);  // the hidden column takes no room
  EXPECT_FLOAT_EQ(f.grid.GetColumns()[2].Left(), left + 1000);
  EXPECT_FLOAT_EQ(f.grid.RowTop(2), top + 2 * h);
  EXPECT_EQ(f.grid.VisibleCols(), 3);
}

}  // namespace
}  // namespace nubra

namespace nubra {
namespace {

TEST(GridNavigation, TabAcrossColumnsAndRows) {
  struct Case {
    int16_t tabAction;
    bool wrap;
    int16_t fromCol;
    int16_t shift;
    int16_t col;
    int32_t row;
  };
  const Case cases[] = {
      {2, false, 0, 0, 1, 0}, {2, false, 2, 0, 2, 0},  // stays at the row's end
      {2, true, 2, 0, 0, 1},  {2, true, 0, 1, 0, 0},   // nothing before the first row
      {1, true, 2, 0, 2, 0},  {0, false, 0, 0, 0, 0},  // TabAction 0: Tab leaves the grid
      {2, false, 2, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tabAction << c.wrap << c.fromCol << c.shift);
    GridFixture f(3);
    f.grid.SetTabAction(c.tabAction);
    f.grid.SetWrapCellPointer(c.wrap);
    f.grid.SetCol(c.fromCol);
    f.drive.Tab(c.shift);
    EXPECT_EQ(f.grid.Col(), c.col);
    EXPECT_EQ(f.grid.Row(), c.row);
  }
}

TEST(GridNavigation, HiddenColumnsAreSkippedByKeys) {
  GridFixture f(2);
  f.grid.GetColumns()[1].SetVisible(false);
  f.drive.Right();
  EXPECT_EQ(f.grid.Col(), 2);
  f.drive.Tab(vbkey::kShiftMask);
  EXPECT_EQ(f.grid.Col(), 0);
}

TEST(GridNavigation, RestoringThePositionAfterRefreshOnAStartedRow) {
  // Freeze, remember FirstRow, Row and Col, drop the row's changes, refresh, put
  // them back: the position the user had comes back.
  GridFixture f(12);
  f.grid.SetApproxCount(12);
  for (int i = 0; i < 12; ++i) f.drive.Down();
  ASSERT_EQ(f.grid.AddNewMode(), 1);
  f.drive.Right();
  f.drive.Type(u"n");
  ASSERT_EQ(f.grid.AddNewMode(), 2);
  Variant first = f.grid.FirstRow();
  int32_t row = f.grid.Row();
  int16_t col = f.grid.Col();
  f.grid.SetDataChanged(false);
  f.grid.Refresh();
  EXPECT_EQ(Show(f.grid.FirstRow()), "1");
  f.grid.SetFirstRow(first);
  if (row >= 0) f.grid.SetRow(row);
  f.grid.SetCol(col);
  EXPECT_EQ(Show(f.grid.FirstRow()), Show(first));
  EXPECT_EQ(f.grid.Row(), row);
  EXPECT_EQ(f.grid.Col(), col);
  EXPECT_EQ(f.grid.AddNewMode(), 1);
}

TEST(GridNavigation, CodeValuesOnTheAddNewRowStartARow) {
  GridFixture f(2);
  ToAddNewRow(f);
  f.owner.Clear();
  std::string seenInOnAddNew;
  f.owner.run["OnAddNew"] = [&] {
    seenInOnAddNew = Show(f.grid.GetColumns()[1].Value());
    f.grid.GetColumns()[2].SetValue(Variant(u"default"));  // no second OnAddNew
  };
  f.grid.GetColumns()[1].SetValue(Variant(u"v"));
  EXPECT_THAT(f.owner.log, ElementsAreArray({"OnAddNew"}));
  EXPECT_EQ(seenInOnAddNew, "\"v\"");
  EXPECT_EQ(f.grid.AddNewMode(), 2);
  f.drive.Up();
  EXPECT_THAT(f.owner.log,
              ::testing::Contains(std::string("UnboundAddData(Null,Null;\"v\";\"default\")")));
}

TEST(GridNavigation, TheOwnerMayEndTheEditInsideItsNotifications) {
  // The binder ends the edit from DblClick and drops the row from KeyUp (Esc).
  GridFixture f(3);
  f.drive.Type(u"x");
  f.drive.Tab();
  f.drive.Type(u"y");
  f.owner.run["KeyUp"] = [&] {
    if (!f.grid.EditActive() && f.grid.DataChanged()) f.grid.SetDataChanged(false);
  };
  f.drive.Esc();
  EXPECT_FALSE(f.grid.DataChanged());
  EXPECT_EQ(Cell(f.grid, 0), "a1");
  f.owner.run.clear();
  f.drive.Click(0, 0);
  f.owner.run["DblClick"] = [&] { f.grid.SetEditActive(false); };
  f.drive.DoubleClick(0, 0);
  EXPECT_FALSE(f.grid.EditActive());
}

// Esc and DataChanged = False give back the values the row was read with, also
// after the changed row has scrolled out of sight.
TEST(GridNavigation, ChangesAreDroppedWhenTheRowIsOutOfSight) {
  struct Case {
    const char* name;
    std::function<void(GridFixture&)> drop;
  };
  const Case cases[] = {
      {"Esc", [](GridFixture& f) { f.drive.Esc(); }},
      {"DataChanged = False", [](GridFixture& f) { f.grid.SetDataChanged(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridFixture f(20);
    f.drive.Type(u"x");
    f.drive.Enter();  // the cell edit ends; the row stays changed
    ASSERT_TRUE(f.grid.DataChanged());
    f.drive.Wheel(10);
    ASSERT_EQ(f.grid.Row(), -1);
    c.drop(f);
    EXPECT_FALSE(f.grid.DataChanged());
    EXPECT_EQ(Cell(f.grid, 0), "a1");
    f.drive.Wheel(-10);
    EXPECT_EQ(ToUtf8(f.grid.CellText(0, 0)), "a1");
  }
}

// A grid asked for its rows before it had an owner (InitGrid reads VisibleRows)
// reads them from the owner it gets afterwards.
TEST(GridReading, RowsReadWithoutAnOwnerAreReadAgainFromTheOwner) {
  RecordingOwner owner;
  owner.AddRow({Variant(u"a1")});
  owner.AddRow({Variant(u"a2")});
  GridCore grid;
  Column& c = grid.GetColumns().Add(0);
  c.SetDataField(u"A");
  c.SetVisible(true);
  EXPECT_EQ(grid.VisibleRows(), 0);
  grid.SetOwner(&owner);
  EXPECT_EQ(grid.VisibleRows(), 2);
  EXPECT_EQ(Cell(grid, 0), "a1");
  // Setting the same owner again reads nothing.
  owner.Clear();
  grid.SetOwner(&owner);
  EXPECT_EQ(grid.VisibleRows(), 2);
  EXPECT_TRUE(owner.reads.empty());
}

}  // namespace
}  // namespace nubra
