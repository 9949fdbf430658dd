#include "platform/grid/DBGrid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/PictureBox.h"
#include "platform/forms/Screen.h"
#include "platform/forms/SendKeys.h"
#include "platform/forms/TextBox.h"
#include "platform/grid/GridTesting.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

using gridtesting::GridDriver;
using gridtesting::RecordingOwner;

struct GridForm : Form {
  GridForm() : Form(u"frmGrid") {
    SetClientSize(6000, 3000);
    dbg.Move(0, 0, 6000, 3000);
  }
  DBGrid dbg{*this, u"dbgData"};
};

struct Fixture {
  Fixture() {
    EnsureGuiApplication();
    for (int i = 1; i <= 30; ++i) {
      std::u16string n = FromUtf8(std::to_string(i));
      owner.AddRow({Variant(u"a" + n), Variant(u"b" + n)});
    }
    DBGrid& g = form.dbg;
    g.SetOwner(&owner);
    for (int16_t i = 0; i < 2; ++i) {
      Column& c = g.GetColumns().Add(i);
      c.SetDataField(std::u16string(1, u'A' + i));
      c.SetCaption(std::u16string(1, u'A' + i));
      c.SetVisible(true);
      c.SetWidth(1500);
    }
    g.SetTabAction(2);
    g.SetAllowAddNew(true);
    form.Show();
    DoEvents();
    g.Refresh();
    owner.Clear();
  }
  // The notifications without focus changes (the window system decides those).
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    for (const auto& e : owner.log)
      if (e != "GotFocus" && e != "LostFocus") out.push_back(e);
    return out;
  }
  QWidget* W() { return form.dbg.InputWidget(); }
  QPointF CellPixel(int32_t row, int16_t col) {
    GridDriver d(form.dbg);
    return QPointF(d.CellX(col) / Screen.TwipsPerPixelX(), d.CellY(row) / Screen.TwipsPerPixelY());
  }
  RecordingOwner owner;
  GridForm form;
};

