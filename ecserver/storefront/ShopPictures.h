#pragma once
// A stored picture as the storefront serves it: its bytes, a content type from what the
// bytes are (never from the file's name), and the validators a browser caches it by.
//
// The ETag names the file's identity (inode, size, modification time): an upload writes
// a changed picture as a new file, so a changed picture has a new tag. A picture from the
// database is tagged by its size and a hash of its bytes.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nubra::shop {

struct StoredPicture {
  std::string bytes;
  std::string contentType;  // image/jpeg, image/png, image/gif, image/bmp, image/webp,
                            // else application/octet-stream
  std::string etag;         // a strong tag, quoted
  std::time_t modified = 0;
};

// The picture in `file`; nothing when it cannot be opened and read (it was replaced or
// removed meanwhile).
std::optional<StoredPicture> ReadPicture(const std::filesystem::path& file);
// A picture kept in the database, changed last by the upload that arrived at
// `arrivedUtc` ("yyyy-mm-ddThh:mm:ss.mmmZ"): its tag is a hash of its bytes.
StoredPicture PictureFromBytes(std::string bytes, const std::string& arrivedUtc);
std::string ContentTypeOf(std::string_view bytes);
// Whether a request with these headers (empty: absent) already holds `picture`:
// If-None-Match decides when present (a list of tags, or "*"), else If-Modified-Since.
bool NotModified(const StoredPicture& picture, const std::string& ifNoneMatch,
                 const std::string& ifModifiedSince);

}  // namespace nubra::shop
