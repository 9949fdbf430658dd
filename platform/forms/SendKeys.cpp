#include "platform/forms/SendKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/core/ComError.h"
#include "platform/forms/App.h"
#include "platform/forms/detail/KeyCodes.h"

namespace nubra {

namespace {

struct Stroke {
  int key;
  Qt::KeyboardModifiers modifiers;
  QString text;
};

struct Named {
  const char16_t* name;
  int key;
};

constexpr Named kNames[] = {
    {u"BACKSPACE", Qt::Key_Backspace},
    {u"BS", Qt::Key_Backspace},
    {u"BKSP", Qt::Key_Backspace},
    {u"BREAK", Qt::Key_Pause},
    {u"CAPSLOCK", Qt::Key_CapsLock},
    {u"DELETE", Qt::Key_Delete},
    {u"DEL", Qt::Key_Delete},
    {u"DOWN", Qt::Key_Down},
    {u"END", Qt::Key_End},
    {u"ENTER", Qt::Key_Return},
    {u"ESC", Qt::Key_Escape},
    {u"HELP", Qt::Key_Help},
    {u"HOME", Qt::Key_Home},
    {u"INSERT", Qt::Key_Insert},
    {u"INS", Qt::Key_Insert},
    {u"LEFT", Qt::Key_Left},
    {u"NUMLOCK", Qt::Key_NumLock},
    {u"PGDN", Qt::Key_PageDown},
    {u"PGUP", Qt::Key_PageUp},
    {u"PRTSC", Qt::Key_Print},
    {u"RIGHT", Qt::Key_Right},
    {u"SCROLLLOCK", Qt::Key_ScrollLock},
    {u"TAB", Qt::Key_Tab},
    {u"UP", Qt::Key_Up},
};

QString TextOfKey(int key) {
  switch (key) {
    case Qt::Key_Return:
      return QStringLiteral("\r");
    case Qt::Key_Tab:
      return QStringLiteral("\t");
    case Qt::Key_Backspace:
      return QStringLiteral("\b");
    case Qt::Key_Escape:
      return QString(QChar(27));
  }
  return {};
}

Stroke CharStroke(char16_t c, Qt::KeyboardModifiers mods) {
  QChar ch(c);
  int key = ch.toUpper().unicode();
  if (ch.isLetter() && ch.isUpper()) mods |= Qt::ShiftModifier;
  if (c == u' ') key = Qt::Key_Space;
  return {key, mods, QString(ch)};
}

[[noreturn]] void BadSyntax() { Raise(errc::kInvalidProcedureCall); }

// Parses `keys` into strokes.
std::vector<Stroke> Parse(std::u16string_view keys) {
  std::vector<Stroke> out;
  Qt::KeyboardModifiers pending;
  for (size_t i = 0; i < keys.size(); ++i) {
    char16_t c = keys[i];
    if (c == u'+' || c == u'^' || c == u'%') {
      pending |= c == u'+' ? Qt::ShiftModifier : c == u'^' ? Qt::ControlModifier : Qt::AltModifier;
      continue;
    }
    if (c == u'(') {
      size_t close = keys.find(u')', i + 1);
      if (close == std::u16string_view::npos) BadSyntax();
      for (Stroke s : Parse(keys.substr(i + 1, close - i - 1))) {
        s.modifiers |= pending;
        out.push_back(s);
      }
      pending = {};
      i = close;
      continue;
    }
    if (c == u')' || c == u'}') BadSyntax();
    std::vector<Stroke> strokes;
    if (c == u'~') {
      strokes.push_back({Qt::Key_Return, pending, QStringLiteral("\r")});
    } else if (c == u'{') {
      // "{}}" names the closing brace itself.
      size_t close = keys.find(u'}', i + 2);
      if (close == std::u16string_view::npos) BadSyntax();
      std::u16string_view body = keys.substr(i + 1, close - i - 1);
      i = close;
      int repeat = 1;
      size_t space = body.rfind(u' ');
      if (space != std::u16string_view::npos && space > 0) {
        QString n = QString::fromUtf16(body.data() + space + 1,
                                       static_cast<qsizetype>(body.size() - space - 1));
        bool ok = false;
        repeat = n.toInt(&ok);
        if (!ok || repeat < 0) BadSyntax();
        body = body.substr(0, space);
      }
      Stroke s{};
      if (body.size() == 1) {
        s = CharStroke(body[0], pending);
      } else {
        QString name =
            QString::fromUtf16(body.data(), static_cast<qsizetype>(body.size())).toUpper();
        int key = 0;
        for (const Named& n : kNames)
          if (name == QString::fromUtf16(n.name)) key = n.key;
        if (!key && name.size() >= 2 && name[0] == QLatin1Char('F')) {
          bool ok = false;
          int f = name.mid(1).toInt(&ok);
          if (ok && f >= 1 && f <= 16) key = Qt::Key_F1 + (f - 1);
        }
        if (!key) BadSyntax();
        s = {key, pending, TextOfKey(key)};
      }
      for (int k = 0; k < repeat; ++k) strokes.push_back(s);
    } else {
      strokes.push_back(CharStroke(c, pending));
    }
    pending = {};
    out.insert(out.end(), strokes.begin(), strokes.end());
  }
  if (pending) BadSyntax();
  return out;
}

void Deliver(const std::vector<Stroke>& strokes) {
  for (const Stroke& s : strokes) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (target) DeliverKey(target, s.key, s.modifiers, s.text);
  }
}

}  // namespace