void SendKey(QWidget* w, Qt::Key key, const QString& text, Qt::KeyboardModifiers mods = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

void SendMouse(QWidget* w, QEvent::Type type, QPointF at) {
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Real Qt input and the driver land in the same notifications.
TEST(DBGridInput, QtEventsAndTheDriverGiveTheSameNotifications) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> qt;
    std::function<void(GridDriver&)> driver;
    const char* mustContain;
  };
  const Case cases[] = {
      {"key press",
       [](Fixture& f) {
         SendKey(f.W(), Qt::Key_X, "x");
         SendKey(f.W(), Qt::Key_Down, "");
       },
       [](GridDriver& d) {
         d.Type(u"x");
         d.Down();
       },
       "UnboundWriteData(1,\"x\";Null)"},
      {"Esc in the editor",
       [](Fixture& f) {
         SendKey(f.W(), Qt::Key_Y, "y");
         SendKey(f.W(), Qt::Key_Escape, "\x1b");
       },
       [](GridDriver& d) {
         d.Type(u"y");
         d.Esc();
       },
       "AfterColEdit(0)"},
      {"Tab between cells", [](Fixture& f) { SendKey(f.W(), Qt::Key_Tab, "\t"); },
       [](GridDriver& d) { d.Tab(); }, "RowColChange(1,0)"},
      {"Backspace and Delete in the editor",
       [](Fixture& f) {
         SendKey(f.W(), Qt::Key_X, "x");
         SendKey(f.W(), Qt::Key_Y, "y");
         SendKey(f.W(), Qt::Key_Backspace, "\b");
         SendKey(f.W(), Qt::Key_Home, "");
         SendKey(f.W(), Qt::Key_Delete, "\x7f");
       },
       [](GridDriver& d) {
         d.Type(u"xy");
         d.Key(vbkey::kBack);
         d.Key(vbkey::kHome);
         d.Delete();
       },
       "KeyPress(8)"},
      {"Shift+Tab back to the previous cell",
       [](Fixture& f) {
         SendKey(f.W(), Qt::Key_Tab, "\t");
         SendKey(f.W(), Qt::Key_Backtab, "", Qt::ShiftModifier);
       },
       [](GridDriver& d) {
         d.Tab();
         d.Tab(vbkey::kShiftMask);
       },
       "KeyDown(9,1)"},
      {"click",
       [](Fixture& f) {
         SendMouse(f.W(), QEvent::MouseButtonPress, f.CellPixel(2, 1));
         SendMouse(f.W(), QEvent::MouseButtonRelease, f.CellPixel(2, 1));
       },
       [](GridDriver& d) { d.Click(2, 1); }, "Click"},
      {"double-click",
       [](Fixture& f) {
         QPointF p = f.CellPixel(1, 0);
         SendMouse(f.W(), QEvent::MouseButtonPress, p);
         SendMouse(f.W(), QEvent::MouseButtonRelease, p);
         SendMouse(f.W(), QEvent::MouseButtonDblClick, p);
         SendMouse(f.W(), QEvent::MouseButtonRelease, p);
       },
       [](GridDriver& d) { d.DoubleClick(1, 0); }, "DblClick"},
      {"characters typed with Shift and punctuation",
       [](Fixture& f) {
         SendKey(f.W(), Qt::Key_ParenLeft, "(", Qt::ShiftModifier);
         SendKey(f.W(), Qt::Key_Semicolon, ";");
         SendKey(f.W(), Qt::Key_Q, "Q", Qt::ShiftModifier);
       },
       [](GridDriver& d) { d.Type(u"(;Q"); }, "KeyDown(57,1)"},
      {"input-method commit",
       [](Fixture& f) {
         QInputMethodEvent e(QString(), {});
         e.setCommitString(QString::fromUtf8("上架"));
         QApplication::sendEvent(f.W(), &e);
       },
       [](GridDriver& d) { d.Commit(u"上架"); }, "KeyPress(-21413)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture viaQt, viaDriver;
    c.qt(viaQt);
    GridDriver d(viaDriver.form.dbg);
    c.driver(d);
    EXPECT_THAT(viaQt.Log(), ::testing::Contains(std::string(c.mustContain)));
    EXPECT_EQ(viaQt.Log(), viaDriver.Log());
    EXPECT_EQ(viaQt.form.dbg.Text(), viaDriver.form.dbg.Text());
  }
}

// Text an input method is still composing shows in the current cell; it starts
// no edit and reaches the owner only when committed.
// An owner failing inside a notification that real input raised: the error
// stops at the event's edge (a message box with number and description, the
// pointer back to default), the row stays as it was, and the grid goes on
// working. The same failure through the driver reaches the driver's caller.
TEST(DBGridInput, AnOwnerErrorFromRealInputIsShownAndTheGridStaysUsable) {
  Fixture f;
  ScriptedMsgBox boxes;
  PointerRecorder pointers;
  bool fail = true;
  f.owner.run["BeforeUpdate"] = [&] {
    if (!fail) return;
    Screen.SetMousePointer(vbHourglass);
    Raise(3021, u"目前沒有記錄");
  };
  SendKey(f.W(), Qt::Key_X, "x");
  SendKey(f.W(), Qt::Key_Down, "");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].prompt, u"Run-time error '3021':\r\n\r\n目前沒有記錄");
  EXPECT_EQ(boxes.Shown()[0].buttons, vbCritical);
  ASSERT_FALSE(pointers.Applied().empty());
  EXPECT_EQ(pointers.Applied().back(), vbDefault);
  EXPECT_EQ(f.owner.RowValues(0)[0], Variant(u"a1")) << "nothing was written";
  EXPECT_TRUE(f.form.dbg.DataChanged()) << "the edit is kept";

  fail = false;
  SendKey(f.W(), Qt::Key_Down, "");
  EXPECT_EQ(f.owner.RowValues(0)[0], Variant(u"x")) << "the grid still writes";
  EXPECT_EQ(boxes.Shown().size(), 1u);

  fail = true;
  GridDriver d(f.form.dbg);
  d.Type(u"y");
  EXPECT_EQ(nubra::testing::ErrorOf([&] { d.Down(); }), 3021);
  EXPECT_EQ(boxes.Shown().size(), 1u) << "code's own calls get the error, not a box";
}

