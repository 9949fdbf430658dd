#pragma once
// Helpers shared by the fuzz targets (fuzz/<name>/): how bytes become text,
// and how a target reports a broken property.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/Text.h"

namespace nubra::fuzz {

// Ends the run with `what`: libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// Text from fuzz bytes: as UTF-8 (what comes from files and the command
// line), or, when `raw`, as UTF-16LE code units taken as they are (unpaired
// surrogates included, as automation strings may hold them).
inline std::u16string TextOf(const uint8_t* data, size_t size, bool raw) {
  if (!raw) return FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string out(size / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return out;
}

// The first byte of an input as a selector, the rest as the payload.
struct Split {
  uint8_t selector = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};
inline Split SplitFirst(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  return {data[0], data + 1, size - 1};
}

}  // namespace nubra::fuzz
