// A real storefront (an empty shop) against clients that send too much, too slowly, or too
// many connections: each is refused or bounded, and others are served meanwhile.
#include "ecserver/storefront/RequestFront.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/UploadFixture_test.h"
#include "ecserver/storefront/ShopServer.h"
#include "platform/testing/TestSupport.h"

namespace nubra::shop {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One TCP connection to 127.0.0.1:`port` from `source`, spoken to byte by byte.
class RawClient {
 public:
  // `receiveBuffer`: the socket's receive buffer, when not the system's (a small one makes
  // a client that does not read stop the server's writes soon).
  explicit RawClient(int port, const char* source = "127.0.0.1", int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  // Whether ReadToClose saw the server close the connection (not just its time run out).
  bool Closed() const { return closed_; }

  // False once the server no longer takes what is sent.
  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Everything the server sends until it closes, or until `limit` passes.
  std::string ReadToClose(std::chrono::milliseconds limit = 5s) {
    std::string all;
    const auto end = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      all.append(buf, static_cast<size_t>(n));
    }
    return all;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// The status of the first reply in `reply` ("HTTP/1.1 431 ..."), 0 when there is none.
int StatusOf(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string HeaderLines(size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i)
    s += "X-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
  return s;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

const std::string kGet = "GET / HTTP/1.1\r\nHost: x\r\n";

// An empty shop on a free port of 127.0.0.1, with short times so the tests are short.
class RequestFrontTest : public ::testing::Test {
 protected:
  void Start(FrontLimits limits) {
    server_ = std::make_unique<ShopServer>(ec::StoreAddress{dir_.Path() / "ec", {}, {}}, limits);
    port_ = server_->Bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    if (!server_) return;
    const auto asked = Clock::now();
    server_->Stop();
    thread_.join();
    EXPECT_LT(Clock::now() - asked, 5s) << "a stop waits for no client";
  }

  // GET / from a well-behaved client: the status, or 0 when it got no answer within 3 s.
  int Probe(const char* source = "127.0.0.1") {
    RawClient client(port_, source);
    if (!client.Connected() || !client.Send(kGet + "Connection: close\r\n\r\n")) return 0;
    return StatusOf(client.ReadToClose(3s));
  }

  static FrontLimits Short() {
    FrontLimits limits;
    limits.requestTimeout = 1500ms;
    limits.workers = 2;
    return limits;
  }

  nubra::testing::TempDir dir_;
  std::unique_ptr<ShopServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(RequestFrontTest, AHeadTooLargeOrWithTooManyLinesIsRefusedAndNotHeld) {
  Start(Short());
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"100 header lines", kGet + HeaderLines(99) + "\r\n", 200},
      {"101 header lines", kGet + HeaderLines(100) + "\r\n", 431},
      {"a 16 KiB line", kGet + "X-Big: " + std::string(16 * 1024, 'v') + "\r\n\r\n", 431},
      {"5000 header lines sent at once", kGet + HeaderLines(5000) + "\r\n", 431},
      {"a chunked body", kGet + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
      {"a body over 64 KiB", kGet + "Content-Length: 65537\r\n\r\n", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port_);
    ASSERT_TRUE(client.Connected());
    client.Send(c.request);
    const std::string reply = client.ReadToClose();
    EXPECT_EQ(StatusOf(reply), c.status) << reply.substr(0, 200);
  }

  // A client that sends header lines as fast as it can, without end, is cut off: the server
  // keeps no more than its bound of it, and others are served meanwhile.
  const long before = ResidentKb();
  RawClient flood(port_);
  ASSERT_TRUE(flood.Connected());
  ASSERT_TRUE(flood.Send(kGet));
  const std::string chunk = HeaderLines(1000);  // about 50 KB
  size_t sent = 0;
  while (sent < 256u * 1024 * 1024 && flood.Send(chunk)) sent += chunk.size();
  EXPECT_LT(sent, 32u * 1024 * 1024) << "the server stops taking the flood";
  EXPECT_LT(ResidentKb() - before, 32 * 1024) << "kB grown while the flood came";
  EXPECT_EQ(Probe(), 200);
}

TEST_F(RequestFrontTest, SlowClientsTakeNoWorkerAndAreRefusedInTime) {
  Start(Short());
  // Fifteen times the workers, each sending one header line every 300 ms.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 30; ++i) {
    slow.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(slow.back()->Connected());
    ASSERT_TRUE(slow.back()->Send(kGet));
  }
  const auto started = Clock::now();
  int probes = 0;
  while (Clock::now() - started < 1200ms) {
    for (auto& s : slow) s->Send("X-Slow: 1\r\n");
    const auto asked = Clock::now();
    EXPECT_EQ(Probe(), 200) << "a well-behaved client is served while they trickle";
    EXPECT_LT(Clock::now() - asked, 2s);
    ++probes;
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_GE(probes, 2);
  // The whole head had 1.5 s to arrive, however steadily it trickled.
  for (auto& s : slow) {
    SCOPED_TRACE("a slow client");
    const std::string reply = s->ReadToClose(3s);
    EXPECT_EQ(StatusOf(reply), 408) << reply;
  }
  EXPECT_LT(Clock::now() - started, 8s);
}

TEST_F(RequestFrontTest, NoAddressTakesEveryConnection) {
  FrontLimits limits = Short();
  limits.maxConnectionsPerAddress = 4;
  limits.maxConnections = 6;
  Start(limits);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<RawClient>(port_, "127.0.0.1"));
  // The front takes connections in the order they came, so these four are counted first.
  EXPECT_EQ(Probe("127.0.0.1"), 503) << "a fifth connection from one address";
  EXPECT_EQ(Probe("127.0.0.2"), 200) << "another address is served";
  for (int i = 0; i < 2; ++i) idle.push_back(std::make_unique<RawClient>(port_, "127.0.0.2"));
  EXPECT_EQ(Probe("127.0.0.3"), 503) << "the seventh connection in all";
  // Connections that send nothing are closed at the request time limit, freeing their places.
  for (auto& c : idle) {
    EXPECT_EQ(c->ReadToClose(3s), "") << "an idle connection closes silently";
    EXPECT_TRUE(c->Closed());
  }
  EXPECT_EQ(Probe("127.0.0.1"), 200);
}

TEST_F(RequestFrontTest, ClientsThatDoNotReadTheirRepliesLeaveAWorkerToOthers) {
  // A picture larger than what the sockets' buffers take, so its reply's writes wait (made
  // large in place: an upload of it would take long).
  {
    ec::EcStore store(ec::StoreAddress{dir_.Path() / "ec", {}, {}});
    auto rows = ec::testing::MakeUpload(
        {{.product = "P1", .large = ec::testing::Picture{"big.png", "\x89PNG\r\n\x1A\n"}}});
    store.StoreUpload(127, ec::ReadUploadRows(*rows));
    std::filesystem::resize_file(store.PicturePath(127, "P1", 0, "big.png"), 16 << 20);
  }
  FrontLimits limits = Short();
  limits.writeTimeout = 5s;
  Start(limits);
  // As many as there are workers, from one address, none reading.
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 0; i < 2; ++i) {
    stalled.push_back(std::make_unique<RawClient>(port_, "127.0.0.1", 4096));
    ASSERT_TRUE(
        stalled.back()->Send("GET /kind/127/picture?id=P1&role=large HTTP/1.1\r\n"
                             "Host: x\r\n\r\n"));
  }
  std::this_thread::sleep_for(300ms);  // the first one's reply has filled its buffers
  const auto asked = Clock::now();
  EXPECT_EQ(Probe("127.0.0.2"), 200) << "another address finds a worker";
  EXPECT_LT(Clock::now() - asked, 2s) << "well before the stalled writes time out";
}

TEST_F(RequestFrontTest, AConnectionCarriesPipelinedRequestsUpToItsLimit) {
  FrontLimits limits = Short();
  limits.maxRequestsPerConnection = 3;
  Start(limits);
  {
    RawClient client(port_);
    ASSERT_TRUE(client.Send(kGet + "\r\n" + kGet + "Connection: close\r\n\r\n"));
    const std::string replies = client.ReadToClose();
    EXPECT_EQ(Count(replies, "HTTP/1.1 200 OK\r\n"), 2u) << replies;
  }
  {
    RawClient client(port_);
    ASSERT_TRUE(client.Send(kGet + "\r\n" + kGet + "\r\n" + kGet + "\r\n" + kGet + "\r\n"));
    const std::string replies = client.ReadToClose();
    EXPECT_EQ(Count(replies, "HTTP/1.1 200 OK\r\n"), 3u) << "the fourth is not read";
    EXPECT_EQ(Count(replies, "Connection: close\r\n"), 1u) << "the third says it closes";
  }
  {
    // A kept-alive connection's next request has its bounds too: one that stops half-way is
    // refused at the time limit.
    RawClient client(port_);
    ASSERT_TRUE(client.Send(kGet + "\r\n" + kGet));
    const std::string replies = client.ReadToClose(4s);
    EXPECT_EQ(Count(replies, "HTTP/1.1 200 OK\r\n"), 1u) << replies;
    EXPECT_EQ(Count(replies, "HTTP/1.1 408 Request Timeout\r\n"), 1u) << replies;
    EXPECT_TRUE(client.Closed());
  }
}

}  // namespace
}  // namespace nubra::shop
