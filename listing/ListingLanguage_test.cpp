// The listing window's messages in the user interface language: the system's own Chinese
// text, then the platform's or the EC server's reason, translated when the language has a
// catalogue and exactly as raised in the C locale.

#include <gtest/gtest.h>

#include <fstream>

#include "listing/ListingRows.h"
#include "listing/UploadFixture_test.h"
#include "listing/frmProdOutPut.h"
#include "platform/os/Translations.h"

namespace nubra {
namespace {

using namespace nubra::testing;  // the upload fixture and its helpers

// Gives the listing row of `number` another large picture, as a completed edit does.
void ChooseLargePicture(frmProdOutPut& w, std::u16string_view number, const std::u16string& path) {
  ADODB::Recordset& rs = *w.mrsList;
  rs.MoveFirst();
  while (!rs.IsEOF() && CStr(rs.FieldValue(2)) != number) rs.MoveNext();
  ASSERT_FALSE(rs.IsEOF()) << ToUtf8(number);
  rs.SetFieldValue(rs.FieldIndex(Variant(listfield::kLargePicture)), Variant(path));
  rs.Update();
  w.mclsGrid->ReBind();
  w.UpdateSureButton();
}

TEST(ListingLanguage, AReasonEndsTheSystemsMessageInTheUsersLanguage) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  std::ofstream(f.dir / "notes.jpg") << "no picture";
  struct Case {
    const char* language;
    const char* file;         // the large picture chosen; empty: a readable one
    const char16_t* refusal;  // what the EC server raises on the upload, if anything
    std::u16string prompt;
  };
  const Case cases[] = {
      {"C", "gone.jpg", nullptr, u"無法讀取圖檔-gone.jpg! 因為: \r\rFile not found"},
      {"zh_TW", "gone.jpg", nullptr, u"無法讀取圖檔-gone.jpg! 因為: \r\r找不到檔案"},
      {"zh_TW", "notes.jpg", nullptr, u"無法讀取圖檔-notes.jpg! 因為: \r\r圖片不正確"},
      {"C", "", u"The EC server refused the user name or password.",
       u"無法上傳資料! 因為: \r\rThe EC server refused the user name or password."},
      {"zh_TW", "", u"The EC server refused the user name or password.",
       u"無法上傳資料! 因為: \r\rEC 伺服器拒絕了使用者名稱或密碼。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + ToUtf8(c.prompt));
    ASSERT_EQ(LoadTranslations(c.language), std::string_view(c.language) == "zh_TW");
    f.FailOnTable(c.refusal ? 1002 : 0, c.refusal ? c.refusal : u"");
    ScriptedMsgBox boxes({vbCancel});
    f.InWindow([&](frmProdOutPut& w) {
      ChooseLargePicture(w, u"A001", f.PicturePath(*c.file ? c.file : "large2.bmp"));
      ClickControl(w.cmdSure);
      ASSERT_EQ(boxes.Shown().size(), 1u);
      EXPECT_EQ(boxes.Shown()[0].prompt, c.prompt);
    });
  }
  LoadTranslations("C");
}

}  // namespace
}  // namespace nubra
