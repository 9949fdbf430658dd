// The server's limits hold before it pays: with Remote/MaxMessageMB 8, a client
// that is not on the list is refused before its message is read, and holds the
// server's memory to the transport's first window. An allowed client's
// oversized message is refused at its prefix by the server's TLS front, before
// gRPC holds it; the client's other calls on the same connection and the hosts
// served meanwhile go on. A compressed message is refused before it is
// inflated.
// An allowed client that never confirms its replies, opens session after
// session or queues call after call in one session is held to the bounds of
// ComServerService.h; connections that never make their handshake, too many
// of them, or strangers' connections with certificates the server would
// refuse, to those of TlsFront.h, and a connection that is no sound HTTP/2 is
// closed.
//
// NUBRA_LIMITS_MESSAGE_MB sets the size of the hostile messages (default 96;
// by hand, 200 and 400).

#include <arpa/inet.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "ecserver/comserver/ComServerService.h"
#include "ecserver/comserver/TlsFront.h"
#include "ecserver/comserver/testing/RemoteTest.h"
#include "platform/automation/remote/RemoteValue.h"
#include "platform/automation/remote/remote.grpc.pb.h"
#include "platform/core/Text.h"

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
  // Addresses of this machine to connect from: several over loopback, the
  // client namespace's own ("") otherwise.
  std::vector<std::string> Sources() const {
    if (GetParam() != Transport::kLoopback) return {""};
    std::vector<std::string> sources;
    for (int i = 2; i < 12; ++i) sources.push_back("127.0.0." + std::to_string(i));
    return sources;
  }
};
NUBRA_REMOTE_TESTS(RemoteLimitsTest);

// A session opened by hand on `stub`, whose calls carry any identifiers.
class RawSession {
 public:
  RawSession(remote::ComServer::Stub& stub, int number) : stub_(stub), id_(16, 'r') {
    std::memcpy(id_.data(), &number, sizeof number);
    attach_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(120));
    stream_ = stub_.Attach(&attach_);
    remote::SessionMessage hello;
    hello.set_session(id_);
    opened_ = stream_->Write(hello) && stream_->Read(&hello);
  }
  ~RawSession() { attach_.TryCancel(); }
  bool Opened() const { return opened_; }
  // True when the server ends the session within a few seconds.
  bool EndedByTheServer() {
    if (!ended_.valid()) {
      ended_ = std::async(std::launch::async, [this] {
        remote::SessionMessage ignored;
        return !stream_->Read(&ignored);
      });
    }
    return ended_.wait_for(std::chrono::seconds(10)) == std::future_status::ready && ended_.get();
  }
  grpc::Status Create(uint64_t call, const char16_t* progId, uint64_t* object = nullptr) {
    remote::CreateRequest request;
    Header(*request.mutable_header(), call, call);
    request.set_prog_id(remote::TextBytes(progId));
    remote::CallReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
    const grpc::Status status = stub_.Create(&context, request, &reply);
    if (object) *object = reply.result().object().id();
    return status;
  }
  grpc::Status Invoke(remote::InvokeRequest& request, uint64_t call, uint64_t answeredBelow,
                      std::chrono::milliseconds deadline, remote::CallReply* reply) {
    Header(*request.mutable_header(), call, answeredBelow);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + deadline);
    return stub_.Invoke(&context, request, reply);
  }

 private:
  void Header(remote::CallHeader& header, uint64_t call, uint64_t answeredBelow) const {
    header.set_session(id_);
    header.set_call_id(call);
    header.set_answered_below(answeredBelow);
  }
  remote::ComServer::Stub& stub_;
  std::string id_;
  grpc::ClientContext attach_;
  std::unique_ptr<grpc::ClientReaderWriter<remote::SessionMessage, remote::SessionMessage>> stream_;
  bool opened_ = false;
  std::future<bool> ended_;  // waited for after the destructor's cancel
};

// A call of `member` on `object` with these text arguments, the last by reference.
remote::InvokeRequest CallOf(uint64_t object, const char16_t* member,
                             const std::vector<std::u16string>& args) {
  remote::InvokeRequest request;
  request.set_object(object);
  request.set_name(remote::TextBytes(member));
  request.set_kind(1);
  for (const auto& text : args)
    request.add_args()->mutable_value()->set_text(remote::TextBytes(text));
  request.mutable_args()->rbegin()->set_by_ref(true);
  return request;
}

