#pragma once
// Telling a picture by its content without decoding it: the same judgement of
// kind that LoadPicture makes before it decodes a file.

#include <cstdint>
#include <span>

namespace nubra {

// True when `bytes` begin as a bitmap, JPEG, GIF or icon, the kinds LoadPicture
// opens. Only the header is looked at; a damaged body still passes.
bool IsLoadablePictureContent(std::span<const uint8_t> bytes);

}  // namespace nubra
