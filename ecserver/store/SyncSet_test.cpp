/*
 * Runs SyncSet against real descriptors: files and a folder in a temporary directory, the two ends
 * of a pipe, and a forked child. A descriptor handed to the set belongs to it, so the tests look
 * at the number afterwards only to see that it was closed. Wait reports the first failed entry in
 * the order of adding and leaves the set empty for reuse.
 */
#include "ecserver/store/SyncSet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ecserver/store/StoreFiles.h"
#include "platform/testing/TestSupport.h"

namespace nubra::ec {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A set of `count` new files in `dir` and the folder itself.
void AddFiles(SyncSet& syncs, const fs::path& dir, int count, std::vector<int>* fds = nullptr) {
  for (int i = 0; i < count; ++i) {
    const fs::path file = dir / std::to_string(i);
    // The descriptor comes back open and passes to the set; fds keeps only a copy of its number.
    const int fd = WriteFile(file, Bytes(std::to_string(i)));
    if (fds) fds->push_back(fd);
    syncs.AddFile(fd, file);
  }
  syncs.AddFolder(dir);
}

TEST(SyncSet, SyncsAndClosesEveryFileAndNamesTheFirstFailure) {
  testing::TempDir dir;
  SyncSet syncs;
  std::vector<int> fds;
  // With the folder this makes 41 entries, so Start posts at most 16 - 1 = 15 jobs, and Wait's own
  // thread takes a share.
  AddFiles(syncs, dir.Path(), 40, &fds);  // more than there are workers
  syncs.Start();
  EXPECT_FALSE(syncs.Wait().has_value());
  for (int fd : fds) EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "fd " << fd << " left open";

  syncs.AddFolder(dir.Path());
  // This entry holds fd -1 and the error from open; Work skips it, so the error is still there
  // when Wait looks for a failure.
  syncs.AddFolder(dir / "missing");
  const std::optional<SyncSet::Failure> failure = syncs.Wait();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->path, dir / "missing");
  EXPECT_EQ(failure->error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(syncs.Wait().has_value()) << "the set is empty after a wait";
}

TEST(SyncSet, ADescriptorToCloseIsClosedWithoutAnFsync) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);  // a pipe refuses fsync (EINVAL)
  SyncSet syncs;
  // One entry gives min(1, 16) - 1 = 0 jobs, so Wait closes it on the calling thread.
  syncs.AddToClose(pipeFds[0]);
  EXPECT_FALSE(syncs.Wait().has_value());
  EXPECT_EQ(::fcntl(pipeFds[0], F_GETFD), -1) << "left open";

  syncs.AddFile(pipeFds[1], "pipe");
  const std::optional<SyncSet::Failure> failure = syncs.Wait();
  ASSERT_TRUE(failure.has_value()) << "an fsync that fails is the set's failure";
  EXPECT_EQ(failure->path, "pipe");
  EXPECT_EQ(failure->error, std::errc::invalid_argument);
}

TEST(SyncSet, AChildProcessSyncsOnWorkersOfItsOwn) {
  testing::TempDir dir;
  {
    SyncSet syncs;  // the parent's workers are running from here
    AddFiles(syncs, dir.Path(), 20);
    ASSERT_FALSE(syncs.Wait().has_value());
  }
  // The fork must come after the parent's Wait: the child then inherits a pointer to running
  // workers, which the fork handler clears.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // waiting on the parent's workers, which the child lacks, would hang
    SyncSet syncs;
    fs::create_directory(dir / "child");
    AddFiles(syncs, dir / "child", 20);
    syncs.Start();
    ::_exit(syncs.Wait().has_value() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed (signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace nubra::ec