TEST(DBGridInput, ComposedTextShowsBeforeTheCommit) {
  Fixture f;
  QPointF at = f.CellPixel(0, 0);
  auto cellImage = [&] {
    QImage all = f.W()->grab().toImage();
    int rowPixels = static_cast<int>(f.form.dbg.RowHeight() / Screen.TwipsPerPixelY());
    return all.copy(static_cast<int>(at.x()) - 2, static_cast<int>(at.y()) - 2, 60, rowPixels);
  };
  QImage before = cellImage();
  QInputMethodEvent composing(QString::fromUtf8("ㄕㄤˋ"), {});
  QApplication::sendEvent(f.W(), &composing);
  EXPECT_NE(cellImage(), before) << "the composed text is drawn in the cell";
  EXPECT_TRUE(f.Log().empty());
  EXPECT_FALSE(f.form.dbg.EditActive());
  EXPECT_EQ(f.form.dbg.Text(), u"a1");

  QInputMethodEvent done(QString(), {});
  done.setCommitString(QString::fromUtf8("上"));
  QApplication::sendEvent(f.W(), &done);
  EXPECT_THAT(f.Log(), ::testing::ElementsAre("KeyDown(229,0)", "KeyPress(-23465)",
                                              "BeforeColEdit(0,-23465)", "ColEdit(0)", "Change",
                                              "KeyUp(229,0)"));
  EXPECT_EQ(f.form.dbg.Text(), u"上");
}

// The grid's key codes are the window system's: the keypad's minus is not the
// main keyboard's, and both type the same character.
TEST(DBGridInput, KeyCodesOfTheMainKeyboardAndTheKeypad) {
  struct Case {
    Qt::KeyboardModifiers mods;
    const char* keyDown;
  };
  for (const Case& c :
       {Case{Qt::NoModifier, "KeyDown(189,0)"}, Case{Qt::KeypadModifier, "KeyDown(109,0)"}}) {
    SCOPED_TRACE(c.keyDown);
    Fixture f;
    SendKey(f.W(), Qt::Key_Minus, "-", c.mods);
    EXPECT_THAT(f.Log(), ::testing::ElementsAre(c.keyDown, "KeyPress(45)", "BeforeColEdit(0,45)",
                                                "ColEdit(0)", "Change",
                                                std::string(c.keyDown).replace(0, 7, "KeyUp")));
    EXPECT_EQ(f.form.dbg.Text(), u"-");
  }
}

TEST(DBGridInput, FocusEventsReachTheOwnerAndEndTheCellEdit) {
  Fixture f;
  QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
  QApplication::sendEvent(f.W(), &in);
  SendKey(f.W(), Qt::Key_Q, "q");
  f.owner.Clear();
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(f.W(), &out);
  EXPECT_THAT(f.owner.log, ::testing::ElementsAre("BeforeColUpdate(0,\"a1\")", "AfterColUpdate(0)",
                                                  "AfterColEdit(0)", "LostFocus"));
  EXPECT_FALSE(f.form.dbg.EditActive());
  EXPECT_TRUE(f.form.dbg.DataChanged());
}

// With TabAction 2, Tab and Shift+Tab stay in the grid, moving cell to cell;
// Ctrl+Tab and Ctrl+Shift+Tab leave it for the next and previous control, and
// an open cell edit is ended on the way out.
TEST(DBGridInput, CtrlTabLeavesTheGridPlainTabMovesWithinIt) {
  Fixture f;
  auto& before = f.form.Controls().Add<TextBox>(u"txtBefore");
  auto& after = f.form.Controls().Add<TextBox>(u"txtAfter");
  before.SetTabIndex(0);  // before, grid, after
  after.Move(0, 2700, 1500, 300);
  f.form.dbg.SetFocus();
  DoEvents();
  struct Step {
    const char* keys;
    const char16_t* focus;
    int16_t col;  // the grid's current column afterwards
  };
  const Step steps[] = {
      {"{TAB}", u"dbgData", 1},  {"{TAB}", u"dbgData", 1},     {"+{TAB}", u"dbgData", 0},
      {"+{TAB}", u"dbgData", 0}, {"^{TAB}", u"txtAfter", 0},   {"+{TAB}", u"dbgData", 0},
      {"q", u"dbgData", 0},      {"^+{TAB}", u"txtBefore", 0}, {"{TAB}", u"dbgData", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.keys);
    SendKeys(FromUtf8(s.keys), true);
    ASSERT_NE(f.form.ActiveControl(), nullptr);
    EXPECT_EQ(f.form.ActiveControl()->Name(), s.focus);
    EXPECT_EQ(f.form.dbg.Col(), s.col);
  }
  EXPECT_FALSE(f.form.dbg.EditActive()) << "leaving ended the edit";
  EXPECT_EQ(f.form.dbg.Text(), u"q");
  f.form.Hide();
}

