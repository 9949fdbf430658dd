#include "platform/forms/UiLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/forms/App.h"
#include "platform/os/Translations.h"

namespace nubra {

namespace {

bool gChosen = false;

}  // namespace

bool UseLanguage(const std::string& language) {
  gChosen = true;
  EnsureGuiApplication();
  LoadTranslations(language);
  // Qt's translation lives as long as the application: installed once, loaded again on
  // each change of language.
  static QTranslator* qt = new QTranslator(QCoreApplication::instance());
  QCoreApplication::removeTranslator(qt);
  if (IsPlainLanguage(language)) return false;
  const QLocale locale(QString::fromStdString(language));
  if (!qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(qt);
  return true;
}

void UseUiLanguage(const std::string& app) { UseLanguage(UiLanguage(app)); }

bool UiLanguageChosen() noexcept { return gChosen; }

}  // namespace nubra
