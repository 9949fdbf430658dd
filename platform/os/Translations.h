#pragma once
// The user interface language and our translation catalogues (QtCore's QTranslator; no
// application object needed, so tools and servers use it too).
//
// The language is the setting UI/Language of an app ("zh_TW"; "C" for the texts as the code
// writes them), else the system locale (LC_ALL, LC_MESSAGES, LANG). Our catalogues are
// "nubra_<language>.qm" in the translations folder, share/nubra/translations beside the
// folder of the platform library (the build's and the installed layout alike); the catalogue
// tool's sources are translations/nubra_<language>.ts in the source tree.
//
// LoadTranslations installs the catalogue as the core's translator hook
// (platform/core/Translation.h). Call it at start-up, before threads raise errors; a
// catalogue once loaded is kept for the life of the process (a thread may still read it).

#include <string>
#include <string_view>

namespace nubra {

// The user interface language of `app`, as a locale name ("zh_TW", "C").
std::string UiLanguage(const std::string& app = "nubra");
// The system locale's language for messages: the first of LC_ALL, LC_MESSAGES and LANG that
// is set, without its code set ("zh_TW" for "zh_TW.UTF-8"); "C" when none is.
std::string SystemUiLanguage();

// Whether `language` means the texts as the code writes them: "C", "POSIX" or empty.
bool IsPlainLanguage(std::string_view language);

// Where our .qm catalogues are.
std::string TranslationsFolder();

// Loads our catalogue for `language` from `folder` (default: TranslationsFolder()) and makes
// it the process's translator. Returns false, and leaves every text untranslated, for a
// plain language and a language without a catalogue (English among them).
bool LoadTranslations(std::string_view language, const std::string& folder = {});

}  // namespace nubra
