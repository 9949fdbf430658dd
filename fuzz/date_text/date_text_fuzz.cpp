// Feeds arbitrary text to the date reader (bit 0 of the first byte: the rest
// as UTF-16 units, else UTF-8). What it reads is a date serial of the
// platform's range, and the text CStr gives for it reads back as the same
// serial.
#include <cmath>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/core/DateTime.h"

namespace {

constexpr const char* kTarget = "fuzz_date_text";
using nubra::fuzz::Fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = nubra::fuzz::SplitFirst(data, size);
  const std::u16string text = nubra::fuzz::TextOf(in.data, in.size, in.selector & 1);
  std::optional<double> serial = nubra::ParseDateText(text);
  if (!serial) return 0;
  // 100/1/1 00:00:00 to 9999/12/31 23:59:59; before 1899/12/30 the time
  // counts away from zero, so 100/1/1 23:59:59 is close to -657435.
  if (!std::isfinite(*serial) || *serial <= -657435.0 || *serial >= 2958466.0)
    Fail(kTarget, "a date out of the platform's range");
  const std::u16string shown = nubra::DateText(*serial);
  std::optional<double> back = nubra::ParseDateText(shown);
  if (!back) Fail(kTarget, "the text of a date read does not read back");
  if (std::fabs(*back - *serial) > 0.5 / 86400) Fail(kTarget, "a date read back is another date");
  return 0;
}
