// The listing window by keyboard alone: Tab and Shift+Tab reach every enabled
// control and go around, Ctrl+Tab leaves the grid, the picture boxes and the
// description box open their choices from the keyboard, the date controls keep
// what is typed, and the window keeps its designed size.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <chrono>
#include <fstream>
#include <functional>

#include "listing/ListingRows.h"
#include "listing/UploadFixture_test.h"
#include "listing/frmProdOutPut.h"
#include "platform/core/DateTime.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/SendKeys.h"
#include "platform/grid/GridTesting.h"

namespace nubra {
namespace {

using namespace listfield;
using gridtesting::WidgetInput;
using nubra::testing::UploadFixture;

std::u16string Focused(frmProdOutPut& w) {
  Control* c = w.ActiveControl();
  if (!c) return u"(none)";
  return c->Index() < 0 ? c->Name()
                        : c->Name() + u"(" + FromUtf8(std::to_string(c->Index())) + u")";
}

// From the grid, Ctrl+Tab and then Tab visit every enabled control once and
// come back to the grid; Shift+Tab goes the same way backwards.
TEST(ListingKeys, TabAndShiftTabGoAroundEveryEnabledControl) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  f.InWindow([&](frmProdOutPut& w) {
    WidgetInput in(w.dbgData);
    in.Click(0, w.dbgData.GetColumns().Item(Variant(kListed)).ColIndex());
    in.Key(vbkey::kSpace, 0, u" ");  // a change, so that 確定 is enabled
    in.Key(vbkey::kDown);
    ASSERT_TRUE(w.cmdSure.Enabled());
    const std::vector<std::u16string> forward = {
        u"cmdSure",         u"cmdAbort",     u"datEnd",    u"numPrice",      u"numSpecPrice",
        u"numQty",          u"imgPic(0)",    u"imgPic(1)", u"txtProdDetail", u"datPromotion(0)",
        u"datPromotion(1)", u"numPromotion", u"dbgData"};
    w.dbgData.SetFocus();
    std::vector<std::u16string> seen;
    SendKeys(u"^{TAB}", true);
    seen.push_back(Focused(w));
    for (size_t i = 1; i < forward.size(); ++i) {
      SendKeys(u"{TAB}", true);
      seen.push_back(Focused(w));
    }
    EXPECT_EQ(seen, forward);
    // Backwards from the grid: Ctrl+Shift+Tab, then Shift+Tab.
    seen.clear();
    SendKeys(u"^+{TAB}", true);
    seen.push_back(Focused(w));
    for (size_t i = 1; i < forward.size(); ++i) {
      SendKeys(u"+{TAB}", true);
      seen.push_back(Focused(w));
    }
    std::vector<std::u16string> backward(forward.rbegin() + 1, forward.rend());
    backward.push_back(u"dbgData");
    EXPECT_EQ(seen, backward);
  });
}

// Enter, Space or F4 on a focused picture box opens the picture dialog as the
// double-click does; the description box opens the description picker by F4
// or double-click, and shows what was chosen.
TEST(ListingKeys, PictureBoxesAndTheDescriptionBoxOpenTheirChoicesByKey) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  nubra::testing::WriteTestPicture(f.dir / "keyed.bmp", 30, 20);
  struct Case {
    const char* name;
    int16_t box;
    const char16_t* keys;
  };
  const Case cases[] = {{"Enter on the large picture", 0, u"{ENTER}"},
                        {"Space on the small picture", 1, u" "},
                        {"F4 on the large picture", 0, u"{F4}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFileDialog dialog({f.PicturePath("keyed.bmp")});
    f.InWindow([&](frmProdOutPut& w) {
      WidgetInput(w.dbgData).Click(0, 1);
      w.imgPic(c.box).SetFocus();
      SendKeys(c.keys, true);
      ASSERT_EQ(dialog.Shown().size(), 1u);
      EXPECT_EQ(CellValue(w.dbgData, c.box == 0 ? kLargePicture : kSmallPicture),
                Variant(f.PicturePath("keyed.bmp")));
      EXPECT_EQ(w.lblGraphic(c.box).Caption().substr(0, 9), u"keyed.bmp");
      EXPECT_EQ(Focused(w), c.box == 0 ? u"imgPic(0)" : u"imgPic(1)");
    });
  }
  f.host->descriptions = {u"b", u"c"};
  f.InWindow([&](frmProdOutPut& w) {
    WidgetInput(w.dbgData).Click(0, 1);  // A001
    w.txtProdDetail.SetFocus();
    SendKeys(u"{F4}", true);
    EXPECT_EQ(f.host->CallsOf(u"GetProdDescription").size(), 1u);
    const std::u16string chosen = w.txtProdDetail.Text();
    EXPECT_EQ(CellValue(w.dbgData, kDescription), Variant(chosen));
    EXPECT_NE(chosen, u"b") << "the code letter expanded to its detail text";
    DoubleClickControl(w.txtProdDetail);
    EXPECT_EQ(f.host->CallsOf(u"GetProdDescription").size(), 2u);
    EXPECT_EQ(CellValue(w.dbgData, kDescription), Variant(w.txtProdDetail.Text()));
    EXPECT_TRUE(f.host->Messages().empty());
  });
}

// The date control keeps what is typed: from the first position or from the
// middle of an empty field the digits fill the date; an impossible date is
// refused with a message when the user leaves, and its text stays.
TEST(ListingKeys, TheDelistingDateKeepsWhatIsTyped) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  struct Case {
    const char* name;
    int caret;  // where the caret is before typing into the empty field
    const char16_t* typed;
    std::u16string value;  // the control's value after leaving it
    std::u16string text;   // the text after leaving it
    bool refused;
  };
  const Case cases[] = {
      {"from the first position", 0, u"20270630", u"20270630", u"2027/06/30", false},
      {"from the middle", 5, u"20270630", u"20270630", u"2027/06/30", false},
      {"from the end", 10, u"20271231", u"20271231", u"2027/12/31", false},
      {"an impossible date", 0, u"20270230", u"", u"2027/02/30", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMsgBox boxes;
    f.InWindow([&](frmProdOutPut& w) {
      WidgetInput(w.dbgData).Click(0, 1);
      w.datEnd.SetValue(u"");
      w.datEnd.SetFocus();
      w.datEnd.Widget()->findChild<QLineEdit*>()->setCursorPosition(c.caret);
      SendKeys(c.typed, true);
      SendKeys(u"{TAB}", true);
      DoEvents();
      EXPECT_EQ(w.datEnd.Value(), c.value);
      EXPECT_EQ(w.datEnd.Text(), c.text);
      EXPECT_EQ(MaskedDate(Variant(w.datEnd.Value())), CellValue(w.dbgData, kDelisting));
      ASSERT_EQ(boxes.Shown().size(), c.refused ? 1u : 0u);
      if (c.refused) {
        EXPECT_EQ(boxes.Shown()[0].prompt, u"「2027/02/30」不是正確的日期，未被接受；請修正。");
      }
    });
  }
}

// Confirmed by keyboard (Alt+Y), a pending row that lacks an input gives its
// message once, puts the grid on that row and the focus on the control that
// takes the input.
TEST(ListingKeys, AFailedCheckOnConfirmFocusesTheControlThatNeedsTheInput) {
  struct Case {
    const char* name;
    std::u16string_view missing;
    std::u16string message;
    const char16_t* focus;
  };
  const Case cases[] = {
      {"no large picture", kLargePicture, u"請輸入大圖示!", u"imgPic(0)"},
      {"no small picture", kSmallPicture, u"請輸入小圖示!", u"imgPic(1)"},
      {"no delisting date", kDelisting, u"請輸入下架日期!", u"datEnd"},
      {"no description", kDescription, u"請輸入產品描述!", u"txtProdDetail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFixture f;
    ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
    f.StoreListing();
    f.host->selections.push_back(nubra::testing::SelectionOf({u"A002"}));
    f.InWindow([&](frmProdOutPut& w) {
      WidgetInput in(w.dbgData);
      in.DoubleClick(3, 1);  // the new-row line's product number: A002 is added
      std::vector<std::pair<std::u16string_view, Variant>> given = {
          {kLargePicture, Variant(f.PicturePath("large0.bmp"))},
          {kSmallPicture, Variant(f.PicturePath("small0.jpg"))},
          {kDelisting, Variant::Date(DateSerial(2027, 12, 31))},
          {kDescription, Variant(u"鉛筆")}};
      std::erase_if(given, [&](const auto& g) { return g.first == c.missing; });
      nubra::testing::SetListingRow(w, u"A002", given);
      in.Click(0, 1);
      ASSERT_TRUE(w.cmdSure.Enabled());
      f.host->ClearCalls();
      SendKeys(u"%y", true);
      EXPECT_TRUE(w.Visible());
      EXPECT_EQ(f.host->Messages(), std::vector<std::u16string>{c.message});
      EXPECT_EQ(CellValue(w.dbgData, kProductNo), Variant(u"A002")) << "the failing row";
      EXPECT_EQ(Focused(w), c.focus);
    });
  }
}

// A confirmation that runs longer than its threshold shows each step in the window's
// progress label (here seen from the message box that ends the step); a quicker one
// shows nothing. Keys and clicks that reach the window while it works are dropped.
TEST(ListingKeys, ALongConfirmationShowsItsProgressAndTakesNoInput) {
  struct Case {
    const char* name;
    std::chrono::milliseconds showAfter;
    bool badPicture;       // else the upload fails
    std::u16string shown;  // the progress label while the message box is up ("" hidden)
  };
  const Case cases[] = {
      {"reading a picture", std::chrono::milliseconds(0), true, u"讀取圖檔 bad.jpg..."},
      {"uploading", std::chrono::milliseconds(0), false, u"上傳 1 項中..."},
      {"a quick confirmation", std::chrono::hours(1), false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFixture f;
    ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
    f.StoreListing();
    std::ofstream(f.dir / "bad.jpg") << "no picture";
    if (!c.badPicture) f.FailOnTable(-2147467259, u"伺服器忙碌");
    ScriptedMsgBox boxes({vbCancel});
    std::u16string shown = u"(no box)";
    f.InWindow([&](frmProdOutPut& w) {
      w.ProgressAfter = c.showAfter;
      boxes.OnShow = [&](const MsgBoxRequest&) {
        shown = w.lblProgress.Visible() ? w.lblProgress.Caption() : u"";
      };
      std::vector<std::pair<std::u16string_view, Variant>> change = {{kPrice, Variant(401.0)}};
      if (c.badPicture) change.push_back({kLargePicture, Variant(f.PicturePath("bad.jpg"))});
      nubra::testing::SetListingRow(w, u"B100", change);
      WidgetInput(w.dbgData).Click(0, 1);
      // Input that arrives while the window works.
      QWidget* grid = w.dbgData.InputWidget();
      QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, {}, "x"));
      QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, {}, "x"));
      ClickControl(w.cmdSure);
      DoEvents();
      EXPECT_TRUE(w.Visible());
      EXPECT_FALSE(w.dbgData.EditActive()) << "the key typed meanwhile was dropped";
      EXPECT_FALSE(w.lblProgress.Visible()) << "the progress goes with the work";
    });
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(shown, c.shown);
  }
}

