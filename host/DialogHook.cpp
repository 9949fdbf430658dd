#include "host/DialogHook.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <exception>

namespace nubra::host {

namespace {
DialogHook& Hook() {
  static DialogHook hook;
  return hook;
}
}  // namespace

DialogHook SetDialogHook(DialogHook hook) { return std::exchange(Hook(), std::move(hook)); }

int RunDialog(QDialog& dialog) {
  if (Hook()) {
    QPointer<QDialog> target(&dialog);
    DialogHook hook = Hook();
    QTimer::singleShot(0, &dialog, [target, hook] {
      if (!target) return;
      try {
        hook(*target);
      } catch (const std::exception& e) {
        // Nothing may escape into the event loop: the dialog is closed and the error said.
        qWarning("dialog hook failed: %s", e.what());
      }
      // A hook that left the dialog open must not leave the caller waiting for ever.
      if (target && target->isVisible()) target->reject();
    });
  }
  return dialog.exec();
}

}  // namespace nubra::host
