#pragma once
// The application object and the Qt application underneath the window system.
// platform/ is one shared library, so there is one App per process.

#include <string>

class QWidget;

namespace nubra {

class AppObject {
 public:
  // The application title: the default title of message boxes. "Nubra" until set.
  const std::u16string& Title() const noexcept { return title_; }
  void SetTitle(std::u16string title) { title_ = std::move(title); }

 private:
  std::u16string title_ = u"Nubra";
};

extern AppObject App;

// Makes sure a QApplication exists: the host's when it made one, else one the
// window system creates on first use (and keeps for the life of the process). The first
// call chooses the library's user interface language unless the host chose one
// (UiLanguage.h).
void EnsureGuiApplication();

// The window a dialog opened now belongs to: the modal window in front (a
// form shown modally, or a dialog over it), else the active window, else
// nullptr. The dialog is modal to it and its transient child, so it stays in
// front of that window and the window stays in front of the others.
QWidget* DialogOwner();

// Lets pending window events run once, as the platform's DoEvents does.
// Returns the number of forms that are shown.
int DoEvents();

}  // namespace nubra
