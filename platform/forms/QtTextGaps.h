#pragma once
// Texts of Qt's standard dialogs that Qt's own translation of a language lacks (Debian's
// qtbase_zh_TW.qm has no "Folder" for the file dialog's type column, for one). Our catalogue
// carries them under Qt's own context, and UseLanguage installs it into the application
// beside Qt's, so Qt finds them there.

#include <utility>
#include <vector>

namespace nubra {

// (context, source text) of each text our catalogue translates for Qt.
const std::vector<std::pair<const char*, const char*>>& QtTextGaps();

}  // namespace nubra
