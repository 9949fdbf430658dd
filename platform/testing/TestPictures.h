#pragma once
// Picture files for tests: a plain-coloured bitmap or JPEG of a given size,
// with an optional darker frame so that scaling shows in drawings.

#include <cstdint>
#include <filesystem>

namespace nubra::testing {

// Writes a `width` x `height` pixel picture of colour 0xRRGGBB to `path` in the
// format "BMP" or "JPEG"; false when it cannot be written.
bool WriteTestPicture(const std::filesystem::path& path, int width, int height,
                      uint32_t rgb = 0x3070c0, const char* format = "BMP");

}  // namespace nubra::testing
