#include "platform/forms/TzDate.h"

#include <QDate>
#include <QFocusEvent>
#include <QTimer>
#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <cmath>
#include <vector>

#include "platform/automation/DispatchTable.h"
#include "platform/core/Conversions.h"
#include "platform/forms/EventEdge.h"
#include "platform/forms/Form.h"
#include "platform/forms/MsgBox.h"

namespace nubra {

namespace {

// A run of the display pattern: a date part ('y', 'm', 'd') of `width` digits
// or one literal character.
struct Run {
  char16_t kind;  // 'y', 'm', 'd', or 0 for a literal
  int width;
  char16_t literal;
};

std::vector<Run> RunsOf(std::u16string_view format, uint8_t calendar) {
  std::vector<Run> runs;
  for (size_t i = 0; i < format.size();) {
    char16_t c = format[i];
    char16_t lower = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (lower == u'y' || lower == u'm' || lower == u'd') {
      size_t j = i;
      while (j < format.size() &&
             (format[j] == lower || format[j] == static_cast<char16_t>(lower - 32)))
        ++j;
      int len = static_cast<int>(j - i);
      int width = 2;
      if (lower == u'y') width = calendar == 1 ? std::max(2, std::min(len, 3)) : (len <= 2 ? 2 : 4);
      runs.push_back({lower, width, 0});
      i = j;
    } else {
      runs.push_back({0, 1, c});
      ++i;
    }
  }
  return runs;
}

QString Digits(int value, int width) {
  return QString::number(value).rightJustified(width, QLatin1Char('0')).right(width);
}

const bool kRegistered = [] {
  RegisterControlKind(u"prjTzDate.TzDate", [](Form& f, std::u16string name) {
    return std::make_unique<TzDate>(f, std::move(name));
  });
  return true;
}();

bool ValidValue(std::u16string_view v, QDate* date) {
  if (v.size() != 8) return false;
  for (char16_t c : v)
    if (c < u'0' || c > u'9') return false;
  QString s = QString::fromUtf16(v.data(), 8);
  QDate d(s.left(4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt());
  if (!d.isValid() || d.year() < 100) return false;
  if (date) *date = d;
  return true;
}

}  // namespace

std::u16string TzDateDisplay(std::u16string_view value, uint8_t calendarType,
                             std::u16string_view format) {
  QDate date;
  bool has = ValidValue(value, &date);
  QString out;
  for (const Run& r : RunsOf(format, calendarType)) {
    if (r.kind == 0) {
      out += QChar(r.literal);
    } else if (!has) {
      out += QString(r.width, QLatin1Char(' '));
    } else if (r.kind == u'y') {
      out += Digits(calendarType == 1 ? date.year() - 1911 : date.year(), r.width);
    } else {
      out += Digits(r.kind == u'm' ? date.month() : date.day(), r.width);
    }
  }
  return out.toStdU16String();
}

std::u16string TzDateParse(std::u16string_view text, uint8_t calendarType,
                           std::u16string_view format) {
  QString t = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  int year = -1, month = -1, day = -1, pos = 0, yearWidth = 0;
  for (const Run& r : RunsOf(format, calendarType)) {
    QString part = t.mid(pos, r.width);
    pos += r.width;
    if (r.kind == 0) continue;
    bool ok = part.size() == r.width;
    for (QChar c : part) ok = ok && c.isDigit() && c.unicode() < 128;
    if (!ok) return {};
    int n = part.toInt();
    if (r.kind == u'y') {
      year = n;
      yearWidth = r.width;
    } else if (r.kind == u'm') {
      month = n;
    } else {
      day = n;
    }
  }
  if (year < 0 || month < 0 || day < 0) return {};
  if (calendarType == 1)
    year += 1911;
  else if (yearWidth == 2)
    year += year < 30 ? 2000 : 1900;
  QDate d(year, month, day);
  if (!d.isValid() || year < 100 || year > 9999) return {};
  return (Digits(year, 4) + Digits(month, 2) + Digits(day, 2)).toStdU16String();
}

// F4 and Alt+Down in the box ask for the picker. A digit typed into a box with
// no digits yet starts at the first position, wherever the caret was. Leaving
// the box shows the value again, or, when its text is no date, says so and
// keeps the text; another window taking the focus is no leaving.
class TzDateInput final : public QObject {
 public:
  TzDateInput(TzDate& owner, QObject* parent) : QObject(parent), owner_(owner) {}
  bool eventFilter(QObject* target, QEvent* e) override {
    if (owner_.Detached()) return false;
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_F4 ||
          (k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier))) {
        AtEventEdge([this] { owner_.AskPicker(); });
        return true;
      }
      auto* edit = static_cast<QLineEdit*>(target);
      const QString typed = k->text(), shown = edit->text();
      if (typed.size() == 1 && typed[0].isDigit() && !edit->hasSelectedText() &&
          std::none_of(shown.begin(), shown.end(), [](QChar c) { return c.isDigit(); }))
        edit->setCursorPosition(0);
    } else if (e->type() == QEvent::FocusOut) {
      auto reason = static_cast<QFocusEvent*>(e)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        owner_.Left();
    }
    return false;
  }

 private:
  TzDate& owner_;
};

