// Sessions that end leave nothing behind: hosts that come, push bill statuses to
// the real EC components and go, round after round, do not make the server's
// memory grow.
//
// NUBRA_SOAK_ROUNDS sets the rounds after the first (default 4; by hand, 40),
// each of 10 hosts side by side making 5 sessions of 10 calls.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "ecserver/comserver/testing/RemoteTest.h"
#include "platform/automation/remote/RemoteValue.h"
#include "platform/automation/remote/remote.grpc.pb.h"

namespace nubra::testing {
namespace {

constexpr int kHosts = 10, kSessions = 5, kCalls = 10;

// Under the address sanitizer freed memory waits in its quarantine, so the
// server's size says nothing about what it keeps; the sessions still run.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSizesMeanSomething = false;
#else
constexpr bool kSizesMeanSomething = true;
#endif

int Rounds() {
  const char* text = std::getenv("NUBRA_SOAK_ROUNDS");
  return text ? std::atoi(text) : 4;
}

class RemoteSessionsTest : public RemoteTest {
 protected:
  // One host's session on a connection of its own: attach, push kCalls bill
  // statuses, end the session. False on any failure.
  bool OneSession(std::mt19937& random) {
    grpc::SslCredentialsOptions options;
    options.pem_root_certs = ca_;
    options.pem_cert_chain = certificate_;
    options.pem_private_key = key_;
    grpc::ChannelArguments args;
    args.SetSslTargetNameOverride("ECSERVER");
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    auto stub = remote::ComServer::NewStub(
        grpc::CreateCustomChannel(server_->Address(), grpc::SslCredentials(options), args));
    grpc::ClientContext attach;
    auto stream = stub->Attach(&attach);
    remote::SessionMessage hello;
    std::string id(16, '\0');
    for (char& c : id) c = static_cast<char>(random());
    hello.set_session(id);
    if (!stream->Write(hello) || !stream->Read(&hello)) return false;
    uint64_t call = 1;
    auto header = [&](remote::CallHeader* h) {
      h->set_session(id);
      h->set_call_id(call);
      h->set_answered_below(call++);
    };
    // Each bill status as the host's SetBillStatus pushes it: create, call, release.
    for (int i = 0; i < kCalls; ++i) {
      remote::CreateRequest create;
      header(create.mutable_header());
      create.set_prog_id(remote::TextBytes(u"QarnStatus.QarnMessage"));
      remote::CallReply reply;
      {
        grpc::ClientContext context;
        if (!stub->Create(&context, create, &reply).ok() || reply.has_fault()) return false;
      }
      const uint64_t object = reply.result().object().id();
      remote::InvokeRequest invoke;
      header(invoke.mutable_header());
      invoke.set_object(object);
      invoke.set_name(remote::TextBytes(u"Message"));
      invoke.set_kind(1);
      invoke.add_args()->mutable_value()->set_text(remote::TextBytes(u"B-001"));
      invoke.add_args()->mutable_value()->set_text(remote::TextBytes(u"8"));
      {
        grpc::ClientContext context;
        if (!stub->Invoke(&context, invoke, &reply).ok() || reply.has_fault()) return false;
      }
      remote::ReleaseRequest release;
      release.set_session(id);
      release.set_object(object);
      remote::ReleaseReply released;
      grpc::ClientContext context;
      if (!stub->Release(&context, release, &released).ok()) return false;
    }
    stream->WritesDone();
    return stream->Finish().ok();
  }

  // A round: kHosts hosts side by side, kSessions sessions each; the failures.
  int Round() {
    std::atomic<int> failures{0};
    std::vector<std::thread> hosts;
    for (int h = 0; h < kHosts; ++h) {
      hosts.emplace_back([&, h] {
        std::mt19937 random(static_cast<unsigned>(h * 7919 + std::random_device()()));
        for (int s = 0; s < kSessions; ++s)
          if (!OneSession(random)) ++failures;
      });
    }
    for (auto& host : hosts) host.join();
    return failures;
  }

  std::string ca_, certificate_, key_;
};
NUBRA_REMOTE_TESTS(RemoteSessionsTest);

TEST_P(RemoteSessionsTest, EndedSessionsLeaveNothingBehind) {
  StartEcServer({}, dir_->Path() / "ec");
  ca_ = ReadText(certs_->Ca());
  certificate_ = ReadText(certs_->Pem("HOST1"));
  key_ = ReadText(certs_->Key("HOST1"));
  // The first round fills the server's pools and caches.
  ASSERT_EQ(Round(), 0);
  const long before = MemoryKiB(server_->Pid(), "VmRSS");
  const int rounds = Rounds();
  for (int r = 0; r < rounds; ++r) {
    ASSERT_EQ(Round(), 0) << "round " << r;
    std::printf("after %d sessions: server %ld KiB\n", (r + 2) * kHosts * kSessions,
                MemoryKiB(server_->Pid(), "VmRSS"));
  }
  const long grown = MemoryKiB(server_->Pid(), "VmRSS") - before;
  const int sessions = rounds * kHosts * kSessions;
  std::printf("%d sessions of %d calls: the server grew by %ld KiB\n", sessions, kCalls, grown);
  // 100 KB a session would be 20 MB for the default 200 sessions.
  if (kSizesMeanSomething) {
    EXPECT_LT(grown, 8 * 1024 + sessions * 10L) << "ended sessions left memory behind";
  }
}

}  // namespace
}  // namespace nubra::testing
