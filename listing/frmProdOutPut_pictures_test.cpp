// Choosing and replacing a row's pictures, and reading picture files whole.

#include <gtest/gtest.h>

#include <fstream>

#include "listing/ListingRows.h"
#include "listing/PictureFiles.h"
#include "listing/UploadFixture_test.h"
#include "listing/frmProdOutPut.h"
#include "platform/grid/GridTesting.h"

namespace nubra {
namespace {

using namespace listfield;
using gridtesting::GridDriver;
using nubra::testing::BytesOf;
using nubra::testing::BytesOfFile;
using nubra::testing::CellActionOn;
using nubra::testing::ErrorOf;
using nubra::testing::PutCell;
using nubra::testing::StandOn;
using nubra::testing::UploadFixture;
using nubra::testing::WriteTestPicture;

// The file helpers are tested on temporary files, and the picture cells and boxes in a real
// listing window with a stored listing. The window tests script the dialog's answers in advance;
// each opening uses one answer and is recorded with its title, filters and initial path. Comparing
// those records with the cells, captions and host messages shows both what the user was offered
// and what reached the row.
TEST(PictureFiles, ReadFileBytesGivesTheWholeFileOrTheReason) {
  nubra::testing::TempDir dir;
  WriteTestPicture(dir / "p.bmp", 30, 20);
  std::ofstream(dir / "empty.jpg").flush();
  std::filesystem::create_directory(dir / "folder.jpg");
  struct Case {
    const char* file;
    int32_t error;  // 0: read
  };
  // A folder named like a picture gives the same error 53 as a missing file, while a file that
  // exists but has no bytes gives 9.
  for (const Case c : {Case{"p.bmp", 0}, Case{"missing.jpg", 53}, Case{"empty.jpg", 9},
                       Case{"folder.jpg", 53}}) {
    SCOPED_TRACE(c.file);
    const std::u16string path = FromUtf8((dir / c.file).string());
    Variant data(u"before");
    if (c.error == 0) {
      ReadFileBytes(path, data);
      ASSERT_TRUE(data.IsByteArray());
      EXPECT_EQ(data.AsByteArray().LBound(), 0);
      EXPECT_EQ(BytesOf(data), BytesOfFile(dir / c.file));
    } else {
      EXPECT_EQ(ErrorOf([&] { ReadFileBytes(path, data); }), c.error);
      EXPECT_EQ(data, Variant(u"before")) << "nothing is given on a failure";
    }
  }
}

TEST(PictureFiles, OnlyTheKindsLoadPictureOpensPassTheContentCheck) {
  nubra::testing::TempDir dir;
  WriteTestPicture(dir / "p.bmp", 10, 10, 0x102030, "BMP");
  WriteTestPicture(dir / "p.jpg", 10, 10, 0x102030, "JPEG");
  // The extension is an accepted one, so only a check of the bytes can refuse this file. Reading
  // it succeeds; error 481 comes from CheckPictureContent.
  std::ofstream(dir / "text.jpg") << "not a picture at all";
  for (const auto& [file, ok] : {std::pair{"p.bmp", true}, {"p.jpg", true}, {"text.jpg", false}}) {
    SCOPED_TRACE(file);
    Variant data;
    ReadFileBytes(FromUtf8((dir / file).string()), data);
    int32_t error = ErrorOf([&] { CheckPictureContent(data.AsByteArray()); });
    EXPECT_EQ(error, ok ? 0 : 481);
  }
}

TEST(PictureFiles, PathsCompareExactlyAfterTrimming) {
  EXPECT_TRUE(SamePicturePath(u" /p/a.jpg ", u"/p/a.jpg"));
  EXPECT_FALSE(SamePicturePath(u"/p/A.jpg", u"/p/a.jpg")) << "two files on this system";
}

// The picture cells of the grid open the dialog with the window's title and
// filter; a cancelled dialog leaves the cell's own value, trimmed.
TEST(ListingPictures, TheGridsPictureCellsOpenThePictureDialog) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  const std::u16string chosen = f.PicturePath("chosen.jpg");
  // The answers are used in order: the large picture's dialog gets the chosen path, the small
  // picture's is cancelled.
  ScriptedFileDialog dialog({chosen, std::nullopt});
  f.InWindow([&](frmProdOutPut& w) {
    StandOn(w, 0);
    const Variant small = CellValue(w.dbgData, kSmallPicture);
    CellActionOn(w, kLargePicture);
    EXPECT_EQ(CellValue(w.dbgData, kLargePicture), Variant(chosen));
    // The added spaces tell a trimmed result from a cell that was simply left alone.
    PutCell(w, kSmallPicture, Variant(u"  " + small.AsString() + u"  "));
    CellActionOn(w, kSmallPicture);
    EXPECT_EQ(CellValue(w.dbgData, kSmallPicture), small) << "cancelled: the value trimmed";
    ASSERT_EQ(dialog.Shown().size(), 2u);
    EXPECT_EQ(dialog.Shown()[0].title, u"選取圖形檔案");
    EXPECT_EQ(dialog.Shown()[0].filters,
              (std::vector<FileFilter>{{u"可用圖檔(*.bmp,*.jpg)", u"*.bmp;*.jpg"},
                                       {u"Windows點陣圖檔", u"*.bmp"},
                                       {u"JEPG檔案交換格式", u"*.jpg"}}));
    EXPECT_EQ(dialog.Shown()[1].initialPath, small.AsString());
  });
}

TEST(ListingPictures, ADoubleClickOnAPictureReplacesIt) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  WriteTestPicture(f.dir / "new.bmp", 100, 50);
  const std::u16string fresh = f.PicturePath("new.bmp");
  ScriptedFileDialog dialog;
  f.InWindow([&](frmProdOutPut& w) {
    StandOn(w, 0);
    const Variant oldLarge = CellValue(w.dbgData, kLargePicture);
    // Kept so that the replacing cases can show that the box holds a different picture object
    // afterwards.
    const Ref<Picture> oldPicture = w.imgPic0.Picture();
    ASSERT_TRUE(oldPicture);

    struct Case {
      const char* name;
      std::optional<std::u16string> choice;
      std::u16string message;  // "" for none
      bool replaced;
    };
    const std::u16string missing = f.PicturePath("gone.jpg");
    const std::u16string otherCase = f.PicturePath("LARGE0.bmp");
    // The file must exist before the cases run, because choosing it is expected to load and store
    // the path.
    WriteTestPicture(f.dir / "LARGE0.bmp", 20, 20);
    // The order matters: the cases that change nothing come first, while the cell still holds
    // oldLarge, which the same-path case relies on.
    const Case cases[] = {
        {"cancelled", std::nullopt, u"", false},
        {"the same path", oldLarge.AsString(), u"", false},
        {"a missing file", missing, u"無法載入圖形 " + missing + u" !\r\r因為: File not found", false},
        {"a name differing in case is another file", otherCase, u"", true},
        {"a new picture", fresh, u"", true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      f.host->ClearCalls();
      // Read again for each case, as an earlier case may have replaced the path.
      const Variant before = CellValue(w.dbgData, kLargePicture);
      const std::u16string caption = w.lblGraphic0.Caption();
      dialog.Choose(c.choice);
      DoubleClickControl(w.imgPic0);
      EXPECT_EQ(f.host->Messages(),
                c.message.empty() ? std::vector<std::u16string>{}
                                  : std::vector<std::u16string>{c.message});
      if (c.replaced) {
        EXPECT_EQ(CellValue(w.dbgData, kLargePicture), Variant(*c.choice));
        EXPECT_NE(w.imgPic0.Picture(), oldPicture);
      } else {
        EXPECT_EQ(CellValue(w.dbgData, kLargePicture), before);
        EXPECT_EQ(w.lblGraphic0.Caption(), caption);
      }
    }
    // The last case leaves new.bmp in the box. It was written as 100 by 50 and the caption gives
    // 176 by 88, both sides multiplied by 1.76.
    EXPECT_EQ(w.lblGraphic0.Caption(), u"new.bmp\r\r[176, 88]");
    EXPECT_TRUE(w.dbgData.DataChanged()) << "the binder writes the new path as any edit";
    // Every case opens the dialog once, including the cancelled one and the one whose file is
    // missing.
    EXPECT_EQ(dialog.Shown().size(), std::size(cases));
    // The last dialog starts from the path stored by the case before it, so that replacement had
    // reached the cell.
    EXPECT_EQ(dialog.Shown().back().initialPath, otherCase);

    // Without a product number in the row nothing opens.
    StandOn(w, w.mrsList->RecordCount());
    DoubleClickControl(w.imgPic1);
    EXPECT_EQ(dialog.Shown().size(), std::size(cases));
  });
}

}  // namespace
}  // namespace nubra
