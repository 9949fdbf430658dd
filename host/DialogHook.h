#pragma once
// Every modal dialog of the host runs through RunDialog. When a DialogHook is installed
// (the demonstration and the tests play the user that way), it is called inside the
// dialog's modal loop once the dialog is on screen, and acts on the real dialog as a
// person would: it picks rows, types, and accepts or rejects.

#include <functional>

class QDialog;

namespace nubra::host {

using DialogHook = std::function<void(QDialog& dialog)>;

// Installs `hook` process-wide (empty: none) and returns the one it replaced.
DialogHook SetDialogHook(DialogHook hook);

// Shows `dialog` modally and returns its result (QDialog::Accepted or Rejected).
int RunDialog(QDialog& dialog);

}  // namespace nubra::host
