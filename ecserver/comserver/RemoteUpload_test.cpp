// The listing's upload to the real EC server components served remotely: the
// upload record set goes by reference to OnTable and lands in the server's EC
// store once, even when the reply is lost and the call is sent again; bill
// statuses land there too.

#include <gtest/gtest.h>

#include <filesystem>

#include "ecserver/comserver/testing/RemoteTest.h"
#include "ecserver/store/EcErrors.h"
#include "ecserver/store/EcStore.h"
#include "ecserver/store/UploadFixture_test.h"
#include "listing/UploadListing.h"
#include "platform/automation/InProcServer.h"

namespace nubra::testing {
namespace {

namespace fs = std::filesystem;

class RemoteUploadTest : public RemoteTest {
 protected:
  void StartEcServer(std::vector<std::string> args) { RemoteTest::StartEcServer(args, store_); }
  fs::path store_;
};
NUBRA_REMOTE_TESTS(RemoteUploadTest);

TEST_P(RemoteUploadTest, AnUploadWhoseReplyIsLostIsStoredOnce) {
  store_ = dir_->Path() / "ec";
  StartEcServer({"--drop-first-reply-of", "OnTable"});
  using ec::testing::Picture;
  using ec::testing::Row;
  const std::vector<Row> rows = {
      Row{true, "P1", "品名一", 100, "描述", Picture{"p1.jpg", std::string(100 * 1024, 'a')},
          Picture{"p1s.jpg", std::string(4096, 'b')}},
      Row{true, "P2", "品名二", 200, "描述", std::nullopt, std::nullopt},
  };
  Variant upload = Variant(ec::testing::MakeUpload(rows));
  ObjectRef onTable = CreateObject(u"QarnOnTable.OnTable", u"ECSERVER");
  CallMethod(Variant(onTable), u"OnTable", u"ec-user", u"ec-secret", Variant::ByRef(upload));
  ASSERT_TRUE(upload.IsObject()) << "the upload comes back";

  ec::EcStore store(store_, false);
  EXPECT_EQ(store.Uploads().rows.size(), 1u) << "the repeated call was answered from the record";
  EXPECT_EQ(store.Products().rows.size(), 2u);
  EXPECT_TRUE(store.Check().empty());

  // The components' own refusal arrives unchanged.
  try {
    CallMethod(Variant(onTable), u"OnTable", u"ec-user", u"wrong", Variant::ByRef(upload));
    ADD_FAILURE() << "wrong credentials accepted";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), ec::kCredentialsRefused);
  }
  EXPECT_EQ(ec::EcStore(store_, false).Uploads().rows.size(), 1u);

  ObjectRef status = CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
  Variant bill = u"B-001";
  CallMethod(Variant(status), u"Message", Variant::ByRef(bill), u"8");
  EXPECT_EQ(ec::EcStore(store_, false).BillStatuses().rows.size(), 1u);
}

// The listing window's upload, as the host runs it, to the server of each kind:
// kind 0 with the credentials of this machine's settings, kind 127 without.
TEST_P(RemoteUploadTest, TheListingsUploadReachesTheServersStoreOnce) {
  store_ = dir_->Path() / "ec";
  StartEcServer({"--drop-first-reply-of", "OnTable"});
  ScopedEnv user("NUBRA_EC_KIND0USER", "ec-user");
  ScopedEnv password("NUBRA_EC_KIND0PASSWORD", "ec-secret");
  using ec::testing::Row;
  for (int16_t kind : {int16_t{0}, int16_t{127}}) {
    SCOPED_TRACE(kind);
    auto upload = ec::testing::MakeUpload({Row{}, Row{true, "P2"}});
    UploadListing(upload, kind, u"ECSERVER");
  }
  ec::EcStore store(store_, false);
  EXPECT_EQ(store.Uploads().rows.size(), 2u) << "one upload of each kind, the retried one once";
  EXPECT_EQ(store.Products().rows.size(), 4u);

  // A server that is down: the upload reports it, naming the server.
  server_->Kill();
  try {
    UploadListing(ec::testing::MakeUpload({Row{}}), 0, u"ECSERVER");
    ADD_FAILURE() << "uploaded to a server that is down";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), errc::kRemoteServerUnavailable);
    EXPECT_NE(e.Description().find(u"ECSERVER"), std::u16string::npos);
  }
  EXPECT_EQ(ec::EcStore(store_, false).Uploads().rows.size(), 2u);
}

}  // namespace
}  // namespace nubra::testing
