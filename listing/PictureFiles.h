#pragma once
// Picture files of the listing: the dialog's title and filter, reading a file
// whole into bytes for the upload, the size limit, and the check that a file is
// a picture.

#include <cstdint>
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

// The setting that limits a picture file's size, in MB of 1,048,576 bytes
// (library settings, app "nubra"), and its value when unset or empty.
inline constexpr std::string_view kMaxPictureSetting = "EC/MaxPictureMB";
inline constexpr int32_t kDefaultMaxPictureMB = 20;
inline constexpr int32_t kMostPictureMB = 2047;

// The limit in MB. Raises 5 naming the setting when its value is no whole
// number from 1 to 2047.
int32_t MaxPictureMB();

// Raises 481 with the reason "圖檔大小 N 位元組, 超過上限 M MB (設定 EC/MaxPictureMB)"
// when the file at Path holds more than MaxPictureMB() MB, before a byte of it
// is read; 5 for a malformed setting. A file that cannot be examined (missing,
// no regular file) passes: reading or loading it says why.
void CheckPictureFileSize(const std::u16string& Path);
// The same, reading the limit into `limitMB` only while it is 0 (one reading
// of the settings for many files).
void CheckPictureFileSize(const std::u16string& Path, int32_t& limitMB);

// Raises 481 "Invalid picture" unless `bytes` start as a picture of a kind
// LoadPicture opens (told by the content, as LoadPicture tells it).
void CheckPictureContent(const ByteArray& bytes);

// Two picture paths name the same file: equal after trimming, letter case
// counted (two names that differ in case are two files here).
bool SamePicturePath(std::u16string_view a, std::u16string_view b);

}  // namespace nubra
