#include "ecserver/store/StoreFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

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

void WriteDurably(const fs::path& file, const std::vector<uint8_t>& bytes) {
  const auto fail = [&] {
    FailAt(file, u"The picture cannot be written:", std::error_code(errno, std::system_category()));
  };
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      fail();
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fail();
  }
  if (::close(fd) != 0) fail();
}

bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool SameBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) != bytes.size() || ec) return false;
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), {});
  return old == bytes;
}

bool IsWithin(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace nubra::ec
