// Change notifications, captions and clicks of the standard controls, and the
// host's date and number look-alikes.

#include <gtest/gtest.h>
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/SendKeys.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/TzDate.h"
#include "platform/forms/TzNumber.h"

namespace nubra {
namespace {

using nubra::testing::ErrorOf;

class Panel : public Form {
 public:
  Panel() : Form(u"frmPanel") {
    SetClientSize(9330, 5445);
    txtName.Move(120, 120, 2000, 300);
    txtProdDetail.SetMultiLine(true);
    txtProdDetail.Move(120, 500, 4215, 1275);
    datEnd.Move(120, 1900, 1575, 300);
    numPrice.Move(120, 2300, 1575, 300);
    numPrice.SetFormat(u"#,##0.00");
  }
  TextBox txtName{*this, u"txtName"};
  TextBox txtProdDetail{*this, u"txtProdDetail"};
  TzDate datEnd{*this, u"datEnd"};
  TzNumber numPrice{*this, u"numPrice"};
};

// Every editable control: what the user types, what the code sets (loudly and
// silently), and how many change notifications each gives.
TEST(Controls, ChangeNotificationsOfEveryEditableControl) {
  struct Case {
    const char* name;
    std::function<Control&(Panel&)> control;
    std::function<std::function<void()>&(Panel&)> onChange;
    std::u16string typed;
    int changesWhileTyping;
    std::function<std::u16string(Panel&)> read;
    std::u16string afterTyping;
    std::function<void(Panel&, Notify)> codeSet;
    std::u16string afterCodeSet;
  };
  auto num = [](double v) { return NumberText(v); };
  const Case cases[] = {
      {"TextBox", [](Panel& p) -> Control& { return p.txtName; },
       [](Panel& p) -> std::function<void()>& { return p.txtName.OnChange; }, u"ab1", 3,
       [](Panel& p) { return p.txtName.Text(); }, u"ab1",
       [](Panel& p, Notify n) { p.txtName.SetText(u"產品", n); }, u"產品"},
      {"multi-line TextBox", [](Panel& p) -> Control& { return p.txtProdDetail; },
       [](Panel& p) -> std::function<void()>& { return p.txtProdDetail.OnChange; }, u"x\ry", 3,
       [](Panel& p) { return p.txtProdDetail.Text(); }, u"x\r\ny",
       [](Panel& p, Notify n) { p.txtProdDetail.SetText(u"第一行\r\n第二行", n); },
       u"第一行\r\n第二行"},
      // A date reports once it is whole.
      {"TzDate", [](Panel& p) -> Control& { return p.datEnd; },
       [](Panel& p) -> std::function<void()>& { return p.datEnd.OnChange; }, u"20001231", 1,
       [](Panel& p) { return p.datEnd.Value(); }, u"20001231",
       [](Panel& p, Notify n) { p.datEnd.SetValue(u"19991231", n); }, u"19991231"},
      // A number reports every keystroke that changes its value ("." does not).
      {"TzNumber", [](Panel& p) -> Control& { return p.numPrice; },
       [](Panel& p) -> std::function<void()>& { return p.numPrice.OnChange; }, u"1234.5", 5,
       [num](Panel& p) { return num(p.numPrice.Value()); }, u"1234.5",
       [](Panel& p, Notify n) { p.numPrice.SetValue(99.5, n); }, u"99.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    panel.Show();
    DoEvents();
    c.control(panel).SetFocus();  // the user enters the control, then types
    DoEvents();
    int changes = 0;
    c.onChange(panel) = [&] { ++changes; };
    TypeText(c.control(panel), c.typed);
    EXPECT_EQ(changes, c.changesWhileTyping);
    EXPECT_EQ(c.read(panel), c.afterTyping);

    changes = 0;
    c.codeSet(panel, Notify::No);
    EXPECT_EQ(changes, 0) << "a silent set raises nothing";
    EXPECT_EQ(c.read(panel), c.afterCodeSet);

    // Setting the same value again changes nothing and raises nothing.
    c.codeSet(panel, Notify::Yes);
    EXPECT_EQ(changes, 0);

    // A value set from code raises the notification, as the platform's controls do.
    changes = 0;
    if (&c.control(panel) == &panel.txtName) panel.txtName.SetText(u"z");
    if (&c.control(panel) == &panel.txtProdDetail) panel.txtProdDetail.SetText(u"z");
    if (&c.control(panel) == &panel.datEnd) panel.datEnd.SetValue(u"");
    if (&c.control(panel) == &panel.numPrice) panel.numPrice.SetValue(0);
    EXPECT_EQ(changes, 1);
    panel.Hide();
  }
}

TEST(TzDate, RoundTripOfADateAndOfNoDate) {
  Panel p;
  p.datEnd.SetValue(u"20001231");
  EXPECT_EQ(p.datEnd.Value(), u"20001231");
  EXPECT_EQ(p.datEnd.Text(), u"2000/12/31");
  p.datEnd.SetValue(u"");
  EXPECT_EQ(p.datEnd.Value(), u"");
  EXPECT_EQ(p.datEnd.Text(), u"    /  /  ");
  p.datEnd.SetValue(u"        ");  // blanks are no date too
  EXPECT_EQ(p.datEnd.Value(), u"");
  for (const char16_t* bad : {u"20001341", u"2000123", u"2000/12/31", u"20010229", u"abcdefgh"}) {
    SCOPED_TRACE(ToUtf8(bad));
    EXPECT_EQ(ErrorOf([&] { p.datEnd.SetValue(bad); }), 380);
    EXPECT_EQ(p.datEnd.Value(), u"");
  }
  // Clearing the box by typing gives "" and one notification.
  p.datEnd.SetValue(u"20001231");
  int changes = 0;
  p.datEnd.OnChange = [&] { ++changes; };
  auto* edit = p.datEnd.Widget()->findChild<QLineEdit*>();
  edit->selectAll();
  TypeText(p.datEnd, u"\b");
  EXPECT_EQ(p.datEnd.Value(), u"");
  EXPECT_EQ(changes, 1);
}

TEST(TzDate, DisplayFormatsFromTheHostsSettings) {
  struct Case {
    std::u16string value;
    uint8_t calendar;
    std::u16string format;
    std::u16string shown;
  };
  const Case cases[] = {
      {u"20001231", 0, u"yyyy/mm/dd", u"2000/12/31"},
      {u"20001231", 1, u"yyy/mm/dd", u"089/12/31"},
      {u"20240229", 0, u"mm/dd/yyyy", u"02/29/2024"},
      {u"19991231", 0, u"yy-mm-dd", u"99-12-31"},
      {u"20050102", 0, u"yyyy年mm月dd日", u"2005年01月02日"},
      {u"20050102", 1, u"yy.mm.dd", u"94.01.02"},
      {u"", 1, u"yyy/mm/dd", u"   /  /  "},
  };
  Panel p;
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.format));
    EXPECT_EQ(TzDateDisplay(c.value, c.calendar, c.format), c.shown);
    EXPECT_EQ(TzDateParse(c.shown, c.calendar, c.format), c.value);
    p.datEnd.SetDisplayFormat(c.calendar, 1, c.format);
    p.datEnd.SetValue(c.value, Notify::No);
    EXPECT_EQ(p.datEnd.Text(), c.shown);
    EXPECT_EQ(p.datEnd.Value(), c.value);
  }
  // Texts that are no whole, valid date.
  for (const char16_t* text : {u"2000/13/31", u"2001/02/29", u"2000/1 /31", u"    /  /  "})
    EXPECT_EQ(TzDateParse(text, 0, u"yyyy/mm/dd"), u"") << ToUtf8(text);
}

