/*
 * Checks the file helpers against real files in a temporary folder: byte comparison over the kinds
 * of entry a path can name, and folder creation with its record of changed parents.
 */
#include "ecserver/store/StoreFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/testing/TestSupport.h"

namespace nubra::ec {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The temporary stream closes at the end of the statement, so the text is in the file before a
// test reads it.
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
  // Larger than the 16384-byte piece SameBytes reads: six full pieces cover 98304 bytes, so the
  // differing last byte lies in the seventh, of 1696.
  const std::vector<uint8_t> big(100000, 'b');
  std::vector<uint8_t> lastDiffers = big;
  lastDiffers.back() = 'c';
  // WriteFile returns its descriptor open, so the test has to close it.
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
  // "b" was added to "a" and "c" to "a/b"; "c" itself gained no entry and is absent.
  EXPECT_EQ(changed, (std::set<fs::path>{dir / "a", dir / "a" / "b"}));

  changed.clear();
  ASSERT_TRUE(MakeFolders(dir / "a" / "b", changed, ec));
  EXPECT_TRUE(changed.empty()) << "nothing was made";

  // Two ways to fail: the file itself exists, so nothing is made and the final folder check
  // refuses it; below it, create_directory fails.
  Put(dir / "file", "x");
  EXPECT_FALSE(MakeFolders(dir / "file", changed, ec));
  EXPECT_TRUE(ec);
  EXPECT_FALSE(MakeFolders(dir / "file" / "below", changed, ec));
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace nubra::ec
