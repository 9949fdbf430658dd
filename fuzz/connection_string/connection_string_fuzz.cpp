// Feeds arbitrary text to the connection-string parser (bit 0 of the first
// byte: the rest as UTF-16 units, else UTF-8). Text is refused with 3001 or
// parsed; a parsed string written out again parses to the same pairs, and
// its masked forms are it with each secret's value, and nothing else,
// replaced by "****".
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/ado/ConnectionString.h"
#include "platform/core/ComError.h"

namespace {

constexpr const char* kTarget = "fuzz_connection_string";
using nubra::fuzz::Fail;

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
  // The masked form is the string with every secret's value, and nothing
  // else, replaced by "****".
  auto expected = cs.Pairs();
  for (auto& [key, value] : expected) {
    if (cs.Get(key) == std::nullopt) Fail(kTarget, "a key given does not answer");
    if (ADODB::IsSecretKey(key)) value = u"****";
  }
  const std::u16string masked = cs.Masked();
  try {
    if (ADODB::ConnectionString(masked).Pairs() != expected)
      Fail(kTarget, "Masked changes more or less than the secrets");
  } catch (const nubra::ComError&) {
    Fail(kTarget, "a masked string does not parse");
  }
  if (ADODB::MaskConnectionString(text) != masked)
    Fail(kTarget, "MaskConnectionString differs from Masked for a string that parses");
  return 0;
}
