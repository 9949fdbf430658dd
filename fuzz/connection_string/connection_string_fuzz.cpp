// Feeds arbitrary text to the connection-string parser (bit 0 of the first
// byte: the rest as UTF-16 units, else UTF-8). Text is refused with 3001 or
// parsed; a parsed string written out again parses to the same pairs, and
// its masked forms hold no secret's value.
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/ado/ConnectionString.h"
#include "platform/core/ComError.h"

namespace {

constexpr const char* kTarget = "fuzz_connection_string";
using nubra::fuzz::Fail;

bool Contains(const std::u16string& text, const std::u16string& part) {
  return text.find(part) != std::u16string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = nubra::fuzz::SplitFirst(data, size);
  const std::u16string text = nubra::fuzz::TextOf(in.data, in.size, in.selector & 1);
  // Masking works on any text, parsed or not.
  (void)ADODB::MaskConnectionString(text);
  ADODB::ConnectionString cs;
  try {
    cs = ADODB::ConnectionString(text);
  } catch (const nubra::ComError& e) {
    if (e.Number() != nubra::errc::kAdoArgumentsWrong) Fail(kTarget, "refused with another error");
    return 0;
  }
  const std::u16string written = cs.ToString();
  ADODB::ConnectionString again;
  try {
    again = ADODB::ConnectionString(written);
  } catch (const nubra::ComError&) {
    Fail(kTarget, "a string written out does not parse");
  }
  if (again.Pairs() != cs.Pairs()) Fail(kTarget, "a string written out parses to other pairs");
  for (const auto& [key, value] : cs.Pairs()) {
    if (cs.Get(key) == std::nullopt) Fail(kTarget, "a key given does not answer");
    if (!ADODB::IsSecretKey(key) || value.size() < 6) continue;
    // A secret long enough not to turn up by chance in the rest of the text.
    size_t elsewhere = 0;
    for (const auto& [k, v] : cs.Pairs())
      if (Contains(k, value) || (!ADODB::IsSecretKey(k) && Contains(v, value))) ++elsewhere;
    if (elsewhere) continue;
    if (Contains(cs.Masked(), value)) Fail(kTarget, "Masked shows a secret");
    if (Contains(ADODB::MaskConnectionString(text), value))
      Fail(kTarget, "MaskConnectionString shows a secret");
  }
  return 0;
}
