#include "host/DialogHook.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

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
      hook(*target);
      // A hook that left the dialog open must not leave the caller waiting for ever.
      if (target && target->isVisible()) target->reject();
    });
  }
  return dialog.exec();
}

}  // namespace nubra::host
