/*
 * Takes a flock on the picture folder without ever blocking in the kernel: the constructor retries
 * until the lock is had, the wait is over or flock fails for good, and the destructor gives it up
 * by closing the descriptor.
 */
#include "ecserver/store/PictureLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ecserver/store/EcErrors.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::ec {

PictureLock::PictureLock(const std::filesystem::path& folder, Mode mode, int waitMs) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    Raise(kStoreFailed, u"The EC store's picture folder cannot be opened: \"" +
                            FromUtf8(folder.string()) + u"\" (" + FromUtf8(std::strerror(errno)) +
                            u")");
  }
  // LOCK_NB lets the loop keep its own deadline; a wait of 0 still makes one attempt.
  const int op = (mode == Mode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd_, op) == 0) {
      held_ = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(pause);
    // Pauses run 1, 2, 4, 8, 16, 32, then 50 ms.
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

PictureLock::~PictureLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace nubra::ec
