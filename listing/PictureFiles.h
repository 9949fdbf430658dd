#pragma once
// Picture files of the listing: the dialog's title and filter, reading a file
// whole into bytes for the upload, and the check that a file is a picture.

#include <string>
#include <string_view>

#include "platform/core/Variant.h"

namespace nubra {

inline constexpr std::u16string_view kPictureDialogTitle = u"選取圖形檔案";
// The filter as the window has always stored it ("JEPG" so spelled).
inline constexpr std::u16string_view kPictureDialogFilter =
    u"可用圖檔(*.bmp,*.jpg)|*.bmp;*.jpg|Windows點陣圖檔|*.bmp|JEPG檔案交換格式|*.jpg";

// Data = the whole content of the file at Path as an array of Byte (indices 0
// to length - 1). Errors: 53 for a missing file (or a folder), 75 for one that
// cannot be opened, 57 for a failed read, 9 for an empty file (its array would
// have no valid upper bound). Data is left as it was on a failure.
void ReadFileBytes(const std::u16string& Path, Variant& Data);

// Raises 481 "Invalid picture" unless `bytes` start as a picture of a kind
// LoadPicture opens (told by the content, as LoadPicture tells it).
void CheckPictureContent(const ByteArray& bytes);

// Two picture paths name the same file: equal after trimming, letter case
// counted (two names that differ in case are two files here).
bool SamePicturePath(std::u16string_view a, std::u16string_view b);

}  // namespace nubra
