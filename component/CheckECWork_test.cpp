#include "component/CheckECWork.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "common/ECUse_versions.h"
#include "common/ECUse_versions_internal.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/Registry.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"
#include "platform/tessol/RegisterCom.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

namespace fs = std::filesystem;
using nubra::testing::TempDir;

const fs::path kTestCom = NUBRA_TESTCOM_DIR;
const char* const kFiles[] = {"QarnStatus.dll", "QarnOnTable.dll", "StdEC.dll"};

std::u16string U(const fs::path& p) { return FromUtf8(p.string()); }

ino_t Inode(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct Outcome {
  bool returned = false;
  int32_t number = 0;
  std::u16string description;
};

Outcome Check(int16_t kind, const std::u16string& server, const std::u16string& src,
              const std::u16string& dest) {
  Outcome o;
  try {
    o.returned = CheckECWork(kind, server, src, dest);
  } catch (const ComError& e) {
    o.number = e.Number();
    o.description = e.Description();
  }
  return o;
}

// A source folder whose ECCOM/ holds the newer component files and a destination
// folder with the older ones, and a private registry.
class CheckECWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NUBRA_REGISTRY", (dir_ / "registry").c_str(), 1);
    fs::create_directories(src_ / "ECCOM");
    fs::create_directories(dest_);
    for (const char* file : kFiles) {
      fs::copy_file(kTestCom / "v2" / file, src_ / "ECCOM" / file);
      fs::copy_file(kTestCom / "v1" / file, dest_ / file);
    }
  }
  void TearDown() override {
    detail::SetComponentCopier({});
    ::unsetenv("NUBRA_REGISTRY");
  }

  std::u16string Version(const char* file) const { return GetVersionString(U(dest_ / file)); }
  std::string Registered(std::u16string_view progId) const {
    auto entry = LookupProgID(progId);
    return entry ? entry->Library : std::string();
  }

  TempDir dir_;
  fs::path src_ = dir_ / "src";
  fs::path dest_ = dir_ / "dest";
  const std::u16string v1_ = FromUtf8(NUBRA_TESTCOM_V1);
  const std::u16string v2_ = FromUtf8(NUBRA_TESTCOM_V2);
};

TEST_F(CheckECWorkTest, Kind0DeploysNewerFilesAndCreatesTheListingComponent) {
  const Outcome o = Check(0, u"", U(src_), U(dest_));
  ASSERT_TRUE(o.returned) << o.number << " " << ToUtf8(o.description);
  EXPECT_EQ(Version("QarnStatus.dll"), v2_);
  EXPECT_EQ(Version("QarnOnTable.dll"), v2_);
  EXPECT_EQ(Version("StdEC.dll"), v1_);  // another kind's file is left alone
  EXPECT_EQ(Registered(u"QarnStatus.QarnMessage"), (dest_ / "QarnStatus.dll").string());
  EXPECT_EQ(Registered(u"QarnOnTable.OnTable"), (dest_ / "QarnOnTable.dll").string());
  EXPECT_EQ(Registered(u"prjStdEC.ECObject"), "");

  // The deployed listing component is the new build, loaded from the destination.
  ObjectRef listing = CreateObject(u"QarnOnTable.OnTable");
  EXPECT_EQ(GetProperty(listing, u"Version"), Variant(v2_));
  EXPECT_EQ(GetProperty(listing, u"LoadedFrom"), Variant(U(dest_ / "QarnOnTable.dll")));
}

TEST_F(CheckECWorkTest, Kind127DeploysStdECAndCreatesItLocallyForLocal) {
  // Paths given with their separator already are used as they are.
  const Outcome o = Check(127, u"(Local)", U(src_) + u"/", U(dest_) + u"/");
  ASSERT_TRUE(o.returned) << o.number << " " << ToUtf8(o.description);
  EXPECT_EQ(Version("StdEC.dll"), v2_);
  EXPECT_EQ(Version("QarnOnTable.dll"), v1_);
  EXPECT_EQ(Registered(u"prjStdEC.ECObject"), (dest_ / "StdEC.dll").string());
  ObjectRef ec = CreateObject(u"prjStdEC.ECObject");
  EXPECT_EQ(GetProperty(ec, u"Version"), Variant(v2_));
}

