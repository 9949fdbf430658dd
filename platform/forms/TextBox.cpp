#include "platform/forms/TextBox.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <utility>

#include "platform/automation/DispatchTable.h"
#include "platform/core/Conversions.h"
#include "platform/forms/EventEdge.h"
#include "platform/forms/Form.h"

namespace nubra {

namespace {

QString ToQt(std::u16string_view text, bool multiLine) {
  QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  if (multiLine) s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

const bool kRegistered = [] {
  RegisterControlKind(u"VB.TextBox", [](Form& f, std::u16string name) {
    return std::make_unique<TextBox>(f, std::move(name));
  });
  return true;
}();

}  // namespace

TextBox::TextBox(Form& form, std::u16string name, int16_t index)
    : Control(form, std::move(name), index) {
  Build({});
}

void TextBox::Build(const std::u16string& text) {
  silent_ = true;
  if (multiLine_) {
    auto* edit = new QPlainTextEdit;
    edit->setTabChangesFocus(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setPlainText(ToQt(text, true));
    edit->setReadOnly(locked_);
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this] { Changed(); });
    Attach(edit);
    WatchMouseOf(edit->viewport());
  } else {
    auto* edit = new QLineEdit;
    edit->setText(ToQt(text, false));
    edit->setReadOnly(locked_);
    edit->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this] { Changed(); });
    Attach(edit);
  }
  silent_ = false;
}

// The user changed the text (a change from code is silent here: SetText
// raises its notification itself, outside Qt's signal).
void TextBox::Changed() {
  if (!silent_ && !Detached() && OnChange) AtEventEdge([this] { OnChange(); });
}

void TextBox::SetMultiLine(bool multiLine) {
  if (multiLine == multiLine_) return;
  std::u16string text = Text();
  multiLine_ = multiLine;
  Build(text);
}

std::u16string TextBox::Text() const {
  if (auto* line = qobject_cast<QLineEdit*>(Widget())) return line->text().toStdU16String();
  auto* plain = static_cast<QPlainTextEdit*>(Widget());
  QString s = plain->toPlainText();
  s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return s.toStdU16String();
}

void TextBox::SetText(std::u16string_view text, Notify notify) {
  if (Text() == text) return;
  bool was = std::exchange(silent_, true);
  if (auto* line = qobject_cast<QLineEdit*>(Widget())) {
    line->setText(ToQt(text, false));
  } else {
    auto* plain = static_cast<QPlainTextEdit*>(Widget());
    plain->setPlainText(ToQt(text, true));
  }
  silent_ = was;
  if (notify == Notify::Yes && !Detached() && OnChange) OnChange();
}

void TextBox::SetLocked(bool locked) {
  locked_ = locked;
  if (auto* line = qobject_cast<QLineEdit*>(Widget()))
    line->setReadOnly(locked);
  else
    static_cast<QPlainTextEdit*>(Widget())->setReadOnly(locked);
}

void TextBox::SetMaxLength(int32_t length) {
  maxLength_ = std::max(0, length);
  if (auto* line = qobject_cast<QLineEdit*>(Widget()))
    line->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

int32_t TextBox::SelStart() const {
  if (auto* line = qobject_cast<QLineEdit*>(Widget()))
    return line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
  QTextCursor c = static_cast<QPlainTextEdit*>(Widget())->textCursor();
  // Each line break counts two (CR LF) in Text.
  int pos = c.selectionStart();
  return pos + c.document()->findBlock(pos).blockNumber();
}

int32_t TextBox::SelLength() const {
  if (auto* line = qobject_cast<QLineEdit*>(Widget()))
    return static_cast<int32_t>(line->selectedText().size());
  QTextCursor c = static_cast<QPlainTextEdit*>(Widget())->textCursor();
  int start = c.selectionStart(), end = c.selectionEnd();
  int breaks =
      c.document()->findBlock(end).blockNumber() - c.document()->findBlock(start).blockNumber();
  return end - start + breaks;
}

namespace {
// A position in Text (CR LF as two) as a position in the Qt document.
int DocPosition(const std::u16string& text, int32_t pos) {
  int doc = 0;
  for (int32_t i = 0; i < pos && i < static_cast<int32_t>(text.size()); ++i) {
    if (text[static_cast<size_t>(i)] == u'\r' && i + 1 < static_cast<int32_t>(text.size()) &&
        text[static_cast<size_t>(i) + 1] == u'\n')
      ++i;
    ++doc;
  }
  return doc;
}
}  // namespace

void TextBox::SetSelStart(int32_t start) {
  if (start < 0) Raise(380, u"Invalid property value");
  if (auto* line = qobject_cast<QLineEdit*>(Widget())) {
    line->setCursorPosition(std::min<int32_t>(start, static_cast<int32_t>(line->text().size())));
    return;
  }
  auto* plain = static_cast<QPlainTextEdit*>(Widget());
  QTextCursor c = plain->textCursor();
  c.setPosition(std::min(DocPosition(Text(), start), plain->document()->characterCount() - 1));
  plain->setTextCursor(c);
}

void TextBox::SetSelLength(int32_t length) {
  if (length < 0) Raise(380, u"Invalid property value");
  int32_t start = SelStart();
  if (auto* line = qobject_cast<QLineEdit*>(Widget())) {
    line->setSelection(start, length);
    return;
  }
  auto* plain = static_cast<QPlainTextEdit*>(Widget());
  std::u16string text = Text();
  QTextCursor c = plain->textCursor();
  int from = DocPosition(text, start);
  int to = std::min(DocPosition(text, start + length), plain->document()->characterCount() - 1);
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  plain->setTextCursor(c);
}

bool TextBox::InvokeOwn(std::u16string_view name, InvokeKind kind, std::span<Variant> args,
                        Variant& result) {
  std::u16string key = FoldMemberName(name);
  if (key == FoldMemberName(u"Text") || name.empty()) {
    if (kind == InvokeKind::PropertyLet || kind == InvokeKind::PropertySet) {
      if (args.empty()) Raise(errc::kWrongNumberOfArguments);
      SetText(CStr(args.back().Deref()));
      result = Variant();
    } else {
      if (!args.empty()) Raise(errc::kWrongNumberOfArguments);
      result = Variant(Text());
    }
    return true;
  }
  return false;
}

}  // namespace nubra