TEST(TzDate, AsksForThePickerByButtonF4AndAltDown) {
  Panel p;
  int asked = 0;
  p.datEnd.OnSelectDate = [&] {
    ++asked;
    // The host answers by setting the value late-bound, as its picker does.
    std::vector<Variant> args{Variant(u"20011010")};
    p.datEnd.Invoke(u"Value", InvokeKind::PropertyLet, args);
  };
  int changes = 0;
  p.datEnd.OnChange = [&] { ++changes; };
  p.datEnd.Widget()->findChild<QToolButton*>()->click();
  auto* edit = p.datEnd.Widget()->findChild<QLineEdit*>();
  QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
  QCoreApplication::sendEvent(edit, &f4);
  QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
  QCoreApplication::sendEvent(edit, &altDown);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(p.datEnd.Value(), u"20011010");
  EXPECT_EQ(changes, 1);
  p.datEnd.SetButtonStyle(0);
  EXPECT_TRUE(p.datEnd.Widget()->findChild<QToolButton*>()->isHidden());
}

TEST(TzNumber, ShowsTheDisplayFormatUnlessBeingEdited) {
  Panel p;
  p.numPrice.SetValue(1234.5);
  EXPECT_EQ(p.numPrice.Text(), u"1,234.50");
  p.numPrice.SetFormat(u"0");
  EXPECT_EQ(p.numPrice.Text(), u"1235");
  p.numPrice.SetFormat(u"#,##0.00");
  p.Show();
  DoEvents();
  p.numPrice.SetFocus();
  DoEvents();
  EXPECT_EQ(p.numPrice.Text(), u"1234.5");  // the plain number while in the box
  p.txtName.SetFocus();
  DoEvents();
  EXPECT_EQ(p.numPrice.Text(), u"1,234.50");
  // Late-bound Value, as the window's code reads it.
  std::vector<Variant> none;
  EXPECT_EQ(p.numPrice.Invoke(u"value", InvokeKind::PropertyGet, none), Variant(1234.5));
  p.Hide();
}

