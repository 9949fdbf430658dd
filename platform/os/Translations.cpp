#include "platform/os/Translations.h"

#include <QLocale>
#include <QString>
#include <QTranslator>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/core/Text.h"
#include "platform/core/Translation.h"
#include "platform/os/Settings.h"

namespace nubra {

namespace {

std::atomic<const QTranslator*> gCatalogue{nullptr};

// Every catalogue loaded, kept to the end of the process: a thread may still be reading one
// that another replaced, and an error may be raised during exit. Never freed on purpose.
std::vector<std::unique_ptr<QTranslator>>& Loaded() {
  static auto* loaded = new std::vector<std::unique_ptr<QTranslator>>;
  return *loaded;
}

std::u16string FromCatalogue(std::string_view context, std::u16string_view source) {
  const QTranslator* t = gCatalogue.load();
  if (!t) return {};
  const std::string c(context), s = ToUtf8(source);
  return t->translate(c.c_str(), s.c_str()).toStdU16String();
}

}  // namespace

std::string SystemUiLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    const std::string locale(v);
    return locale.substr(0, locale.find_first_of(".@"));
  }
  return "C";
}

std::string UiLanguage(const std::string& app) {
  const std::u16string setting = Settings(app).Value("UI/Language");
  return setting.empty() ? SystemUiLanguage() : ToUtf8(setting);
}

bool IsPlainLanguage(std::string_view language) {
  return language.empty() || language == "C" || language == "POSIX";
}

std::string TranslationsFolder() {
  const std::filesystem::path lib =
      std::filesystem::path(Settings("nubra").DefaultsFilePath()).parent_path();
  return (lib.parent_path() / "share" / "nubra" / "translations").string();
}

bool LoadTranslations(std::string_view language, const std::string& folder) {
  const auto none = [] {
    gCatalogue.store(nullptr);
    SetTranslatorHook(nullptr);
    return false;
  };
  if (IsPlainLanguage(language)) return none();
  auto catalogue = std::make_unique<QTranslator>();
  const QLocale locale(QString::fromUtf8(language.data(), static_cast<qsizetype>(language.size())));
  const QString dir = QString::fromStdString(folder.empty() ? TranslationsFolder() : folder);
  if (!catalogue->load(locale, QStringLiteral("nubra"), QStringLiteral("_"), dir)) return none();
  gCatalogue.store(catalogue.get());
  Loaded().push_back(std::move(catalogue));
  SetTranslatorHook(&FromCatalogue);
  return true;
}

}  // namespace nubra
