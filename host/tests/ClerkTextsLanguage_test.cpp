// Texts of our own that reach the clerk, under the C locale and under zh_TW through the
// build's real catalogue (translations/nubra_zh_TW.ts): the EC side's refusals of an
// upload, read after "無法上傳資料! 因為: ", and the host's own setting errors, shown in its
// message boxes. Each is raised for real.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/UploadChecks.h"
#include "ecserver/store/UploadFixture_test.h"
#include "ecserver/store/UploadRows.h"
#include "host/HostSettings.h"
#include "host/StorefrontLink.h"
#include "host/tests/HostFixture_test.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/Translations.h"
#include "platform/testing/TestSupport.h"

namespace nubra::host::testing {
namespace {

using ec::testing::MakeUpload;
using ec::testing::Picture;
using ec::testing::Row;

// Sets upload field `field` of row 1.
void Put(ADODB::Recordset& rs, int field, Variant value) {
  // The cursor may stand on any row once the upload is built, so it goes to the first before the
  // field is set; Update then ends the edit and leaves the new value in the row.
  rs.MoveFirst();
  rs.SetFieldValue(field, std::move(value));
  rs.Update();
}

// The description `raise` raises, or "" when it raises nothing.
std::string DescriptionOf(const std::function<void()>& raise) {
  // Catches ComError alone: any other exception leaves this function and fails the test instead of
  // passing for a refusal.
  try {
    raise();
  } catch (const ComError& e) {
    return ToUtf8(e.Description());
  }
  // No expected text is empty, so an upload that is wrongly accepted fails the comparison.
  return {};
}

// Points the settings at an empty folder of the test's own, which keeps out those of the machine
// it runs on.
class UploadRefusalLanguage : public ::testing::Test {
 protected:
  void SetUp() override { setenv("NUBRA_SETTINGS_DIR", dir_.Path().c_str(), 1); }
  // Runs after a failed ASSERT too. Otherwise the last pass would leave zh_TW loaded and its last
  // case the picture limit "lots", and later tests in the same process would inherit both.
  void TearDown() override {
    LoadTranslations("C");
    unsetenv("NUBRA_SETTINGS_DIR");
    unsetenv("NUBRA_EC_MAXPICTUREMB");
  }
  nubra::testing::TempDir dir_;
};

TEST_F(UploadRefusalLanguage, EveryRefusalReadsInChineseAndStaysAsWrittenInTheCLocale) {
  // The refusal is kept as a function, not as a text, because it has to be raised anew under each
  // language.
  struct Case {
    const char* name;
    std::function<void()> refuse;  // reads (and so checks) an upload the store refuses
    const char* english;
    const char* chinese;
  };
  // The rows read are dropped, since only the exception matters here.
  auto read = [](const Ref<ADODB::Recordset>& rs) { ec::ReadUploadRows(*rs); };
  const Case cases[] = {
      {"missing field", [&] { read(MakeUpload({{}}, 3)); },
       "The upload lacks the field \"品名規格\".", "上傳資料缺少欄位 \"品名規格\"。"},
      {"mistyped field", [&] { read(MakeUpload({{}}, -1, 5, ADODB::adVarChar)); },
       "The upload's field \"售價\" has the wrong type (200).",
       "上傳資料的欄位 \"售價\" 型態錯誤 (200)。"},
      {"empty product", [&] { read(MakeUpload({{.product = ""}})); },
       "Upload row 1, field \"產品編號\": the product number is empty.",
       "上傳資料第 1 列，欄位 \"產品編號\": 產品編號是空的。"},
      {"null listed flag",
       [&] {
         // A valid row is built first and one field overwritten afterwards; field 0 is the one the
         // message calls "上架".
         auto rs = MakeUpload({{}});
         Put(*rs, 0, Variant::Null());
         read(rs);
       },
       "Upload row 1, field \"上架\": it must be True or False, not Null.",
       "上傳資料第 1 列，欄位 \"上架\": 必須是 True 或 False，不可以是 Null。"},
      {"picture with a folder",
       [&] {
         // Row 1 is valid, so the message has to count rows from 1 and name the offending row, not
         // the first.
         read(MakeUpload({{.product = "OK"}, {.large = Picture{"../x.jpg", "x"}}}));
       },
       "Upload row 2, field \"大圖示\": the picture \"../x.jpg\" is not a plain file name (no "
       "folder, \"/\", \"\\\" or \"..\").",
       "上傳資料第 2 列，欄位 \"大圖示\": 圖檔 \"../x.jpg\" 不是單純的檔名 (不可含資料夾、\"/\"、"
       "\"\\\" 或 \"..\")。"},
      {"name without bytes",
       [&] {
         // Field 15 holds the large picture's bytes. Only they become Null, and the name "a.jpg"
         // stays, which leaves half a picture.
         auto rs = MakeUpload({{.large = Picture{"a.jpg", "x"}}});
         Put(*rs, 15, Variant::Null());
         read(rs);
       },
       "Upload row 1, field \"Graphic1\": the picture has a name but no bytes.",
       "上傳資料第 1 列，欄位 \"Graphic1\": 圖檔有檔名但沒有內容。"},
      {"bytes without a name",
       [&] {
         // The reverse of the case before: field 9 holds the small picture's name, and its bytes
         // stay.
         auto rs = MakeUpload({{.small = Picture{"b.jpg", "x"}}});
         Put(*rs, 9, Variant::Null());
         read(rs);
       },
       "Upload row 1, field \"小圖示\": the picture has bytes but no name.",
       "上傳資料第 1 列，欄位 \"小圖示\": 圖檔有內容但沒有檔名。"},
      {"negative price", [&] { read(MakeUpload({{.price = -5}})); },
       "Upload row 1, field \"售價\": the value -5 is negative.",
       "上傳資料第 1 列，欄位 \"售價\": 值 -5 是負數。"},
      {"promotion ending first",
       [&] {
         // Dates are day numbers: 46100 is 2026-03-19 and 46099 the day before, so the end in
         // field 12 lies one day ahead of the start in field 11.
         auto rs = MakeUpload({{}});
         Put(*rs, 11, Variant::Date(46100));
         Put(*rs, 12, Variant::Date(46099));
         read(rs);
       },
       "Upload row 1, field \"促銷終止\": the promotion ends (2026-03-18 00:00:00) before it "
       "starts (2026-03-19 00:00:00).",
       "上傳資料第 1 列，欄位 \"促銷終止\": 促銷終止 (2026-03-18 00:00:00) 早於促銷起始 "
       "(2026-03-19 00:00:00)。"},
      {"picture too large",
       [&] {
         // With the limit at 1 MB, or 1024 * 1024 = 1048576 bytes, the picture of 1048577 bytes is
         // one byte too large, which tests the exact edge.
         setenv("NUBRA_EC_MAXPICTUREMB", "1", 1);
         read(
             MakeUpload({{.product = "P1"},
                         {.product = "P2", .large = Picture{"a.jpg", std::string(1048577, 'x')}}}));
       },
       "Upload row 2, field \"Graphic1\": the picture \"a.jpg\" has 1048577 bytes, more than the "
       "1 MB (1048576 bytes) that the setting EC/MaxPictureMB allows.",
       "上傳資料第 2 列，欄位 \"Graphic1\": 圖檔 \"a.jpg\" 有 1048577 位元組，超過設定 "
       "EC/MaxPictureMB 允許的 1 MB (1048576 位元組)。"},
      {"bad picture limit",
       [&] {
         // The upload itself is valid and has no fault of its own, so the refusal can come only
         // from the setting.
         setenv("NUBRA_EC_MAXPICTUREMB", "lots", 1);
         read(MakeUpload({{}}));
       },
       "The setting EC/MaxPictureMB is no whole number from 1 to 2047: lots",
       "設定 EC/MaxPictureMB 不是 1 到 2047 之間的整數: lots"},
  };
  for (const char* language : {"C", "zh_TW"}) {
    const bool chinese = std::string(language) == "zh_TW";
    // LoadTranslations returns true for zh_TW and false for C. Stopping here tells a catalogue
    // that did not load from a wrong translation.
    ASSERT_EQ(LoadTranslations(language), chinese);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language) + ": " + c.name);
      // Two cases set this variable, and the last one of the C pass leaves "lots" behind, which
      // the first case of the zh_TW pass would otherwise find.
      unsetenv("NUBRA_EC_MAXPICTUREMB");
      EXPECT_EQ(DescriptionOf(c.refuse), chinese ? c.chinese : c.english);
    }
  }
}

