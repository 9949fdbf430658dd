#include "ecserver/store/SyncSet.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace nubra::ec {

namespace {

// Enough threads that an upload's pictures and folders wait on one journal commit;
// more would only cost their start.
constexpr size_t kSyncThreads = 16;

}  // namespace

SyncSet::~SyncSet() {
  threads_.clear();  // joins
  for (const Entry& entry : entries_) {
    if (entry.fd >= 0) ::close(entry.fd);
  }
}

void SyncSet::AddFile(int fd, const std::filesystem::path& path) {
  entries_.push_back({fd, path, {}});
}

void SyncSet::AddFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::error_code error =
      fd < 0 ? std::error_code(errno, std::system_category()) : std::error_code();
  entries_.push_back({fd, folder, error});
}

void SyncSet::Work() {
  for (size_t at = next_++; at < entries_.size(); at = next_++) {
    Entry& entry = entries_[at];
    if (entry.fd < 0) continue;
    if (::fsync(entry.fd) != 0) entry.error = std::error_code(errno, std::system_category());
    ::close(entry.fd);
    entry.fd = -1;
  }
}

void SyncSet::Start() {
  if (started_) return;
  started_ = true;
  try {
    const size_t threads = std::min(entries_.size(), kSyncThreads);
    for (size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // A thread that cannot start leaves its share to the others, or to Wait().
  }
}

std::optional<SyncSet::Failure> SyncSet::Wait() {
  Start();
  Work();
  threads_.clear();  // joins
  std::optional<Failure> failure;
  for (const Entry& entry : entries_) {
    if (entry.error) {
      failure = Failure{entry.path, entry.error};
      break;
    }
  }
  entries_.clear();
  next_ = 0;
  started_ = false;
  return failure;
}

}  // namespace nubra::ec
