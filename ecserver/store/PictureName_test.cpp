#include "ecserver/store/PictureName.h"

#include <gtest/gtest.h>

#include <set>

namespace nubra::ec {
namespace {

TEST(PictureName, OnlyPlainFileNamesPass) {
  struct Case {
    std::string name;
    bool plain;
  } cases[] = {
      {"a.jpg", true},          {"大圖.JPG", true},      {"x..y.png", true},
      {"..hidden", true},       {"", false},             {".", false},
      {"..", false},            {"../x.jpg", false},     {"a/b.jpg", false},
      {"/etc/passwd", false},   {"a\\b.jpg", false},     {std::string("a\0b", 3), false},
      {"line\nbreak", false},   {std::string(255, 'x'), true}, {std::string(256, 'x'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

TEST(PictureName, FolderNamesArePlainAndDistinct) {
  const std::string products[] = {"P1", "P/1", "P%2F1", ".", "..", "a\\b", "%", "產品-01", "x\ty"};
  std::set<std::string> seen;
  for (const std::string& p : products) {
    const std::string folder = FolderNameFor(p);
    EXPECT_TRUE(IsPlainFileName(folder)) << p << " -> " << folder;
    EXPECT_TRUE(seen.insert(folder).second) << p << " -> " << folder;
  }
  EXPECT_EQ(FolderNameFor("P1"), "P1");
  EXPECT_EQ(FolderNameFor("P/1"), "P%2F1");
}

}  // namespace
}  // namespace nubra::ec
