// The windows' language: Qt's own translation for the standard dialogs, ours for the
// reasons the unhandled-error box shows.

#include "platform/forms/UiLanguage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <filesystem>
#include <stdexcept>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/EventEdge.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/QtTextGaps.h"

namespace nubra {
namespace {

bool QtTranslationInstalled() {
  return std::filesystem::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString() +
                                 "/qtbase_zh_TW.qm");
}

// The texts a clerk reads in the file dialog: its labels and its buttons.
QStringList FileDialogTexts() {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.show();
  QStringList texts;
  for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
    const auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
    texts << (label ? label->text() : QStringLiteral("(no %1)").arg(QLatin1String(name)));
  }
  const auto* box = dialog.findChild<QDialogButtonBox*>();
  for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>()) texts << b->text();
  dialog.hide();
  return texts;
}

class UiLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureGuiApplication(); }
  void TearDown() override { UseLanguage("C"); }
};

TEST_F(UiLanguageTest, TheFileDialogSpeaksTheChosenLanguage) {
  UseLanguage("C");
  const QStringList english = FileDialogTexts();
  EXPECT_TRUE(english.contains(QStringLiteral("Look in:"))) << english.join(u'|').toStdString();
  EXPECT_TRUE(english.contains(QStringLiteral("&Open"))) << english.join(u'|').toStdString();
  if (!QtTranslationInstalled()) {
    GTEST_SKIP() << "qtbase_zh_TW.qm is not installed (Debian's qt6-translations-l10n)";
  }
  ASSERT_TRUE(UseLanguage("zh_TW"));
  const QStringList chinese = FileDialogTexts();
  ASSERT_EQ(chinese.size(), english.size()) << chinese.join(u'|').toStdString();
  for (qsizetype i = 0; i < chinese.size(); ++i) {
    SCOPED_TRACE(english[i].toStdString() + " -> " + chinese[i].toStdString());
    EXPECT_NE(chinese[i], english[i]);
    EXPECT_TRUE(std::any_of(chinese[i].begin(), chinese[i].end(), [](QChar c) {
      return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
    }));
  }
  // Texts Qt's own translation lacks come from ours.
  for (const auto& [context, source] : QtTextGaps()) {
    SCOPED_TRACE(source);
    const QString t = QCoreApplication::translate(context, source);
    EXPECT_NE(t, QLatin1String(source));
  }
  // Back to the texts as written.
  EXPECT_FALSE(UseLanguage("C"));
  EXPECT_EQ(FileDialogTexts(), english);
  for (const auto& [context, source] : QtTextGaps())
    EXPECT_EQ(QCoreApplication::translate(context, source), QLatin1String(source));
}

TEST_F(UiLanguageTest, TheUnhandledErrorBoxShowsNumberAndReasonInTheLanguage) {
  struct Case {
    const char* language;
    std::function<void()> raise;
    std::u16string prompt;
  };
  const Case cases[] = {
      {"C", [] { Raise(errc::kFileNotFound); }, u"Run-time error '53':\r\n\r\nFile not found"},
      {"zh_TW", [] { Raise(errc::kFileNotFound); }, u"執行階段錯誤 '53':\r\n\r\n找不到檔案"},
      {"zh_TW", [] { Raise(errc::kTypeMismatch); }, u"執行階段錯誤 '13':\r\n\r\n型態不符合"},
      {"zh_TW", [] { throw std::runtime_error("boom"); },
       u"執行階段錯誤 '51':\r\n\r\n內部錯誤: boom"},
      {"zh_TW", [] { throw ComError(380); }, u"執行階段錯誤 '380':\r\n\r\n屬性值不正確"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + (": " + ToUtf8(c.prompt)));
    UseLanguage(c.language);
    ScriptedMsgBox boxes({vbOK});
    AtEventEdge(c.raise);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].prompt, c.prompt);
  }
}

}  // namespace
}  // namespace nubra
