#include "platform/forms/MsgBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <utility>
#include <vector>

#include "platform/forms/App.h"

namespace nubra {

namespace {

const std::vector<int32_t>& ButtonsOf(int32_t style) {
  static const std::array<std::vector<int32_t>, 6> kGroups = {{
      {vbOK},
      {vbOK, vbCancel},
      {vbAbort, vbRetry, vbIgnore},
      {vbYes, vbNo, vbCancel},
      {vbYes, vbNo},
      {vbRetry, vbCancel},
  }};
  int32_t group = style & 0xF;
  return group < static_cast<int32_t>(kGroups.size()) ? kGroups[group] : kGroups[0];
}

QString ButtonText(int32_t answer) {
  switch (answer) {
    case vbOK:
      return QStringLiteral("確定");
    case vbCancel:
      return QStringLiteral("取消");
    case vbAbort:
      return QStringLiteral("中止(&A)");
    case vbRetry:
      return QStringLiteral("重試(&R)");
    case vbIgnore:
      return QStringLiteral("略過(&I)");
    case vbYes:
      return QStringLiteral("是(&Y)");
    case vbNo:
      return QStringLiteral("否(&N)");
  }
  return {};
}

QMessageBox::Icon IconOf(int32_t style) {
  switch (style & 0x70) {
    case vbCritical:
      return QMessageBox::Critical;
    case vbQuestion:
      return QMessageBox::Question;
    case vbExclamation:
      return QMessageBox::Warning;
    case vbInformation:
      return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

// A window manager shortens a title that does not fit the title bar beside its
// buttons, and a message box is only as wide as its text: the box is made wide
// enough for its whole title.
void KeepTitleWhole(QMessageBox& box, const QString& title) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  // The title bar's font is the window manager's; allow for a larger one, the
  // window's icon and three buttons.
  const int needed = QFontMetrics(box.font()).horizontalAdvance(title) * 3 / 2 + 160;
  grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

class QtMsgBoxPresenter final : public MsgBoxPresenter {
 public:
  int32_t Present(const MsgBoxRequest& request) override {
    EnsureGuiApplication();
    const QString title = QString::fromStdU16String(request.title);
    QMessageBox box(IconOf(request.buttons), title, QString::fromStdU16String(request.prompt),
                    QMessageBox::NoButton, DialogOwner());
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    std::vector<std::pair<QPushButton*, int32_t>> buttons;
    int32_t defaultAnswer = MsgBoxDefaultAnswer(request.buttons);
    int32_t escapeAnswer = MsgBoxEscapeAnswer(request.buttons);
    for (int32_t answer : ButtonsOf(request.buttons)) {
      QPushButton* b = box.addButton(ButtonText(answer), QMessageBox::AcceptRole);
      buttons.emplace_back(b, answer);
      if (answer == defaultAnswer) box.setDefaultButton(b);
      if (answer == escapeAnswer) box.setEscapeButton(b);
    }
    KeepTitleWhole(box, title);
    box.exec();
    for (auto& [b, answer] : buttons)
      if (box.clickedButton() == b) return answer;
    return escapeAnswer != 0 ? escapeAnswer : defaultAnswer;
  }
};

QtMsgBoxPresenter& QtPresenter() {
  static QtMsgBoxPresenter presenter;
  return presenter;
}

MsgBoxPresenter* gPresenter = nullptr;

}  // namespace

int32_t MsgBoxButtonCount(int32_t style) { return static_cast<int32_t>(ButtonsOf(style).size()); }

int32_t MsgBoxButtonAt(int32_t style, int32_t position) {
  const auto& b = ButtonsOf(style);
  return position >= 0 && position < static_cast<int32_t>(b.size()) ? b[position] : 0;
}

int32_t MsgBoxDefaultAnswer(int32_t style) {
  const auto& b = ButtonsOf(style);
  size_t position = static_cast<size_t>((style >> 8) & 0x3);
  return position < b.size() ? b[position] : b[0];
}

int32_t MsgBoxEscapeAnswer(int32_t style) {
  const auto& b = ButtonsOf(style);
  for (int32_t answer : b)
    if (answer == vbCancel) return vbCancel;
  return b.size() == 1 ? b[0] : 0;
}

MsgBoxPresenter* SetMsgBoxPresenter(MsgBoxPresenter* presenter) {
  return std::exchange(gPresenter, presenter);
}

int32_t MsgBox(std::u16string_view prompt, int32_t buttons, std::optional<std::u16string> title) {
  MsgBoxRequest request{std::u16string(prompt), buttons, title ? std::move(*title) : App.Title()};
  MsgBoxPresenter& presenter = gPresenter ? *gPresenter : QtPresenter();
  return presenter.Present(request);
}

}  // namespace nubra
