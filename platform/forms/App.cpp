#include "platform/forms/App.h"

#include <QApplication>
#include <QWidget>

#include "platform/forms/Form.h"

namespace nubra {

AppObject App;

void EnsureGuiApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "nubra";
  static char* argv[] = {name, nullptr};
  // Deliberately never destroyed: widgets of forms may outlive main().
  new QApplication(argc, argv);
}

QWidget* DialogOwner() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

int DoEvents() {
  EnsureGuiApplication();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return Form::ShownCount();
}

}  // namespace nubra
