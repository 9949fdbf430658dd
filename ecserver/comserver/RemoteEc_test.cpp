// The host's EC calls against components served by a remote component server:
// the bill status push and the deployment check with its proof creation.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ecserver/comserver/testing/RemoteTest.h"
#include "platform/automation/InProcServer.h"
#include "platform/automation/Registry.h"
#include "platform/core/Text.h"

namespace nubra::testing {
namespace {

namespace fs = std::filesystem;

// The host side: libnubra registered in the host's own registry.
class RemoteEcTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    if (IsSkipped()) return;
    hostRegistry_ =
        std::make_unique<ScopedEnv>("NUBRA_REGISTRY", (dir_->Path() / "host-registry").string());
    RegisterServerFile(NUBRA_LIBRARY_PATH);
    ec_ = Variant(CreateObject(u"Nubra.clsECObject"));
  }
  void TearDown() override {
    ec_ = Variant();
    hostRegistry_.reset();
    RemoteTest::TearDown();
  }
  bool HasEvent(std::u16string_view line) {
    const auto events = Events();
    return std::find(events.begin(), events.end(), line) != events.end();
  }

  std::unique_ptr<ScopedEnv> hostRegistry_;
  Variant ec_;
};
NUBRA_REMOTE_TESTS(RemoteEcTest);

TEST_P(RemoteEcTest, SetBillStatusPushesTheStatusToTheServersComponent) {
  struct Case {
    int16_t kind, status;
    const char16_t* call;
    const char16_t* release;
  } cases[] = {
      {0, 3, u"call QarnStatus.QarnMessage#1 Message(ref String \"B-001\", String \"8\")",
       u"release QarnStatus.QarnMessage#1"},
      {127, 2, u"call prjStdEC.ECObject#2 Message(ref String \"B-001\", String \"2\")",
       u"release prjStdEC.ECObject#2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    CallMethod(ec_, u"SetBillStatus", c.kind, u"ECSERVER", u"B-001", c.status);
    EXPECT_TRUE(HasEvent(c.call));
    EXPECT_TRUE(HasEvent(c.release));
  }
  // The component's error reaches the host with its number and description.
  CallMethod(Variant(Control()), u"FailWith", u"Message", int32_t{5001}, u"bill closed");
  try {
    CallMethod(ec_, u"SetBillStatus", int16_t{0}, u"ECSERVER", u"B-002", int16_t{1});
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 5001);
    EXPECT_EQ(e.Description(), u"bill closed");
  }
}

// CheckECWork against the server: the new files go to the server's component
// folder (reached as a shared folder; here the same file system), the host
// registers them, and the server registers them itself before the proof
// creation, which loads the new build there.
TEST_P(RemoteEcTest, CheckECWorkDeploysToTheServersFolder) {
  const fs::path testcom = NUBRA_TESTCOM_DIR;
  const fs::path src = dir_->Path() / "src", dest = dir_->Path() / "server-components";
  fs::create_directories(src / "ECCOM");
  fs::create_directories(dest);
  for (const char* file : {"QarnStatus.dll", "QarnOnTable.dll"}) {
    fs::copy_file(testcom / "v2" / file, src / "ECCOM" / file);
    fs::copy_file(testcom / "v1" / file, dest / file);
  }
  StartServer({}, {{"NUBRA_REGISTRY", (dir_->Path() / "deploy-registry").string()},
                   {"NUBRA_REMOTE_COMPONENTFOLDER", dest.string()}});
  const std::u16string listingFile = FromUtf8((dest / "QarnOnTable.dll").string());
  {
    ObjectRef before = CreateObject(u"QarnOnTable.OnTable", u"ECSERVER");
    EXPECT_EQ(GetProperty(Variant(before), u"Version"), Variant(FromUtf8(NUBRA_TESTCOM_V1)));
  }
  EXPECT_EQ(CallMethod(ec_, u"CheckECWork", int16_t{0}, u"ECSERVER", FromUtf8(src.string()),
                       FromUtf8(dest.string())),
            Variant(true));
  ObjectRef after = CreateObject(u"QarnOnTable.OnTable", u"ECSERVER");
  EXPECT_EQ(GetProperty(Variant(after), u"Version"), Variant(FromUtf8(NUBRA_TESTCOM_V2)));
  EXPECT_EQ(GetProperty(Variant(after), u"LoadedFrom"), Variant(listingFile));
  // The host registered the deployed files too.
  auto entry = LookupProgID(u"QarnOnTable.OnTable");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Library, (dest / "QarnOnTable.dll").string());
}

}  // namespace
}  // namespace nubra::testing
