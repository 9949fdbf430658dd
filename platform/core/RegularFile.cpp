#include "platform/core/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/Text.h"

namespace nubra {

std::u16string OpenErrorText(int err) {
  switch (err) {
    case ENOENT:
      return u"The file does not exist";
    case EACCES:
    case EPERM:
      return u"Permission denied";
    case ENOTDIR:
      return u"A part of the path is not a folder";
    case ELOOP:
      return u"Too many symbolic links in the path";
    case ENAMETOOLONG:
      return u"The path is too long";
    default:
      return FromUtf8(std::strerror(err));
  }
}

namespace {

const char16_t* KindText(mode_t mode) {
  if (S_ISDIR(mode)) return u"It is a folder, not a file";
  if (S_ISFIFO(mode)) return u"It is a FIFO (named pipe), not a regular file";
  if (S_ISCHR(mode)) return u"It is a character device, not a regular file";
  if (S_ISBLK(mode)) return u"It is a block device, not a regular file";
  if (S_ISSOCK(mode)) return u"It is a socket, not a regular file";
  return u"It is not a regular file";
}

}  // namespace

OpenedFile OpenRegularFile(const std::string& path) {
  OpenedFile f;
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    f.error = errno;
    f.why = OpenErrorText(f.error);
    return f;
  }
  if (::fstat(fd, &f.st) != 0) {
    f.error = errno;
    f.why = OpenErrorText(f.error);
    ::close(fd);
    return f;
  }
  if (!S_ISREG(f.st.st_mode)) {
    f.why = KindText(f.st.st_mode);
    ::close(fd);
    return f;
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  f.fd = fd;
  return f;
}

}  // namespace nubra
