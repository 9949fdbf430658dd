#include "platform/forms/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <map>
#include <tuple>

#include "platform/automation/DispatchTable.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Variant.h"
#include "platform/forms/App.h"
#include "platform/forms/Control.h"
#include "platform/forms/EventEdge.h"
#include "platform/forms/Screen.h"
#include "platform/forms/detail/FormWindow.h"

namespace nubra {

namespace {

std::vector<Form*>& AllForms() {
  static std::vector<Form*> forms;
  return forms;
}

ModalObserver* gModalObserver = nullptr;

std::map<std::u16string, ControlFactory>& ControlKinds() {
  static std::map<std::u16string, ControlFactory> kinds;
  return kinds;
}

std::u16string FoldKind(std::u16string_view progId) { return FoldMemberName(progId); }

// Lines of a text as the platform measures them: CR LF, CR or LF end a line.
std::vector<QString> LinesOf(std::u16string_view text) {
  std::vector<QString> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u'\r' || text[i] == u'\n') {
      lines.push_back(QString::fromUtf16(text.data() + start, static_cast<qsizetype>(i - start)));
      if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

}  // namespace

QFont ToQFont(const StdFont& font) {
  QFont f;
  f.setFamilies({QString::fromStdU16String(font.Name), QStringLiteral("AR PL UMing TW")});
  f.setPointSizeF(font.Size);
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  return f;
}

float MeasureTextWidth(const QFont& font, std::u16string_view text) {
  QFontMetrics fm(font);
  int widest = 0;
  for (const QString& line : LinesOf(text)) widest = std::max(widest, fm.horizontalAdvance(line));
  return static_cast<float>(widest) * Screen.TwipsPerPixelX();
}

float MeasureTextHeight(const QFont& font, std::u16string_view text) {
  QFontMetrics fm(font);
  return static_cast<float>(LinesOf(text).size() * fm.height()) * Screen.TwipsPerPixelY();
}

// ---- FormWindow --------------------------------------------------------------

FormWindow::FormWindow(Form& form) : QWidget(nullptr, Qt::Window), form_(form) {}

void FormWindow::closeEvent(QCloseEvent* event) {
  // An error of the unload notifications keeps the window as it is.
  bool accept = false;
  AtEventEdge([&] { form_.UserClose(accept); });
  if (accept)
    event->accept();
  else
    event->ignore();
}

void FormWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (form_.IsLoaded() && form_.OnResize) AtEventEdge([this] { form_.OnResize(); });
}

void FormWindow::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

void FormWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (form_.modalLoop_) form_.modalLoop_->quit();
}

void FormWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && form_.OnActivate)
    AtEventEdge([this] { form_.OnActivate(); });
}

// ---- ControlCollection -----------------------------------------------------

ControlCollection::~ControlCollection() = default;

Control& ControlCollection::operator()(int32_t position) const {
  if (position < 0 || position >= Count()) Raise(errc::kSubscriptOutOfRange);
  return *items_[static_cast<size_t>(position)];
}

Control& ControlCollection::operator()(std::u16string_view name) const {
  if (Control* c = Find(name)) return *c;
  Raise(730, u"Control '" + std::u16string(name) + u"' not found");
}

Control& ControlCollection::operator()(std::u16string_view name, int16_t index) const {
  if (Control* c = Find(name, index)) return *c;
  Raise(730, u"Control '" + std::u16string(name) + u"' not found");
}

Control* ControlCollection::Find(std::u16string_view name, int16_t index) const {
  std::u16string key = FoldMemberName(name);
  for (Control* c : items_)
    if (c->Index() == index && FoldMemberName(c->Name()) == key) return c;
  return nullptr;
}

Control& ControlCollection::Add(std::u16string_view progId, std::u16string name) {
  auto it = ControlKinds().find(FoldKind(progId));
  if (it == ControlKinds().end())
    Raise(711, u"Invalid class string. Looking for: '" + std::u16string(progId) + u"'");
  return Adopt(it->second(form_, std::move(name)));
}