// A window taking the focus from the grid (a message box shown while a cell is
// edited) leaves the edit open and raises no notification.
TEST(DBGridInput, AnotherWindowTakingTheFocusLeavesTheCellEditOpen) {
  Fixture f;
  QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
  QApplication::sendEvent(f.W(), &in);
  SendKey(f.W(), Qt::Key_Q, "q");
  f.owner.Clear();
  for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason}) {
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(f.W(), &out);
    QFocusEvent back(QEvent::FocusIn, reason);
    QApplication::sendEvent(f.W(), &back);
  }
  EXPECT_THAT(f.owner.log, ::testing::IsEmpty());
  EXPECT_TRUE(f.form.dbg.EditActive());
}

TEST(DBGridInput, WheelScrollsThroughTheScrollNotification) {
  Fixture f;
  f.form.dbg.SetApproxCount(30);
  QPointF at = f.CellPixel(0, 0);
  QWheelEvent e(at, f.W()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.W(), &e);
  EXPECT_THAT(f.Log(), ::testing::ElementsAre("Scroll"));
  EXPECT_EQ(gridtesting::Show(f.form.dbg.FirstRow()), "4");
}

TEST(DBGridInput, ScrollBarFollowsApproxCountAndScrolls) {
  Fixture f;
  f.form.dbg.SetApproxCount(30);
  f.W()->grab();  // a paint sets the bar up
  QScrollBar* bar = f.W()->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), f.form.dbg.ScrollMaximum());
  EXPECT_GT(bar->maximum(), 0);
  bar->setValue(10);
  EXPECT_THAT(f.Log(), ::testing::ElementsAre("Scroll"));
  EXPECT_EQ(gridtesting::Show(f.form.dbg.FirstRow()), "11");
  f.owner.cancel["Scroll"] = 1;
  bar->setValue(12);
  EXPECT_EQ(gridtesting::Show(f.form.dbg.FirstRow()), "11");
  f.W()->grab();
  EXPECT_EQ(bar->value(), 10);  // a cancelled scroll puts the bar back
}

TEST(DBGridInput, DraggingAHeadingDividerResizesTheColumn) {
  for (int16_t cancel : {0, 1}) {
    SCOPED_TRACE(cancel);
    Fixture f;
    f.owner.cancel["ColResize"] = cancel;
    const Column& c = f.form.dbg.GetColumns()[0];
    float before = c.Width();
    QPointF divider((c.Left() + c.Width()) / Screen.TwipsPerPixelX(),
                    f.form.dbg.HeaderHeight() / 2 / Screen.TwipsPerPixelY());
    SendMouse(f.W(), QEvent::MouseButtonPress, divider);
    SendMouse(f.W(), QEvent::MouseButtonRelease, divider + QPointF(20, 0));
    EXPECT_THAT(f.Log(), ::testing::ElementsAre("ColResize(0)"));
    float grown = cancel ? before : before + 20 * Screen.TwipsPerPixelX();
    EXPECT_NEAR(c.Width(), grown, Screen.TwipsPerPixelX());
  }
}

TEST(DBGridDrawing, FirstDisplayReadsAndDrawsTheRows) {
  EnsureGuiApplication();
  RecordingOwner owner;
  for (int i = 1; i <= 3; ++i) owner.AddRow({Variant(u"上架"), Variant(int32_t{i})});
  GridForm form;
  DBGrid& g = form.dbg;
  g.SetOwner(&owner);
  for (int16_t i = 0; i < 2; ++i) {
    Column& c = g.GetColumns().Add(i);
    c.SetDataField(i == 0 ? u"名稱" : u"數量");
    c.SetCaption(c.DataField());
    c.SetVisible(true);
  }
  EXPECT_TRUE(owner.reads.empty());  // nothing is read before the grid is shown
  QImage before = g.InputWidget()->grab().toImage();
  ASSERT_FALSE(owner.reads.empty());
  EXPECT_EQ(owner.reads.front(),
            "UnboundReadData(Null,next," + std::to_string(g.Capacity()) + ")=3");
  // The cells carry text: the rows' area differs from an empty grid's.
  RecordingOwner empty;
  GridForm emptyForm;
  emptyForm.dbg.SetOwner(&empty);
  for (int16_t i = 0; i < 2; ++i) emptyForm.dbg.GetColumns().Add(i).SetVisible(true);
  QImage blank = emptyForm.dbg.InputWidget()->grab().toImage();
  EXPECT_NE(before, blank);
}

TEST(DBGridDrawing, FrozenDrawingStillAnswersButDoesNotPaint) {
  Fixture f;
  f.form.dbg.LockWindowUpdate(true);
  EXPECT_FALSE(f.W()->updatesEnabled());
  f.form.dbg.SetRow(2);
  EXPECT_EQ(f.form.dbg.Row(), 2);
  f.form.dbg.LockWindowUpdate(false);
  EXPECT_TRUE(f.W()->updatesEnabled());
}

