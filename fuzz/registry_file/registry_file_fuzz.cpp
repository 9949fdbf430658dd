// Feeds arbitrary bytes to the registry file reader. Every entry it keeps must
// be usable (a ProgID that can be stored, a GUID class id, an absolute
// library) and listed once; written out again and read back, the entries are
// the same and no line of the written text is ignored.
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "fuzz/FuzzSupport.h"
#include "platform/automation/Registry.h"

namespace {

constexpr const char* kTarget = "fuzz_registry_file";

std::u16string Folded(const std::u16string& s) {
  std::u16string out = s;
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nubra::fuzz::Fail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t ignored = 0;
  const auto entries = nubra::ParseRegistryText(text, &ignored);
  std::unordered_set<std::u16string> seen;
  for (const auto& e : entries) {
    if (e.ProgID.empty()) Fail(kTarget, "an entry without a ProgID");
    if (!nubra::IsGuidText(e.ClassID)) Fail(kTarget, "an entry whose class id is no GUID");
    if (e.Library.empty() || e.Library[0] != '/') Fail(kTarget, "a relative library");
    if (e.Library.find('\n') != std::string::npos) Fail(kTarget, "a library with a line break");
    if (!seen.insert(Folded(e.ProgID)).second) Fail(kTarget, "a ProgID listed twice");
  }
  const std::string written = nubra::FormatRegistryText(entries);
  size_t ignoredAgain = 0;
  const auto again = nubra::ParseRegistryText(written, &ignoredAgain);
  if (again != entries) Fail(kTarget, "entries written out do not read back the same");
  if (ignoredAgain != 0) Fail(kTarget, "written text holds lines the reader ignores");
  if (nubra::FormatRegistryText(again) != written) Fail(kTarget, "writing is not stable");
  return 0;
}
