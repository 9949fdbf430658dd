#pragma once
// File operations of the EC store, failing with kStoreFailed (EcErrors.h) that names
// the file and the system's reason.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace nubra::ec {

// Raises kStoreFailed: "<what> "<path>"", with " (<reason>)" when `error` is set.
[[noreturn]] void FailAt(const std::filesystem::path& path, std::u16string_view what,
                         std::error_code error = {});

// Writes `bytes` to a new or truncated file and fsyncs it.
void WriteDurably(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

// Makes a folder's entries durable (fsync of the folder); false when that failed.
[[nodiscard]] bool SyncFolder(const std::filesystem::path& folder);

// Whether `file` is a regular file holding exactly `bytes`.
bool SameBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

// Whether `path` is `folder` or lies below it (compared by components, not by text).
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace nubra::ec
