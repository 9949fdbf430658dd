// The server's limits hold before it pays: with Remote/MaxMessageMB 8, a client
// that is not on the list is refused before its message is read, and holds the
// server's memory to the transport's first window. An allowed client's
// oversized message is refused, and the hosts served meanwhile go on; gRPC's
// transport holds it whole before it is refused, so its figure is printed only.
//
// NUBRA_LIMITS_MESSAGE_MB sets the size of the hostile messages (default 96;
// by hand, 200 and 400).

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "ecserver/comserver/testing/RemoteTest.h"
#include "platform/automation/remote/remote.grpc.pb.h"

namespace nubra::testing {
namespace {

constexpr int kLimitMiB = 8;

int MessageMiB() {
  const char* text = std::getenv("NUBRA_LIMITS_MESSAGE_MB");
  return text ? std::atoi(text) : 96;
}

class RemoteLimitsTest : public RemoteTest {
 protected:
  // A raw client with `client`'s certificate that may send any size.
  std::unique_ptr<remote::ComServer::Stub> RawClient(const std::string& client) {
    grpc::SslCredentialsOptions options;
    options.pem_root_certs = ReadText(certs_->Ca());
    options.pem_cert_chain = ReadText(certs_->Pem(client));
    options.pem_private_key = ReadText(certs_->Key(client));
    grpc::ChannelArguments args;
    args.SetSslTargetNameOverride("ECSERVER");
    args.SetMaxSendMessageSize(-1);
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return remote::ComServer::NewStub(
        grpc::CreateCustomChannel(server_->Address(), grpc::SslCredentials(options), args));
  }
};
NUBRA_REMOTE_TESTS(RemoteLimitsTest);

TEST_P(RemoteLimitsTest, AHugeMessageIsRefusedBeforeTheServerHoldsIt) {
  const size_t size = static_cast<size_t>(MessageMiB()) << 20;
  struct Case {
    const char* what;
    const char* client;
    grpc::StatusCode code;
    bool bounded;  // the server's peak stays below a few times the limit
  } cases[] = {
      {"a client not on the list", "HOST2", grpc::StatusCode::PERMISSION_DENIED, true},
      {"an allowed client", "HOST1", grpc::StatusCode::RESOURCE_EXHAUSTED, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartServer({}, {{"NUBRA_REMOTE_MAXMESSAGEMB", std::to_string(kLimitMiB)}});
    // A host served all the while.
    ObjectRef served = CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
    const long before = MemoryKiB(server_->Pid(), "VmHWM");
    ASSERT_GT(before, 0);
    auto stub = RawClient(c.client);
    remote::InvokeRequest request;
    request.mutable_header()->set_session(std::string(16, 'x'));
    request.mutable_header()->set_call_id(1);
    request.mutable_args()->Add()->mutable_value()->set_byte_array(std::string(size, 'x'));
    remote::CallReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    const grpc::Status status = stub->Invoke(&context, request, &reply);
    EXPECT_EQ(status.error_code(), c.code) << status.error_message();
    const long grown = MemoryKiB(server_->Pid(), "VmHWM") - before;
    std::printf("%s: %d MiB message, server peak grew by %ld KiB\n", c.what, MessageMiB(), grown);
    if (c.bounded) {
      EXPECT_LT(grown, 4 * kLimitMiB * 1024) << "the server held the message";
    }
    EXPECT_NO_THROW(CallMethod(Variant(served), u"Message", u"B-001", u"8"));
  }
}

}  // namespace
}  // namespace nubra::testing
