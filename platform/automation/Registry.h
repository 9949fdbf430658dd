#pragma once
// The ProgID registry: which library serves which ProgID. It is one text file,
// shared by every process of a user (NUBRA_REGISTRY names it; otherwise
// $XDG_DATA_HOME/nubra/registry, or ~/.local/share/nubra/registry).
//
// The file is UTF-8, one section per ProgID:
//
//   # Nubra component registry
//   [Nubra.clsECObject]
//   ClassID={725D7BA8-D6D6-4D15-8927-612879578075}
//   Library=/opt/nubra/lib/libnubra.so
//   Interface=_clsECObject
//   Members=EnumECKind EnumAvailFunc CheckECWork ProductOutPut SetBillStatus
//
// Interface and Members (the interface's member names in slot order) are
// informative. Lines that do not parse are ignored on reading and dropped on
// the next write. Writers hold an advisory lock (<file>.lock) and replace the
// file atomically, so readers never see a half-written registry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nubra {

struct RegistryEntry {
  std::u16string ProgID;
  std::u16string ClassID;  // GUID text in braces
  std::string Library;     // absolute path of the shared library, as the file system spells it
  std::u16string Interface;
  std::vector<std::u16string> Members;

  friend bool operator==(const RegistryEntry&, const RegistryEntry&) = default;
};

// The registry file of this process, read from the environment on every call.
std::filesystem::path RegistryPath();

// The entry of a ProgID (compared without regard to ASCII letter case).
std::optional<RegistryEntry> LookupProgID(std::u16string_view progId);

// Every entry, in file order.
std::vector<RegistryEntry> ListRegistry();

// The most bytes a registry file may hold; a larger one is not read.
inline constexpr uint64_t kMaxRegistryBytes = 256u << 20;

// What is wrong with the registry file, as a sentence naming it, or "" when
// nothing is (a missing file is an empty registry): it is no regular file
// (a folder, a FIFO), cannot be read, is too large, or holds lines but no
// entry. Lookups treat such a registry as empty; writes refuse it (75).
std::u16string RegistryFileProblem();

// The entries of registry file text, as reading the file gives them: lines
// that do not parse and sections without a class id or absolute library are
// ignored (counted in `ignoredLines`), and of a ProgID listed twice the last
// section counts, in its place.
std::vector<RegistryEntry> ParseRegistryText(std::string_view text, size_t* ignoredLines = nullptr);
// The registry file text of `entries`, as writes store it.
std::string FormatRegistryText(const std::vector<RegistryEntry>& entries);

// Adds the entries, replacing any entry of the same ProgID. Raises 5 for an
// entry that cannot be stored (empty or malformed ProgID, class id that is no
// GUID, library path that is not absolute or holds a line break) and 75 when the
// file cannot be read or written.
void RegisterProgIDs(std::span<const RegistryEntry> entries);

// Removes the entries of these ProgIDs whose class id is `classId` (any class
// id when empty). Returns how many entries went.
int UnregisterProgIDs(std::span<const std::u16string> progIds, std::u16string_view classId = {});

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with hexadecimal digits.
bool IsGuidText(std::u16string_view text);

// Equality of ProgIDs, class ids and member names: ASCII letters without case.
bool SameName(std::u16string_view a, std::u16string_view b);

}  // namespace nubra
