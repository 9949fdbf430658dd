// The whole road of a listing through the automation layer: the host calls
// Nubra.clsECObject.ProductOutPut late-bound, the user picks products in the
// host's selection window, edits them in the side panel, gives each its
// pictures and confirms; the EC server component (the recording stand-in)
// receives the rows, the file names and the pictures' bytes, and the store
// keeps the full paths.

#include <gtest/gtest.h>

#include "listing/ListingRows.h"
#include "listing/UploadFixture_test.h"
#include "listing/frmProdOutPut.h"
#include "platform/core/DateTime.h"

namespace nubra {
namespace {

using namespace listfield;
using nubra::testing::BytesOf;
using nubra::testing::BytesOfFile;
using nubra::testing::CellActionOn;
using nubra::testing::SelectionOf;
using nubra::testing::StandOn;
using nubra::testing::UploadFixture;
using nubra::testing::WriteTestPicture;

TEST(ProductOutPutUpload, SelectionPanelPicturesAndConfirmReachTheComponent) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  RegisterServerFile(NUBRA_LIBRARY_PATH);
  ObjectRef ec = CreateObject(u"Nubra.clsECObject");
  struct Row {
    std::u16string number;
    std::string large, small;
    double price;
  };
  const std::vector<Row> rows = {{u"A001", "pen-l.jpg", "pen-s.bmp", 23},
                                 {u"C210", "tea-l.bmp", "tea-s.jpg", 330}};
  ScriptedFileDialog dialog;
  for (const Row& r : rows) {
    WriteTestPicture(f.dir / r.large, 120, 80, 0x336699, r.large.ends_with(".jpg") ? "JPEG" : "BMP");
    WriteTestPicture(f.dir / r.small, 40, 40, 0x993366, r.small.ends_with(".jpg") ? "JPEG" : "BMP");
    dialog.Choose(f.PicturePath(r.large));
    dialog.Choose(f.PicturePath(r.small));
  }
  f.host->selections.push_back(SelectionOf({u"A001", u"C210"}));
  ModalDriver driver;
  bool ran = false;
  driver.Expect([&](Form& form) {
    ran = true;
    auto& w = dynamic_cast<frmProdOutPut&>(form);
    // The product number of the new-row line: its cell action (GridAction 15,
    // which the binder reports for a double-click, Space or F4).
    StandOn(w, 0);
    CellActionOn(w, kProductNo);
    ASSERT_EQ(w.mrsList->RecordCount(), 2);
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(ToUtf8(rows[i].number));
      StandOn(w, static_cast<int32_t>(i));
      ASSERT_EQ(CellValue(w.dbgData, kProductNo), Variant(rows[i].number));
      w.datEnd.SetValue(u"20271231");
      w.numPrice.SetValue(rows[i].price);
      DoubleClickControl(w.imgPic0);
      DoubleClickControl(w.imgPic1);
      EXPECT_EQ(w.lblGraphic0.Caption().substr(0, rows[i].large.size()), FromUtf8(rows[i].large));
    }
    StandOn(w, 0);  // leaving the last row writes it
    EXPECT_TRUE(f.host->Messages().empty());
    ClickControl(w.cmdSure);
    EXPECT_FALSE(w.Visible());
  });
  CallMethod(ec, u"ProductOutPut", int16_t{0}, Variant(ObjectRef(f.host)),
             Variant(ObjectRef(f.conn)), f.DataPath(), u"王小明", u"(Local)", u"A", int16_t{0});
  ASSERT_TRUE(ran);
  EXPECT_TRUE(driver.LeftOpen().empty()) << "the confirmation closed the window";

  ASSERT_EQ(f.Uploads(), 1);
  EXPECT_TRUE(CBool(GetProperty(f.recorder, u"CredentialsAsSet")));
  auto sent = f.UploadRows(0);
  ASSERT_EQ(sent.size(), rows.size());
  auto stored = OpenListRecordset(f.DataPath(), false);
  ASSERT_EQ(stored->RecordCount(), static_cast<int32_t>(rows.size()));
  stored->MoveFirst();
  for (size_t i = 0; i < rows.size(); ++i, stored->MoveNext()) {
    SCOPED_TRACE(ToUtf8(rows[i].number));
    const auto& row = sent[i];
    ASSERT_EQ(row.size(), 17u);
    EXPECT_EQ(row[0], Variant(true));
    EXPECT_EQ(row[2], Variant(rows[i].number));
    EXPECT_EQ(row[4], Variant::Date(DateSerial(2027, 12, 31)));
    EXPECT_EQ(row[5], Variant(rows[i].price));
    EXPECT_EQ(row[8], Variant(FromUtf8(rows[i].large)));
    EXPECT_EQ(row[9], Variant(FromUtf8(rows[i].small)));
    EXPECT_EQ(row[14], Variant(u"王小明"));
    EXPECT_EQ(BytesOf(row[15]), BytesOfFile(f.dir / rows[i].large));
    EXPECT_EQ(BytesOf(row[16]), BytesOfFile(f.dir / rows[i].small));
    EXPECT_EQ(stored->FieldValue(2), Variant(rows[i].number));
    EXPECT_EQ(stored->FieldValue(8), Variant(f.PicturePath(rows[i].large)));
    EXPECT_EQ(stored->FieldValue(9), Variant(f.PicturePath(rows[i].small)));
    EXPECT_EQ(stored->Status(), ADODB::adRecUnmodified);
  }
}

}  // namespace
}  // namespace nubra
