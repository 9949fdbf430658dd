#include "platform/forms/App.h"

#include <QApplication>
#include <QWidget>

#include "platform/core/ComError.h"
#include "platform/forms/Form.h"
#include "platform/forms/UiLanguage.h"
#include "platform/os/Translations.h"

namespace nubra {

AppObject App;

void EnsureGuiApplication() {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "nubra";
    static char* argv[] = {name, nullptr};
    // Deliberately never destroyed: widgets of forms may outlive main().
    new QApplication(argc, argv);
  }
  // The library's language, unless the host chose its own first. A settings file that
  // cannot be read leaves the system locale's language; whatever reads the same file for
  // its own settings then reports it.
  if (!UiLanguageChosen()) {
    try {
      UseUiLanguage();
    } catch (const ComError& e) {
      qWarning("%s", e.what());
      UseLanguage(SystemUiLanguage());
    }
  }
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
