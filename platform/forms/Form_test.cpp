#include "platform/forms/Form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QWidget>

#include "platform/core/ComError.h"
#include "platform/forms/App.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Screen.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

// A control kind of its own, made the way the grid control is.
class Probe : public Control {
 public:
  Probe(Form& form, std::u16string name, int16_t index = -1)
      : Control(form, std::move(name), index) {
    Attach(new QWidget);
  }
  std::u16string TypeName() const override { return u"Probe"; }
};

using nubra::testing::ErrorOf;

TEST(Form, ControlsArePlacedInTwipsOnTheClientArea) {
  ASSERT_FLOAT_EQ(Screen.TwipsPerPixelX(), 15.f);
  Form form(u"frmLayout");
  form.SetClientSize(9330, 5445);
  Probe grid(form, u"dbgData");
  grid.Move(60, 60, 4110, 5310);
  EXPECT_EQ(form.ScaleWidth(), 9330);
  EXPECT_EQ(form.ScaleHeight(), 5445);
  EXPECT_EQ(grid.Widget()->geometry(), QRect(4, 4, 274, 354));
  EXPECT_EQ(grid.Widget()->parentWidget(), form.Window());
  // Read back as the whole pixels they became.
  grid.Move(100, 50);
  EXPECT_EQ(grid.Left(), 105);
  EXPECT_EQ(grid.Top(), 45);
  EXPECT_EQ(grid.Width(), 4110);
  grid.SetWidth(1500);
  EXPECT_EQ(grid.Widget()->width(), 100);
  EXPECT_EQ(ErrorOf([&] { grid.SetHeight(-1); }), 380);
  // The outer size: the client area plus whatever frame the platform draws.
  int32_t frameW = form.Width() - form.ScaleWidth();
  form.SetWidth(6000);
  EXPECT_EQ(form.Width(), 6000);
  EXPECT_EQ(form.ScaleWidth(), 6000 - frameW);
  EXPECT_EQ(grid.Width(), 1500) << "no resize handling: controls stay as placed";
}

// A fixed single frame: the user cannot make the window larger or smaller
// (the window system is asked to resize it, as a drag on its frame would),
// while the code still sets its size.
TEST(Form, AFixedFrameKeepsTheSizeTheCodeGives) {
  Form form(u"frmFixed");
  form.SetClientSize(9330, 5445);
  EXPECT_EQ(form.BorderStyle(), 2);
  EXPECT_EQ(ErrorOf([&] { form.SetBorderStyle(4); }), 380);
  form.SetBorderStyle(1);
  form.Show();
  const QSize designed = form.Window()->size();
  for (QSize asked : {designed * 2, designed / 2}) {
    form.Window()->resize(asked);
    EXPECT_EQ(form.Window()->size(), designed);
  }
  EXPECT_EQ(form.Window()->minimumSize(), form.Window()->maximumSize());
  form.SetClientSize(6000, 3000);
  EXPECT_EQ(form.ScaleWidth(), 6000);
  EXPECT_EQ(form.ScaleHeight(), 3000);
  form.SetBorderStyle(2);
  form.Window()->resize(designed);
  EXPECT_EQ(form.Window()->size(), designed) << "sizable again";
  form.Hide();
}

TEST(Form, TextWidthOfAAAAAInTheWindowFont) {
  Form form;
  QFontInfo info(form.Window()->font());
  EXPECT_TRUE(info.family() == QStringLiteral("新細明體") ||
              info.family() == QStringLiteral("AR PL UMing TW"))
      << info.family().toStdString();
  float a = form.TextWidth(u"A");
  float five = form.TextWidth(u"AAAAA");
  EXPECT_GT(a, 0.f);
  EXPECT_FLOAT_EQ(five, 5 * a);
  // Whole pixels, in twips.
  EXPECT_FLOAT_EQ(std::fmod(five, Screen.TwipsPerPixelX()), 0.f);
  // 9 points at 96 dpi: a half-width letter is 5 to 8 pixels wide.
  EXPECT_GE(a, 5 * 15.f);
  EXPECT_LE(a, 8 * 15.f);
  // A Chinese character is about twice as wide as "A".
  EXPECT_NEAR(form.TextWidth(u"產"), 2 * a, 15.f);
  // Several lines: the widest line, all lines high.
  EXPECT_FLOAT_EQ(form.TextWidth(u"A\r\nAAAAA\nAA"), five);
  EXPECT_FLOAT_EQ(form.TextHeight(u"A\r\nB\nC"), 3 * form.TextHeight(u"A"));
  // A bigger font measures wider.
  StdFont big = form.Font();
  big.Size = 18;
  form.SetFont(big);
  EXPECT_GT(form.TextWidth(u"AAAAA"), five * 1.5f);
}

