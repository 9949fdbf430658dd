#include "platform/forms/TzNumber.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

#include "platform/automation/DispatchTable.h"
#include "platform/core/Conversions.h"
#include "platform/core/Format.h"
#include "platform/forms/EventEdge.h"
#include "platform/forms/Form.h"

namespace nubra {

namespace {

const bool kRegistered = [] {
  RegisterControlKind(u"LorNumber.TzNumber", [](Form& f, std::u16string name) {
    return std::make_unique<TzNumber>(f, std::move(name));
  });
  return true;
}();

// The number a typed text stands for: digits with an optional sign, point and
// grouping commas; an empty or unfinished text ("", "-", ".") is zero.
double TypedNumber(const QString& text) {
  QString s = text;
  s.remove(QLatin1Char(','));
  s = s.trimmed();
  if (s.isEmpty() || s == QLatin1String("-") || s == QLatin1String("+") || s == QLatin1String("."))
    return 0;
  return Val(s.toStdU16String());
}

// What a box takes while typed: digits with an optional sign, point and
// grouping commas. One validator serves every box (a line edit does not own
// its validator): each validator compiles its expression for itself, which
// made that compilation the largest part of building a box. It lives as long
// as the application.
QValidator* TypedNumberValidator() {
  static QPointer<QValidator> validator;
  if (!validator)
    validator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[-+]?[0-9,]*\\.?[0-9]*")), QCoreApplication::instance());
  return validator;
}

}  // namespace

// Switches between the plain number (focus) and the formatted one.
class TzNumberInput final : public QObject {
 public:
  TzNumberInput(TzNumber& owner, QObject* parent) : QObject(parent), owner_(owner) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (owner_.Detached()) return false;
    if (e->type() == QEvent::FocusIn) {
      owner_.Show(true);
      // Typing replaces the number; select once Qt has placed the cursor.
      auto* edit = static_cast<QLineEdit*>(owner_.Widget());
      QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    }
    if (e->type() == QEvent::FocusOut) owner_.Show(false);
    return false;
  }

 private:
  TzNumber& owner_;
};

TzNumber::TzNumber(Form& form, std::u16string name, int16_t index)
    : Control(form, std::move(name), index) {
  auto* edit = new QLineEdit;
  edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edit->setValidator(TypedNumberValidator());
  edit->installEventFilter(new TzNumberInput(*this, edit));
  QObject::connect(edit, &QLineEdit::textEdited, edit,
                   [this] { AtEventEdge([this] { Edited(); }); });
  Attach(edit);
  Show(false);
}

// The one place where numbers meet the display format.
void TzNumber::Show(bool editing) {
  auto* edit = static_cast<QLineEdit*>(Widget());
  std::u16string text =
      editing || format_.empty() ? NumberText(value_) : nubra::Format(Variant(value_), format_);
  edit->setText(QString::fromStdU16String(text));
}

void TzNumber::Edited() {
  double typed = TypedNumber(static_cast<QLineEdit*>(Widget())->text());
  if (typed == value_) return;
  value_ = typed;
  if (OnChange) OnChange();
}

std::u16string TzNumber::Text() const {
  return static_cast<QLineEdit*>(Widget())->text().toStdU16String();
}

void TzNumber::SetValue(double value, Notify notify) {
  bool changed = value != value_;
  value_ = value;
  Show(HasFocus());
  if (changed && notify == Notify::Yes && OnChange) OnChange();
}

void TzNumber::SetFormat(std::u16string format) {
  format_ = std::move(format);
  Show(HasFocus());
}

bool TzNumber::InvokeOwn(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                         Variant& result) {
  std::u16string key = FoldMemberName(name);
  bool let = kind == InvokeKind::PropertyLet || kind == InvokeKind::PropertySet;
  if (key == FoldMemberName(u"Value") || name.empty()) {
    if (let) {
      if (args.empty()) Raise(errc::kWrongNumberOfArguments);
      const Variant& v = args.back().Deref();
      SetValue(v.IsNull() || v.IsEmpty() ? 0.0 : CDbl(v));
    } else {
      result = Variant(value_);
    }
    return true;
  }
  if (key == FoldMemberName(u"Format")) {
    if (let) {
      if (args.empty()) Raise(errc::kWrongNumberOfArguments);
      SetFormat(CStr(args.back().Deref()));
    } else {
      result = Variant(format_);
    }
    return true;
  }
  return false;
}

}  // namespace nubra
