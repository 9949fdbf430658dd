/*
 * Appends a captioned OK and Cancel row to a dialog's layout and wires it to the dialog's accept
 * and reject.
 */
#include "host/DialogButtons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace nubra::host {

void AddOkCancel(QDialog& dialog, QBoxLayout& layout) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("確定 (&Y)"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消 (&C)"));
  // accept is virtual, so a dialog that overrides it can check its input and stay open.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout.addWidget(buttons);
}

}  // namespace nubra::host
