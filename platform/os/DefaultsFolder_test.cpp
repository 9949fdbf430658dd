#include "platform/os/DefaultsFolder.h"

#include <gtest/gtest.h>

namespace nubra {
namespace {

TEST(DefaultsFolderTest, PackagedLibraryReadsEtcOtherwiseBesideTheLibrary) {
  const struct {
    const char* library;
    const char* folder;
  } cases[] = {
      {"/usr/lib", "/etc/nubra"},
      {"/usr/lib/", "/etc/nubra"},
      {"/usr/lib/x86_64-linux-gnu", "/etc/nubra"},
      {"/usr/local/lib", "/usr/local/lib"},
      {"/opt/nubra/lib", "/opt/nubra/lib"},
      {"/home/dev/nubra/build/release/lib", "/home/dev/nubra/build/release/lib"},
      // Only /usr/lib itself and its direct subfolders count as the system's.
      {"/usr/lib/x86_64-linux-gnu/nubra/lib", "/usr/lib/x86_64-linux-gnu/nubra/lib"},
      {"/usr/libexec", "/usr/libexec"},
      {"/srv/usr/lib", "/srv/usr/lib"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    EXPECT_EQ(DefaultsFolderOf(c.library), c.folder);
  }
}

}  // namespace
}  // namespace nubra
