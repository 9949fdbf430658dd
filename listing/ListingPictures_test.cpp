// The side panel's pictures: size captions and what a row's picture path shows.

#include "listing/ListingPictures.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Picture.h"
#include "platform/forms/Screen.h"
#include "platform/testing/TestPictures.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

std::u16string Path(const std::filesystem::path& p) { return FromUtf8(p.string()); }

TEST(ListingPictures, SizeTextIsTheHimetricSizeOverTwipsPerPixel) {
  EnsureGuiApplication();
  ASSERT_FLOAT_EQ(Screen.TwipsPerPixelX(), 15.f) << "the sizes below are at 96 dpi";
  testing::TempDir dir;
  struct Case {
    int w, h;
    const char16_t* text;
  };
  // HIMETRIC / 15: 100 px = 2646 -> 176, 50 px = 1323 -> 88.
  const Case cases[] = {{100, 50, u"[176, 88]"}, {1, 1, u"[1, 1]"}, {121, 81, u"[213, 142]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    ASSERT_TRUE(testing::WriteTestPicture(dir / "p.bmp", c.w, c.h));
    EXPECT_EQ(PictureSizeText(LoadPicture(Path(dir / "p.bmp"))), c.text);
  }
  EXPECT_EQ(PictureSizeText(nullptr), u"");
}

TEST(ListingPictures, ARowsPathShowsThePictureTheNameAloneOrNothing) {
  EnsureGuiApplication();
  testing::TempDir dir;
  ASSERT_TRUE(testing::WriteTestPicture(dir / "大圖.bmp", 100, 50));
  ASSERT_TRUE(testing::WriteTestPicture(dir / "small.jpg", 30, 30, 0xc03030, "JPEG"));
  std::filesystem::path notAPicture = dir / "notes.bmp";
  { std::ofstream(notAPicture) << "no picture here"; }
  // A bitmap one byte past the default EC/MaxPictureMB of 20, the rest a hole.
  ASSERT_TRUE(testing::WriteTestPicture(dir / "huge.bmp", 100, 50));
  std::filesystem::resize_file(dir / "huge.bmp", (uint64_t{20} << 20) + 1);
  setenv("NUBRA_SETTINGS_DIR", dir.Path().c_str(), 1);  // no user's settings
  Form form;
  Image box(form, u"imgPic", 0);
  Label caption(form, u"lblGraphic", 0);
  struct Case {
    const char* name;
    Variant path;
    bool picture;
    std::u16string caption;
  };
  const Case cases[] = {
      {"a bitmap", Variant(Path(dir / "大圖.bmp")), true, u"大圖.bmp\r\r[176, 88]"},
      {"padded with blanks", Variant(u"  " + Path(dir / "small.jpg") + u" "), true,
       u"small.jpg\r\r[52, 52]"},
      {"a missing file", Variant(Path(dir / "gone.bmp")), false, u"gone.bmp"},
      {"not a picture", Variant(Path(notAPicture)), false, u"notes.bmp"},
      {"larger than the limit", Variant(Path(dir / "huge.bmp")), false, u"huge.bmp"},
      {"no path", Variant(u""), false, u""},
      {"Null", Variant::Null(), false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box.SetPicture(LoadPicture(Path(dir / "small.jpg")));  // something shown before
    caption.SetCaption(u"before");
    ShowPicture(c.path, box, caption);
    EXPECT_EQ(static_cast<bool>(box.Picture()), c.picture);
    EXPECT_EQ(caption.Caption(), c.caption);
  }
  unsetenv("NUBRA_SETTINGS_DIR");
}

}  // namespace
}  // namespace nubra
