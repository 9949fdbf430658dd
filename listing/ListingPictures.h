#pragma once
// The side panel's pictures: a row's picture file shown in its box with a
// caption of file name and size.

#include <string>

#include "platform/core/DispatchObject.h"
#include "platform/core/Variant.h"

namespace nubra {

class Picture;
class Image;
class Label;

// "[W, H]": the picture's HIMETRIC width and height each divided, as integers,
// by the screen's twips per pixel (rounded to an integer) in that direction;
// empty for no picture. A 100 x 50 pixel bitmap at 15 twips per pixel is
// "[176, 88]".
std::u16string PictureSizeText(const Ref<Picture>& picture);

// Shows the picture file `path` (a cell value: Null as empty, trimmed) in `box`
// with `caption`: nothing for no path; the picture and file name + CR CR + size
// text when it loads; an empty box and the file name alone when it does not
// (a missing file, an unknown format, a file larger than EC/MaxPictureMB, which
// is not read). Shows no message.
void ShowPicture(const Variant& path, Image& box, Label& caption);

}  // namespace nubra
