#include "platform/forms/Control.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

#include "platform/automation/DispatchTable.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Variant.h"
#include "platform/forms/EventEdge.h"
#include "platform/forms/Form.h"
#include "platform/forms/Screen.h"
#include "platform/forms/detail/AnsiKeys.h"
#include "platform/forms/detail/KeyCodes.h"

namespace nubra {

namespace {
constexpr const char* kControlProperty = "nubraControl";
}

// Turns the Qt events of a control's widgets into the control's notifications.
class ControlEventFilter final : public QObject {
 public:
  ControlEventFilter(Control& control, QObject* parent) : QObject(parent), c_(control) {}

  bool eventFilter(QObject* target, QEvent* event) override {
    if (c_.removed_) return false;  // taken off its form: no more notifications
    bool handled = false;
    AtEventEdge([&] { handled = Dispatch(target, event); });
    return handled;
  }

 private:
  // Raises the notification an event stands for; true when the event is consumed.
  bool Dispatch(QObject* target, QEvent* event) {
    bool isInput = target == c_.input_;
    switch (event->type()) {
      case QEvent::FocusIn:
        if (isInput && c_.OnGotFocus) c_.OnGotFocus();
        break;
      case QEvent::FocusOut:
        if (isInput && c_.OnLostFocus) c_.OnLostFocus();
        break;
      case QEvent::KeyPress:
        if (isInput) return KeyPress(target, static_cast<QKeyEvent*>(event));
        break;
      case QEvent::KeyRelease:
        if (isInput && c_.OnKeyUp) {
          auto* k = static_cast<QKeyEvent*>(event);
          int16_t code = VbKeyCode(*k);
          if (code != 0) {
            c_.OnKeyUp(code, VbShift(k->modifiers()));
            if (code == 0) return true;
          }
        }
        break;
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        pressed_ = true;
        Mouse(c_.OnMouseDown, target, *m, VbButton(m->button()));
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        bool wasPressed = std::exchange(pressed_, false);
        Mouse(c_.OnMouseUp, target, *m, VbButton(m->button()));
        QPoint p = static_cast<QWidget*>(target)->mapTo(c_.widget_, m->position().toPoint());
        if (wasPressed && c_.clickFromMouse_ && m->button() == Qt::LeftButton &&
            c_.widget_->rect().contains(p) && c_.OnClick)
          c_.OnClick();
        break;
      }
      case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton && c_.OnDblClick) c_.OnDblClick();
        break;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        Mouse(c_.OnMouseMove, target, *m, VbButtons(m->buttons()));
        break;
      }
      default:
        break;
    }
    return false;
  }

  bool KeyPress(QObject* target, QKeyEvent* k) {
    if (replaying_) return false;
    int16_t code = VbKeyCode(*k);
    if (code != 0 && c_.OnKeyDown) {
      c_.OnKeyDown(code, VbShift(k->modifiers()));
      if (code == 0) return true;
    }
    QString text = k->text();
    if (text.isEmpty() || !c_.OnKeyPress) return false;
    int16_t ascii = KeyAsciiOf(text.at(0).unicode());
    int16_t original = ascii;
    c_.OnKeyPress(ascii);
    if (ascii == 0) return true;
    if (ascii == original) return false;
    QKeyEvent replaced(QEvent::KeyPress, k->key(), k->modifiers(),
                       QString(QChar(CharacterOfKeyAscii(ascii))));
    replaying_ = true;
    QCoreApplication::sendEvent(target, &replaced);
    replaying_ = false;
    return true;
  }

  void Mouse(const std::function<void(int16_t, int16_t, float, float)>& handler, QObject* target,
             const QMouseEvent& m, int16_t button) {
    if (!handler) return;
    QPointF p = static_cast<QWidget*>(target)->mapTo(c_.widget_, m.position().toPoint()) -
                QPoint(c_.clientOffset_, c_.clientOffset_);
    handler(button, VbShift(m.modifiers()), static_cast<float>(p.x() * Screen.TwipsPerPixelX()),
            static_cast<float>(p.y() * Screen.TwipsPerPixelY()));
  }

  Control& c_;
  bool pressed_ = false;
  bool replaying_ = false;
};

Control::Control(Form& form, std::u16string name, int16_t index)
    : form_(&form), name_(std::move(name)), index_(index) {
  if (form.Controls().Find(name_, index_))
    Raise(727, u"There is already a control with the name '" + name_ + u"'");
  tabIndex_ = static_cast<int16_t>(form.controls_.items_.size());
  form.controls_.items_.push_back(this);
  AddRef();  // owned by its form or the form's code, never by late-bound references
}

