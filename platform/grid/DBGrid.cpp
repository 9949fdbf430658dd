#include "platform/grid/DBGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>
#include <memory>

#include "platform/forms/EventEdge.h"
#include "platform/forms/Form.h"
#include "platform/forms/Screen.h"
#include "platform/forms/detail/KeyCodes.h"
#include "platform/grid/GridFormat_internal.h"

namespace nubra {

namespace {

QString Q(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
std::u16string U(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                        static_cast<size_t>(s.size()));
}

// Runs a drawing step (painting, a new view size). Such steps are not the
// user's events: a failure of the owner while rows are read for drawing is
// logged and dropped, since a message box cannot be shown from inside a paint.
template <class F>
void WhileDrawing(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    qWarning("grid: %s", e.what());
  }
}

// Forms can add a grid at run time: Controls().Add("MSDBGrid.DBGrid", name).
const bool kKindRegistered = [] {
  RegisterControlKind(u"MSDBGrid.DBGrid", [](Form& form, std::u16string name) {
    return std::unique_ptr<Control>(new DBGrid(form, std::move(name)));
  });
  return true;
}();

}  // namespace

// The grid's drawing surface and input, with its vertical scroll bar.
class GridView final : public QWidget {
 public:
  explicit GridView(DBGrid& grid) : g_(grid), bar_(new QScrollBar(Qt::Vertical, this)) {
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    setAutoFillBackground(false);
    bar_->setFocusPolicy(Qt::NoFocus);
    QObject::connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
      if (syncing_) return;
      AtEventEdge([&] { g_.InputScrollTo(v); });
      SyncBar();
    });
  }

  float Tx() const { return Screen.TwipsPerPixelX(); }
  float Ty() const { return Screen.TwipsPerPixelY(); }
  int Px(float twips) const { return static_cast<int>(std::lround(twips / Tx())); }
  int Py(float twips) const { return static_cast<int>(std::lround(twips / Ty())); }
  int BarWidth() const { return bar_->sizeHint().width(); }

  void SyncBar() {
    if (!g_.RowsLoaded()) return;
    syncing_ = true;
    bar_->setRange(0, g_.ScrollMaximum());
    bar_->setPageStep(std::max(1, g_.PageRows()));
    bar_->setSingleStep(1);
    bar_->setValue(g_.ScrollPosition());
    syncing_ = false;
  }

  QString preedit;

 protected:
  bool event(QEvent* e) override {
    // Tab and Shift+Tab move between cells instead of between controls; with
    // Ctrl held they leave the grid for the next or previous control, as in
    // every control that uses Tab itself.
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
        const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
        if (k->modifiers() & Qt::ControlModifier) {
          focusNextPrevChild(!back);
          return true;
        }
        if (g_.TabAction() != 0) {
          keyPressEvent(k);
          return true;
        }
      }
    }
    return QWidget::event(e);
  }

  void resizeEvent(QResizeEvent*) override {
    bar_->setGeometry(width() - BarWidth(), 0, BarWidth(), height());
    WhileDrawing([&] { g_.SetViewSize((width() - BarWidth()) * Tx(), height() * Ty()); });
  }

  void keyPressEvent(QKeyEvent* e) override {
    int16_t code = VbKeyCode(*e);
    QString text = e->text();
    if (code == 0 && text.isEmpty()) return QWidget::keyPressEvent(e);
    if (e->key() == Qt::Key_Backtab) text.clear();
    int16_t shift = VbShift(e->modifiers());
    if (e->key() == Qt::Key_Backtab) shift |= vbkey::kShiftMask;
    AtEventEdge([&] { g_.InputKeyDown(code, shift, U(text)); });
    e->accept();
  }

  void keyReleaseEvent(QKeyEvent* e) override {
    int16_t code = VbKeyCode(*e);
    if (code == 0 && e->text().isEmpty()) return QWidget::keyReleaseEvent(e);
    if (e->isAutoRepeat()) return;
    int16_t shift = VbShift(e->modifiers());
    if (e->key() == Qt::Key_Backtab) shift |= vbkey::kShiftMask;
    AtEventEdge([&] { g_.InputKeyUp(code, shift); });
    e->accept();
  }

  void inputMethodEvent(QInputMethodEvent* e) override {
    preedit = e->preeditString();
    if (!e->commitString().isEmpty()) {
      QString commit = e->commitString();
      AtEventEdge([&] { g_.InputCommit(U(commit)); });
    }
    update();
    e->accept();
  }

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
    switch (query) {
      case Qt::ImEnabled:
        return true;
      case Qt::ImCursorRectangle:
        return cursorRect_;
      case Qt::ImSurroundingText:
        return Q(g_.Text());
      case Qt::ImCursorPosition:
        return g_.SelStart();
      default:
        return QWidget::inputMethodQuery(query);
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    QPointF p = e->position();
    if (e->button() == Qt::LeftButton) {
      int16_t c = DividerAt(p);
      if (c >= 0) {
        resizing_ = c;
        resizeStartX_ = static_cast<float>(p.x());
        resizeStartWidth_ = g_.GetColumns()[c].Width();
        return;
      }
    }
    if (!hasFocus() && focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    AtEventEdge([&] {
      g_.InputMouseDown(VbButton(e->button()), VbShift(e->modifiers()),
                        static_cast<float>(p.x() * Tx()), static_cast<float>(p.y() * Ty()));
    });
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    QPointF p = e->position();
    if (resizing_ >= 0) {
      int16_t c = resizing_;
      resizing_ = -1;
      float w = resizeStartWidth_ + (static_cast<float>(p.x()) - resizeStartX_) * Tx();
      AtEventEdge([&] { g_.InputColumnResized(c, w); });
      return;
    }
    AtEventEdge([&] {
      g_.InputMouseUp(VbButton(e->button()), VbShift(e->modifiers()),
                      static_cast<float>(p.x() * Tx()), static_cast<float>(p.y() * Ty()));
    });
  }

  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QPointF p = e->position();
    AtEventEdge([&] {
      g_.InputDoubleClick(VbButton(e->button()), VbShift(e->modifiers()),
                          static_cast<float>(p.x() * Tx()), static_cast<float>(p.y() * Ty()));
    });
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    QPointF p = e->position();
    if (resizing_ >= 0) return;
    setCursor(DividerAt(p) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
    AtEventEdge([&] {
      g_.InputMouseMove(VbButtons(e->buttons()), VbShift(e->modifiers()),
                        static_cast<float>(p.x() * Tx()), static_cast<float>(p.y() * Ty()));
    });
  }

  void wheelEvent(QWheelEvent* e) override {
    int notches = -e->angleDelta().y() / 120;
    if (notches != 0) AtEventEdge([&] { g_.InputScrollBy(notches * 3); });
    e->accept();
  }

  void focusInEvent(QFocusEvent* e) override {
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
      return QWidget::focusInEvent(e);
    AtEventEdge([&] { g_.InputFocusIn(); });
    QWidget::focusInEvent(e);
  }

  void focusOutEvent(QFocusEvent* e) override {
    // Another window taking the focus (a message box shown from a notification,
    // the user switching windows) is no move to another control: the cell edit
    // stays open, as it does on the platform.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
      return QWidget::focusOutEvent(e);
    AtEventEdge([&] { g_.InputFocusOut(); });
    QWidget::focusOutEvent(e);
  }

  void paintEvent(QPaintEvent*) override {
    WhileDrawing([&] { Paint(); });
    SyncBar();
  }

 private:
  // The heading divider under a point (resizable columns only), -1 for none.
  int16_t DividerAt(QPointF p) const {
    if (p.y() * Ty() >= g_.HeaderHeight()) return -1;
    const Columns& cols = g_.GetColumns();
    for (int16_t i = g_.LeftCol(); i < cols.Count(); ++i) {
      if (!cols[i].Visible()) continue;
      int right = Px(cols[i].Left() + cols[i].Width());
      if (std::abs(p.x() - right) <= 2) return cols[i].AllowSizing() ? i : -1;
    }
    return -1;
  }

  void Paint() {
    QPainter p(this);
    const QPalette& pal = palette();
    int w = width() - BarWidth();
    p.fillRect(rect(), pal.color(QPalette::Base));
    QFontMetrics fm(font());
    int headH = Py(g_.HeaderHeight());
    int rowH = std::max(1, Py(g_.RowHeight()));
    int selW = Px(g_.RecordSelectorWidth());
    QColor gridLine = pal.color(QPalette::Mid);
    QColor face = pal.color(QPalette::Button);
    const Columns& cols = g_.GetColumns();

    // Headings.
    p.fillRect(QRect(0, 0, w, headH), face);
    p.setPen(gridLine);
    p.drawLine(0, headH - 1, w, headH - 1);
    for (int16_t i = g_.LeftCol(); i < cols.Count(); ++i) {
      const Column& c = cols[i];
      if (!c.Visible()) continue;
      int x = Px(c.Left()), cw = Px(c.Left() + c.Width()) - x;
      if (x >= w) break;
      QRect r(x, 0, cw, headH);
      if (g_.SelStartCol() >= 0 && i >= g_.SelStartCol() && i <= g_.SelEndCol())
        p.fillRect(r, pal.color(QPalette::Highlight));
      p.setPen(pal.color(QPalette::ButtonText));
      p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextWordWrap,
                 Q(c.Caption()));
      p.setPen(gridLine);
      p.drawLine(x + cw - 1, 0, x + cw - 1, height());
    }

    // Rows.
    int lines = g_.LineCount();
    int current = g_.Row();
    for (int line = 0; line < lines; ++line) {
      int y = headH + line * rowH;
      if (y >= height()) break;
      bool selected = g_.LineSelected(line);
      GridCore::Line ln = g_.LineAt(line);
      QRect sel(0, y, selW, rowH);
      p.fillRect(sel, face);
      p.setPen(pal.color(QPalette::ButtonText));
      if (line == current) {
        // The current row's marker: a triangle, or a pencil while it holds edits.
        QString mark = g_.DataChanged() ? QStringLiteral("\u270E") : QStringLiteral("\u25B6");
        p.drawText(sel, Qt::AlignCenter, mark);
      } else if (ln.kind == GridCore::Line::kAddNew) {
        p.drawText(sel, Qt::AlignCenter, QStringLiteral("*"));
      }
      for (int16_t i = g_.LeftCol(); i < cols.Count(); ++i) {
        const Column& c = cols[i];
        if (!c.Visible()) continue;
        int x = Px(c.Left()), cw = Px(c.Left() + c.Width()) - x;
        if (x >= w) break;
        QRect r(x, y, cw, rowH);
        bool isCurrentCell = line == current && i == g_.Col();
        if (selected) p.fillRect(r, pal.color(QPalette::Highlight));
        // Text being composed by an input method shows in the cell before it
        // is committed (the commit starts the edit).
        if (isCurrentCell && (g_.EditActive() || !preedit.isEmpty())) {
          PaintEditor(p, r, fm);
        } else {
          std::u16string text = g_.CellText(line, i);
          int align = c.Alignment();
          Qt::Alignment a = Qt::AlignLeft;
          if (align == 1) a = Qt::AlignRight;
          if (align == 2) a = Qt::AlignHCenter;
          // General: numbers to the right, everything else to the left.
          if (align == 3 && grid_internal::IsNumeric(g_.CellValueAt(line, i))) a = Qt::AlignRight;
          p.setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
          p.drawText(r.adjusted(3, 0, -3, 0), static_cast<int>(a | Qt::AlignVCenter), Q(text));
          if (isCurrentCell) {
            p.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
            p.drawRect(r.adjusted(1, 1, -2, -2));
            cursorRect_ = QRect(r.left() + 3, r.top(), 1, r.height());
          }
        }
      }
      p.setPen(gridLine);
      p.drawLine(0, y + rowH - 1, w, y + rowH - 1);
    }
    p.setPen(gridLine);
    p.drawLine(selW - 1, 0, selW - 1, headH + lines * rowH);
  }

  void PaintEditor(QPainter& p, const QRect& r, const QFontMetrics& fm) {
    const QPalette& pal = palette();
    p.fillRect(r, pal.color(QPalette::Base));
    p.setPen(pal.color(QPalette::Text));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // Not editing yet: the first committed character will replace the cell's text.
    bool editing = g_.EditActive();
    QString text = editing ? Q(g_.Text()) : QString();
    int start = editing ? std::clamp(g_.SelStart(), 0, static_cast<int>(text.size())) : 0;
    int len = editing ? std::clamp(g_.SelLength(), 0, static_cast<int>(text.size()) - start) : 0;
    QString shown = text.left(start) + preedit + text.mid(start);
    // Scroll the text left so that the caret stays inside the cell.
    int caretAt = fm.horizontalAdvance(text.left(start) + preedit);
    int x0 = r.left() + 3 - std::max(0, caretAt - (r.width() - 8));
    int baseline = r.top() + (r.height() + fm.ascent() - fm.descent()) / 2;
    if (len > 0) {
      int sx = x0 + fm.horizontalAdvance(text.left(start));
      int sw = fm.horizontalAdvance(text.mid(start, len));
      p.fillRect(QRect(sx, r.top() + 2, sw, r.height() - 4), pal.color(QPalette::Highlight));
    }
    p.save();
    p.setClipRect(r.adjusted(1, 1, -1, -1));
    p.drawText(x0, baseline, shown);
    int cx = x0 + fm.horizontalAdvance(text.left(start) + preedit);
    p.drawLine(cx, r.top() + 2, cx, r.bottom() - 2);
    p.restore();
    cursorRect_ = QRect(cx, r.top(), 1, r.height());
  }

  DBGrid& g_;
  QScrollBar* bar_;
  bool syncing_ = false;
  int16_t resizing_ = -1;
  float resizeStartX_ = 0;
  float resizeStartWidth_ = 0;
  QRect cursorRect_;
};

DBGrid::DBGrid(Form& form, std::u16string name, int16_t index)
    : Control(form, std::move(name), index) {
  view_ = new GridView(*this);
  Attach(view_);
}

// The widget calls back into the grid, so it goes before the grid's own members.
DBGrid::~DBGrid() {
  DestroyWidget();
  view_ = nullptr;
}

// The widget, while there is one: a form that goes before its grid takes the
// grid's widget with it.
GridView* DBGrid::View() const noexcept { return Widget() ? view_ : nullptr; }

QWidget* DBGrid::InputWidget() const noexcept { return View(); }

void DBGrid::Invalidate() {
  if (GridView* v = View(); v && !frozen_) v->update();
}

void DBGrid::LockWindowUpdate(bool lock) {
  frozen_ = lock;
  GridView* v = View();
  if (!v) return;
  v->setUpdatesEnabled(!lock);
  if (!lock) v->update();
}

}  // namespace nubra