Control& ControlCollection::Adopt(std::unique_ptr<Control> control) {
  Control& c = *control;
  added_.push_back(std::move(control));
  return c;
}

void ControlCollection::Remove(std::u16string_view name) {
  Control* c = Find(name);
  if (!c) Raise(730, u"Control '" + std::u16string(name) + u"' not found");
  auto it = std::find_if(added_.begin(), added_.end(), [&](auto& p) { return p.get() == c; });
  if (it == added_.end()) Raise(365, u"Unable to unload within this context");
  // The control may be removing itself from one of its own notifications: take
  // it off the form now and destroy it once the current event is over.
  std::unique_ptr<Control> owned = std::move(*it);
  added_.erase(it);
  items_.erase(std::find(items_.begin(), items_.end(), c));
  c->removed_ = true;
  if (QWidget* w = c->Widget()) {
    if (w->hasFocus() || (c->input_ && c->input_->hasFocus())) form_.Window()->setFocus();
    w->hide();
  }
  form_.removed_.push_back(std::move(owned));
  QTimer::singleShot(0, form_.Window(), [f = &form_] { f->removed_.clear(); });
  form_.ApplyTabOrder();
}

void RegisterControlKind(std::u16string_view progId, ControlFactory factory) {
  ControlKinds()[FoldKind(progId)] = std::move(factory);
}

ModalObserver* SetModalObserver(ModalObserver* observer) {
  return std::exchange(gModalObserver, observer);
}

// ---- Form --------------------------------------------------------------------

Form::Form(std::u16string name) : name_(std::move(name)), caption_(name_) {
  EnsureGuiApplication();
  window_ = new FormWindow(*this);
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  window_->setWindowTitle(QString::fromStdU16String(caption_));
  window_->setFont(ToQFont(font_));
  window_->resize(TwipsToPixelsX(4680), TwipsToPixelsY(3195));
  AllForms().push_back(this);
  AddRef();  // the form's code owns it; references from late-bound callers never delete it
}

Form::~Form() {
  if (modalLoop_) modalLoop_->quit();
  removed_.clear();
  controls_.added_.clear();
  for (Control* c : controls_.items_) {  // controls the form's code did not destroy
    c->form_ = nullptr;
    c->widget_ = nullptr;
    c->input_ = nullptr;
  }
  controls_.items_.clear();
  AllForms().erase(std::find(AllForms().begin(), AllForms().end(), this));
  delete window_;
}

QWidget* Form::Window() const noexcept { return window_; }

Form* Form::FromWidget(const QWidget* widget) {
  if (!widget) return nullptr;
  auto* w = dynamic_cast<const FormWindow*>(widget->window());
  return w ? &w->Owner() : nullptr;
}

int Form::ShownCount() {
  return static_cast<int>(
      std::count_if(AllForms().begin(), AllForms().end(), [](Form* f) { return f->Visible(); }));
}

void Form::SetCaption(std::u16string caption) {
  caption_ = std::move(caption);
  window_->setWindowTitle(QString::fromStdU16String(caption_));
}

int32_t Form::Left() const { return PixelsToTwipsX(window_->frameGeometry().x()); }
int32_t Form::Top() const { return PixelsToTwipsY(window_->frameGeometry().y()); }
int32_t Form::Width() const { return PixelsToTwipsX(window_->frameGeometry().width()); }
int32_t Form::Height() const { return PixelsToTwipsY(window_->frameGeometry().height()); }

void Form::SetLeft(int32_t twips) { window_->move(TwipsToPixelsX(twips), window_->y()); }
void Form::SetTop(int32_t twips) { window_->move(window_->x(), TwipsToPixelsY(twips)); }

void Form::SetWidth(int32_t twips) {
  int frame = window_->frameGeometry().width() - window_->width();
  ResizeClient(std::max(1, TwipsToPixelsX(twips) - frame), window_->height());
}

