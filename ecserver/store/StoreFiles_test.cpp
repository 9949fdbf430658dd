#include "ecserver/store/StoreFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "ecserver/store/SyncSet.h"
#include "platform/testing/TestSupport.h"

namespace nubra::ec {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

void Put(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(StoreFiles, SameBytesHoldsOnlyForARegularFileOfExactlyTheBytes) {
  testing::TempDir dir;
  Put(dir / "same", "abcdef");
  Put(dir / "other", "abcdeX");
  Put(dir / "longer", "abcdefg");
  Put(dir / "empty", "");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);  // opening it must not block
  struct Case {
    const char* file;
    std::string bytes;
    bool same;
  } cases[] = {
      {"same", "abcdef", true},   {"other", "abcdef", false}, {"longer", "abcdef", false},
      {"same", "abcdefg", false}, {"empty", "", true},        {"missing", "", false},
      {"folder", "", false},      {"fifo", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(SameBytes(dir / c.file, Bytes(c.bytes)), c.same);
  }
  const std::vector<uint8_t> big(100000, 'b');
  std::vector<uint8_t> lastDiffers = big;
  lastDiffers.back() = 'c';
  const int fd = WriteFile(dir / "big", big);
  ::close(fd);
  EXPECT_TRUE(SameBytes(dir / "big", big));
  EXPECT_FALSE(SameBytes(dir / "big", lastDiffers));
}

TEST(StoreFiles, MakeFoldersNamesTheFoldersWhoseEntriesChanged) {
  testing::TempDir dir;
  fs::create_directory(dir / "a");
  std::set<fs::path> changed;
  std::error_code ec;
  ASSERT_TRUE(MakeFolders(dir / "a" / "b" / "c", changed, ec)) << ec.message();
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_EQ(changed, (std::set<fs::path>{dir / "a", dir / "a" / "b"}));

  changed.clear();
  ASSERT_TRUE(MakeFolders(dir / "a" / "b", changed, ec));
  EXPECT_TRUE(changed.empty()) << "nothing was made";

  Put(dir / "file", "x");
  EXPECT_FALSE(MakeFolders(dir / "file", changed, ec));
  EXPECT_TRUE(ec);
  EXPECT_FALSE(MakeFolders(dir / "file" / "below", changed, ec));
  EXPECT_TRUE(ec);
}

TEST(SyncSet, SyncsAndClosesEveryFileAndNamesTheFirstFailure) {
  testing::TempDir dir;
  SyncSet syncs;
  std::vector<int> fds;
  for (int i = 0; i < 40; ++i) {
    const fs::path file = dir / std::to_string(i);
    fds.push_back(WriteFile(file, Bytes(std::to_string(i))));
    syncs.AddFile(fds.back(), file);
  }
  syncs.AddFolder(dir.Path());
  syncs.Start();
  EXPECT_FALSE(syncs.Wait().has_value());
  for (int fd : fds) EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "fd " << fd << " left open";

  syncs.AddFolder(dir.Path());
  syncs.AddFolder(dir / "missing");
  const std::optional<SyncSet::Failure> failure = syncs.Wait();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->path, dir / "missing");
  EXPECT_EQ(failure->error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(syncs.Wait().has_value()) << "the set is empty after a wait";
}

}  // namespace
}  // namespace nubra::ec