TEST(DBGridOnForms, AddedAtRunTimeByItsProgId) {
  EnsureGuiApplication();
  Form form(u"frmAdd");
  Control& c = form.Controls().Add(u"MSDBGrid.DBGrid", u"dbgAdded");
  auto* grid = dynamic_cast<DBGrid*>(&c);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(&grid->Parent(), &form);
  EXPECT_EQ(grid->TypeName(), u"DBGrid");
  EXPECT_EQ(grid->DataMode(), 1);
}

// Code that keeps a grid after its form has gone can still use it: the grid
// answers and reads without a window.
TEST(DBGridOnForms, AGridOutlivingItsFormStillAnswers) {
  EnsureGuiApplication();
  auto form = std::make_unique<Form>(u"frmGone");
  auto grid = std::make_unique<DBGrid>(*form, u"dbgData");
  RecordingOwner owner;
  for (const char16_t* v : {u"a1", u"a2", u"a3"}) owner.AddRow({Variant(v)});
  grid->SetOwner(&owner);
  grid->GetColumns().Add(0).SetVisible(true);
  grid->Refresh();
  form.reset();
  EXPECT_EQ(grid->InputWidget(), nullptr);
  grid->LockWindowUpdate(true);
  grid->LockWindowUpdate(false);
  grid->Refresh();
  grid->SetRow(2);
  EXPECT_EQ(grid->Text(), u"a3");
  grid.reset();
}

// A tip box added to the grid's form at run time, as the binder makes it: keys
// the box does not use go back to the grid through SendKeys, and the box removes
// itself from its own LostFocus when the focus goes elsewhere.
TEST(DBGridOnForms, TipBoxHandsKeysBackAndRemovesItself) {
  Fixture f;
  auto& other = f.form.Controls().Add<TextBox>(u"txtOther");
  other.Move(0, 3000, 1500, 300);
  auto& tip = dynamic_cast<PictureBox&>(f.form.Controls().Add(u"VB.PictureBox", u"picShowMsg"));
  tip.SetTabStop(false);
  tip.Move(1500, 600, 1500, 600);
  tip.ZOrder(0);
  std::vector<std::string> lost;
  tip.OnKeyUp = [&](int16_t& code, int16_t shift) {
    if (shift != 0 || code == vbKeyShift) return;
    f.form.dbg.SetFocus();
    if (code == vbKeyDown) {
      SendKeys(u"{DOWN}");
    } else if (code > 32) {
      SendKeys(std::u16string(1, static_cast<char16_t>(code)));
    }
  };
  tip.OnLostFocus = [&] {
    Control* now = f.form.ActiveControl();
    lost.push_back(now ? ToUtf8(now->Name()) : "none");
    if (now != &f.form.dbg) f.form.Controls().Remove(u"picShowMsg");
  };
  f.form.dbg.SetFocus();
  DoEvents();
  ASSERT_EQ(f.form.dbg.Row(), 0);

  tip.SetFocus();
  DoEvents();
  ASSERT_EQ(f.form.ActiveControl(), &tip);
  f.owner.Clear();
  SendKeys(u"{DOWN}");
  DoEvents();
  EXPECT_EQ(f.form.ActiveControl(), &f.form.dbg);
  EXPECT_EQ(f.form.dbg.Row(), 1);
  EXPECT_THAT(f.Log(), ::testing::Contains(std::string("KeyDown(40,0)")));

  tip.SetFocus();
  DoEvents();
  f.owner.Clear();
  SendKeys(u"q");  // arrives at the grid as the key code's character: upper case
  DoEvents();
  EXPECT_THAT(f.Log(), ::testing::Contains(std::string("KeyPress(81)")));
  EXPECT_EQ(f.form.dbg.Text(), u"Q");
  EXPECT_TRUE(f.form.dbg.EditActive());

  tip.SetFocus();
  DoEvents();
  other.SetFocus();
  DoEvents();
  DoEvents();
  EXPECT_EQ(lost, (std::vector<std::string>{"dbgData", "dbgData", "txtOther"}));
  EXPECT_EQ(f.form.Controls().Find(u"picShowMsg"), nullptr);
  EXPECT_EQ(f.form.ActiveControl(), &other);
  f.form.Hide();
}

}  // namespace
}  // namespace nubra