// Keys that cannot belong to a number are refused, in a box of each new window
// (the boxes share what checks the keys, and a closed window takes it with
// none of them).
TEST(TzNumber, TypingKeepsOnlyWhatMakesANumber) {
  const struct {
    std::u16string typed, kept;
    double value;
  } cases[] = {
      {u"-1,2a3.4.5", u"-1,23.45", -123.45},
      {u"+7x", u"+7", 7},
      {u"12-3", u"123", 123},
      {u".5.e", u".5", 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nubra::ToUtf8(c.typed));
    Panel p;
    p.Show();
    DoEvents();
    p.numPrice.SetFocus();  // selects the shown number: typing replaces it
    DoEvents();
    TypeText(p.numPrice, c.typed);
    EXPECT_EQ(p.numPrice.Text(), c.kept);
    EXPECT_EQ(p.numPrice.Value(), c.value);
    p.Hide();
  }
}

TEST(Controls, LabelCaptionsBreakAtCarriageReturnsAndHideAccessKeys) {
  Form form;
  Label lbl(form, u"lblGraphic", 0);
  struct Case {
    std::u16string caption;
    QString shown;
  };
  const Case cases[] = {
      {u"big.bmp\r\r[176, 88]", QStringLiteral("big.bmp\n\n[176, 88]")},
      {u"a\r\nb\nc", QStringLiteral("a\nb\nc")},
      {u"異動人員", QStringLiteral("異動人員")},
      {u"&Name && more", QStringLiteral("Name & more")},
  };
  for (const auto& c : cases) {
    lbl.SetCaption(c.caption);
    EXPECT_EQ(lbl.Caption(), c.caption);
    EXPECT_EQ(static_cast<QLabel*>(lbl.Widget())->text(), c.shown);
  }
  lbl.SetBorderStyle(1);
  EXPECT_NE(static_cast<QLabel*>(lbl.Widget())->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(ErrorOf([&] { lbl.SetBorderStyle(2); }), 380);
}

TEST(Controls, CommandButtonClicksByMouseByAccessKeyAndNotWhenDisabled) {
  Panel p;
  CommandButton cmdSure(p, u"cmdSure");
  cmdSure.SetCaption(u"確定 (&Y)");
  cmdSure.Move(6660, 5010, 1275, 345);
  int clicks = 0;
  cmdSure.OnClick = [&] { ++clicks; };
  ClickControl(cmdSure);
  EXPECT_EQ(clicks, 1);
  p.Show();
  DoEvents();
  p.txtName.SetFocus();
  SendKeys(u"%y", true);  // Alt+Y
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(p.txtName.Text(), u"") << "the access key is no text";
  EXPECT_EQ(p.ActiveControl(), &cmdSure) << "the access key moves the focus to the button";
  cmdSure.SetEnabled(false);
  ClickControl(cmdSure);
  SendKeys(u"%y", true);
  EXPECT_EQ(clicks, 2);
  p.Hide();
}

TEST(Controls, DefaultAndCancelButtonsAnswerEnterAndEsc) {
  Panel p;
  CommandButton cmdSure(p, u"cmdSure"), cmdAbort(p, u"cmdAbort");
  std::vector<std::string> log;
  cmdSure.OnClick = [&] { log.push_back("sure"); };
  cmdAbort.OnClick = [&] { log.push_back("abort"); };
  cmdSure.SetDefault(true);
  cmdAbort.SetCancel(true);
  p.Show();
  DoEvents();
  p.txtName.SetFocus();
  SendKeys(u"{ESC}~", true);
  EXPECT_EQ(log, (std::vector<std::string>{"abort", "sure"}));
  cmdAbort.SetCancel(false);
  SendKeys(u"{ESC}", true);
  EXPECT_EQ(log.size(), 2u);
  p.Hide();
}

TEST(Controls, TextBoxSelectionCountsLineBreaksAsCrLf) {
  struct Case {
    bool multiLine;
    std::u16string text;
    int32_t start, length;
    std::u16string selected;
  };
  const Case cases[] = {
      {false, u"產品編號", 2, 2, u"編號"},
      {true, u"ab\r\ncd", 4, 2, u"cd"},
      {true, u"ab\r\ncd", 1, 4, u"b\r\nc"},
      {true, u"ab\r\ncd\r\nef", 8, 2, u"ef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    Form form;
    TextBox t(form, u"txt");
    t.SetMultiLine(c.multiLine);
    t.SetText(c.text);
    t.SetSelStart(c.start);
    t.SetSelLength(c.length);
    EXPECT_EQ(t.SelStart(), c.start);
    EXPECT_EQ(t.SelLength(), c.length);
    EXPECT_EQ(
        t.Text().substr(static_cast<size_t>(t.SelStart()), static_cast<size_t>(t.SelLength())),
        c.selected);
  }
}

TEST(Controls, ModalFormDrivenByClickingItsButton) {
  ModalDriver driver;
  Panel p;
  CommandButton cmdAbort(p, u"cmdAbort");
  cmdAbort.SetCaption(u"取消 (&C)");
  cmdAbort.OnClick = [&] { p.Hide(); };
  driver.Expect([&](Form& f) {
    TypeText(p.txtName, u"x");
    ClickControl(static_cast<CommandButton&>(f.Controls()(u"cmdAbort")));
  });
  p.Show(vbModal);
  EXPECT_EQ(p.txtName.Text(), u"x");
  EXPECT_TRUE(driver.LeftOpen().empty());
}

TEST(Controls, ImageDoubleClickAndPictureSize) {
  Form form;
  Image img(form, u"imgPic", 0);
  img.Move(5040, 1170, 1815, 1710);
  int dbl = 0, clicks = 0;
  img.OnDblClick = [&] { ++dbl; };
  img.OnClick = [&] { ++clicks; };
  DoubleClickControl(img);
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ(clicks, 1);  // the first click of the two, as the platform raises it
  EXPECT_EQ(img.Picture(), nullptr);
}

TEST(Controls, KeyNotificationsCanSwallowOrReplaceKeys) {
  struct Case {
    const char* name;
    std::function<void(TextBox&)> setUp;
    std::u16string typed;
    std::u16string text;
  };
  const Case cases[] = {
      {"untouched", [](TextBox&) {}, u"ab", u"ab"},
      {"KeyAscii to upper case",
       [](TextBox& t) {
         t.OnKeyPress = [](int16_t& k) {
           if (k >= 'a' && k <= 'z') k = static_cast<int16_t>(k - 32);
         };
       },
       u"ab1", u"AB1"},
      {"KeyAscii 0 swallows",
       [](TextBox& t) { t.OnKeyPress = [](int16_t& k) { k = k == 'b' ? 0 : k; }; }, u"abc", u"ac"},
      {"KeyCode 0 swallows",
       [](TextBox& t) {
         t.OnKeyDown = [](int16_t& code, int16_t) { code = code == 'C' ? 0 : code; };
       },
       u"abc", u"ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Form form;
    TextBox t(form, u"txt");
    c.setUp(t);
    std::vector<int16_t> downs;
    auto previous = t.OnKeyDown;
    t.OnKeyDown = [&](int16_t& code, int16_t shift) {
      downs.push_back(code);
      if (previous) previous(code, shift);
    };
    TypeText(t, c.typed);
    EXPECT_EQ(t.Text(), c.text);
    EXPECT_EQ(downs.size(), c.typed.size()) << "every key is reported down";
  }
}

// A typed character's KeyAscii is its code in the ANSI code page, double-byte
// characters negative, as in the grid; a replaced code types its character.
TEST(Controls, KeyAsciiOfDoubleByteCharacters) {
  Form form;
  TextBox t(form, u"txt");
  std::vector<int16_t> codes;
  t.OnKeyPress = [&](int16_t& k) {
    codes.push_back(k);
    if (k == -23465) k = -23467;  // 上 (A457) becomes 下 (A455)
  };
  TypeText(t, u"上架a");
  EXPECT_EQ(t.Text(), u"下架a");
  EXPECT_EQ(codes, (std::vector<int16_t>{-23465, -21413, 97}));
}

TEST(Controls, RunTimeKindsByProgId) {
  Form form;
  form.Load();
  const char16_t* kinds[][2] = {
      {u"VB.TextBox", u"TextBox"},
      {u"VB.Label", u"Label"},
      {u"VB.CommandButton", u"CommandButton"},
      {u"VB.Image", u"Image"},
      {u"VB.PictureBox", u"PictureBox"},
      {u"prjTzDate.TzDate", u"TzDate"},
      {u"LorNumber.TzNumber", u"TzNumber"},
  };
  int n = 0;
  for (auto& k : kinds) {
    Control& c = form.Controls().Add(k[0], u"c" + std::u16string(1, char16_t(u'0' + n++)));
    EXPECT_EQ(c.TypeName(), k[1]);
  }
  EXPECT_EQ(form.Controls().Count(), n);
  form.Unload();
  EXPECT_EQ(form.Controls().Count(), 0) << "run-time controls go with the form's unloading";
  DoEvents();
}

}  // namespace
}  // namespace nubra