TEST(Form, ControlsByNameAndIndex) {
  Form form;
  Probe a(form, u"lblPrompt", 0);
  Probe b(form, u"lblPrompt", 11);
  Probe c(form, u"cmdSure");
  EXPECT_EQ(form.Controls().Count(), 3);
  EXPECT_EQ(&form.Controls()(u"cmdsure"), &c);  // names ignore letter case
  EXPECT_EQ(&form.Controls()(u"lblPrompt", 11), &b);
  EXPECT_EQ(&form.Controls()(1), &b);
  EXPECT_EQ(form.Controls().Find(u"lblPrompt", 3), nullptr);
  EXPECT_EQ(ErrorOf([&] { form.Controls()(u"nothing"); }), 730);
  EXPECT_EQ(ErrorOf([&] { form.Controls()(5); }), 9);
  EXPECT_EQ(ErrorOf([&] { Probe dup(form, u"cmdSure"); }), 727);
  EXPECT_EQ(ErrorOf([&] { form.Controls().Remove(u"cmdSure"); }), 365);
}

TEST(Form, ControlsAddedAndRemovedAtRunTimeByName) {
  RegisterControlKind(u"Test.Probe", [](Form& f, std::u16string name) {
    return std::make_unique<Probe>(f, std::move(name));
  });
  Form form;
  Probe fixed(form, u"fixed");
  Control& added = form.Controls().Add(u"test.probe", u"picShowMsg");
  EXPECT_EQ(added.TypeName(), u"Probe");
  EXPECT_EQ(form.Controls().Count(), 2);
  EXPECT_EQ(ErrorOf([&] { form.Controls().Add(u"Test.Probe", u"picShowMsg"); }), 727);
  EXPECT_EQ(ErrorOf([&] { form.Controls().Add(u"No.Such", u"x"); }), 711);
  form.Controls().Remove(u"PICSHOWMSG");
  EXPECT_EQ(form.Controls().Count(), 1);
  EXPECT_EQ(form.Controls().Find(u"picShowMsg"), nullptr);
  EXPECT_EQ(ErrorOf([&] { form.Controls().Remove(u"picShowMsg"); }), 730);
  // The name is free again at once.
  form.Controls().Add<Probe>(u"picShowMsg");
  EXPECT_EQ(form.Controls().Count(), 2);
  DoEvents();
}

