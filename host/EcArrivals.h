#pragma once
// What a listing session delivered to the EC side, told from the EC store itself: the
// uploads that arrived after a given one, their rows counted by what the store did with
// them, as the line the host's log shows ("已上架 3 項", "已上架 2 項，已下架 1 項").

#include <QString>
#include <cstdint>
#include <filesystem>

namespace nubra::host {

// The number of the store's newest upload; 0 when the folder holds no store or no upload.
// Raises what the store raises for a store that cannot be read.
int64_t LastUploadId(const std::filesystem::path& folder);

// The uploads after `afterId`, as one line; "EC 端沒有收到新的上傳" when none arrived.
// Raises what the store raises for a store that cannot be read.
QString NewUploadsText(const std::filesystem::path& folder, int64_t afterId);

}  // namespace nubra::host