TEST(HostTextsLanguage, TheHostsSettingErrorsReadInChineseAndStayAsWrittenInTheCLocale) {
  TestApp();
  // `ini` is the whole settings file for the case, and `raise` makes the call that reads it.
  struct Case {
    const char* name;
    const char* ini;
    std::function<void()> raise;
    const char* english;
    const char* chinese;
  };
  // Each text has two parts, the general error and the detail after the colon, and both must be
  // translated, while setting names and the quoted value stay as they are.
  const Case cases[] = {
      {"a date switch neither 0 nor 1", "[Display]\nDateCalendar=2\n", [] { DateDisplaySetting(); },
       "Invalid procedure call or argument: the setting Display/DateCalendar must be 0 or 1, not "
       "\"2\"",
       "程序呼叫或引數不正確: 設定 Display/DateCalendar 必須是 0 或 1，不可以是 \"2\""},
      {"a storefront address that is no web address", "[Storefront]\nAddress=ftp://shop/\n",
       [] { StorefrontUrl(127); },
       "Invalid procedure call or argument: the setting Storefront/Address must be an http or "
       "https address, not \"ftp://shop/\"",
       "程序呼叫或引數不正確: 設定 Storefront/Address 必須是 http 或 https 位址，不可以是 "
       "\"ftp://shop/\""},
  };
  for (const char* language : {"C", "zh_TW"}) {
    const bool chinese = std::string(language) == "zh_TW";
    ASSERT_EQ(LoadTranslations(language), chinese);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language) + ": " + c.name);
      // Must outlive the call below: its destructor unsets NUBRA_SETTINGS_DIR, and the next case
      // then gets a folder and file of its own.
      HostSettingsFile settings(c.ini);
      EXPECT_EQ(DescriptionOf(c.raise), chinese ? c.chinese : c.english);
    }
  }
  // This test has no fixture to restore the language, so it does that itself for the tests that
  // follow.
  LoadTranslations("C");
}

}  // namespace
}  // namespace nubra::host::testing