void Control::DestroyWidget() {
  removed_ = true;
  QWidget* w = std::exchange(widget_, nullptr);
  input_ = nullptr;
  delete w;
}

Control::~Control() {
  removed_ = true;
  if (form_) {
    auto& items = form_->controls_.items_;
    auto it = std::find(items.begin(), items.end(), this);
    if (it != items.end()) items.erase(it);
  }
  delete widget_;
  if (form_) form_->ApplyTabOrder();
}

Control* Control::FromWidget(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant v = w->property(kControlProperty);
    if (v.isValid()) return reinterpret_cast<Control*>(v.value<quintptr>());
    if (w->isWindow()) break;
  }
  return nullptr;
}

void Control::Attach(QWidget* widget, QWidget* input) {
  delete widget_;  // a kind that rebuilds its widget (a text box turned multi-line)
  widget_ = widget;
  input_ = input ? input : widget;
  widget_->setParent(form_->Window());
  widget_->setProperty(kControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  if (input_ != widget_) widget_->setFocusProxy(input_);
  filter_ = new ControlEventFilter(*this, widget_);
  widget_->installEventFilter(filter_);
  if (input_ != widget_) input_->installEventFilter(filter_);
  // The platform reports pointer moves without a button pressed too.
  widget_->setMouseTracking(true);
  input_->setMouseTracking(true);
  ApplyGeometry();
  ApplyFocusPolicy();
  if (!toolTip_.empty()) widget_->setToolTip(QString::fromStdU16String(toolTip_));
  widget_->setEnabled(enabled_);
  widget_->setVisible(visible_);
  form_->ApplyTabOrder();
}

void Control::WatchMouseOf(QWidget* part) {
  part->installEventFilter(filter_);
  part->setMouseTracking(true);
}

void Control::ApplyGeometry() {
  if (!widget_) return;
  int x = TwipsToPixelsX(left_), y = TwipsToPixelsY(top_);
  widget_->setGeometry(x, y, std::max(0, TwipsToPixelsX(left_ + width_) - x),
                       std::max(0, TwipsToPixelsY(top_ + height_) - y));
}

void Control::ApplyFocusPolicy() {
  if (!input_) return;
  Qt::FocusPolicy policy = !focusable_ ? Qt::NoFocus : tabStop_ ? Qt::StrongFocus : Qt::ClickFocus;
  input_->setFocusPolicy(policy);
}

// Positions read back as the pixels they became, in twips, as the platform's do.
int32_t Control::Left() const { return widget_ ? PixelsToTwipsX(widget_->x()) : left_; }
int32_t Control::Top() const { return widget_ ? PixelsToTwipsY(widget_->y()) : top_; }
int32_t Control::Width() const { return widget_ ? PixelsToTwipsX(widget_->width()) : width_; }
int32_t Control::Height() const { return widget_ ? PixelsToTwipsY(widget_->height()) : height_; }

void Control::SetLeft(int32_t twips) {
  left_ = twips;
  ApplyGeometry();
}
void Control::SetTop(int32_t twips) {
  top_ = twips;
  ApplyGeometry();
}
void Control::SetWidth(int32_t twips) {
  if (twips < 0) Raise(380, u"Invalid property value");
  width_ = twips;
  ApplyGeometry();
}
void Control::SetHeight(int32_t twips) {
  if (twips < 0) Raise(380, u"Invalid property value");
  height_ = twips;
  ApplyGeometry();
}

void Control::Move(double left, std::optional<double> top, std::optional<double> width,
                   std::optional<double> height) {
  if ((width && *width < 0) || (height && *height < 0)) Raise(380, u"Invalid property value");
  left_ = static_cast<int32_t>(std::lround(left));
  if (top) top_ = static_cast<int32_t>(std::lround(*top));
  if (width) width_ = static_cast<int32_t>(std::lround(*width));
  if (height) height_ = static_cast<int32_t>(std::lround(*height));
  ApplyGeometry();
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  if (widget_) widget_->setVisible(visible);
}

void Control::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
}

void Control::SetTabIndex(int16_t index) {
  if (index < 0) Raise(380, u"Invalid property value");
  auto& items = form_->controls_.items_;
  std::vector<Control*> order(items.begin(), items.end());
  order.erase(std::find(order.begin(), order.end(), this));
  std::stable_sort(order.begin(), order.end(),
                   [](Control* a, Control* b) { return a->tabIndex_ < b->tabIndex_; });
  size_t at = std::min(static_cast<size_t>(index), order.size());
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), this);
  for (size_t i = 0; i < order.size(); ++i) order[i]->tabIndex_ = static_cast<int16_t>(i);
  form_->ApplyTabOrder();
}

