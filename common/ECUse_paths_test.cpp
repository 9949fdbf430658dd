#include "common/ECUse_paths.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/automation/InProcServer.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

TEST(ECUsePaths, AddPathSep) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"", u"/"},
      {u"/", u"/"},
      {u"/data", u"/data/"},
      {u"/data/", u"/data/"},
      {u"ECCOM", u"ECCOM/"},
      {u"C:\\data\\", u"C:\\data\\/"},  // a backslash is an ordinary character here
      {U8("/資料"), U8("/資料/")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(AddPathSep(in), out) << ToUtf8(in);
}

TEST(ECUsePaths, GetFileName) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/srv/ECCOM/StdEC.dll", u"StdEC.dll"},
      {u"StdEC.dll", u"StdEC.dll"},
      {u"/srv/ECCOM/", u""},
      {u"", u""},
      {u"a\\b\\c.dll", u"a\\b\\c.dll"},
      {u"/x/a\\b.dll", u"a\\b.dll"},
      {U8("/圖片/大圖.jpg"), U8("大圖.jpg")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(GetFileName(in), out) << ToUtf8(in);
}

TEST(ECUsePaths, CutAtNull) {
  using namespace std::string_literals;
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"plain"s, u"plain"s},
      {u"\0rest"s, u""s},
      {u"abc\0def\0"s, u"abc"s},
      {u""s, u""s},
      {U8("版本") + u"\0\0"s, U8("版本")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CutAtNull(in), out) << ToUtf8(out);
}

// CreateServerObject against the real libnubra (the library these helpers are
// part of, found through one of its own functions) in a private registry.
class CreateServerObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NUBRA_REGISTRY", (dir_ / "registry").c_str(), 1);
    Dl_info info{};
    ASSERT_TRUE(dladdr(reinterpret_cast<const void*>(&AddPathSep), &info));
    RegisterServerFile(info.dli_fname);
  }
  void TearDown() override { unsetenv("NUBRA_REGISTRY"); }
  testing::TempDir dir_;
};

TEST_F(CreateServerObjectTest, LocalOrRemoteByServerName) {
  struct Case {
    const char16_t* server;
    const char16_t* progId;
    int32_t error;
  };
  const Case cases[] = {
      {u"", u"Nubra.clsECObject", 0},
      {u"    ", u"Nubra.clsECObject", 0},
      {u"(Local)", u"Nubra.clsECObject", 0},
      {u"(local)", u"Nubra.clsECObject", 0},
      {u"  (LOCAL) ", u"Nubra.clsECObject", 0},
      {u"(lOcAl)", u"nubra.clsecobject", 0},
      {u"", u"No.SuchClass", errc::kCantCreateObject},
      {u"(Local)", u"No.SuchClass", errc::kCantCreateObject},
      // Any other name asks that machine, which cannot be reached here (no
      // certificates are configured), and the object must not be created here instead.
      {u"ECSERVER", u"Nubra.clsECObject", errc::kRemoteServerUnavailable},
      {u" ecserver ", u"Nubra.clsECObject", errc::kRemoteServerUnavailable},
      {u"(Local) x", u"Nubra.clsECObject", errc::kRemoteServerUnavailable},
      {u"Local", u"Nubra.clsECObject", errc::kRemoteServerUnavailable},
      {u"\t", u"Nubra.clsECObject", errc::kRemoteServerUnavailable},
  };
  for (const auto& c : cases) {
    try {
      ObjectRef obj = CreateServerObject(c.server, c.progId);
      EXPECT_EQ(c.error, 0) << "[" << ToUtf8(c.server) << "] created";
      ASSERT_TRUE(obj);
      EXPECT_EQ(obj->TypeName(), u"clsECObject");
      EXPECT_EQ(obj->RefCount(), 1);
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), c.error) << "[" << ToUtf8(c.server) << "]";
      EXPECT_EQ(e.Description(), StandardErrorText(c.error));
    }
  }
}

}  // namespace
}  // namespace nubra