// The layout has no resize handling: the window keeps its designed size.
// Esc presses 取消 from any control; in the grid it first undoes the cell being edited
// (the grid's own Esc), and only an Esc with nothing to undo leaves the window.
TEST(ListingKeys, EscPressesCancelUnlessTheGridHasAnEditToUndo) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  struct Case {
    const char* name;
    std::function<Control&(frmProdOutPut&)> focus;
    const char16_t* keys;
    bool closes;
  };
  auto grid = [](frmProdOutPut& w) -> Control& { return w.dbgData; };
  const Case cases[] = {
      {"a number box", [](frmProdOutPut& w) -> Control& { return w.numPrice; }, u"{ESC}", true},
      {"a date box", [](frmProdOutPut& w) -> Control& { return w.datEnd; }, u"{ESC}", true},
      {"a picture box", [](frmProdOutPut& w) -> Control& { return w.imgPic(0); }, u"{ESC}", true},
      {"the description box", [](frmProdOutPut& w) -> Control& { return w.txtProdDetail; },
       u"{ESC}", true},
      {"the cancel button", [](frmProdOutPut& w) -> Control& { return w.cmdAbort; }, u"{ESC}",
       true},
      {"the grid with nothing to undo", grid, u"{ESC}", true},
      {"the grid editing a cell", grid, u"xyz{ESC}", false},
      {"the grid after undoing its edit", grid, u"xyz{ESC}{ESC}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMsgBox boxes;
    Variant before;
    const bool open = f.InWindow([&](frmProdOutPut& w) {
      WidgetInput(w.dbgData).Click(0, w.dbgData.GetColumns().Item(Variant(kNameSpec)).ColIndex());
      before = CellValue(w.dbgData, kNameSpec);
      c.focus(w).SetFocus();
      SendKeys(c.keys, true);
      DoEvents();
      if (w.Visible()) {
        EXPECT_EQ(CellValue(w.dbgData, kNameSpec), before);
      }
    });
    EXPECT_EQ(open, !c.closes);
    EXPECT_TRUE(boxes.Shown().empty());
  }
}

TEST(ListingKeys, TheWindowKeepsItsDesignedSize) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.InWindow([&](frmProdOutPut& w) {
    EXPECT_EQ(w.BorderStyle(), 1);
    QWidget* top = w.Window();
    const QSize designed = top->size();
    top->resize(designed + QSize(200, 100));
    EXPECT_EQ(top->size(), designed);
    top->resize(designed - QSize(200, 100));
    EXPECT_EQ(top->size(), designed);
    EXPECT_EQ(w.ScaleWidth(), 9330);
  });
}

}  // namespace
}  // namespace nubra
