#pragma once
// The lock that serialises the writers of the EC store's picture folder: an upload holds
// it exclusively from its recovery of earlier uploads until its pictures are in place;
// a check holds it shared, so that it sees no upload half done. It is a flock on the
// pictures folder itself, so the kernel drops it when its holder dies.

#include <filesystem>

namespace nubra::ec {

class PictureLock {
 public:
  enum class Mode { kExclusive, kShared };

  // Waits up to `waitMs` for the lock; Held() says whether it was had. Raises
  // kStoreFailed when the folder cannot be opened.
  PictureLock(const std::filesystem::path& folder, Mode mode, int waitMs);
  ~PictureLock();  // releases it
  PictureLock(const PictureLock&) = delete;
  PictureLock& operator=(const PictureLock&) = delete;

  bool Held() const noexcept { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace nubra::ec
