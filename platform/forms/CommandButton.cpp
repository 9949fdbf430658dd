#include "platform/forms/CommandButton.h"

#include <QEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include "platform/automation/DispatchTable.h"
#include "platform/core/Conversions.h"
#include "platform/forms/EventEdge.h"
#include "platform/forms/Form.h"
#include "platform/forms/detail/Painting.h"

namespace nubra {

namespace {

const bool kRegistered = [] {
  RegisterControlKind(u"VB.CommandButton", [](Form& f, std::u16string name) {
    return std::make_unique<CommandButton>(f, std::move(name));
  });
  return true;
}();

constexpr const char* kEscapeShortcut = "nubraEscape";

}  // namespace

// The access key presses the button at once (Qt would animate the press and
// click a moment later).
class AccessKeyFilter final : public QObject {
 public:
  AccessKeyFilter(CommandButton& button, QObject* parent) : QObject(parent), button_(button) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Shortcut || button_.Detached()) return false;
    if (button_.Enabled() && button_.Visible()) {
      button_.Widget()->setFocus(Qt::ShortcutFocusReason);
      AtEventEdge([this] { button_.Press(); });
    }
    return true;
  }

 private:
  CommandButton& button_;
};

CommandButton::CommandButton(Form& form, std::u16string name, int16_t index)
    : Control(form, std::move(name), index) {
  clickFromMouse_ = false;
  auto* button = new QPushButton;
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, button, [this] { AtEventEdge([this] { Press(); }); });
  Attach(button);
  button->installEventFilter(new AccessKeyFilter(*this, button));
}

void CommandButton::SetCaption(std::u16string caption) {
  caption_ = std::move(caption);
  // Qt reads "&" as the access key itself.
  static_cast<QPushButton*>(Widget())->setText(CaptionLines(caption_));
}

void CommandButton::SetDefault(bool isDefault) {
  default_ = isDefault;
  static_cast<QPushButton*>(Widget())->setDefault(isDefault);
  if (isDefault) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Return), Parent().Window());
    shortcut->setObjectName(QStringLiteral("nubraDefault"));
    QObject::connect(shortcut, &QShortcut::activated, Widget(), [this] {
      if (default_ && Enabled() && Visible()) AtEventEdge([this] { Press(); });
    });
    QObject::connect(Widget(), &QObject::destroyed, shortcut, &QObject::deleteLater);
  }
}

void CommandButton::SetCancel(bool isCancel) {
  cancel_ = isCancel;
  if (isCancel) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), Parent().Window());
    shortcut->setObjectName(QLatin1String(kEscapeShortcut));
    QObject::connect(shortcut, &QShortcut::activated, Widget(), [this] {
      if (cancel_ && Enabled() && Visible()) AtEventEdge([this] { Press(); });
    });
    QObject::connect(Widget(), &QObject::destroyed, shortcut, &QObject::deleteLater);
  }
}

void CommandButton::Press() {
  if (OnClick) OnClick();
}

bool CommandButton::InvokeOwn(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                              Variant& result) {
  std::u16string key = FoldMemberName(name);
  bool let = kind == InvokeKind::PropertyLet || kind == InvokeKind::PropertySet;
  if (key == FoldMemberName(u"Caption")) {
    if (let) {
      if (args.empty()) Raise(errc::kWrongNumberOfArguments);
      SetCaption(CStr(args.back().Deref()));
    } else {
      result = Variant(caption_);
    }
    return true;
  }
  if (key == FoldMemberName(u"Value") || name.empty()) {
    if (let) {
      if (args.empty()) Raise(errc::kWrongNumberOfArguments);
      if (CBool(args.back().Deref())) Press();
    } else {
      result = Variant(false);
    }
    return true;
  }
  return false;
}

}  // namespace nubra
