/*
 * Registers the component files of one folder whose stamp differs from that of their last
 * successful registration, kept per file in seen_ under a mutex that lets one scan run at a time.
 */
#include "ecserver/comserver/ComponentFolder.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/automation/CreateObject.h"
#include "platform/automation/InProcServer.h"
#include "platform/core/ComError.h"

namespace nubra::comserver {

ComponentFolder::ComponentFolder(std::string path) : path_(std::move(path)) {}

void ComponentFolder::RegisterReplacedFiles() {
  if (path_.empty()) return;
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // With ec passed, a folder that cannot be opened gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
    const std::string file = entry.path().string();
    const std::string ext = entry.path().extension().string();
    if (ext != ".dll" && ext != ".so") continue;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The time becomes one count of nanoseconds: 2 s and 5 ns give 2000000005.
    const auto stamp = std::make_tuple(
        static_cast<unsigned long>(st.st_ino), static_cast<long>(st.st_size),
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
    auto it = seen_.find(file);
    if (it != seen_.end() && it->second == stamp) continue;
    // A replaced file is loaded afresh at the next creation when its old
    // library has no object alive.
    if (it != seen_.end()) FreeUnusedLibraries();
    try {
      RegisterServerFile(file);
      // A failed registration skips this line, so the file still counts as changed.
      seen_[file] = stamp;
    } catch (const ComError& e) {
      std::fprintf(stderr, "nubra-comserver: %s does not register: %s\n", file.c_str(), e.what());
    }
  }
}

}  // namespace nubra::comserver