void Control::SetTabStop(bool stop) {
  tabStop_ = stop;
  ApplyFocusPolicy();
}

void Control::SetToolTipText(std::u16string text) {
  toolTip_ = std::move(text);
  if (widget_) widget_->setToolTip(QString::fromStdU16String(toolTip_));
}

void Control::SetFocus() {
  if (!widget_ || !input_ || !visible_ || !enabled_ || !focusable_ || !form_->Visible())
    Raise(errc::kInvalidProcedureCall);
  QWidget* window = form_->Window();
  if (!window->isActiveWindow()) window->activateWindow();
  input_->setFocus(Qt::OtherFocusReason);
}

void Control::DrawNow() {
  if (widget_ && widget_->isVisible()) widget_->repaint();
}

bool Control::HasFocus() const { return input_ && input_->hasFocus(); }

void Control::ZOrder(int16_t position) {
  if (!widget_) return;
  if (position == 0)
    widget_->raise();
  else
    widget_->lower();
}

bool Control::InvokeOwn(std::u16string_view, InvokeKind, std::span<Variant>, Variant&) {
  return false;
}

Variant Control::Invoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args) {
  Variant result;
  if (InvokeOwn(name, kind, args, result)) return result;
  static const DispatchTable<Control> table = [] {
    DispatchTable<Control> t;
    t.Get(u"Name", [](Control& c, DispArgs&) { return Variant(c.Name()); });
    t.Get(u"Index", [](Control& c, DispArgs&) { return Variant(c.Index()); });
    t.Get(u"Left", [](Control& c, DispArgs&) { return Variant(static_cast<float>(c.Left())); });
    t.Get(u"Top", [](Control& c, DispArgs&) { return Variant(static_cast<float>(c.Top())); });
    t.Get(u"Width", [](Control& c, DispArgs&) { return Variant(static_cast<float>(c.Width())); });
    t.Get(u"Height", [](Control& c, DispArgs&) { return Variant(static_cast<float>(c.Height())); });
    t.Let(u"Left", [](Control& c, DispArgs& a) {
      c.SetLeft(CLng(a.NewValue()));
      return Variant();
    });
    t.Let(u"Top", [](Control& c, DispArgs& a) {
      c.SetTop(CLng(a.NewValue()));
      return Variant();
    });
    t.Let(u"Width", [](Control& c, DispArgs& a) {
      c.SetWidth(CLng(a.NewValue()));
      return Variant();
    });
    t.Let(u"Height", [](Control& c, DispArgs& a) {
      c.SetHeight(CLng(a.NewValue()));
      return Variant();
    });
    t.Get(u"Visible", [](Control& c, DispArgs&) { return Variant(c.Visible()); });
    t.Let(u"Visible", [](Control& c, DispArgs& a) {
      c.SetVisible(CBool(a.NewValue()));
      return Variant();
    });
    t.Get(u"Enabled", [](Control& c, DispArgs&) { return Variant(c.Enabled()); });
    t.Let(u"Enabled", [](Control& c, DispArgs& a) {
      c.SetEnabled(CBool(a.NewValue()));
      return Variant();
    });
    t.Get(u"TabIndex", [](Control& c, DispArgs&) { return Variant(c.TabIndex()); });
    t.Let(u"TabIndex", [](Control& c, DispArgs& a) {
      c.SetTabIndex(CInt(a.NewValue()));
      return Variant();
    });
    t.Get(u"TabStop", [](Control& c, DispArgs&) { return Variant(c.TabStop()); });
    t.Let(u"TabStop", [](Control& c, DispArgs& a) {
      c.SetTabStop(CBool(a.NewValue()));
      return Variant();
    });
    t.Get(u"Tag", [](Control& c, DispArgs&) { return Variant(c.Tag()); });
    t.Let(u"Tag", [](Control& c, DispArgs& a) {
      c.SetTag(CStr(a.NewValue()));
      return Variant();
    });
    t.Method(u"SetFocus", 0, 0, [](Control& c, DispArgs&) {
      c.SetFocus();
      return Variant();
    });
    t.Method(u"ZOrder", 0, 1, [](Control& c, DispArgs& a) {
      c.ZOrder(CInt(a.Or(0, Variant(int16_t{0}))));
      return Variant();
    });
    t.Method(u"Move", 1, 4, [](Control& c, DispArgs& a) {
      auto opt = [&](int i) { return a.Has(i) ? std::optional<double>(CDbl(a[i])) : std::nullopt; };
      c.Move(CDbl(a[0]), opt(1), opt(2), opt(3));
      return Variant();
    });
    return t;
  }();
  return table.Invoke(*this, name, kind, args);
}

}  // namespace nubra