void Form::SetHeight(int32_t twips) {
  int frame = window_->frameGeometry().height() - window_->height();
  ResizeClient(window_->width(), std::max(1, TwipsToPixelsY(twips) - frame));
}

void Form::Move(int32_t left, int32_t top, int32_t width, int32_t height) {
  SetLeft(left);
  SetTop(top);
  SetWidth(width);
  SetHeight(height);
}

int32_t Form::ScaleWidth() const { return PixelsToTwipsX(window_->width()); }
int32_t Form::ScaleHeight() const { return PixelsToTwipsY(window_->height()); }

void Form::SetClientSize(int32_t widthTwips, int32_t heightTwips) {
  ResizeClient(TwipsToPixelsX(widthTwips), TwipsToPixelsY(heightTwips));
}

void Form::SetBorderStyle(int16_t style) {
  if (style != 1 && style != 2) Raise(380, u"Invalid property value");
  borderStyle_ = style;
  ResizeClient(window_->width(), window_->height());
}

// A fixed frame keeps the window at the size the code gives it.
void Form::ResizeClient(int width, int height) {
  if (borderStyle_ == 1) {
    window_->setFixedSize(width, height);
  } else {
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window_->resize(width, height);
  }
}

void Form::SetFont(const StdFont& font) {
  font_ = font;
  window_->setFont(ToQFont(font_));
}

float Form::TextWidth(std::u16string_view text) const {
  // Measured once per font, text and screen: a window sizes its grid's columns
  // by runs of "A" each time it starts, and measuring shapes the text anew.
  using Key = std::tuple<std::u16string, double, bool, bool, bool, float, std::u16string>;
  static std::map<Key, float, std::less<>> measured;
  Key key{font_.Name,          font_.Size,      font_.Bold,
          font_.Italic,        font_.Underline, Screen.TwipsPerPixelX(),
          std::u16string(text)};
  auto it = measured.find(key);
  if (it != measured.end()) return it->second;
  const float width = MeasureTextWidth(ToQFont(font_), text);
  if (measured.size() >= 1024) measured.clear();  // texts of all kinds: start afresh
  measured.emplace(std::move(key), width);
  return width;
}

float Form::TextHeight(std::u16string_view text) const {
  return MeasureTextHeight(ToQFont(font_), text);
}

Control* Form::ActiveControl() const { return Control::FromWidget(window_->focusWidget()); }

void Form::Load() {
  if (loaded_) return;
  loaded_ = true;
  if (OnLoad) OnLoad();
}

bool Form::Visible() const { return window_->isVisible(); }

void Form::Show(int16_t modal) {
  Load();
  if (modal == vbModeless) {
    window_->show();
    BringToFront();
    FocusFirst();
    return;
  }
  if (window_->isVisible() || modalLoop_) Raise(400, u"Form already displayed; can't show modally");
  window_->setWindowModality(Qt::ApplicationModal);
  window_->show();
  BringToFront();
  FocusFirst();
  QEventLoop loop;
  // The modal state is put back however the display ends.
  struct ModalState {
    Form& f;
    ModalState(Form& form, QEventLoop& l) : f(form) {
      f.modalLoop_ = &l;
      ++f.modalDepth_;
    }
    ~ModalState() {
      --f.modalDepth_;
      f.modalLoop_ = nullptr;
      f.window_->setWindowModality(Qt::NonModal);
    }
  } modalState(*this, loop);
  // An error of the observer's script ends the modal display and reaches the
  // caller of Show, instead of unwinding through Qt's event loop.
  std::exception_ptr failure;
  QTimer::singleShot(0, &loop, [this, &failure] {
    try {
      if (gModalObserver && window_->isVisible()) gModalObserver->ModalLoopEntered(*this);
    } catch (...) {
      failure = std::current_exception();
      Hide();
    }
  });
  if (window_->isVisible()) loop.exec(QEventLoop::DialogExec);
  if (failure) std::rethrow_exception(failure);
}

