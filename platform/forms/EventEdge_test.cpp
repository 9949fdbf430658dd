// Errors raised by notifications of a shown window stop at the event's edge:
// the pointer goes back to default, a message box shows number and
// description, and the window (and its modal display) stays usable.

#include "platform/forms/EventEdge.h"

#include <gtest/gtest.h>
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <functional>
#include <stdexcept>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Image.h"
#include "platform/forms/Screen.h"
#include "platform/forms/SendKeys.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/TzDate.h"
#include "platform/forms/TzNumber.h"

namespace nubra {
namespace {

using nubra::testing::ErrorOf;

class frmFaulty : public Form {
 public:
  frmFaulty() : Form(u"frmFaulty") {
    SetClientSize(6000, 3000);
    txtName.Move(120, 120, 2000, 300);
    numQty.Move(120, 500, 1575, 300);
    datEnd.Move(120, 900, 1575, 300);
    imgPic.Move(2400, 120, 900, 900);
    cmdSure.Move(3600, 2400, 1215, 375);
    cmdSure.SetCaption(u"確定 (&Y)");
    cmdAbort.Move(4800, 2400, 1215, 375);
    cmdAbort.SetCaption(u"取消 (&C)");
    cmdAbort.OnClick = [this] { Hide(); };
  }
  TextBox txtName{*this, u"txtName"};
  TzNumber numQty{*this, u"numQty"};
  TzDate datEnd{*this, u"datEnd"};
  Image imgPic{*this, u"imgPic"};
  CommandButton cmdSure{*this, u"cmdSure"};
  CommandButton cmdAbort{*this, u"cmdAbort"};
};

// A handler that sets the hourglass and then fails, as a slow handler would.
[[noreturn]] void FailWith(int32_t number, const char16_t* description) {
  Screen.SetMousePointer(vbHourglass);
  Raise(number, description);
}

TEST(EventEdge, AnErrorOfAnyUserEventIsShownAndTheModalWindowStaysUsable) {
  struct Case {
    const char* name;
    // Installs the failing handler on the form.
    std::function<void(frmFaulty&)> arm;
    // The user's action that reaches it.
    std::function<void(frmFaulty&)> act;
  };
  const Case cases[] = {
      {"button click",
       [](frmFaulty& f) { f.cmdSure.OnClick = [] { FailWith(91, u"Object variable not set"); }; },
       [](frmFaulty& f) { ClickControl(f.cmdSure); }},
      {"access key",
       [](frmFaulty& f) { f.cmdSure.OnClick = [] { FailWith(91, u"Object variable not set"); }; },
       [](frmFaulty& f) {
         f.txtName.SetFocus();
         SendKeys(u"%y", true);
       }},
      {"default button by Enter",
       [](frmFaulty& f) {
         f.cmdSure.SetDefault(true);
         f.cmdSure.OnClick = [] { FailWith(5, u"Invalid procedure call or argument"); };
       },
       [](frmFaulty& f) {
         f.txtName.SetFocus();
         SendKeys(u"~", true);
       }},
      {"text typed",
       [](frmFaulty& f) { f.txtName.OnChange = [] { FailWith(13, u"Type mismatch"); }; },
       [](frmFaulty& f) { TypeText(f.txtName, u"a"); }},
      {"number typed",
       [](frmFaulty& f) { f.numQty.OnChange = [] { FailWith(6, u"Overflow"); }; },
       [](frmFaulty& f) {
         f.numQty.SetFocus();
         TypeText(f.numQty, u"7");
       }},
      {"date picker button",
       [](frmFaulty& f) { f.datEnd.OnSelectDate = [] { FailWith(438, u"不支援此方法"); }; },
       [](frmFaulty& f) { f.datEnd.Widget()->findChild<QToolButton*>()->click(); }},
      {"date picker key F4",
       [](frmFaulty& f) { f.datEnd.OnSelectDate = [] { FailWith(438, u"不支援此方法"); }; },
       [](frmFaulty& f) {
         QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
         QCoreApplication::sendEvent(f.datEnd.Widget()->findChild<QLineEdit*>(), &f4);
       }},
      {"double-click on an image",
       [](frmFaulty& f) { f.imgPic.OnDblClick = [] { FailWith(481, u"Invalid picture"); }; },
       [](frmFaulty& f) { DoubleClickControl(f.imgPic); }},
      {"key down",
       [](frmFaulty& f) {
         f.txtName.OnKeyDown = [](int16_t&, int16_t) { FailWith(9, u"Subscript out of range"); };
       },
       [](frmFaulty& f) { TypeText(f.txtName, u"b"); }},
      {"close box",
       [](frmFaulty& f) {
         f.OnQueryUnload = [](int16_t&, int16_t) { FailWith(3021, u"沒有目前的記錄"); };
       },
       [](frmFaulty& f) { f.Window()->close(); }},
      {"an error that is not the platform's",
       [](frmFaulty& f) {
         f.cmdSure.OnClick = [] {
           Screen.SetMousePointer(vbHourglass);
           throw std::runtime_error("broken invariant");
         };
       },
       [](frmFaulty& f) { ClickControl(f.cmdSure); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMsgBox boxes;
    PointerRecorder pointers;
    ModalDriver driver;
    frmFaulty form;
    c.arm(form);
    bool shownAfter = false, modalAfter = false;
    driver.Expect([&](Form&) {
      c.act(form);
      DoEvents();
      shownAfter = form.Visible();
      modalAfter = form.IsModal();
      // Still usable: typing works and the cancel button closes it.
      form.txtName.OnChange = nullptr;
      form.txtName.OnKeyDown = nullptr;
      form.txtName.SetText(u"", Notify::No);
      TypeText(form.txtName, u"z");
      ClickControl(form.cmdAbort);
    });
    EXPECT_EQ(ErrorOf([&] { form.Show(vbModal); }), 0);
    EXPECT_TRUE(shownAfter);
    EXPECT_TRUE(modalAfter);
    EXPECT_TRUE(driver.LeftOpen().empty()) << "the cancel button still closes the window";
    EXPECT_EQ(form.txtName.Text(), u"z");
    EXPECT_FALSE(form.IsModal());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    const MsgBoxRequest& box = boxes.Shown()[0];
    EXPECT_EQ(box.buttons, vbCritical | vbOKOnly);
    EXPECT_EQ(box.title, App.Title());
    EXPECT_EQ(box.prompt.substr(0, 15), u"Run-time error ") << ToUtf8(box.prompt);
    ASSERT_FALSE(pointers.Applied().empty());
    EXPECT_EQ(pointers.Applied().back(), vbDefault) << "the pointer goes back to default";
    EXPECT_EQ(Screen.MousePointer(), vbDefault);
  }
}

TEST(EventEdge, ThePromptCarriesTheNumberAndTheDescription) {
  struct Case {
    std::function<void()> fail;
    std::u16string prompt;
  };
  const Case cases[] = {
      {[] { Raise(91, u"Object variable or With block variable not set"); },
       u"Run-time error '91':\r\n\r\nObject variable or With block variable not set"},
      {[] { Raise(-2147217900, u"語法錯誤"); }, u"Run-time error '-2147217900':\r\n\r\n語法錯誤"},
      {[] { Raise(13); }, u"Run-time error '13':\r\n\r\nType mismatch"},
      {[] { throw std::runtime_error("bad state"); },
       u"Run-time error '51':\r\n\r\nInternal error: bad state"},
  };
  for (const auto& c : cases) {
    ScriptedMsgBox boxes;
    AtEventEdge(c.fail);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].prompt, c.prompt);
  }
  ScriptedMsgBox boxes;
  AtEventEdge([] {});
  EXPECT_TRUE(boxes.Shown().empty()) << "a handler that succeeds shows nothing";
}

// A box that fails itself (no way left to show anything) is swallowed too.
TEST(EventEdge, AFailingMessageBoxDoesNotEscapeTheEdge) {
  ScriptedMsgBox boxes;
  boxes.OnShow = [](const MsgBoxRequest&) { Raise(7); };
  AtEventEdge([] { Raise(5); });
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

// Notifications the code raises itself are no edge: the caller gets the error.
TEST(EventEdge, ChangesMadeByTheCodeReachTheCaller) {
  ScriptedMsgBox boxes;
  frmFaulty form;
  form.txtName.OnChange = [] { Raise(13); };
  form.numQty.OnChange = [] { Raise(6); };
  form.datEnd.OnChange = [] { Raise(380); };
  form.cmdSure.OnClick = [] { Raise(91); };
  EXPECT_EQ(ErrorOf([&] { form.txtName.SetText(u"abc"); }), 13);
  EXPECT_EQ(form.txtName.Text(), u"abc");
  EXPECT_EQ(ErrorOf([&] { form.numQty.SetValue(3); }), 6);
  EXPECT_EQ(ErrorOf([&] { form.datEnd.SetValue(u"20001231"); }), 380);
  EXPECT_EQ(ErrorOf([&] { form.cmdSure.Press(); }), 91);
  EXPECT_EQ(ErrorOf([&] { form.txtName.SetText(u"silent", Notify::No); }), 0);
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
}  // namespace nubra
