// The binder's handling of the grid's focus, mouse, key, typing, cell-edit and
// navigation notifications, through a real grid on a form: some rows by real
// Qt events on the grid's widget, the rest through the grid's test driver.

#include <gtest/gtest.h>

#include "gridbinder/EventsFixture_test.h"

namespace nubra {
namespace {

using bindertesting::BoundForm;
using bindertesting::Shown;

// The Indentify of a mouse code at a cell, as the driver and the widget press it.
std::string MouseArray(BoundForm& f, int32_t code, int32_t row, int16_t col) {
  gridtesting::GridDriver d(f.form.dbg);
  // Same order and types as the array packed by MouseDown and MouseUp: button, shift, x, y. The
  // int16_t matters because Shown marks the type in its text, as in "88%".
  Variant arr = MakeArray({Variant(int16_t{1}), Variant(int16_t{0}), Variant(d.CellX(col)),
                           Variant(d.CellY(row))});
  return std::to_string(code) + ":" + Shown(arr);
}

TEST(clsGridEvents, NotificationsReachTheHostWithTheirCodes) {
  struct Case {
    const char* name;
    std::function<void(BoundForm&)> act;
    // Codes to pick from the host's log. Others raised by the same action are ignored, so a row
    // lists just what it is about; the order that counts is the one in expected.
    std::set<int32_t> codes;
    // Expected "code:Indentify" entries; computed where they depend on geometry.
    std::function<std::vector<std::string>(BoundForm&)> expected;
    // Runs after the codes are compared; nullptr when the codes say enough.
    std::function<void(BoundForm&)> check;
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {"a click on a cell (Qt)", [](BoundForm& f) { f.input.Click(1, 1); }, {2, 4, 15},
       [](BoundForm& f) { return V{MouseArray(f, 2, 1, 1), MouseArray(f, 4, 1, 1), "15:False"}; },
       [](BoundForm& f) { EXPECT_EQ(f.form.dbg.Row(), 1); }},
      {"a double-click adds 15 with True (Qt)", [](BoundForm& f) { f.input.DoubleClick(2, 1); },
       // The release after the double-click is a click on the same cell again.
       {15}, [](BoundForm&) { return V{"15:False", "15:True", "15:False"}; },
       [](BoundForm& f) { EXPECT_FALSE(f.form.dbg.EditActive()) << "the double-click ends editing"; }},
      {"a press on one cell and a release on another is no click",
       [](BoundForm& f) {
         // The press stores row 0, column 1 in lMouseRow and lMouseCol. The release finds column
         // 2, so MouseUp raises its own code but no cell action.
         f.form.dbg.InputMouseDown(1, 0, f.drive.CellX(1), f.drive.CellY(0));
         f.form.dbg.InputMouseUp(1, 0, f.drive.CellX(2), f.drive.CellY(0));
       },
       {15}, [](BoundForm&) { return V{}; }, nullptr},
      {"Enter while editing gives 21 then 17 (Qt)",
       [](BoundForm& f) {
         // The x opens the editor, so Return finds EditActive() true and KeyDown raises 21 with
         // column 1 before the general 17 with 13. The 88 is the key code of X, not the character
         // code of "x", which is 120.
         f.form.dbg.SetCol(1);
         f.input.Type(u"x");
         f.input.Key(vbkey::kReturn, 0, u"\r");
       },
       {17, 21}, [](BoundForm&) { return V{"17:88%", "21:1%", "17:13%"}; }, nullptr},
      {"Esc and Backspace raise no 18",
       [](BoundForm& f) {
         // KeyPress returns at once for Esc and Backspace, before its filters and before raising
         // 18, which leaves the 97 and 98 of "a" and "b".
         f.form.dbg.SetCol(1);
         f.drive.Type(u"ab");
         f.drive.Key(vbkey::kBack);
         f.drive.Esc();
       },
       {18}, [](BoundForm&) { return V{"18:97%", "18:98%"}; }, nullptr},
      {"a column heading: 22, then 16, and no column stays selected",
       [](BoundForm& f) { f.drive.ClickHeading(2); }, {16, 22},
       [](BoundForm&) { return V{"22:Null", "16:2%"}; },
       [](BoundForm& f) { EXPECT_EQ(f.form.dbg.SelStartCol(), -1); }},
      {"the start of a cell edit: 8 with the character, then 13",
       [](BoundForm& f) {
         // BeforeColEdit gets the character that starts the edit (113 is "q"), ColEdit then gives
         // the column, and Change follows once the text is in and has passed its check.
         f.form.dbg.SetCol(1);
         f.drive.Type(u"q");
       },
       {8, 13, 14}, [](BoundForm&) { return V{"8:113%", "13:1%", "14:Null"}; },
       [](BoundForm& f) {
         EXPECT_EQ(f.form.dbg.Text(), u"q");
         EXPECT_EQ(f.binder.LastError(), u"");
       }},
      {"the host cancels 8: no edit, User Cancel",
       [](BoundForm& f) {
         // BeforeColEdit hands its own cancel to the host, so a 1 here stops the editor from
         // opening: no 13 follows and the cell keeps "n1".
         f.host.cancel[8] = 1;
         f.form.dbg.SetCol(1);
         f.drive.Type(u"q");
       },
       {8, 13}, [](BoundForm&) { return V{"8:113%"}; },
       [](BoundForm& f) {
         EXPECT_FALSE(f.form.dbg.EditActive());
         EXPECT_EQ(f.form.dbg.Text(), u"n1");
         EXPECT_EQ(f.binder.LastError(), u"User Cancel");
       }},
      {"a move: 20 with the previous row's bookmark",
       [](BoundForm& f) {
         // Two moves, from the first row to the second and on to the third. Each 20 carries the
         // bookmark of the row being left, hence the first and second bookmarks below.
         f.drive.Down();
         f.drive.Down();
       },
       {20},
       [](BoundForm& f) {
         f.rs->MoveFirst();
         std::string first = Shown(Variant(CDbl(f.rs->Bookmark())));
         f.rs->MoveNext();
         std::string second = Shown(Variant(CDbl(f.rs->Bookmark())));
         return V{"20:" + first, "20:" + second};
       },
       nullptr},
      {"the host's Cancel on information codes changes nothing",
       [](BoundForm& f) {
         // The binder raises 13, 14 and 18 without a Cancel of its own, and 20 with a local copy
         // that is not read back, so a host setting 1 can neither stop the typing nor hold the
         // row.
         for (int16_t code : {14, 18, 20, 13, 17, 19}) f.host.cancel[code] = 1;
         f.form.dbg.SetCol(1);
         f.drive.Type(u"zz");
         f.drive.Down();
       },
       {20},
       [](BoundForm& f) {
         // Both entries carry the first row's bookmark: a change of column stays on that row, and
         // Down reports the row it leaves.
         f.rs->MoveFirst();
         std::string first = "20:" + Shown(Variant(CDbl(f.rs->Bookmark())));
         return V{first, first};  // SetCol, then Down
       },
       [](BoundForm& f) {
         EXPECT_EQ(f.form.dbg.Row(), 1);
         // Leaving the row wrote the edit. The record set has to be put back on the first record
         // before its name can be read.
         f.rs->MoveFirst();
         EXPECT_EQ(f.rs->FieldValue(1).AsString(), u"zz");
       }},
      {"focus out and in: 0, then 1",
       [](BoundForm& f) {
         // LostFocus stays silent when the focus goes to the tip window; here it goes elsewhere,
         // so 0 is raised.
         f.drive.FocusOut();
         f.drive.FocusIn();
       },
       {0, 1}, [](BoundForm&) { return V{"0:Null", "1:Null"}; }, nullptr},
      {"scrolling while a new row is edited writes it and does not scroll",
       [](BoundForm& f) {
         f.form.dbg.SetRowHeight(600);  // the new row's lines need a scroll
         while (f.form.dbg.AddNewMode() != 1) f.drive.Down();
         f.form.dbg.SetCol(0);
         // Typing turns AddNewMode from 1 (on the blank new row) to 2 (new row being edited), the
         // state in which Scroll writes the row and cancels.
         f.drive.Type(u"9");
         // Drops what was logged on the way to the new row, so that the wheel's own notifications
         // are left.
         f.host.Clear();
         f.scrollBefore = f.form.dbg.ScrollPosition();
         f.drive.Wheel(1);
       },
       {12, 6}, [](BoundForm&) { return V{"12:Null", "6:Null"}; },
       [](BoundForm& f) {
         EXPECT_EQ(f.rs->RecordCount(), 5);
         EXPECT_EQ(f.form.dbg.ScrollPosition(), f.scrollBefore);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form for each row, so that cancel flags, edits and logged codes don't carry over.
    BoundForm f;
    c.act(f);
    EXPECT_EQ(f.host.Codes(c.codes), c.expected(f));
    EXPECT_EQ(f.host.Codes({3}), std::vector<std::string>{}) << "code 3 is never raised";
    if (c.check) c.check(f);
  }
}

TEST(clsGridEvents, TheToolTipFollowsThePointerExceptOnColumnZero) {
  BoundForm f;
  // Column 0 gets a text too, so the last check shows that MouseMove ignores it rather than
  // finding nothing to show.
  f.binder.SetColToolTip(Variant(int16_t{0}), u"key");
  f.binder.SetColToolTip(Variant(int16_t{2}), u"how many");
  f.input.MoveTo(0, 2);
  EXPECT_EQ(f.form.dbg.ToolTipText(), u"how many");
  // Column 1 has no text: moving there must clear the tip left by column 2.
  f.input.MoveTo(0, 1);
  EXPECT_EQ(f.form.dbg.ToolTipText(), u"");
  f.input.MoveTo(0, 0);
  EXPECT_EQ(f.form.dbg.ToolTipText(), u"");
}

// What typing leaves in the cell, by the column's field type.
TEST(clsGridEvents, TypingRulesByFieldType) {
  struct Case {
    const char* name;
    std::function<void(BoundForm&)> act;
    std::u16string text;                  // the cell editor's text afterwards
    std::vector<std::string> errors;      // ErrorOccur entries
    std::vector<std::string> pressed;     // GridAction 18 entries
    std::string message;                  // the last ErrorOccur text, or ""
  };
  const Case cases[] = {
      {"a numeric column takes digits, '.' and '-' only",
       [](BoundForm& f) {
         f.form.dbg.SetCol(2);
         // KeyPress sets the "a" to 0 before 18 would be raised, so it is missing from both the
         // text and the pressed codes.
         f.drive.Type(u"1a2");
       },
       u"12", {}, {"18:49%", "18:50%"}, ""},
      {"a numeric '-' alone needs no check",
       [](BoundForm& f) {
         f.form.dbg.SetCol(2);
         // Change skips its check for an empty text and for "-", which is no number yet but may
         // begin one.
         f.drive.Type(u"-");
       },
       u"-", {}, {"18:45%"}, ""},
      {"a numeric text the field refuses goes back to the last snapshot",
       [](BoundForm& f) {
         f.form.dbg.SetCol(2);
         // All five digits pass KeyPress, hence five 18s. After the last one Change finds 40000,
         // above 32767, and restores the snapshot KeyDown took before that key: 4000.
         f.drive.Type(u"40000");  // past a SmallInt
       },
       u"4000", {"ErrorOccur(14,1)"}, {"18:52%", "18:48%", "18:48%", "18:48%", "18:48%"},
       "[數量] 欄位Overflow"},
      {"a double-byte character passes the numeric filter and fails the typing check (Qt)",
       [](BoundForm& f) {
         f.form.dbg.SetCol(2);
         f.input.Type(u"7");
         // The character's code is negative, so KeyPress doesn't see it as printable and lets it
         // by. The conversion in Change then refuses the text.
         f.input.Commit(u"五");
       },
       u"7", {"ErrorOccur(14,1)"}, {"18:55%", "18:-23379%"}, "[數量] 欄位Type mismatch"},
      {"a text column refuses a character past its size",
       [](BoundForm& f) {
         f.form.dbg.SetCol(1);
         // The size is counted in bytes: five double-byte characters make 10, which fits, and "x"
         // would make 11. KeyPress refuses it before raising 18, so no 120 is listed.
         f.drive.Commit(u"一二三四五");
         f.drive.Type(u"x");
       },
       u"一二三四五", {"ErrorOccur(14,1)"},
       {"18:-23488%", "18:-23481%", "18:-23468%", "18:-23172%", "18:-23379%"},
       "[名稱] 欄位字串長度超過欄位限制。"},
      {"the same character typed over a selected double-byte character is accepted",
       [](BoundForm& f) {
         f.form.dbg.SetCol(1);
         f.drive.Commit(u"一二三四五");
         // Select the last character before typing, because KeyDown's snapshot gives KeyPress the
         // selection. Four characters of two bytes plus "x" make 9, within the size.
         f.form.dbg.SetSelStart(4);
         f.form.dbg.SetSelLength(1);
         f.drive.Type(u"x");
       },
       u"一二三四x", {}, {"18:-23488%", "18:-23481%", "18:-23468%", "18:-23172%", "18:-23379%", "18:120%"},
       ""},
      {"Chinese through an input method is checked character by character (Qt)",
       [](BoundForm& f) {
         f.form.dbg.SetCol(1);
         // For the sixth character KeyPress still measures 10 bytes, since it leaves a negative
         // code out of the sum; Change sees the real 12.
         f.input.Commit(u"一二三四五六");
       },
       // A double-byte code counts as below 32 at the key filter: the sixth
       // character gets in and the typing check puts the text back.
       u"一二三四五", {"ErrorOccur(14,1)"},
       {"18:-23488%", "18:-23481%", "18:-23468%", "18:-23172%", "18:-23379%", "18:-23365%"},
       "[名稱] 欄位字串長度超過欄位限制。"},
      {"InputCase 1 upper-cases a to z in a text column (Qt)",
       [](BoundForm& f) {
         // KeyPress changes the code before raising 18, so the host sees 65 and 66, not 97 and 98.
         // The "1" is outside a to z and stays 49.
         f.binder.SetInputCase(Variant(int16_t{1}), 1);
         f.form.dbg.SetCol(1);
         f.input.Type(u"ab1");
       },
       u"AB1", {}, {"18:65%", "18:66%", "18:49%"}, ""},
      {"InputCase 1 leaves a column without typing rules alone",
       [](BoundForm& f) {
         f.binder.SetInputCase(Variant(int16_t{4}), 1);
         // Upper-casing sits in the text-type branch of KeyPress; this column's type is neither
         // numeric nor text, so its setting has no effect.
         f.form.dbg.SetCol(4);
         f.drive.Type(u"ab");
       },
       u"ab", {}, {"18:97%", "18:98%"}, ""},
      {"Backspace that empties a numeric cell leaves a selected 0",
       [](BoundForm& f) {
         f.form.dbg.SetCol(2);
         // F2 opens the editor on "10", and two Backspaces empty it. KeyUp then writes "0" and
         // selects it, with bSetText set so that Change ignores the write.
         f.drive.Key(vbkey::kF2);
         f.drive.Key(vbkey::kBack);
         f.drive.Key(vbkey::kBack);
         EXPECT_EQ(f.form.dbg.SelLength(), 1);
         f.drive.Type(u"5");  // replaces the selected 0
       },
       u"5", {}, {"18:53%"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoundForm f;
    c.act(f);
    // The text is meant to be the editor's, so the editor must still be open, also after a
    // refusal.
    EXPECT_TRUE(f.form.dbg.EditActive());
    EXPECT_EQ(ToUtf8(f.form.dbg.Text()), ToUtf8(c.text));
    EXPECT_EQ(f.host.Only("ErrorOccur"), c.errors);
    EXPECT_EQ(f.host.Codes({18}), c.pressed);
    EXPECT_EQ(f.host.messages.empty() ? "" : f.host.messages.back(), c.message);
  }
}

TEST(clsGridEvents, TheLengthRefusalPassesItsOwnText) {
  BoundForm f;
  f.form.dbg.SetCol(1);
  f.drive.Commit(u"一二三四五");
  // Caret at the end, nothing replaced: "x" would bring the text to 11 bytes and is refused in
  // KeyPress.
  f.binder.Grid()->SetSelStart(5);
  // The host rewrites the text it is given: the binder's last error stays.
  struct Rewriter : bindertesting::EventHost {
    void ErrorOccur(int32_t, int16_t, std::u16string& sErrMsg) override { sErrMsg = u"changed"; }
  } rewriter;
  f.binder.SetOwner(&rewriter);
  f.drive.Type(u"x");
  // KeyPress passes a local message by reference, so the host's rewrite ends there and sLastError
  // is not touched.
  EXPECT_EQ(f.binder.LastError(), u"");
  f.drive.Commit(u"六");  // the typing check passes sLastError itself
  EXPECT_EQ(f.binder.LastError(), u"changed");
}

TEST(clsGridEvents, EscUpDropsTheRowsChanges) {
  BoundForm f;
  f.form.dbg.SetCol(1);
  f.drive.Type(u"zz");
  // Tab closes the cell's editor but leaves the row changed. KeyUp drops a row's changes on Esc
  // just when no editor is open.
  f.drive.Tab();
  f.drive.Type(u"5");
  f.drive.Tab();
  ASSERT_TRUE(f.form.dbg.DataChanged());
  f.drive.Esc();
  EXPECT_FALSE(f.form.dbg.DataChanged());
  EXPECT_EQ(f.Col(1).Text(), u"n1");
  EXPECT_EQ(f.Col(2).Text(), u"10");
}

// A current row scrolled out of sight keeps being the current row when the
// binder redraws, and the record set stays on it.
TEST(clsGridEvents, AnOffScreenCurrentRowSurvivesTheRedrawOfAWrite) {
  // Forty rows, so that the grid can scroll far enough to hide the current one.
  BoundForm f(40);
  f.form.dbg.SetRowHeight(300);
  f.form.dbg.Refresh();
  f.form.dbg.SetCol(1);
  f.drive.Type(u"zz");  // row 1 (編號 1) changed
  f.drive.Wheel(9);     // out of sight
  // Row() is a position on the screen, -1 when the current row is out of sight; the bookmark still
  // identifies the row.
  ASSERT_EQ(f.form.dbg.Row(), -1);
  Variant edited = f.form.dbg.Bookmark();
  ASSERT_TRUE(f.binder.Update());
  EXPECT_TRUE(IsTrue(VarEq(f.form.dbg.Bookmark(), edited)));
  EXPECT_EQ(CLng(f.Col(0).Value()), 1);
  EXPECT_EQ(f.Col(1).Text(), u"zz");
  // Grid and record set must agree on the row, or a later write could reach another record.
  EXPECT_EQ(CDbl(f.rs->Bookmark()), CDbl(edited));
}

TEST(clsGridEvents, AnOffScreenNewRowWrittenByUpdateBecomesTheCurrentRow) {
  BoundForm f(40);
  f.form.dbg.SetRowHeight(300);
  f.form.dbg.Refresh();
  while (f.form.dbg.AddNewMode() != 1) f.drive.Down();
  f.form.dbg.SetCol(0);
  f.drive.Type(u"99");
  f.drive.Tab();
  f.rs->MoveFirst();
  // Scrolls by setting the top row. The wheel would go through Scroll, which writes a new row
  // being edited and cancels the scroll, so the row would never get out of sight unwritten.
  f.form.dbg.SetFirstRow(Variant(CDbl(f.rs->Bookmark())));
  ASSERT_EQ(f.form.dbg.Row(), -1) << "the new row is out of sight";
  ASSERT_TRUE(f.binder.Update());
  // 0 means that the current row is an ordinary record now, no longer the new row.
  EXPECT_EQ(f.form.dbg.AddNewMode(), 0);
  EXPECT_EQ(CLng(f.Col(0).Value()), 99);
  EXPECT_EQ(CDbl(f.rs->Bookmark()), CDbl(f.form.dbg.Bookmark()));
}

}  // namespace
}  // namespace nubra