TEST(Form, TabIndexRenumbersTheOthers) {
  Form form;
  Probe a(form, u"a"), b(form, u"b"), c(form, u"c"), d(form, u"d");
  EXPECT_EQ(d.TabIndex(), 3);
  d.SetTabIndex(0);
  EXPECT_EQ(std::vector<int16_t>({a.TabIndex(), b.TabIndex(), c.TabIndex(), d.TabIndex()}),
            std::vector<int16_t>({1, 2, 3, 0}));
  a.SetTabIndex(99);  // beyond the end: last
  EXPECT_EQ(std::vector<int16_t>({a.TabIndex(), b.TabIndex(), c.TabIndex(), d.TabIndex()}),
            std::vector<int16_t>({3, 1, 2, 0}));
  // Tab moves in that order: d -> b -> c -> a -> d; Shift+Tab backwards.
  form.Show();
  DoEvents();
  EXPECT_EQ(form.ActiveControl(), &d);  // the first in tab order takes the focus
  auto tab = [&](bool forward) {
    QKeyEvent press(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                    forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
    return Screen.ActiveControl();
  };
  EXPECT_EQ(tab(true), &b);
  EXPECT_EQ(tab(true), &c);
  EXPECT_EQ(tab(true), &a);
  EXPECT_EQ(tab(true), &d);
  EXPECT_EQ(tab(false), &a);
  c.SetTabStop(false);  // skipped by Tab
  EXPECT_EQ(tab(false), &b);
  form.Hide();
}

TEST(Form, ModalShowReturnsWhenTheFormIsHidden) {
  ModalDriver driver;
  Form form(u"frmModal");
  std::vector<std::string> log;
  form.OnLoad = [&] { log.push_back("load"); };
  form.OnUnload = [&](int16_t&) { log.push_back("unload"); };
  bool modalSeen = false;
  driver.Expect([&](Form& f) {
    log.push_back("inside");
    modalSeen = f.IsModal() && f.Visible() && QApplication::activeModalWidget() == f.Window();
    f.Hide();
    log.push_back("hidden");
  });
  form.Show(vbModal);
  log.push_back("returned");
  EXPECT_TRUE(modalSeen);
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(form.IsLoaded());
  form.Unload();
  EXPECT_EQ(log, (std::vector<std::string>{"load", "inside", "hidden", "returned", "unload"}));
  EXPECT_TRUE(driver.LeftOpen().empty());
  EXPECT_EQ(driver.Shown(), std::vector<std::u16string>{u"frmModal"});
}

TEST(Form, UnloadInsideTheModalLoopEndsItAndLoadsAgainNextTime) {
  ModalDriver driver;
  Form form;
  int loads = 0, unloads = 0;
  form.OnLoad = [&] { ++loads; };
  form.OnUnload = [&](int16_t&) { ++unloads; };
  driver.Expect([](Form& f) { f.Unload(); });
  driver.Expect([](Form& f) { f.Unload(); });
  form.Show(vbModal);
  EXPECT_FALSE(form.IsLoaded());
  form.Show(vbModal);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(unloads, 2);
}

TEST(Form, ClosingTheWindowUnloadsUnlessCancelled) {
  ModalDriver driver;
  Form form;
  int16_t cancel = 1;
  form.OnQueryUnload = [&](int16_t& c, int16_t mode) {
    EXPECT_EQ(mode, 0);
    c = cancel;
  };
  driver.Expect([&](Form& f) {
    f.Window()->close();  // refused: still shown
    EXPECT_TRUE(f.Visible());
    cancel = 0;
    f.Window()->close();
  });
  form.Show(vbModal);
  EXPECT_FALSE(form.IsLoaded());
  EXPECT_TRUE(driver.LeftOpen().empty());
}

TEST(Form, NestedModalFormsAndAShowWithoutScriptDoNotHang) {
  ModalDriver driver;
  Form outer(u"outer"), inner(u"inner");
  driver.Expect([&](Form&) {
    inner.Show(vbModal);  // no script left for it: the driver hides it
    EXPECT_TRUE(outer.Visible());
    outer.Hide();
  });
  outer.Show(vbModal);
  EXPECT_EQ(driver.Shown(), (std::vector<std::u16string>{u"outer", u"inner"}));
  EXPECT_EQ(driver.LeftOpen(), std::vector<std::u16string>{u"inner"});
}

TEST(Form, AnErrorInsideTheModalScriptReachesTheCallerOfShow) {
  ModalDriver driver;
  Form form;
  driver.Expect([](Form&) { Raise(errc::kObjectNotSet); });
  EXPECT_EQ(ErrorOf([&] { form.Show(vbModal); }), 91);
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(form.IsModal());
}

TEST(Form, ShowingModallyAFormThatIsShownFails) {
  Form form;
  form.Show();
  EXPECT_EQ(ErrorOf([&] { form.Show(vbModal); }), 400);
  form.Hide();
}

TEST(Form, FocusNotificationsAndActiveControl) {
  Form form;
  Probe a(form, u"a"), b(form, u"b");
  std::vector<std::string> log;
  a.OnGotFocus = [&] { log.push_back("a+"); };
  a.OnLostFocus = [&] {
    // The platform tells which control takes the focus while this one loses it.
    log.push_back(std::string("a- to ") + (Screen.ActiveControl() == &b ? "b" : "?") +
                  (form.ActiveControl() == &b ? "b" : "?"));
  };
  b.OnGotFocus = [&] { log.push_back("b+"); };
  EXPECT_EQ(ErrorOf([&] { a.SetFocus(); }), 5);  // form not shown
  form.Show();
  DoEvents();
  a.SetFocus();
  DoEvents();
  EXPECT_EQ(form.ActiveControl(), &a);
  b.SetFocus();
  DoEvents();
  EXPECT_EQ(form.ActiveControl(), &b);
  EXPECT_TRUE(b.HasFocus());
  EXPECT_EQ(log, (std::vector<std::string>{"a+", "a- to bb", "b+"}));
  b.SetVisible(false);
  EXPECT_EQ(ErrorOf([&] { b.SetFocus(); }), 5);
  form.Hide();
}

TEST(Form, LateBoundMembersOfControlsAndForms) {
  Form form;
  Probe& p = form.Controls().Add<Probe>(u"picTip");
  ObjectRef ref(&p);
  std::vector<Variant> args{Variant(int32_t{300})};
  ref->Invoke(u"left", InvokeKind::PropertyLet, args);
  EXPECT_EQ(p.Left(), 300);
  std::vector<Variant> none;
  EXPECT_EQ(ref->Invoke(u"Name", InvokeKind::PropertyGet, none), Variant(u"picTip"));
  ref.Reset();  // a released late-bound reference leaves the control alone
  EXPECT_EQ(form.Controls().Count(), 1);
  EXPECT_EQ(ErrorOf([&] { p.Invoke(u"NoSuch", InvokeKind::Method, none); }), 438);
}

}  // namespace
}  // namespace nubra