void SendKeys(std::u16string_view keys, bool wait) {
  EnsureGuiApplication();
  auto strokes = std::make_shared<std::vector<Stroke>>(Parse(keys));
  if (wait) {
    QCoreApplication::processEvents();
    Deliver(*strokes);
    QCoreApplication::processEvents();
    return;
  }
  QTimer::singleShot(0, QCoreApplication::instance(), [strokes] { Deliver(*strokes); });
}

namespace {

// A character as SendKeys text: the syntax's own characters go in braces.
std::u16string CharKeys(char16_t c) {
  if (std::u16string_view(u"+^%~(){}[]").find(c) != std::u16string_view::npos)
    return std::u16string(u"{") + c + u"}";
  return std::u16string(1, c);
}

}  // namespace

std::u16string SendKeysOfKeyCode(int16_t keyCode) {
  switch (keyCode) {
    case 8: return u"{BS}";
    case 9: return u"{TAB}";
    case 13: return u"{ENTER}";
    case 27: return u"{ESC}";
    case 32: return u" ";
    case 33: return u"{PGUP}";
    case 34: return u"{PGDN}";
    case 35: return u"{END}";
    case 36: return u"{HOME}";
    case 37: return u"{LEFT}";
    case 38: return u"{UP}";
    case 39: return u"{RIGHT}";
    case 40: return u"{DOWN}";
    case 45: return u"{INSERT}";
    case 46: return u"{DEL}";
    case 106: return CharKeys(u'*');
    case 107: return CharKeys(u'+');
    case 109: return CharKeys(u'-');
    case 110: return CharKeys(u'.');
    case 111: return CharKeys(u'/');
    case 186: return CharKeys(u';');
    case 187: return CharKeys(u'=');
    case 188: return CharKeys(u',');
    case 189: return CharKeys(u'-');
    case 190: return CharKeys(u'.');
    case 191: return CharKeys(u'/');
    case 192: return CharKeys(u'`');
    case 219: return CharKeys(u'[');
    case 220: return CharKeys(u'\\');
    case 221: return CharKeys(u']');
    case 222: return CharKeys(u'\'');
    default: break;
  }
  // A letter key without Shift types the small letter.
  if (keyCode >= 'A' && keyCode <= 'Z') return std::u16string(1, static_cast<char16_t>(keyCode + 32));
  if (keyCode >= '0' && keyCode <= '9') return std::u16string(1, static_cast<char16_t>(keyCode));
  if (keyCode >= 96 && keyCode <= 105) return std::u16string(1, static_cast<char16_t>(u'0' + keyCode - 96));
  if (keyCode >= 112 && keyCode <= 127) {
    std::u16string s = u"{F";
    int f = keyCode - 111;
    if (f >= 10) s += static_cast<char16_t>(u'0' + f / 10);
    s += static_cast<char16_t>(u'0' + f % 10);
    return s + u"}";
  }
  return {};
}

}  // namespace nubra