// The threads of a process ("Threads:" of /proc/PID/status), -1 when it is gone.
int Threads(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

// Under the address sanitizer freed memory waits in its quarantine: the
// server's size says little.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSizesMeanSomething = false;
#else
constexpr bool kSizesMeanSomething = true;
#endif

// A call with one argument of `size` bytes.
remote::InvokeRequest HugeRequest(size_t size) {
  remote::InvokeRequest request;
  request.mutable_header()->set_session(std::string(16, 'x'));
  request.mutable_header()->set_call_id(1);
  request.mutable_args()->Add()->mutable_value()->set_byte_array(std::string(size, 'x'));
  return request;
}

TEST_P(RemoteLimitsTest, AHugeMessageIsRefusedBeforeTheServerHoldsIt) {
  const size_t size = static_cast<size_t>(MessageMiB()) << 20;
  struct Case {
    const char* what;
    const char* client;
    grpc::StatusCode code;
  } cases[] = {
      {"a client not on the list", "HOST2", grpc::StatusCode::PERMISSION_DENIED},
      {"an allowed client", "HOST1", grpc::StatusCode::RESOURCE_EXHAUSTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartServer({}, {{"NUBRA_REMOTE_MAXMESSAGEMB", std::to_string(kLimitMiB)}});
    // A host served all the while.
    ObjectRef served = CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
    const long before = MemoryKiB(server_->Pid(), "VmHWM");
    ASSERT_GT(before, 0);
    auto stub = RawClient(c.client);
    // A session of the client, open on the same connection all the while.
    std::optional<RawSession> session;
    if (c.code == grpc::StatusCode::RESOURCE_EXHAUSTED) {
      session.emplace(*stub, 1);
      ASSERT_TRUE(session->Opened());
    }
    const remote::InvokeRequest request = HugeRequest(size);
    remote::CallReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    const grpc::Status status = stub->Invoke(&context, request, &reply);
    EXPECT_EQ(status.error_code(), c.code) << status.error_message();
    const long grown = MemoryKiB(server_->Pid(), "VmHWM") - before;
    std::printf("%s: %d MiB message, server peak grew by %ld KiB\n", c.what, MessageMiB(), grown);
    if (c.code == grpc::StatusCode::RESOURCE_EXHAUSTED) {
      EXPECT_NE(status.error_message().find("larger than"), std::string::npos)
          << status.error_message();
      EXPECT_TRUE(session->Create(1, u"QarnStatus.QarnMessage").ok());
    }
    EXPECT_LT(grown, 4 * kLimitMiB * 1024) << "the server held the message";
    EXPECT_NO_THROW(CallMethod(Variant(served), u"Message", u"B-001", u"8"));
  }
}

// A plain TCP connection to the server that says nothing; -1 when it cannot connect.
// A TCP connection to `host`:`port`, from the address `source` when given.
int Connect(const std::string& host, int port, const std::string& source = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  const bool bound =
      source.empty() || (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) == 1 &&
                         ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0);
  if (fd < 0 || !bound || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// True when the server has closed the connection.
bool Closed(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The TLS front's own bounds: connections past kMaxConnections, or past
// kMaxConnectionsPerAddress from one address, are closed at once (and
// logged), one that never makes its handshake is closed after kHandshakeTime,
// and a host connected before is served all the while.
TEST_P(RemoteLimitsTest, TheFrontClosesConnectionsPastItsCapAndHandshakesThatNeverCome) {
  const Variant served(CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER"));
  const int threads = Threads(server_->Pid());
  const auto start = std::chrono::steady_clock::now();
  constexpr int kExtra = 4;
  const std::vector<std::string> sources = Sources();
  // Over loopback they come from several addresses and meet the cap of all
  // connections; from the client namespace's one address, the cap per address.
  const int room =
      sources.size() > 1 ? comserver::kMaxConnections : comserver::kMaxConnectionsPerAddress;
  std::vector<int> sockets;
  for (int i = 0; i < comserver::kMaxConnections + kExtra; ++i) {
    sockets.push_back(Connect(server_->Host(), server_->Port(), sources[i % sources.size()]));
    ASSERT_GE(sockets.back(), 0) << i;
  }
  const long beyond = static_cast<long>(sockets.size()) - room;
  auto closed = [&] { return std::count_if(sockets.begin(), sockets.end(), Closed); };
  // A slow machine may take a while to accept them all.
  for (int i = 0; i < 50 && closed() < beyond; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The host's own connection holds a place too.
  EXPECT_GE(closed(), beyond);
  EXPECT_LE(closed(), beyond + 2);
  EXPECT_NE(ServerLog().find("connection(s), the last from"), std::string::npos) << ServerLog();
  EXPECT_LE(Threads(server_->Pid()), threads + comserver::kMaxConnections + 2);
  EXPECT_NO_THROW(CallMethod(served, u"Message", u"B-001", u"8"));
  std::this_thread::sleep_until(start + comserver::kHandshakeTime);
  const auto late = start + comserver::kHandshakeTime + std::chrono::seconds(5);
  while (closed() < static_cast<long>(sockets.size()) && std::chrono::steady_clock::now() < late)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(closed(), static_cast<long>(sockets.size())) << "handshakes waited for past their time";
  EXPECT_NE(ServerLog().find("no handshake within"), std::string::npos) << ServerLog();
  for (int fd : sockets) ::close(fd);
  // The places are free again.
  auto stub = RawClient("HOST1");
  RawSession session(*stub, 1);
  EXPECT_TRUE(session.Opened());
  EXPECT_NO_THROW(CallMethod(served, u"Message", u"B-001", u"8"));
}

constexpr std::string_view kPreface("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24);

// An HTTP/2 frame.
std::string Frame(uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload) {
  const size_t n = payload.size();
  std::string f{static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n),
                static_cast<char>(type), static_cast<char>(flags)};
  for (int shift : {24, 16, 8, 0}) f += static_cast<char>(stream >> shift);
  return f + payload;
}

// A TLS client with the certificate `name` on a plain socket, offering `alpn`
// ("" for none).
class RawTls {
 public:
  RawTls(const TestCertificates& certs, int fd, const std::string& alpn,
         const std::string& name = "HOST1")
      : context_(SSL_CTX_new(TLS_client_method())), fd_(fd) {
    SSL_CTX_use_certificate_file(context_, certs.Pem(name).c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context_, certs.Key(name).c_str(), SSL_FILETYPE_PEM);
    if (!alpn.empty()) {
      const std::string wire = std::string(1, static_cast<char>(alpn.size())) + alpn;
      SSL_CTX_set_alpn_protos(context_, reinterpret_cast<const unsigned char*>(wire.data()),
                              static_cast<unsigned>(wire.size()));
    }
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    handshake_ = SSL_connect(ssl_) == 1;
  }
  ~RawTls() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(fd_);
  }
  bool Handshake() const { return handshake_; }
  // True when the server has closed the connection (it said so, or it is gone).
  bool Ended() const {
    pollfd ready{fd_, POLLRDHUP, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR));
  }
  void Send(const std::string& bytes) {
    SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
  }
  // True when the server closes the connection within 5 seconds (what it
  // sends before is read and dropped).
  bool ClosedByServer() {
    char buffer[4096];
    for (;;) {
      if (SSL_read(ssl_, buffer, sizeof buffer) > 0) continue;
      const int error = SSL_get_error(ssl_, -1);
      return !(error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
  }

 private:
  SSL_CTX* context_;
  SSL* ssl_ = nullptr;
  int fd_;
  bool handshake_ = false;
};

// A connection the front cannot hand to gRPC as HTTP/2, or whose frames are
// malformed, is closed with the reason logged; the host served goes on.
TEST_P(RemoteLimitsTest, TheFrontClosesAConnectionThatIsNoSoundHttp2) {
  const Variant served(CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER"));
  const std::string preface("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 24);
  const std::string settings("\0\0\0\4\0\0\0\0\0", 9);
  struct Case {
    const char* what;
    std::string alpn, bytes;
    bool handshake;
    const char* logged;
  } cases[] = {
      {"no ALPN", "", "", true, "did not offer HTTP/2"},
      {"ALPN without h2", "http/1.1", "", false, "no TLS connection with"},
      {"not the HTTP/2 preface", "h2", "GET / HTTP/1.1\r\n\r\n", true, "connection preface"},
      {"DATA on stream 0", "h2", preface + settings + std::string("\0\0\1\0\0\0\0\0\0x", 10), true,
       "a DATA frame on stream 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t logged = ServerLog().size();
    RawTls client(*certs_, Connect(server_->Host(), server_->Port()), c.alpn);
    EXPECT_EQ(client.Handshake(), c.handshake);
    if (client.Handshake()) {
      if (!c.bytes.empty()) client.Send(c.bytes);
      EXPECT_TRUE(client.ClosedByServer());
    }
    std::string log;
    for (int i = 0; i < 50 && log.find(c.logged) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      log = ServerLog().substr(logged);
    }
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
  EXPECT_NO_THROW(CallMethod(served, u"Message", u"B-001", u"8"));
}

// A small compressed message that would inflate far beyond Remote/MaxMessageMB
// is refused without the server inflating it; the host's session goes on.
TEST_P(RemoteLimitsTest, ACompressedMessageIsRefusedBeforeTheServerInflatesIt) {
  const size_t size = static_cast<size_t>(MessageMiB()) << 20;
  for (const grpc_compression_algorithm algorithm : {GRPC_COMPRESS_GZIP, GRPC_COMPRESS_DEFLATE}) {
    SCOPED_TRACE(algorithm);
    StartServer({}, {{"NUBRA_REMOTE_MAXMESSAGEMB", std::to_string(kLimitMiB)}});
    const long before = MemoryKiB(server_->Pid(), "VmHWM");
    ASSERT_GT(before, 0);
    auto stub = RawClient("HOST1");
    RawSession session(*stub, 1);
    ASSERT_TRUE(session.Opened());
    const remote::InvokeRequest request = HugeRequest(size);
    remote::CallReply reply;
    grpc::ClientContext context;
    context.set_compression_algorithm(algorithm);
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    const grpc::Status status = stub->Invoke(&context, request, &reply);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED) << status.error_message();
    const long grown = MemoryKiB(server_->Pid(), "VmHWM") - before;
    std::printf("compressed %d MiB message (%s), server peak grew by %ld KiB\n", MessageMiB(),
                algorithm == GRPC_COMPRESS_GZIP ? "gzip" : "deflate", grown);
    if (kSizesMeanSomething) {
      EXPECT_LT(grown, 4 * kLimitMiB * 1024) << "the server inflated the message";
    }
    EXPECT_TRUE(session.Create(1, u"QarnStatus.QarnMessage").ok());
  }
}

// Strangers with a certificate of an allowed name that the site's authority
// did not issue make their handshakes and hold their connections: the front
// keeps a few of them (kMaxRefused, kMaxRefusedPerAddress) for a while, and an
// allowed host still connects and is served. Once they are gone, such a
// client's call gets its reason again.
TEST_P(RemoteLimitsTest, StrangersHoldNoPlaceAnAllowedHostNeeds) {
  // A handshake the front cuts short must cost a write error, not the test.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> sources = Sources();
  const long kept =
      std::min<long>(comserver::kMaxRefused, comserver::kMaxRefusedPerAddress * sources.size());
  std::vector<std::unique_ptr<RawTls>> strangers;
  for (int i = 0; i < comserver::kMaxConnections + 4; ++i) {
    const int fd = Connect(server_->Host(), server_->Port(), sources[i % sources.size()]);
    ASSERT_GE(fd, 0) << i;
    strangers.push_back(std::make_unique<RawTls>(*certs_, fd, "h2", "other-HOST1"));
  }
  auto open = [&] {
    return std::count_if(strangers.begin(), strangers.end(),
                         [](const auto& s) { return s->Handshake() && !s->Ended(); });
  };
  for (int i = 0; i < 50 && open() > kept; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(open(), kept);
  EXPECT_NE(ServerLog().find("clients that would be refused are open"), std::string::npos)
      << ServerLog();
  auto host = RawClient("HOST1");
  RawSession session(*host, 1);
  EXPECT_TRUE(session.Opened());
  EXPECT_TRUE(session.Create(1, u"QarnStatus.QarnMessage").ok());
  // Those kept are closed after kRefusedTime.
  const auto late =
      std::chrono::steady_clock::now() + comserver::kRefusedTime + std::chrono::seconds(5);
  while (open() > 0 && std::chrono::steady_clock::now() < late)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(open(), 0);
  strangers.clear();
  auto stranger = RawClient("other-HOST1");
  RawSession refused(*stranger, 2);
  EXPECT_FALSE(refused.Opened());
  const grpc::Status status = refused.Create(1, u"QarnStatus.QarnMessage");
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAUTHENTICATED) << status.error_message();
}

// A header block that never ends (one field's value told as 1 GiB, then
// CONTINUATION after CONTINUATION) is cut by the front before gRPC buffers it:
// the connection closes, the server's peak stays small, and a host is served.
TEST_P(RemoteLimitsTest, AnEndlessHeaderBlockIsCutBeforeTheServerHoldsIt) {
  ::signal(SIGPIPE, SIG_IGN);
  const Variant served(CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER"));
  const long before = MemoryKiB(server_->Pid(), "VmHWM");
  ASSERT_GT(before, 0);
  // A literal field without indexing, name "a", its value's length 1 GiB (an
  // HPACK integer: 127, then 7 bits a byte).
  std::string block("\0\1a\x7f", 4);
  for (uint32_t rest = (1u << 30) - 127; rest; rest >>= 7)
    block += static_cast<char>((rest >= 128 ? 0x80 : 0) | (rest & 0x7f));
  RawTls client(*certs_, Connect(server_->Host(), server_->Port()), "h2");
  ASSERT_TRUE(client.Handshake());
  client.Send(std::string(kPreface) + Frame(4, 0, 0, "") + Frame(1, 0, 1, block));
  const std::string continuation = Frame(9, 0, 1, std::string(16384, 'x'));
  std::string burst;
  for (int i = 0; i < 64; ++i) burst += continuation;  // 1 MiB
  for (int i = 0; i < 48 && !client.Ended(); ++i) client.Send(burst);
  EXPECT_TRUE(client.ClosedByServer());
  const long grown = MemoryKiB(server_->Pid(), "VmHWM") - before;
  std::printf("an endless header block: server peak grew by %ld KiB\n", grown);
  if (kSizesMeanSomething) {
    EXPECT_LT(grown, 16 * 1024) << "the server held the header block";
  }
  EXPECT_NE(ServerLog().find("header block"), std::string::npos) << ServerLog();
  EXPECT_NO_THROW(CallMethod(served, u"Message", u"B-001", u"8"));
}

// A client that sends PING or SETTINGS frames without reading their
// acknowledgements is closed before gRPC's queue of answers grows large.
TEST_P(RemoteLimitsTest, PingsAndSettingsNeverReadAreBounded) {
  ::signal(SIGPIPE, SIG_IGN);
  const Variant served(CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER"));
  const long before = MemoryKiB(server_->Pid(), "VmHWM");
  ASSERT_GT(before, 0);
  struct Case {
    const char* what;
    std::string frame;
  } cases[] = {
      {"PING", Frame(6, 0, 0, std::string(8, 'p'))},
      {"SETTINGS", Frame(4, 0, 0, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = Connect(server_->Host(), server_->Port());
    timeval timeout{2, 0};  // a server that stops reading fails a write
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    RawTls client(*certs_, fd, "h2");
    ASSERT_TRUE(client.Handshake());
    client.Send(std::string(kPreface) + Frame(4, 0, 0, ""));
    std::string burst;
    for (int i = 0; i < 65536; ++i) burst += c.frame;
    for (int i = 0; i < 16 && !client.Ended(); ++i) client.Send(burst);
    EXPECT_TRUE(client.ClosedByServer());
    const long grown = MemoryKiB(server_->Pid(), "VmHWM") - before;
    std::printf("%s frames never read: server peak grew by %ld KiB\n", c.what, grown);
    if (kSizesMeanSomething) {
      EXPECT_LT(grown, 16 * 1024) << "the server held the answers";
    }
  }
  EXPECT_NE(ServerLog().find("unanswered"), std::string::npos) << ServerLog();
  EXPECT_NO_THROW(CallMethod(served, u"Message", u"B-001", u"8"));
}

// Our client confirms each reply with its next call: threads of one host
// sending far more than the session may keep are never refused.
TEST_P(RemoteLimitsTest, OurClientsRepliesStayWithinTheBounds) {
  constexpr int kThreads = 4, kCalls = 40;  // 160 calls of 1 MiB
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      try {
        const Variant control(Control());
        for (int i = 0; i < kCalls; ++i) {
          Variant text = std::u16string(512 * 1024, u'x');
          CallMethod(control, u"FailWith", u"Nothing", 0, Variant::ByRef(text));
        }
      } catch (const ComError& e) {
        ADD_FAILURE() << ToUtf8(e.Description());
        ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

// Replies a client never confirms (answered_below 0) are kept up to the
// session's limits, and then its new calls are refused, not run; every reply
// kept still answers its call sent again, and confirming makes room.
TEST_P(RemoteLimitsTest, RepliesNeverConfirmedAreKeptWithinBounds) {
  auto stub = RawClient("HOST1");
  RawSession session(*stub, 1);
  ASSERT_TRUE(session.Opened());
  uint64_t control = 0;
  ASSERT_TRUE(session.Create(1, u"NubraTest.Recorder", &control).ok());
  // FailWith("Nothing", 0, text) does nothing; its by-reference text of 1 MiB comes back.
  remote::InvokeRequest call =
      CallOf(control, u"FailWith", {u"Nothing", u"", std::u16string(512 * 1024, u'x')});
  call.mutable_args(1)->mutable_value()->set_long_value(0);
  const long before = MemoryKiB(server_->Pid(), "VmRSS");
  constexpr int kCalls = 200;
  uint64_t id = 2;
  int run = 0;
  grpc::Status refusal;
  for (; id < 2 + kCalls; ++id) {
    remote::CallReply reply;
    const grpc::Status status = session.Invoke(call, id, 0, std::chrono::seconds(20), &reply);
    if (!status.ok()) {
      refusal = status;
      break;
    }
    ASSERT_FALSE(reply.has_fault());
    ++run;
  }
  const long grown = MemoryKiB(server_->Pid(), "VmRSS") - before;
  std::printf("%d calls of 1 MiB never confirmed: %d run, the server grew by %ld KiB\n", kCalls,
              run, grown);
  EXPECT_EQ(refusal.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED) << refusal.error_message();
  EXPECT_LE(static_cast<size_t>(run), (comserver::kMaxRecordBytes >> 20) + 1);
  if (kSizesMeanSomething) {
    EXPECT_LT(grown, 2 * static_cast<long>(comserver::kMaxRecordBytes >> 10));
  }
  // The first and the last reply kept answer their calls sent again.
  for (uint64_t again : {uint64_t{2}, id - 1}) {
    remote::CallReply reply;
    EXPECT_TRUE(session.Invoke(call, again, 0, std::chrono::seconds(20), &reply).ok()) << again;
    EXPECT_EQ(reply.out_size(), 1) << again;
  }
  struct Case {
    const char* what;
    uint64_t call, answeredBelow;
    grpc::StatusCode code;
  } cases[] = {
      {"confirmed, the replies make room", id, id, grpc::StatusCode::OK},
      {"the limit ahead of the calls answered", id + 1 + comserver::kMaxCallsAhead, id + 1,
       grpc::StatusCode::RESOURCE_EXHAUSTED},
      {"just within it", id + comserver::kMaxCallsAhead, id + 1, grpc::StatusCode::OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    remote::CallReply reply;
    EXPECT_EQ(session.Invoke(call, c.call, c.answeredBelow, std::chrono::seconds(20), &reply)
                  .error_code(),
              c.code);
  }
}

// One client's sessions beyond the limit end the oldest: a host that
// reconnects is served at once, and the server keeps no more than the limit.
TEST_P(RemoteLimitsTest, AClientsOldestSessionsGiveWayToItsNewOnes) {
  constexpr int kExtra = 4;
  constexpr int kOpened = static_cast<int>(comserver::kMaxSessionsPerClient) + kExtra;
  auto stub = RawClient("HOST1");
  std::vector<std::unique_ptr<RawSession>> sessions;
  for (int i = 0; i < kOpened; ++i) {
    sessions.push_back(std::make_unique<RawSession>(*stub, i));
    ASSERT_TRUE(sessions.back()->Opened()) << i;
  }
  for (int i = 0; i < kExtra; ++i) {
    EXPECT_TRUE(sessions[i]->EndedByTheServer()) << i;
    EXPECT_EQ(sessions[i]->Create(1, u"QarnStatus.QarnMessage").error_code(),
              grpc::StatusCode::NOT_FOUND)
        << i;
  }
  for (int i : {kExtra, kOpened - 1})
    EXPECT_TRUE(sessions[i]->Create(1, u"QarnStatus.QarnMessage").ok()) << i;
  // Another client's sessions do not count.
  StartServer({}, {{"NUBRA_REMOTE_ALLOWEDCLIENTS", "HOST1,HOST2"}});
  auto host1 = RawClient("HOST1");
  auto host2 = RawClient("HOST2");
  RawSession other(*host2, 0);
  ASSERT_TRUE(other.Opened());
  sessions.clear();
  for (int i = 0; i < kOpened; ++i) sessions.push_back(std::make_unique<RawSession>(*host1, i + 1));
  EXPECT_TRUE(other.Create(1, u"QarnStatus.QarnMessage").ok());
  EXPECT_TRUE(sessions[kExtra - 1]->EndedByTheServer());
}

// Calls of one session that wait behind a slow one are bounded, the rest
// refused at once; the waiters give up when their callers do, so their
// threads go.
TEST_P(RemoteLimitsTest, CallsWaitingInASessionAreBoundedAndGiveUpWithTheirCallers) {
  constexpr int kSlowMs = 4000;
  StartServer({"--delay-calls-of", "Message", std::to_string(kSlowMs)});
  auto stub = RawClient("HOST1");
  RawSession session(*stub, 1);
  ASSERT_TRUE(session.Opened());
  uint64_t message = 0;
  ASSERT_TRUE(session.Create(1, u"QarnStatus.QarnMessage", &message).ok());
  const remote::InvokeRequest call = CallOf(message, u"Message", {u"B-001", u"8"});
  std::thread slow([&] {
    remote::InvokeRequest request = call;
    remote::CallReply reply;
    EXPECT_TRUE(session.Invoke(request, 2, 2, std::chrono::seconds(20), &reply).ok());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int before = Threads(server_->Pid());
  constexpr int kCallers = 3 * comserver::kMaxWaitingCalls;
  const auto deadline = std::chrono::milliseconds(1500);
  std::vector<grpc::StatusCode> codes(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      remote::InvokeRequest request = call;
      remote::CallReply reply;
      codes[i] = session.Invoke(request, 3 + i, 2, deadline, &reply).error_code();
    });
  }
  std::this_thread::sleep_for(deadline / 2);
  const int waiting = Threads(server_->Pid());
  for (auto& caller : callers) caller.join();
  // The waiters notice their cancellation within a poll; their threads end.
  int after = Threads(server_->Pid());
  for (int i = 0; i < 20 && after > before + 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = Threads(server_->Pid());
  }
  std::printf(
      "server threads: %d with a slow call, %d with %d calls behind it, %d after they gave up\n",
      before, waiting, kCallers, after);
  const auto refused = std::count(codes.begin(), codes.end(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  // kMaxWaitingCalls wait; a caller that reaches the server only after a
  // waiter gave up (a slow machine) may wait in its place.
  EXPECT_LE(refused, kCallers - comserver::kMaxWaitingCalls);
  EXPECT_GE(refused, kCallers - 2 * comserver::kMaxWaitingCalls);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), grpc::StatusCode::DEADLINE_EXCEEDED),
            kCallers - refused);
  EXPECT_LE(waiting, before + comserver::kMaxWaitingCalls + 4);
  EXPECT_LE(after, before + 2) << "waiting calls outlived their callers";
  slow.join();
}

}  // namespace
}  // namespace nubra::testing
