#pragma once
// The user interface language of the windows: our catalogue for the texts the core
// translates (platform/os/Translations.h) and Qt's own (qtbase_<language>.qm from Qt's
// translations folder, Debian's qt6-translations-l10n) for the standard dialogs and
// controls, so a file dialog says "開啟" where the language is zh_TW.
//
// The forms layer chooses the language of the app "nubra" when it first makes or uses the
// QApplication; a host that makes its own QApplication calls UseUiLanguage with its own app
// first. UI thread only.

#include <string>

namespace nubra {

// Chooses the language of `app` (its setting UI/Language, else the system locale) and loads
// both translations for it. Makes the QApplication when the process has none.
void UseUiLanguage(const std::string& app = "nubra");
// The same for a language by name ("zh_TW"; "C": the texts as written). Returns whether Qt's
// own translation for it was found (false for a plain language, or when the package holding
// it is not installed).
bool UseLanguage(const std::string& language);

// Whether a language has been chosen in this process.
bool UiLanguageChosen() noexcept;

}  // namespace nubra
