#include "ecserver/store/SyncSet.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <thread>

namespace nubra::ec {

namespace {

// Enough workers that an upload's pictures and folders are synced at once.
constexpr int kSyncWorkers = 16;

// The process's sync workers: a queue of jobs and the threads that run them. Never
// destroyed: the threads wait for jobs until the process ends.
class SyncWorkers {
 public:
  static SyncWorkers& Get() {
    static std::once_flag registered;
    std::call_once(registered, [] {
      // A child has none of the parent's threads: it starts its own on first use. The
      // parent's object is kept as it was (its lock may be held by a thread that is
      // gone), reachable from the child's.
      pthread_atfork(nullptr, nullptr, [] {
        if (SyncWorkers* parents = workers_.exchange(nullptr)) abandoned_ = parents;
      });
    });
    // Made without a lock, which a fork could leave held in the child.
    SyncWorkers* workers = workers_.load();
    if (workers) return *workers;
    auto* fresh = new SyncWorkers;
    if (!workers_.compare_exchange_strong(workers, fresh)) {
      delete fresh;  // another thread's came first; this one started no thread
      return *workers;
    }
    fresh->StartThreads();
    return *fresh;
  }

  // Queues `job`; false when no worker could be started to run it.
  bool Post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_ == 0) return false;
    jobs_.push_back(std::move(job));
    ready_.notify_one();
    return true;
  }

 private:
  SyncWorkers() : parents_(abandoned_) {}

  // Until a thread has started, Post refuses and Wait does the work.
  void StartThreads() {
    for (int t = 0; t < kSyncWorkers; ++t) {
      try {
        std::thread([this] { Run(); }).detach();
      } catch (const std::system_error&) {
        break;  // fewer workers
      }
      std::lock_guard<std::mutex> lock(mutex_);
      ++threads_;
    }
  }

  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  static inline std::atomic<SyncWorkers*> workers_{nullptr};
  static inline SyncWorkers* abandoned_ = nullptr;  // the parent process's, in a child
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  int threads_ = 0;
  [[maybe_unused]] SyncWorkers* parents_;  // those of the processes this one was forked from
};

}  // namespace

SyncSet::~SyncSet() {
  AwaitWorkers();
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

void SyncSet::AddToClose(int fd) { entries_.push_back({fd, {}, {}, false}); }

void SyncSet::Work() {
  for (;;) {
    size_t at = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (next_ >= entries_.size()) return;
      at = next_++;
    }
    Entry& entry = entries_[at];
    if (entry.fd < 0) continue;
    if (entry.sync && ::fsync(entry.fd) != 0)
      entry.error = std::error_code(errno, std::system_category());
    ::close(entry.fd);
    entry.fd = -1;
  }
}

void SyncSet::Start() {
  if (started_) return;
  started_ = true;
  // The caller's Wait takes a share, so one job fewer than entries is enough.
  const int jobs = static_cast<int>(std::min<size_t>(entries_.size(), kSyncWorkers)) - 1;
  for (int j = 0; j < jobs; ++j) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++running_;
    }
    const bool posted = SyncWorkers::Get().Post([this] {
      Work();
      std::lock_guard<std::mutex> lock(mutex_);
      if (--running_ == 0) done_.notify_all();
    });
    if (!posted) {
      std::lock_guard<std::mutex> lock(mutex_);
      --running_;
      break;
    }
  }
}

void SyncSet::AwaitWorkers() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
}

std::optional<SyncSet::Failure> SyncSet::Wait() {
  Start();
  Work();
  AwaitWorkers();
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
