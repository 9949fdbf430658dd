#pragma once
// Files and folders made durable together. Concurrent fsyncs share the disk's cache
// flushes (and, on a journalling file system, its commits), where fsyncs one after
// another each wait for their own: an upload's pictures and their folders are synced as
// one set.
//
// The fsyncs run on the process's sync workers: threads started on first use and kept,
// as starting threads for each set would cost as much as the fsyncs save. A child made
// by fork() starts workers of its own. Not thread-safe; Start() returns at once, so the
// caller may go on with other work until Wait().

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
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
  // Takes `fd`, to be closed among the fsyncs without one of its own: the last close
  // of a removed file frees its blocks, which some file systems make as slow as an
  // fsync (discarding them at once). Not once started.
  void AddToClose(int fd);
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
    bool sync = true;  // false: only closed
  };
  void Work();  // syncs entries until none is left; run by workers and by Wait
  void AwaitWorkers();

  std::vector<Entry> entries_;
  std::mutex mutex_;  // guards next_ and running_
  std::condition_variable done_;
  size_t next_ = 0;
  int running_ = 0;  // worker jobs queued or running
  bool started_ = false;
};

}  // namespace nubra::ec
