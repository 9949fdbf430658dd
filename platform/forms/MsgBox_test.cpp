#include "platform/forms/MsgBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"

namespace nubra {
namespace {

struct StyleCase {
  int32_t style;
  std::vector<int32_t> buttons;
  int32_t defaultAnswer;
  int32_t escapeAnswer;
};

TEST(MsgBoxStyle, ButtonsDefaultAndEscapeFollowTheStyle) {
  const StyleCase cases[] = {
      {vbOKOnly, {vbOK}, vbOK, vbOK},
      {vbOKCancel | vbExclamation, {vbOK, vbCancel}, vbOK, vbCancel},
      {vbOKCancel | vbDefaultButton2, {vbOK, vbCancel}, vbCancel, vbCancel},
      {vbAbortRetryIgnore, {vbAbort, vbRetry, vbIgnore}, vbAbort, 0},
      {vbYesNoCancel, {vbYes, vbNo, vbCancel}, vbYes, vbCancel},
      {vbYesNoCancel | vbDefaultButton3 | vbCritical, {vbYes, vbNo, vbCancel}, vbCancel, vbCancel},
      {vbYesNo | vbQuestion | vbDefaultButton2, {vbYes, vbNo}, vbNo, 0},
      {vbRetryCancel | vbInformation, {vbRetry, vbCancel}, vbRetry, vbCancel},
      // A default button beyond the group falls back to the first one.
      {vbOKOnly | vbDefaultButton3, {vbOK}, vbOK, vbOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    ASSERT_EQ(MsgBoxButtonCount(c.style), static_cast<int32_t>(c.buttons.size()));
    for (size_t i = 0; i < c.buttons.size(); ++i)
      EXPECT_EQ(MsgBoxButtonAt(c.style, static_cast<int32_t>(i)), c.buttons[i]);
    EXPECT_EQ(MsgBoxDefaultAnswer(c.style), c.defaultAnswer);
    EXPECT_EQ(MsgBoxEscapeAnswer(c.style), c.escapeAnswer);
  }
}

TEST(MsgBoxDouble, RecordsPromptButtonsAndTitleAndAnswersFromItsScript) {
  ScriptedMsgBox boxes({vbNo, vbCancel});
  EXPECT_EQ(MsgBox(u"無法上傳資料!", vbYesNoCancel), vbNo);
  EXPECT_EQ(MsgBox(u"第二", vbOKCancel | vbCritical, u"標題"), vbCancel);
  // Script used up: the default button answers.
  EXPECT_EQ(MsgBox(u"第三", vbYesNo | vbDefaultButton2), vbNo);
  ASSERT_EQ(boxes.Shown().size(), 3u);
  EXPECT_EQ(boxes.Shown()[0].prompt, u"無法上傳資料!");
  EXPECT_EQ(boxes.Shown()[0].buttons, vbYesNoCancel);
  EXPECT_EQ(boxes.Shown()[0].title, u"Nubra");
  EXPECT_EQ(boxes.Shown()[1].buttons, vbOKCancel | vbCritical);
  EXPECT_EQ(boxes.Shown()[1].title, u"標題");
}

TEST(MsgBoxDouble, DefaultTitleFollowsTheApplicationTitle) {
  ScriptedMsgBox boxes;
  std::u16string saved = App.Title();
  App.SetTitle(u"上架");
  MsgBox(u"x");
  App.SetTitle(saved);
  MsgBox(u"y");
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].title, u"上架");
  EXPECT_EQ(boxes.Shown()[1].title, u"Nubra");
}

TEST(MsgBoxDouble, NestedDoublesRestoreTheOuterOne) {
  ScriptedMsgBox outer({vbYes});
  {
    ScriptedMsgBox inner({vbNo});
    EXPECT_EQ(MsgBox(u"inner", vbYesNo), vbNo);
  }
  EXPECT_EQ(MsgBox(u"outer", vbYesNo), vbYes);
  EXPECT_EQ(outer.Shown().size(), 1u);
}

// The Qt presenter: a real message box, answered by pressing one of its buttons.
TEST(MsgBoxQt, ShowsTitlePromptIconAndReturnsThePressedButton) {
  EnsureGuiApplication();
  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
  } seen;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())};
    for (QAbstractButton* b : box->buttons())
      if (b->text().startsWith(QStringLiteral("否"))) b->click();
  });
  int32_t answer = MsgBox(u"確定要刪除嗎?", vbYesNoCancel | vbExclamation);
  EXPECT_EQ(answer, vbNo);
  EXPECT_EQ(seen.title, QStringLiteral("Nubra"));
  EXPECT_EQ(seen.text, QStringLiteral("確定要刪除嗎?"));
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.buttons, 3);
}

TEST(MsgBoxQt, EscapeAnswersCancel) {
  EnsureGuiApplication();
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    box->reject();
  });
  EXPECT_EQ(MsgBox(u"x", vbOKCancel | vbCritical), vbCancel);
}

// A box shown while a form is modal belongs to that form: it is the box's
// parent and transient parent, so the form stays right behind it. The box is
// wide enough for its whole title, and answers Enter (main and keypad) with its
// default button and Esc with cancel.
TEST(MsgBoxQt, BelongsToTheModalFormFitsItsTitleAndAnswersEnterAndEsc) {
  EnsureGuiApplication();
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int32_t answer;
  };
  const Case cases[] = {
      {"Enter", Qt::Key_Return, Qt::NoModifier, vbNo},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, vbNo},
      {"Esc", Qt::Key_Escape, Qt::NoModifier, vbCancel},
  };
  const std::u16string title = u"Nubra 主控台：產品上架作業的訊息與錯誤說明";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form form(u"frmOwner");
    ModalDriver driver;
    QWidget *parent = nullptr, *boxWindow = nullptr;
    QWindow* transient = nullptr;
    int width = 0, titleWidth = 0;
    int32_t answer = 0;
    driver.Expect([&](Form& f) {
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        parent = box->parentWidget();
        boxWindow = box;
        transient = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        width = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(box, &press);
      });
      answer = MsgBox(u"是否存檔?", vbYesNoCancel | vbDefaultButton2, title);
      f.Hide();
    });
    form.Show(vbModal);
    EXPECT_EQ(answer, c.answer);
    ASSERT_NE(boxWindow, nullptr);
    EXPECT_EQ(parent, form.Window());
    EXPECT_EQ(transient, form.Window()->windowHandle());
    EXPECT_GT(width, titleWidth + 100) << "room for the title beside the title bar's buttons";
  }
}

}  // namespace
}  // namespace nubra