TEST_F(CheckECWorkTest, CurrentFilesAreOnlyRegisteredAgain) {
  for (const char* file : kFiles) {
    fs::copy_file(kTestCom / "v2" / file, dest_ / file, fs::copy_options::overwrite_existing);
  }
  const ino_t status = Inode(dest_ / "QarnStatus.dll");
  const ino_t listing = Inode(dest_ / "QarnOnTable.dll");
  ASSERT_TRUE(Check(0, u"  ", U(src_), U(dest_)).returned);
  EXPECT_EQ(Inode(dest_ / "QarnStatus.dll"), status);
  EXPECT_EQ(Inode(dest_ / "QarnOnTable.dll"), listing);
  EXPECT_EQ(Registered(u"QarnStatus.QarnMessage"), (dest_ / "QarnStatus.dll").string());
  EXPECT_EQ(Registered(u"QarnOnTable.OnTable"), (dest_ / "QarnOnTable.dll").string());
}

TEST_F(CheckECWorkTest, FailureReports) {
  const std::u16string cantCreate = StandardErrorText(errc::kCantCreateObject);
  const std::u16string noServer = StandardErrorText(errc::kRemoteServerUnavailable);
  struct Case {
    int16_t kind;
    std::u16string server;
    int32_t number;
    std::u16string description;
  } cases[] = {
      // An unsupported kind copies nothing and has no ProgID to create.
      {5, u"", errc::kCantCreateObject, U8("無法建立物件! ") + cantCreate},
      {5, u"   ", errc::kCantCreateObject, U8("無法建立物件! ") + cantCreate},
      {5, u"(Local)", errc::kCantCreateObject, U8("無法在(Local)電腦上建立物件! ") + cantCreate},
      {5, u"ecsrv", errc::kRemoteServerUnavailable, U8("無法在ecsrv電腦上建立物件! ") + noServer},
      // A named server that cannot be reached, and the report names it untrimmed.
      {0, u"ecsrv", errc::kRemoteServerUnavailable,
       U8("無法在ecsrv電腦上建立物件QarnOnTable.OnTable! ") + noServer},
      {127, u" ecsrv ", errc::kRemoteServerUnavailable,
       U8("無法在 ecsrv 電腦上建立物件prjStdEC.ECObject! ") + noServer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SCOPED_TRACE(ToUtf8(c.server));
    const Outcome o = Check(c.kind, c.server, U(src_), U(dest_));
    EXPECT_FALSE(o.returned);
    EXPECT_EQ(o.number, c.number);
    EXPECT_EQ(o.description, c.description);
  }
  // The files were deployed before the creation failed; kind 5 touched nothing else.
  EXPECT_EQ(Version("QarnOnTable.dll"), v2_);
  EXPECT_EQ(Version("StdEC.dll"), v2_);
}

TEST_F(CheckECWorkTest, CreationFailureOfAnUnregisteredComponent) {
  // The component files carry no version and do not serve the kind's ProgID any more:
  // nothing is copied, registration registers nothing, creation fails with 429.
  fs::remove_all(src_ / "ECCOM");
  fs::create_directories(src_ / "ECCOM");
  std::ofstream(dest_ / "StdEC.dll") << "not a component";
  const Outcome o = Check(127, u"(local)", U(src_), U(dest_));
  EXPECT_EQ(o.number, errc::kCantCreateObject);
  EXPECT_EQ(o.description, U8("無法在(local)電腦上建立物件prjStdEC.ECObject! ") +
                               StandardErrorText(errc::kCantCreateObject));
}

TEST_F(CheckECWorkTest, MissingSourceFileRaises63001Unchanged) {
  fs::remove(src_ / "ECCOM" / "QarnOnTable.dll");
  fs::remove(dest_ / "QarnOnTable.dll");
  const Outcome o = Check(0, u"ecsrv", U(src_), U(dest_));
  EXPECT_EQ(o.number, kErrComponentSourceMissing);
  EXPECT_EQ(o.description, U8("找不到") + U(src_ / "ECCOM" / "QarnOnTable.dll") + U8("檔案!"));
  EXPECT_EQ(Version("QarnStatus.dll"), v2_);  // the first file was done before
}

TEST_F(CheckECWorkTest, A63001OnTheFirstFileSkipsTheSecond) {
  fs::remove(src_ / "ECCOM" / "QarnStatus.dll");
  fs::remove(dest_ / "QarnStatus.dll");
  const Outcome o = Check(0, u"", U(src_), U(dest_));
  EXPECT_FALSE(o.returned);
  EXPECT_EQ(o.number, kErrComponentSourceMissing);
  EXPECT_EQ(o.description, U8("找不到") + U(src_ / "ECCOM" / "QarnStatus.dll") + U8("檔案!"));
  // The remaining steps did not run: the older listing file stays and nothing was registered.
  EXPECT_EQ(Version("QarnOnTable.dll"), v1_);
  EXPECT_EQ(Registered(u"QarnOnTable.OnTable"), "");
}

TEST_F(CheckECWorkTest, EmptySourcePathLooksInTheRootFolder) {
  fs::remove(dest_ / "StdEC.dll");
  ASSERT_FALSE(fs::exists("/ECCOM/StdEC.dll"));
  const Outcome o = Check(127, u"", u"", U(dest_));
  EXPECT_EQ(o.number, kErrComponentSourceMissing);
  EXPECT_EQ(o.description, U8("找不到/ECCOM/StdEC.dll檔案!"));
}

TEST_F(CheckECWorkTest, AFailedUpdateIsReportedAfterBothFilesOfKind0) {
  // The copy of QarnStatus.dll fails; QarnOnTable.dll is still brought up to date.
  detail::SetComponentCopier([](const std::u16string& s, const std::u16string& d) {
    if (fs::path(ToUtf8(d)).filename() == "QarnStatus.dll") Raise(errc::kPermissionDenied);
    FileCopy(s, d);
  });
  struct Case {
    int16_t kind;
    std::u16string server;
    std::u16string description;
  } cases[] = {
      {0, u"", U8("無法建立物件! ")},
      {0, u"ecsrv", U8("無法在ecsrv電腦上建立物件! ")},
      {0, u"(Local)", U8("無法在(Local)電腦上建立物件! ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.server));
    const Outcome o = Check(c.kind, c.server, U(src_), U(dest_));
    EXPECT_FALSE(o.returned);
    EXPECT_EQ(o.number, kErrComponentUpdateFailed);
    EXPECT_EQ(o.description, c.description);
  }
  EXPECT_EQ(Version("QarnStatus.dll"), v1_);
  EXPECT_EQ(Version("QarnOnTable.dll"), v2_);
  EXPECT_EQ(Registered(u"QarnStatus.QarnMessage"), "");  // unregistered before the copy

  // Kind 127 the same way.
  detail::SetComponentCopier(
      [](const std::u16string&, const std::u16string&) { Raise(errc::kPermissionDenied); });
  const Outcome o = Check(127, u"", U(src_), U(dest_));
  EXPECT_EQ(o.number, kErrComponentUpdateFailed);
  EXPECT_EQ(o.description, U8("無法建立物件! "));
}

TEST_F(CheckECWorkTest, TheHostsLateBoundCallDeploysAndReports) {
  // As the host does it: the library registered, its object created by ProgID and
  // CheckECWork called by name.
  ASSERT_EQ(RegisterCom(NUBRA_TESTCOM_HOST_LIBRARY), 0);
  ObjectRef ec = CreateObject(u"Nubra.clsECObject");
  EXPECT_EQ(CallMethod(ec, u"CheckECWork", int16_t{127}, u"", U(src_), U(dest_)), Variant(true));
  EXPECT_EQ(Version("StdEC.dll"), v2_);
  try {
    CallMethod(ec, u"CheckECWork", int16_t{0}, u"ecsrv", U(src_), U(dest_));
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), errc::kRemoteServerUnavailable);
    EXPECT_EQ(e.Description(), U8("無法在ecsrv電腦上建立物件QarnOnTable.OnTable! ") +
                                   StandardErrorText(errc::kRemoteServerUnavailable));
  }
}

}  // namespace
}  // namespace nubra
