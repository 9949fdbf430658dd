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
  // The translators live as long as the application, loaded again on each change of
  // language. Ours, for the texts Qt's own lacks (QtTextGaps.h), is asked after Qt's.
  static QTranslator* ours = new QTranslator(QCoreApplication::instance());
  static QTranslator* qt = new QTranslator(QCoreApplication::instance());
  QCoreApplication::removeTranslator(qt);
  QCoreApplication::removeTranslator(ours);
  if (IsPlainLanguage(language)) return false;
  const QLocale locale(QString::fromStdString(language));
  if (ours->load(locale, QStringLiteral("nubra"), QStringLiteral("_"),
                 QString::fromStdString(TranslationsFolder())))
    QCoreApplication::installTranslator(ours);
  if (!qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(qt);
  return true;
}

void UseUiLanguage(const std::string& app) { UseLanguage(UiLanguage(app)); }

bool UiLanguageChosen() noexcept { return gChosen; }

}  // namespace nubra