void Form::BringToFront() {
  // The offscreen platform has no stacking order to change.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) window_->raise();
  window_->activateWindow();
}

// A form shown gives the focus to its first control in tab order, unless the
// code already put it somewhere.
void Form::FocusFirst() {
  if (window_->focusWidget()) return;
  if (Control* c = NextInTabOrder(nullptr, true)) c->input_->setFocus(Qt::OtherFocusReason);
}

void Form::Hide() {
  window_->hide();
  if (modalLoop_) modalLoop_->quit();
}

bool Form::RunUnload(int16_t mode) {
  if (!loaded_) return true;
  int16_t cancel = 0;
  if (OnQueryUnload) OnQueryUnload(cancel, mode);
  if (cancel) return false;
  if (OnUnload) OnUnload(cancel);
  if (cancel) return false;
  Hide();
  loaded_ = false;
  while (!controls_.added_.empty()) controls_.Remove(controls_.added_.back()->Name());
  return true;
}

void Form::Unload() { RunUnload(1); }

void Form::UserClose(bool& accept) { accept = RunUnload(0); }

void Form::ApplyTabOrder() {
  std::vector<Control*> order(controls_.items_.begin(), controls_.items_.end());
  std::stable_sort(order.begin(), order.end(),
                   [](Control* a, Control* b) { return a->TabIndex() < b->TabIndex(); });
  for (size_t i = 0; i < order.size(); ++i) order[i]->tabIndex_ = static_cast<int16_t>(i);
}

Control* Form::NextInTabOrder(Control* from, bool forward) const {
  std::vector<Control*> order;
  for (Control* c : controls_.items_)
    if (c->Widget() && c->TabStop() && c->focusable_ && c->Visible() && c->Enabled())
      order.push_back(c);
  if (order.empty()) return nullptr;
  std::sort(order.begin(), order.end(),
            [](Control* a, Control* b) { return a->TabIndex() < b->TabIndex(); });
  if (!from) return forward ? order.front() : order.back();
  // The first control after (or before) `from`'s tab index, wrapping around.
  int16_t at = from->TabIndex();
  if (forward) {
    for (Control* c : order)
      if (c->TabIndex() > at) return c;
    return order.front();
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if ((*it)->TabIndex() < at) return *it;
  return order.back();
}

bool FormWindow::focusNextPrevChild(bool next) {
  Control* to = form_.NextInTabOrder(form_.ActiveControl(), next);
  if (!to) return QWidget::focusNextPrevChild(next);
  to->input_->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

Variant Form::Invoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args) {
  static const DispatchTable<Form> table = [] {
    DispatchTable<Form> t;
    t.Get(u"Name", [](Form& f, DispArgs&) { return Variant(f.Name()); });
    t.Get(u"Caption", [](Form& f, DispArgs&) { return Variant(f.Caption()); });
    t.Let(u"Caption", [](Form& f, DispArgs& a) {
      f.SetCaption(CStr(a.NewValue()));
      return Variant();
    });
    t.Get(u"Width", [](Form& f, DispArgs&) { return Variant(f.Width()); });
    t.Get(u"Height", [](Form& f, DispArgs&) { return Variant(f.Height()); });
    t.Get(u"ScaleWidth", [](Form& f, DispArgs&) { return Variant(f.ScaleWidth()); });
    t.Get(u"ScaleHeight", [](Form& f, DispArgs&) { return Variant(f.ScaleHeight()); });
    t.Get(u"Visible", [](Form& f, DispArgs&) { return Variant(f.Visible()); });
    t.Method(u"Show", 0, 1, [](Form& f, DispArgs& a) {
      f.Show(CInt(a.Or(0, Variant(int16_t{0}))));
      return Variant();
    });
    t.Method(u"Hide", 0, 0, [](Form& f, DispArgs&) {
      f.Hide();
      return Variant();
    });
    return t;
  }();
  return table.Invoke(*this, name, kind, args);
}

}  // namespace nubra
