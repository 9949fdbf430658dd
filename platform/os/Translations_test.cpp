// Error descriptions through the real catalogues: the build's nubra_zh_TW.qm (from
// translations/nubra_zh_TW.ts) loaded as the process's translator.

#include "platform/os/Translations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/ComError.h"
#include "platform/core/MessageCatalogue.h"
#include "platform/core/Text.h"
#include "platform/core/Translation.h"
#include "platform/os/Settings.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

namespace fs = std::filesystem;

std::u16string DescriptionOf(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const ComError& e) {
    return e.Description();
  }
  ADD_FAILURE() << "nothing raised";
  return {};
}

class TranslationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NUBRA_SETTINGS_DIR", dir_.Path().c_str(), 1);
    ASSERT_TRUE(fs::exists(fs::path(TranslationsFolder()) / "nubra_zh_TW.qm"))
        << TranslationsFolder();
  }
  void TearDown() override {
    LoadTranslations("C");
    ::unsetenv("NUBRA_SETTINGS_DIR");
  }
  nubra::testing::TempDir dir_;
};

TEST_F(TranslationsTest, DescriptionsFollowTheLanguageAndStayAsWrittenInTheCLocale) {
  // A settings file that is a folder: the settings facility's own message, with the path.
  fs::create_directory(dir_ / "broken.ini");
  const std::u16string broken = FromUtf8("\"" + (dir_ / "broken.ini").string() + "\"");
  const auto settingsError = [] { Settings("broken").Value("A/B"); };
  // A settings file holding binary data: the reason on its line is translated in turn.
  {
    std::ofstream bad(dir_ / "binary.ini", std::ios::binary);
    bad << "[A]\nB=1\n" << '\0' << "\n";
  }
  const std::u16string binary = FromUtf8("\"" + (dir_ / "binary.ini").string() + "\"");
  const auto binaryError = [] { Settings("binary").Value("A/B"); };
  struct Case {
    const char* language;
    std::function<void()> raise;
    std::u16string expected;
  };
  const Case cases[] = {
      {"C", [] { Raise(errc::kFileNotFound); }, u"File not found"},
      {"zh_TW", [] { Raise(errc::kFileNotFound); }, u"找不到檔案"},
      {"zh_TW", [] { Raise(errc::kTypeMismatch); }, u"型態不符合"},
      {"zh_TW", [] { Raise(errc::kPathFileAccessError); }, u"路徑/檔案存取錯誤"},
      {"zh_TW", [] { Raise(errc::kInvalidPicture); }, u"圖片不正確"},
      {"zh_TW", [] { Raise(errc::kAdoBofEof); },
       u"BOF 或 EOF 其中之一為 True，或者目前的記錄已被刪除。所要求的操作需要一筆目前的記錄。"},
      {"zh_TW", [] { Raise(1234); }, u"應用程式定義或物件定義錯誤"},
      {"zh-TW", [] { Raise(errc::kFileNotFound); }, u"找不到檔案"},
      // No catalogue: English, and Simplified Chinese does not fall back to Traditional.
      {"en_US", [] { Raise(errc::kFileNotFound); }, u"File not found"},
      {"zh_CN", [] { Raise(errc::kFileNotFound); }, u"File not found"},
      {"POSIX", [] { Raise(errc::kTypeMismatch); }, u"Type mismatch"},
      // Our own messages: a template with the path put back in.
      {"C", settingsError, u"The settings file " + broken + u" is not a regular file"},
      {"zh_TW", settingsError, u"設定檔 " + broken + u" 不是一般檔案"},
      {"C", binaryError,
       u"The settings file " + binary +
           u" is not a valid settings (INI) file: line 3 holds a NUL byte (binary data, not text)"},
      {"zh_TW", binaryError,
       u"設定檔 " + binary +
           u" 不是有效的設定 (INI) 檔: 第 3 行含有 NUL 位元組 (是二進位資料，不是文字)"},
      // A template whose arguments are descriptions in turn.
      {"zh_TW",
       [] {
         Raise(errc::kCantCreateObject,
               u"QarnOnTable.OnTable cannot be created on this machine: ActiveX component "
               u"can't create object");
       },
       u"無法在本機建立 QarnOnTable.OnTable: ActiveX 元件無法建立物件"},
      // The more specific of two templates that both match.
      {"zh_TW",
       [] {
         Raise(errc::kOutOfMemory,
               u"The component server ECSERVER refused the call of OnTable as too large "
               u"(Remote/MaxMessageMB): Received message larger than max");
       },
       u"元件伺服器 ECSERVER 因資料過大 (Remote/MaxMessageMB) 拒絕了 OnTable 的呼叫: "
       u"Received message larger than max"},
      // Texts the catalogue lacks, the system's own Chinese ones among them, stay as given.
      {"zh_TW", [] { Raise(1001, u"產品編號不正確"); }, u"產品編號不正確"},
      {"zh_TW", [] { Raise(1001, u"The settings file is fine"); }, u"The settings file is fine"},
      {"zh_TW", [] { Raise(1001, u"no such table: comProduct"); }, u"no such table: comProduct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + ToUtf8(c.expected));
    EXPECT_EQ(LoadTranslations(c.language), std::string_view(c.language).starts_with("zh_TW") ||
                                                std::string_view(c.language) == "zh-TW");
    EXPECT_EQ(DescriptionOf(c.raise), c.expected);
  }
}

TEST_F(TranslationsTest, EveryStandardTextAndTemplateHasAChineseTranslation) {
  ASSERT_TRUE(LoadTranslations("zh_TW"));
  const std::u16string unknown = StandardErrorText(-1);
  for (int32_t n = 0; n < 4000; ++n) {
    const std::u16string english = StandardErrorText(n);
    if (n > 0 && english == unknown) continue;
    SCOPED_TRACE(ToUtf8(english));
    EXPECT_NE(Translate("Errors", english), english);
  }
  for (const std::u16string& t : MessageTemplates()) {
    SCOPED_TRACE(ToUtf8(t));
    EXPECT_NE(Translate("Errors", t), t);
  }
}

// Sets (or, for nullptr, unsets) environment variables for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (auto [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TranslationsTest, TheLanguageIsTheAppsSettingElseTheSystemLocale) {
  Settings("lang").SetValue("UI/Language", u"zh_TW");
  struct Case {
    const char* app;
    const char *override, *lcAll, *lcMessages, *lang;
    const char* expected;
  };
  const Case cases[] = {
      {"lang", nullptr, nullptr, nullptr, "C.UTF-8", "zh_TW"},
      {"lang", "en_US", nullptr, nullptr, nullptr, "en_US"},
      {"other", nullptr, nullptr, nullptr, "zh_TW.UTF-8", "zh_TW"},
      {"other", nullptr, nullptr, "zh_TW.UTF-8", "en_US.UTF-8", "zh_TW"},
      {"other", nullptr, "C.UTF-8", "zh_TW.UTF-8", "zh_TW.UTF-8", "C"},
      {"other", nullptr, "", "", "de_DE@euro", "de_DE"},
      {"other", nullptr, nullptr, nullptr, nullptr, "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.app) + " -> " + c.expected);
    ScopedEnvironment env({{"NUBRA_UI_LANGUAGE", c.override},
                           {"LC_ALL", c.lcAll},
                           {"LC_MESSAGES", c.lcMessages},
                           {"LANG", c.lang}});
    EXPECT_EQ(UiLanguage(c.app), c.expected);
  }
}

TEST_F(TranslationsTest, NubraTrTranslatesUtf8TextsOfAContext) {
  EXPECT_EQ(NUBRA_TR("nubra-ec", "Uploads"), "Uploads");
  ASSERT_TRUE(LoadTranslations("zh_TW"));
  EXPECT_EQ(NUBRA_TR("nubra-ec", "Uploads"), "上傳紀錄");
  // A text the catalogue lacks stays as it is.
  EXPECT_EQ(TranslateUtf8("nubra-ec", "Downloads"), "Downloads");
  EXPECT_EQ(TranslateFormat("Errors", u"Run-time error '%1':", {u"13"}), u"執行階段錯誤 '13':");
}

}  // namespace
}  // namespace nubra
