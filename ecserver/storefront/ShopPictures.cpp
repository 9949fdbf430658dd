/*
 * Loads a picture from a file or from bytes already in memory, and decides whether a browser's
 * cached copy still matches it. ReadPicture and PictureFromBytes each fill a StoredPicture, with
 * the content type judged by ContentTypeOf from the leading bytes. NotModified then compares that
 * picture's tag and time with the request's headers. Nothing is shared between calls.
 */
#include "ecserver/storefront/ShopPictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "ecserver/storefront/WebText.h"

namespace nubra::shop {

namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) {
  return bytes.substr(0, magic.size()) == magic;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string ContentTypeOf(std::string_view bytes) {
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return "image/gif";
  if (StartsWith(bytes, "BM") && bytes.size() > 14) return "image/bmp";
  if (StartsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return "application/octet-stream";
}

std::optional<StoredPicture> ReadPicture(const std::filesystem::path& file) {
  // The checks, the size and the tag come from the open descriptor, so they describe the very file
  // that is read even if the path is replaced meanwhile. O_NOFOLLOW refuses a symbolic link as the
  // last path component.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<StoredPicture> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    StoredPicture p;
    p.bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < p.bytes.size()) {
      const ssize_t n = ::read(fd, p.bytes.data() + done, p.bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // A file that shrank during the read gives fewer bytes than its size promised and yields
    // nothing, not a cut picture under a full tag. An empty file passes, with no bytes.
    if (done == p.bytes.size()) {
      char tag[96];
      std::snprintf(tag, sizeof tag, "\"%llx-%llx-%llx.%lx\"",
                    static_cast<unsigned long long>(st.st_ino),
                    static_cast<unsigned long long>(st.st_size),
                    static_cast<unsigned long long>(st.st_mtim.tv_sec),
                    static_cast<long>(st.st_mtim.tv_nsec));
      p.etag = tag;
      p.modified = st.st_mtim.tv_sec;
      p.contentType = ContentTypeOf(p.bytes);
      out = std::move(p);
    }
  }
  ::close(fd);
  return out;
}

StoredPicture PictureFromBytes(std::string bytes, const std::string& arrivedUtc) {
  uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ULL;
  StoredPicture p;
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"db-%zx-%016llx\"", bytes.size(),
                static_cast<unsigned long long>(hash));
  p.etag = tag;
  std::tm tm{};
  // Parsing stops after the seconds and the rest of the text is ignored. Text that does not fit
  // leaves the time at 0.
  if (strptime(arrivedUtc.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) p.modified = timegm(&tm);
  // The type must be judged before the move below empties the bytes.
  p.contentType = ContentTypeOf(bytes);
  p.bytes = std::move(bytes);
  return p;
}

bool NotModified(const StoredPicture& picture, const std::string& ifNoneMatch,
                 const std::string& ifModifiedSince) {
  // Once tags are given the date is not consulted, even when no tag matches: it counts whole
  // seconds and would miss a second change within one.
  if (!ifNoneMatch.empty()) {
    std::string_view list = ifNoneMatch;
    while (!list.empty()) {
      const size_t comma = list.find(',');
      std::string_view tag = Trim(list.substr(0, comma));
      if (tag == "*") return true;
      if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);  // the weak comparison of GET
      if (tag == picture.etag) return true;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return false;
  }
  if (ifModifiedSince.empty()) return false;
  const std::optional<std::time_t> since = ParseHttpDate(ifModifiedSince);
  return since && picture.modified <= *since;
}

}  // namespace nubra::shop
