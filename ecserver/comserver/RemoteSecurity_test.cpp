// Mutual TLS: the component server serves only clients with a certificate of
// its authority whose name is on its list, and creates nothing for any other.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "ecserver/comserver/testing/RemoteTest.h"
#include "platform/automation/remote/RemoteValue.h"
#include "platform/automation/remote/remote.grpc.pb.h"
#include "platform/core/Text.h"

namespace nubra::testing {
namespace {

class RemoteSecurityTest : public RemoteTest {
 protected:
  // Nothing was created on the server: the recorder logged no creation.
  void ExpectNothingCreated() {
    const std::string log = ReadText((dir_->Path() / "recorder.log").string());
    EXPECT_EQ(log.find("create "), std::string::npos) << log;
  }
  // A call of the service by a client with these credentials: the session and
  // a creation in it. Both must fail.
  void ExpectRawClientRefused(const std::shared_ptr<grpc::ChannelCredentials>& credentials) {
    grpc::ChannelArguments args;
    args.SetSslTargetNameOverride("ECSERVER");
    auto channel = grpc::CreateCustomChannel(server_->Address(), credentials, args);
    auto stub = remote::ComServer::NewStub(channel);
    {
      grpc::ClientContext context;
      context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
      auto stream = stub->Attach(&context);
      remote::SessionMessage hello;
      hello.set_session(std::string(16, 'x'));
      stream->Write(hello);
      remote::SessionMessage answer;
      EXPECT_FALSE(stream->Read(&answer)) << "a session was opened";
      EXPECT_FALSE(stream->Finish().ok());
    }
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    remote::CreateRequest request;
    request.mutable_header()->set_session(std::string(16, 'x'));
    request.mutable_header()->set_call_id(1);
    request.set_prog_id(remote::TextBytes(u"QarnStatus.QarnMessage"));
    remote::CallReply reply;
    EXPECT_FALSE(stub->Create(&context, request, &reply).ok());
    EXPECT_FALSE(reply.has_result());
  }
};
NUBRA_REMOTE_TESTS(RemoteSecurityTest);

// Clients with certificates the server does not accept, through CreateObject.
TEST_P(RemoteSecurityTest, CertificatesTheServerDoesNotAcceptAreRefused) {
  struct Case {
    const char* what;
    std::string certificate;
    int32_t number;
  } cases[] = {
      {"another authority's certificate with an allowed name", "other-HOST1",
       errc::kRemoteServerUnavailable},
      {"a name not on the list", "HOST2", errc::kPermissionDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClientSettings settings(server_->Address(), *certs_, c.certificate);
    try {
      CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
      ADD_FAILURE() << "created";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), c.number);
      if (c.number == errc::kPermissionDenied) {
        EXPECT_NE(e.Description().find(u"ECSERVER"), std::u16string::npos);
      }
    }
  }
  ExpectNothingCreated();
}

// A client is known by its own certificate as a TLS server knows it: issued
// for a client's use (or for any), and named by its DNS names, by its common
// name only when it has none.
TEST_P(RemoteSecurityTest, AClientIsKnownByItsCertificatesPurposeAndHostNames) {
  using Extensions = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* file;
    const char* commonName;
    Extensions extensions;
    int32_t number;  // 0: admitted
  } cases[] = {
      {"servers-only",
       "HOST1",
       {{"subjectAltName", "DNS:HOST1"}, {"extendedKeyUsage", "serverAuth"}},
       errc::kRemoteServerUnavailable},
      {"clients",
       "HOST1",
       {{"subjectAltName", "DNS:HOST1"}, {"extendedKeyUsage", "clientAuth"}},
       0},
      {"dns-host2-cn-host1", "HOST1", {{"subjectAltName", "DNS:HOST2"}}, errc::kPermissionDenied},
      {"email-host1", "nobody", {{"subjectAltName", "email:HOST1"}}, errc::kPermissionDenied},
      {"email-cn-host1", "HOST1", {{"subjectAltName", "email:someone@example.org"}}, 0},
      {"cn-only", "HOST1", {}, 0},
      {"lower-case", "host1", {{"subjectAltName", "DNS:host1"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    certs_->Issue(c.file, c.commonName, c.extensions);
    ClientSettings settings(server_->Address(), *certs_, c.file);
    const int32_t number = ErrorOf([] { CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER"); });
    EXPECT_EQ(number, c.number);
  }
  EXPECT_NE(ServerLog().find("unsuitable certificate purpose"), std::string::npos) << ServerLog();
  EXPECT_NE(ServerLog().find("its certificate names HOST2, HOST1"), std::string::npos)
      << ServerLog();
  // The server's own certificate must serve for a server.
  certs_->Issue("ECSERVER", "ECSERVER",
                {{"subjectAltName", "DNS:ECSERVER"}, {"extendedKeyUsage", "clientAuth"}},
                "ECSERVER");
  EXPECT_THROW(StartServer(), std::runtime_error)
      << "the server starts with a client's certificate";
  EXPECT_NE(ServerLog().find("(Remote/CACertificate): unsuitable certificate purpose"),
            std::string::npos)
      << ServerLog();
}

TEST_P(RemoteSecurityTest, ClientsWithoutCertificateOrTlsAreRefused) {
  grpc::SslCredentialsOptions noCertificate;
  noCertificate.pem_root_certs = ReadText(certs_->Ca());
  ExpectRawClientRefused(grpc::SslCredentials(noCertificate));
  ExpectRawClientRefused(grpc::InsecureChannelCredentials());
  grpc::SslCredentialsOptions otherAuthority;
  otherAuthority.pem_root_certs = ReadText(certs_->Ca());
  otherAuthority.pem_cert_chain = ReadText(certs_->Pem("other-HOST1"));
  otherAuthority.pem_private_key = ReadText(certs_->Key("other-HOST1"));
  ExpectRawClientRefused(grpc::SslCredentials(otherAuthority));
  // The site's authority is public: sent after a certificate it did not issue,
  // it vouches for nothing.
  otherAuthority.pem_cert_chain += ReadText(certs_->Ca());
  ExpectRawClientRefused(grpc::SslCredentials(otherAuthority));
  ExpectNothingCreated();
  // The allowed client is served all the while.
  EXPECT_TRUE(CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER"));
}

// The client checks the server too: a server certificate for another name, or
// from another authority, is not the server the host named.
TEST_P(RemoteSecurityTest, TheClientRefusesAServerItCannotVerify) {
  ClientSettings trustingOther(server_->Address(), *certs_, "HOST1", "other");
  EXPECT_EQ(ErrorOf([] { CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER"); }),
            errc::kRemoteServerUnavailable);
  ScopedEnv renamed("NUBRA_REMOTE_SERVERS", "OTHERNAME=" + server_->Address());
  EXPECT_EQ(ErrorOf([] { CreateObject(u"QarnStatus.QarnMessage", u"OTHERNAME"); }),
            errc::kRemoteServerUnavailable);
  ExpectNothingCreated();
}

// A client certificate that expires while the server runs is refused from
// then on, though the server trusted it before.
TEST_P(RemoteSecurityTest, ACertificateThatExpiresIsRefusedFromThenOn) {
  constexpr int kValidSeconds = 5;
  certs_->IssueShortLived("short-HOST1", "HOST1", kValidSeconds);
  const auto expiry = std::chrono::system_clock::now() + std::chrono::seconds(kValidSeconds);
  ScopedEnv certificate("NUBRA_REMOTE_CERTIFICATE", certs_->Pem("short-HOST1"));
  ScopedEnv key("NUBRA_REMOTE_KEY", certs_->Key("short-HOST1"));
  EXPECT_TRUE(CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER"));
  ASSERT_LT(std::chrono::system_clock::now(), expiry) << "the first call came after the expiry";
  std::this_thread::sleep_until(expiry + std::chrono::seconds(1));
  try {
    CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
    ADD_FAILURE() << "created with an expired certificate";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), errc::kRemoteServerUnavailable);
    EXPECT_NE(e.Description().find(u"certificate has expired"), std::u16string::npos)
        << ToUtf8(e.Description());
  }
  EXPECT_NE(ServerLog().find("certificate has expired"), std::string::npos) << ServerLog();
}

TEST_P(RemoteSecurityTest, KeysOthersCanReadAreRefused) {
  ::chmod(certs_->Key("HOST1").c_str(), 0640);
  try {
    CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
    ADD_FAILURE() << "created";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), errc::kPermissionDenied);
    EXPECT_NE(e.Description().find(FromUtf8(certs_->Key("HOST1"))), std::u16string::npos);
    EXPECT_EQ(e.Description().find(u"PRIVATE KEY"), std::u16string::npos);
  }
  ::chmod(certs_->Key("ECSERVER").c_str(), 0604);
  EXPECT_THROW(StartServer(), std::runtime_error) << "the server starts with a readable key";
}

}  // namespace
}  // namespace nubra::testing
