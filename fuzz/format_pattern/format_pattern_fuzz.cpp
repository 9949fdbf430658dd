// Feeds arbitrary patterns to Format. The first byte picks the value (bits
// 1..4) and how the pattern's bytes are read (bit 0: UTF-16 units, else
// UTF-8). Format gives text for every pattern; a value it cannot take is
// refused with a ComError and nothing else.
#include <cmath>
#include <cstdint>
#include <limits>

#include "fuzz/FuzzSupport.h"
#include "platform/core/ComError.h"
#include "platform/core/Format.h"

namespace {

constexpr const char* kTarget = "fuzz_format_pattern";
using nubra::fuzz::Fail;

nubra::Variant ValueOf(int pick) {
  using nubra::Variant;
  switch (pick) {
    case 0:
      return Variant(1234.5678);
    case 1:
      return Variant(-0.005);
    case 2:
      return Variant(0.0);
    case 3:
      return Variant(int32_t{-2147483647 - 1});
    case 4:
      return Variant(1e300);
    case 5:
      return Variant(-4.9e-324);
    case 6:
      return Variant::Date(45292.75);  // 2024/1/1 18:00
    case 7:
      return Variant::Date(-657434.5);
    case 8:
      return Variant(u"20001231");
    case 9:
      return Variant(u"產品 abc");
    case 10:
      return Variant(true);
    case 11:
      return Variant::Null();
    case 12:
      return Variant();
    case 13:
      return Variant(nubra::Currency{-922337203685477580});
    case 14:
      return Variant(std::numeric_limits<double>::quiet_NaN());
    default:
      return Variant(std::numeric_limits<double>::infinity());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = nubra::fuzz::SplitFirst(data, size);
  const std::u16string pattern = nubra::fuzz::TextOf(in.data, in.size, in.selector & 1);
  try {
    std::u16string out = nubra::Format(ValueOf((in.selector >> 1) & 15), pattern);
    if (out.size() > 64 * (pattern.size() + 64)) Fail(kTarget, "output out of all proportion");
  } catch (const nubra::ComError&) {
    // The platform's Format raises for values it cannot show this way.
  }
  return 0;
}
