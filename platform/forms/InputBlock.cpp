/*
 * Drops user input for one form's window by means of an event filter on the application object,
 * which sees events before their target widgets do. The constructor installs the filter; the
 * destructor first drains what is queued and then removes it.
 */
#include "platform/forms/InputBlock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "platform/forms/Form.h"

namespace nubra {

namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

class BlockFilter final : public QObject {
 public:
  explicit BlockFilter(QWidget* window) : window_(window) {}
  bool eventFilter(QObject* target, QEvent* event) override {
    // Returning false lets the event through. The QPointer turns null if the window is destroyed,
    // and from then on nothing is blocked.
    if (!window_ || !IsInput(event->type()) || !target->isWidgetType()) return false;
    return static_cast<QWidget*>(target)->window() == window_;
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

InputBlock::InputBlock(Form& form) : filter_(new BlockFilter(form.Window())) {
  QCoreApplication::instance()->installEventFilter(filter_);
}

InputBlock::~InputBlock() {
  // What the window system queued for the form meanwhile is delivered into the filter.
  QCoreApplication::sendPostedEvents();
  // Must run before the filter is removed, or clicks and keys made meanwhile would reach the form
  // afterwards.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::instance()->removeEventFilter(filter_);
  delete filter_;
}

}  // namespace nubra
