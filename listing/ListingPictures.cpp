#include "listing/ListingPictures.h"

#include <cmath>

#include "common/ECUse_paths.h"
#include "listing/PictureFiles.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Picture.h"
#include "platform/forms/Screen.h"

namespace nubra {

namespace {

// Integer division of two numbers rounded to integers first, as "\" divides.
int32_t IntDivide(int32_t a, double b) {
  int32_t divisor = static_cast<int32_t>(std::nearbyint(b));
  if (divisor == 0) Raise(errc::kDivisionByZero);
  return a / divisor;
}

}  // namespace

std::u16string PictureSizeText(const Ref<Picture>& picture) {
  if (!picture) return {};
  return u"[" + FromUtf8(std::to_string(IntDivide(picture->Width(), Screen.TwipsPerPixelX()))) +
         u", " + FromUtf8(std::to_string(IntDivide(picture->Height(), Screen.TwipsPerPixelY()))) +
         u"]";
}

void ShowPicture(const Variant& path, Image& box, Label& caption) {
  std::u16string file = path.IsNull() || path.IsEmpty() ? std::u16string() : Trim(CStr(path));
  if (file.empty()) {
    box.SetPicture(nullptr);
    caption.SetCaption(u"");
    return;
  }
  Ref<Picture> picture;
  try {
    CheckPictureFileSize(file);  // a file over the limit is not loaded
    picture = LoadPicture(file);
  } catch (const ComError&) {
    box.SetPicture(nullptr);
    caption.SetCaption(GetFileName(file));
    return;
  }
  box.SetPicture(picture);
  caption.SetCaption(GetFileName(file) + u"\r\r" + PictureSizeText(picture));
}

}  // namespace nubra