TzDate::TzDate(Form& form, std::u16string name, int16_t index)
    : Control(form, std::move(name), index) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* edit = new QLineEdit(box);
  edit->setObjectName(QStringLiteral("date"));
  auto* button = new QToolButton(box);
  button->setObjectName(QStringLiteral("picker"));
  button->setArrowType(Qt::DownArrow);
  button->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  edit->installEventFilter(new TzDateInput(*this, edit));
  QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { AtEventEdge([this] { Edited(); }); });
  QObject::connect(button, &QToolButton::clicked, button,
                   [this] { AtEventEdge([this] { AskPicker(); }); });
  Attach(box, edit);
  Rebuild();
}

void TzDate::Rebuild() {
  auto* edit = Widget()->findChild<QLineEdit*>(QStringLiteral("date"));
  QString mask;
  for (const Run& r : RunsOf(format_, calendar_)) {
    if (r.kind) {
      mask += QString(r.width, QLatin1Char('0'));
    } else {
      mask += QLatin1Char('\\');
      mask += QChar(r.literal);
    }
  }
  edit->setInputMask(mask + QStringLiteral("; "));
  Widget()->findChild<QToolButton*>(QStringLiteral("picker"))->setVisible(buttonStyle_ != 0);
  Show();
}

void TzDate::Show() {
  auto* edit = Widget()->findChild<QLineEdit*>(QStringLiteral("date"));
  edit->setText(QString::fromStdU16String(TzDateDisplay(value_, calendar_, format_)));
  edit->setCursorPosition(0);  // typing starts at the first digit and overwrites
}

std::u16string TzDate::Text() const {
  return Widget()->findChild<QLineEdit*>(QStringLiteral("date"))->displayText().toStdU16String();
}

void TzDate::Edited() {
  std::u16string text = Text();
  std::u16string parsed = TzDateParse(text, calendar_, format_);
  bool blank = text == TzDateDisplay(u"", calendar_, format_);
  if (parsed.empty() && !blank) return;  // not a whole date yet
  if (parsed == value_) return;
  value_ = parsed;
  if (OnChange) OnChange();
}

void TzDate::Left() {
  const std::u16string text = Text();
  if (text == TzDateDisplay(u"", calendar_, format_) ||
      !TzDateParse(text, calendar_, format_).empty())
    return Show();
  // Said once the focus change is over, not inside it.
  QTimer::singleShot(0, Widget(), [text] {
    MsgBox(u"「" + text + u"」不是正確的日期，未被接受；請修正。", vbExclamation);
  });
}

void TzDate::AskPicker() {
  if (!Enabled()) return;
  if (OnSelectDate) OnSelectDate();
}

void TzDate::SetValue(std::u16string_view value, Notify notify) {
  std::u16string v(value);
  bool blank = v.find_first_not_of(u' ') == std::u16string::npos;
  if (blank)
    v.clear();
  else if (!ValidValue(v, nullptr))
    Raise(380, u"Invalid property value");
  bool changed = v != value_;
  value_ = std::move(v);
  Show();
  if (changed && notify == Notify::Yes && OnChange) OnChange();
}

void TzDate::SetCalendarType(uint8_t type) {
  if (type > 1) Raise(380, u"Invalid property value");
  calendar_ = type;
  Rebuild();
}

void TzDate::SetButtonStyle(uint8_t style) {
  buttonStyle_ = style;
  Rebuild();
}

void TzDate::SetDateFormat(std::u16string format) {
  format_ = format.empty() ? u"yyyy/mm/dd" : std::move(format);
  Rebuild();
}

void TzDate::SetDisplayFormat(uint8_t calendarType, uint8_t buttonStyle, std::u16string format) {
  if (calendarType > 1) Raise(380, u"Invalid property value");
  calendar_ = calendarType;
  buttonStyle_ = buttonStyle;
  format_ = format.empty() ? u"yyyy/mm/dd" : std::move(format);
  Rebuild();
}

bool TzDate::InvokeOwn(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                       Variant& result) {
  std::u16string key = FoldMemberName(name);
  bool let = kind == InvokeKind::PropertyLet || kind == InvokeKind::PropertySet;
  if (key == FoldMemberName(u"Value") || name.empty()) {
    if (let) {
      if (args.empty()) Raise(errc::kWrongNumberOfArguments);
      const Variant& v = args.back().Deref();
      if (v.VarType() == vbDate) {
        QDate d = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(v.AsDate())));
        SetValue(d.toString(QStringLiteral("yyyyMMdd")).toStdU16String());
      } else {
        SetValue(v.IsNull() ? std::u16string() : CStr(v));
      }
    } else {
      result = Variant(value_);
    }
    return true;
  }
  if (key == FoldMemberName(u"Text") && !let) {
    result = Variant(Text());
    return true;
  }
  return false;
}

}  // namespace nubra
