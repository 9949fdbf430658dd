/*
 * Writes, compares and locates the store's files with POSIX calls where descriptors and fsync
 * matter, and std::filesystem elsewhere. Writing raises through FailAt, while the other operations
 * report failure by their result. Durability is left to the caller: WriteFile hands over an open
 * descriptor to sync, and MakeFolders collects the folders that SyncFolder can then make durable.
 */
#include "ecserver/store/StoreFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ecserver/store/EcErrors.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::ec {
namespace fs = std::filesystem;

void FailAt(const fs::path& path, std::u16string_view what, std::error_code error) {
  std::u16string text = std::u16string(what) + u" \"" + FromUtf8(path.string()) + u"\"";
  if (error) text += u" (" + FromUtf8(error.message()) + u")";
  Raise(kStoreFailed, text);
}

int WriteFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
  const auto fail = [&] {
    FailAt(file, u"The picture cannot be written:", std::error_code(errno, std::system_category()));
  };
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail();
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part: if 60000 of 100000 bytes go first, the next round starts at
    // 60000 and asks for 40000.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, which `fail` reads for the reason.
      const int saved = errno;
      ::close(fd);
      errno = saved;
      fail();
    }
    done += static_cast<size_t>(n);
  }
  return fd;
}

bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool SameBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO does not block
  if (fd < 0) return false;
  struct stat st {};
  // Opening a folder for reading succeeds too, so the type is checked here, before any read.
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) == bytes.size();
  // Compared a piece at a time: no copy of the whole file, and the first difference ends it.
  uint8_t piece[16384];
  for (size_t done = 0; same && done < bytes.size();) {
    const ssize_t n = ::read(fd, piece, std::min(sizeof piece, bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    // n is 0 when the file has shrunk since fstat; that counts as a difference and ends the loop.
    same = n > 0 && std::equal(piece, piece + n, bytes.data() + done);
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  ::close(fd);
  return same;
}

bool MakeFolders(const fs::path& folder, std::set<fs::path>& changed, std::error_code& ec) {
  std::vector<fs::path> missing;
  // Walks up to the nearest existing entry, deepest first. symlink_status does not follow links,
  // so a dangling link counts as existing and is left to the is_directory check below.
  for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, ec));
       at = at.parent_path()) {
    // The root is its own parent; without this the walk would not end.
    if (at == at.parent_path()) break;
    missing.push_back(at);
  }
  ec.clear();
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    // False without an error means the folder has appeared meanwhile; its parent is then not
    // recorded.
    if (fs::create_directory(*at, ec)) changed.insert(at->parent_path());
    if (ec) return false;
  }
  if (!fs::is_directory(folder, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

// With folder "/s/pics", "/s/pics/a" is within and "/s/pics2" is not. Paths are compared as
// written, without resolving ".." or links.
bool IsWithin(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace nubra::ec
