#include "platform/forms/FormsTesting.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

#include "platform/forms/Control.h"
#include "platform/forms/detail/KeyCodes.h"

namespace nubra {

ScriptedMsgBox::ScriptedMsgBox(std::vector<int32_t> answers)
    : answers_(answers.begin(), answers.end()), previous_(SetMsgBoxPresenter(this)) {}

ScriptedMsgBox::~ScriptedMsgBox() { SetMsgBoxPresenter(previous_); }

int32_t ScriptedMsgBox::Present(const MsgBoxRequest& request) {
  shown_.push_back(request);
  if (OnShow) OnShow(request);
  if (answers_.empty()) return MsgBoxDefaultAnswer(request.buttons);
  int32_t answer = answers_.front();
  answers_.pop_front();
  return answer;
}

PointerRecorder::PointerRecorder() : previous_(SetPointerPresenter(this)) {}
PointerRecorder::~PointerRecorder() { SetPointerPresenter(previous_); }

ScriptedFileDialog::ScriptedFileDialog(std::vector<std::optional<std::u16string>> choices)
    : choices_(choices.begin(), choices.end()), previous_(SetFileDialogPresenter(this)) {}

ScriptedFileDialog::~ScriptedFileDialog() { SetFileDialogPresenter(previous_); }

std::optional<std::u16string> ScriptedFileDialog::OpenFile(const FileDialogRequest& request) {
  shown_.push_back(request);
  if (choices_.empty()) return std::nullopt;
  auto choice = std::move(choices_.front());
  choices_.pop_front();
  return choice;
}

ModalDriver::ModalDriver() : previous_(SetModalObserver(this)) {}
ModalDriver::~ModalDriver() { SetModalObserver(previous_); }

void ModalDriver::ModalLoopEntered(Form& form) {
  shown_.push_back(form.Name());
  if (!scripts_.empty()) {
    auto script = std::move(scripts_.front());
    scripts_.pop_front();
    script(form);
    QCoreApplication::sendPostedEvents();
  }
  if (form.IsModal() && form.Visible()) {
    leftOpen_.push_back(form.Name());
    form.Hide();
  }
}

bool SaveFormImage(const Form& form, const std::filesystem::path& png) {
  QWidget* w = form.Window();
  w->ensurePolished();
  if (!w->testAttribute(Qt::WA_WState_Created)) w->winId();
  QPixmap pixmap = w->grab();
  return pixmap.save(QString::fromStdString(png.string()), "PNG");
}

namespace {

void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButtons buttons) {
  QPointF p(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

QWidget* MouseTarget(Control& control) {
  QWidget* w = control.Widget();
  QWidget* child = w->childAt(w->width() / 2, w->height() / 2);
  return child ? child : w;
}

}  // namespace

void ClickControl(Control& control) {
  QWidget* w = MouseTarget(control);
  SendMouse(w, QEvent::MouseButtonPress, Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, Qt::NoButton);
}

void DoubleClickControl(Control& control) {
  QWidget* w = MouseTarget(control);
  SendMouse(w, QEvent::MouseButtonPress, Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, Qt::NoButton);
  SendMouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton);
  SendMouse(w, QEvent::MouseButtonRelease, Qt::NoButton);
}

void CloseFromTitleBar(Form& form) {
  if (QWidget* w = form.Window()) w->close();
}

void TypeText(Control& control, std::u16string_view text) {
  QWidget* w = control.Widget()->focusProxy() ? control.Widget()->focusProxy() : control.Widget();
  for (char16_t ch : text) {
    QString s(QChar{ch});
    int key = s.toUpper().at(0).unicode();
    if (ch == u'\r' || ch == u'\n') key = Qt::Key_Return;
    if (ch == u'\b') key = Qt::Key_Backspace;
    if (ch == u'\t') key = Qt::Key_Tab;
    if (ch == u' ') key = Qt::Key_Space;
    DeliverKey(w, key, Qt::NoModifier, s);
  }
}

}  // namespace nubra
