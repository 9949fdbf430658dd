#pragma once
// Files and folders made durable together. Concurrent fsyncs share the file system's
// journal commits and the disk's cache flushes, where fsyncs one after another each
// wait for their own: an upload's pictures and their folders are synced as one set.
//
// Not thread-safe; Start() runs the fsyncs on threads of its own, so the caller may go on
// with other work until Wait().

#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace nubra::ec {

class SyncSet {
 public:
  // The first fsync of the set that failed.
  struct Failure {
    std::filesystem::path path;
    std::error_code error;
  };

  SyncSet() = default;
  ~SyncSet();  // waits for started fsyncs, closes what is left
  SyncSet(const SyncSet&) = delete;
  SyncSet& operator=(const SyncSet&) = delete;

  // Takes `fd`, open on `path`: it is fsynced and closed by Wait (or closed unsynced by
  // the destructor). Not once started.
  void AddFile(int fd, const std::filesystem::path& path);
  // Opens `folder` for an fsync of its entries; a folder that cannot be opened is the
  // set's failure. Not once started.
  void AddFolder(const std::filesystem::path& folder);
  // Starts the fsyncs of everything added.
  void Start();
  // Ends the fsyncs (starting them if not yet), closes everything and empties the set.
  // Nothing when every fsync succeeded.
  std::optional<Failure> Wait();

 private:
  struct Entry {
    int fd;  // -1: closed, or could not be opened (`error` says why)
    std::filesystem::path path;
    std::error_code error;
  };
  void Work();

  std::vector<Entry> entries_;
  std::vector<std::jthread> threads_;
  std::atomic<size_t> next_{0};
  bool started_ = false;
};

}  // namespace nubra::ec
