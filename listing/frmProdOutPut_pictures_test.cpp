// Choosing and replacing a row's pictures, and reading picture files whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "common/ECUse_sql.h"
#include "listing/ListingRows.h"
#include "listing/PictureFiles.h"
#include "listing/UploadFixture_test.h"
#include "listing/frmProdOutPut.h"
#include "platform/core/Conversions.h"
#include "platform/grid/GridTesting.h"

namespace nubra {
namespace {

using namespace listfield;
using gridtesting::GridDriver;
using namespace nubra::testing;  // the upload fixture and its helpers

TEST(PictureFiles, ReadFileBytesGivesTheWholeFileOrTheReason) {
  nubra::testing::TempDir dir;
  WriteTestPicture(dir / "p.bmp", 30, 20);
  // Flushing an unwritten stream leaves a file of zero bytes.
  std::ofstream(dir / "empty.jpg").flush();
  std::filesystem::create_directory(dir / "folder.jpg");
  struct Case {
    const char* file;
    int32_t error;  // 0: read
  };
  // A folder is reported like a missing file, with 53. An empty file exists but has no bytes for
  // an array, and gives 9.
  for (const Case c : {Case{"p.bmp", 0}, Case{"missing.jpg", 53}, Case{"empty.jpg", 9},
                       Case{"folder.jpg", 53}}) {
    SCOPED_TRACE(c.file);
    const std::u16string path = FromUtf8((dir / c.file).string());
    // The starting value makes an untouched output visible: after a failure it must still be
    // there.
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
  // The name says JPEG but the bytes do not, so this case passes only if the check looks at
  // content and not at the extension.
  std::ofstream(dir / "text.jpg") << "not a picture at all";
  for (const auto& [file, ok] : {std::pair{"p.bmp", true}, {"p.jpg", true}, {"text.jpg", false}}) {
    SCOPED_TRACE(file);
    Variant data;
    ReadFileBytes(FromUtf8((dir / file).string()), data);
    int32_t error = ErrorOf([&] { CheckPictureContent(data.AsByteArray()); });
    // 481 is the runtime's "Invalid picture" error, and 0 means that nothing was thrown.
    EXPECT_EQ(error, ok ? 0 : 481);
  }
}

// The limit comes from EC/MaxPictureMB (20 in the library's defaults file); a
// file is measured, never read, so the large ones here are holes.
TEST(PictureFiles, AFileLargerThanTheLimitIsRefusedWithItsSizeAndTheLimit) {
  nubra::testing::TempDir dir;
  // Pointing the settings folder at the empty temporary one keeps a settings file on the test
  // machine from changing the limit.
  setenv("NUBRA_SETTINGS_DIR", dir.Path().c_str(), 1);
  // A megabyte here is 1048576 bytes and the limit itself is allowed: 20 MB is 20971520 bytes,
  // which passes, and 20971521 is refused. The 4 TiB case needs a size wider than 32 bits. A
  // missing file passes, leaving its error to the later load. A setting outside 1 to 2047, or with
  // a unit as in 20MB, gives error 5 even for a file of 10 bytes.
  const struct Case {
    const char* setting;  // nullptr: unset
    off_t size;           // -1: no file
    int32_t error;
    std::u16string reason;
  } cases[] = {
      {nullptr, off_t{20} << 20, 0, u""},
      {nullptr, (off_t{20} << 20) + 1, 481,
       u"圖檔大小 20971521 位元組, 超過上限 20 MB (設定 EC/MaxPictureMB)"},
      {"1", off_t{1} << 20, 0, u""},
      {" 1 ", (off_t{1} << 20) + 1, 481,
       u"圖檔大小 1048577 位元組, 超過上限 1 MB (設定 EC/MaxPictureMB)"},
      {"2047", off_t{4} << 40, 481,
       u"圖檔大小 4398046511104 位元組, 超過上限 2047 MB (設定 EC/MaxPictureMB)"},
      {"", (off_t{20} << 20) + 1, 481,
       u"圖檔大小 20971521 位元組, 超過上限 20 MB (設定 EC/MaxPictureMB)"},
      {"1", -1, 0, u""},
      {"abc", 10, 5, u"The setting EC/MaxPictureMB is no whole number from 1 to 2047: abc"},
      {"0", 10, 5, u"The setting EC/MaxPictureMB is no whole number from 1 to 2047: 0"},
      {"2048", 10, 5, u"The setting EC/MaxPictureMB is no whole number from 1 to 2047: 2048"},
      {"20MB", 10, 5, u"The setting EC/MaxPictureMB is no whole number from 1 to 2047: 20MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + ", " + std::to_string(c.size));
    // The environment variable supplies the setting; with it unset, the default of 20 applies.
    if (c.setting)
      setenv("NUBRA_EC_MAXPICTUREMB", c.setting, 1);
    else
      unsetenv("NUBRA_EC_MAXPICTUREMB");
    const auto file = dir / "p.jpg";
    // Removing the file first keeps the previous case's size from carrying over, and gives the -1
    // case its missing file.
    std::filesystem::remove(file);
    if (c.size >= 0) {
      std::ofstream(file).flush();
      // The temporary folder's file system must permit a file of 4 TiB, or this assertion stops
      // the test.
      ASSERT_EQ(::truncate(file.c_str(), c.size), 0);
    }
    try {
      CheckPictureFileSize(FromUtf8(file.string()));
      // Reached only when nothing was thrown, so a case that expects an error fails here. An
      // unexpected error fails in the handler, where its number is compared with 0.
      EXPECT_EQ(c.error, 0);
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), c.error);
      EXPECT_EQ(e.Description(), c.reason);
    }
  }
  // The environment belongs to the whole process, so both variables are removed before other tests
  // run.
  unsetenv("NUBRA_EC_MAXPICTUREMB");
  unsetenv("NUBRA_SETTINGS_DIR");
}

// ReplacePicture does nothing when this comparison finds the paths equal, so ignoring case would
// make it skip a different file.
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
  // The answers are used in order: the first dialog returns the path, the second is cancelled.
  ScriptedFileDialog dialog({chosen, std::nullopt});
  f.InWindow([&](frmProdOutPut& w) {
    StandOn(w, 0);
    const Variant small = CellValue(w.dbgData, kSmallPicture);
    CellActionOn(w, kLargePicture);
    // No file of this name is written by the test, and the path still lands in the cell, since the
    // size check lets a missing file through.
    EXPECT_EQ(CellValue(w.dbgData, kLargePicture), Variant(chosen));
    // The added spaces show that cancelling does write to the cell: ChoosePictureFile returns the
    // trimmed text, not the original.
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
    // Kept to tell later whether the box holds a new picture object; it must exist for that
    // comparison to mean anything.
    const Ref<Picture> oldPicture = w.imgPic0.Picture();
    ASSERT_TRUE(oldPicture);

    struct Case {
      const char* name;
      std::optional<std::u16string> choice;
      std::u16string message;  // "" for none
      bool replaced;
    };
    const std::u16string missing = f.PicturePath("gone.jpg");
    // The name differs from the stored large0.bmp only in case, and must count as a new choice.
    const std::u16string otherCase = f.PicturePath("LARGE0.bmp");
    WriteTestPicture(f.dir / "LARGE0.bmp", 20, 20);
    // The order matters, because a replaced path stays for the next case. The checks after the
    // loop expect new.bmp to be the last choice and LARGE0.bmp the one before it. The missing file
    // passes the size check and fails in LoadPicture, before the caption, box or cell is touched.
    const Case cases[] = {
        {"cancelled", std::nullopt, u"", false},
        {"the same path", oldLarge.AsString(), u"", false},
        {"a missing file", missing, u"無法載入圖形 " + missing + u" !\r\r因為: File not found", false},
        {"a name differing in case is another file", otherCase, u"", true},
        {"a new picture", fresh, u"", true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Clears the messages of the previous case, so the comparison below sees this case alone.
      f.host->ClearCalls();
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
    // The numbers in the caption are not pixels: the file is 100 by 50 pixels and shows as 176 by
    // 88.
    EXPECT_EQ(w.lblGraphic0.Caption(), u"new.bmp\r\r[176, 88]");
    EXPECT_TRUE(w.dbgData.DataChanged()) << "the binder writes the new path as any edit";
    // The dialog opened once for each case, including those that changed nothing.
    EXPECT_EQ(dialog.Shown().size(), std::size(cases));
    // The dialog starts from the row's current path, which the case before had set.
    EXPECT_EQ(dialog.Shown().back().initialPath, otherCase);

    // Without a product number in the row nothing opens.
    StandOn(w, w.mrsList->RecordCount());
    // Rows count from zero, so RecordCount is one past the last stored row, on a line with no
    // product number. The guard in ConnectPictures stops before the dialog, and the count stays
    // the same.
    DoubleClickControl(w.imgPic1);
    EXPECT_EQ(dialog.Shown().size(), std::size(cases));
  });
}

// A file larger than EC/MaxPictureMB is refused when it is chosen, from the
// picture box and from the grid's picture cell, with the window's message for
// a picture it cannot take: the row keeps its picture and its other values.
TEST(ListingPictures, APictureLargerThanTheLimitIsRefusedWhenChosen) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  WriteTestPicture(f.dir / "huge.bmp", 100, 50);
  // The file begins as a valid bitmap and is lengthened to one byte over 20 MB, so its size is the
  // reason for the refusal, not its content.
  ASSERT_EQ(::truncate((f.dir / "huge.bmp").c_str(), (off_t{20} << 20) + 1), 0);
  const std::u16string huge = f.PicturePath("huge.bmp");
  const std::u16string message =
      u"無法載入圖形 " + huge +
      u" !\r\r因為: 圖檔大小 20971521 位元組, 超過上限 20 MB (設定 EC/MaxPictureMB)";
  ScriptedFileDialog dialog;
  f.InWindow([&](frmProdOutPut& w) {
    StandOn(w, 0);
    // The current row's cells as "field=value".
    auto cells = [&] {
      std::vector<std::string> out;
      const Columns& columns = w.dbgData.GetColumns();
      for (int16_t i = 0; i < columns.Count(); ++i) {
        const std::u16string& field = columns[i].DataField();
        // Columns bound to no field are skipped. Null is written out as (Null), so a cell changing
        // between Null and blank text would show up as a difference.
        if (!field.empty())
          out.push_back(
              ToUtf8(field + u"=" + CStr(NullTo(CellValue(w.dbgData, field), Variant(u"(Null)")))));
      }
      return out;
    };
    const auto row = cells();
    // Without this check, two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(row.empty());
    const Ref<Picture> picture = w.imgPic0.Picture();
    const std::u16string caption = w.lblGraphic0.Caption();
    // The box goes through ReplacePicture, the other two through the grid's cell action. All three
    // must end in the same message and an unchanged row.
    const struct {
      const char* name;
      std::function<void()> choose;
    } ways[] = {
        {"the picture box", [&] { DoubleClickControl(w.imgPic0); }},
        {"the grid's large picture cell", [&] { CellActionOn(w, kLargePicture); }},
        {"the grid's small picture cell", [&] { CellActionOn(w, kSmallPicture); }},
    };
    for (const auto& way : ways) {
      SCOPED_TRACE(way.name);
      f.host->ClearCalls();
      dialog.Choose(huge);
      way.choose();
      EXPECT_EQ(f.host->Messages(), std::vector<std::u16string>{message});
      // Comparing the whole row also catches a change to a cell other than the picture's own.
      EXPECT_EQ(cells(), row);
      EXPECT_EQ(w.imgPic0.Picture(), picture);
      EXPECT_EQ(w.lblGraphic0.Caption(), caption);
    }
    // Shows that the dialog did open each time, so the refusal came after the choice and not
    // before it.
    EXPECT_EQ(dialog.Shown().size(), std::size(ways));
  });
}

}  // namespace
}  // namespace nubra
