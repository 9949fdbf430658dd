#pragma once
// File operations of the EC store, failing with kStoreFailed (EcErrors.h) that names
// the file and the system's reason.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace nubra::ec {

// Raises kStoreFailed: "<what> "<path>"", with " (<reason>)" when `error` is set.
[[noreturn]] void FailAt(const std::filesystem::path& path, std::u16string_view what,
                         std::error_code error = {});

// Writes `bytes` to a new or truncated file; returns its descriptor, still open and not
// yet fsynced (SyncSet.h).
[[nodiscard]] int WriteFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

// Makes a folder's entries durable (fsync of the folder); false when that failed.
[[nodiscard]] bool SyncFolder(const std::filesystem::path& folder);

// Whether `file` is a regular file holding exactly `bytes`: a file of another size is
// not read.
bool SameBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

// Makes `folder` and the parents it lacks, adding the parent of each folder made to
// `changed` (folders whose entries an fsync must make durable). False, with `ec` set,
// when a folder cannot be made or `folder` is not one.
bool MakeFolders(const std::filesystem::path& folder, std::set<std::filesystem::path>& changed,
                 std::error_code& ec);

// Whether `path` is `folder` or lies below it (compared by components, not by text).
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace nubra::ec
