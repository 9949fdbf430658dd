#pragma once
// The host dialogs' button row: "確定 (&Y)" accepting and "取消 (&C)" rejecting.

class QBoxLayout;
class QDialog;

namespace nubra::host {

void AddOkCancel(QDialog& dialog, QBoxLayout& layout);

}  // namespace nubra::host
