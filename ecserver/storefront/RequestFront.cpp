#include "ecserver/storefront/RequestFront.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ecserver/storefront/HeldStream.h"
#include "ecserver/storefront/RequestHead.h"

namespace nubra::shop {

namespace {

using Clock = std::chrono::steady_clock;

// A refused client's further bytes are read and dropped for this long, or this many, so that
// closing with unread bytes (a reset) does not destroy the refusal on its way.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr size_t kMaxDrainBytes = 1 << 20;
// After accept fails for want of descriptors, the listener rests this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

struct Connection {
  int fd = -1;
  std::string peer;
  int peerPort = 0;
  std::string received;  // unanswered bytes, from the start of a request
  Clock::time_point deadline;
  size_t served = 0;
  bool keep = true;      // set by the worker: the connection may carry another request
  bool closing = false;  // refused: its reply is sent, its input drained until the deadline
  size_t drained = 0;
};
using ConnectionPtr = std::unique_ptr<Connection>;

// Best effort: a client that does not take a short refusal at once does not get it.
void SendRefusal(int fd, int status, const char* reason) {
  const std::string body = std::string(reason) + "\n";
  const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                            "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                            "X-Content-Type-Options: nosniff\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

struct RequestFront::Impl {
  FrontLimits limits;
  Serve serve;
  int listener = -1;
  int wake = -1;
  std::atomic<bool> stopping{false};

  // The front thread's own.
  std::unordered_map<int, ConnectionPtr> waiting;
  std::unordered_map<std::string, size_t> perAddress;
  size_t open = 0;
  Clock::time_point acceptPausedUntil;

  // Shared with the workers.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<ConnectionPtr> jobs;
  std::vector<ConnectionPtr> returned;
  std::set<int> active;
  std::unordered_map<std::string, size_t> busy;  // workers answering each address
  size_t busyPerAddress = 1;
  bool poolStopping = false;
  std::vector<std::thread> workers;

  void Wake() const {
    const uint64_t one = 1;
    (void)::write(wake, &one, sizeof one);
  }

  // The first request whose address may have another worker (under `mutex`).
  std::deque<ConnectionPtr>::iterator NextJob() {
    return std::find_if(jobs.begin(), jobs.end(), [&](const ConnectionPtr& c) {
      const auto it = busy.find(c->peer);
      return it == busy.end() || it->second < busyPerAddress;
    });
  }

  void Work() {
    for (;;) {
      ConnectionPtr c;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return poolStopping || NextJob() != jobs.end(); });
        if (poolStopping) return;
        const auto next = NextJob();
        c = std::move(*next);
        jobs.erase(next);
        active.insert(c->fd);
        ++busy[c->peer];
      }
      const bool last = c->served + 1 >= limits.maxRequestsPerConnection;
      HeldStream stream(c->fd, c->received, c->peer, c->peerPort, limits.writeTimeout);
      const bool keep = serve(stream, last);
      c->received.erase(0, stream.Consumed());
      ++c->served;
      c->keep = keep && !last;
      {
        std::lock_guard lock(mutex);
        active.erase(c->fd);
        if (--busy[c->peer] == 0) busy.erase(c->peer);
        returned.push_back(std::move(c));
      }
      ready.notify_all();  // a request held back for its address may go now
      Wake();
    }
  }

  void Close(ConnectionPtr c) {
    ::close(c->fd);
    --open;
    auto it = perAddress.find(c->peer);
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
  }

  void Refuse(Connection& c, int status, const char* reason) {
    SendRefusal(c.fd, status, reason);
    ::shutdown(c.fd, SHUT_WR);
    c.closing = true;
    std::string().swap(c.received);
    c.deadline = Clock::now() + kDrainTime;
  }

  // Looks at what `fd` has sent: a whole request goes to a worker, a bad one is refused.
  void Examine(int fd) {
    Connection& c = *waiting.at(fd);
    const HeadScan scan = ScanRequest(c.received, limits.request);
    if (scan.state == HeadScan::State::kRefused) return Refuse(c, scan.status, scan.reason);
    if (scan.state != HeadScan::State::kComplete) return;
    ConnectionPtr job = std::move(waiting.at(fd));
    waiting.erase(fd);
    {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(job));
    }
    ready.notify_one();
  }

  void ReadFrom(int fd) {
    Connection& c = *waiting.at(fd);
    char chunk[16 * 1024];
    if (c.closing) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) c.drained += static_cast<size_t>(n);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || c.drained > kMaxDrainBytes) {
        Drop(fd);
      }
      return;
    }
    const size_t cap = limits.request.maxHeadBytes + limits.request.maxBodyBytes;
    const size_t room = cap > c.received.size() ? cap - c.received.size() : 0;
    if (room == 0) return Refuse(c, 413, "The request is too large.");
    const ssize_t n = ::recv(fd, chunk, std::min(room, sizeof chunk), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) return Drop(fd);
    c.received.append(chunk, static_cast<size_t>(n));
    Examine(fd);
  }

  void Drop(int fd) {
    ConnectionPtr c = std::move(waiting.at(fd));
    waiting.erase(fd);
    Close(std::move(c));
  }

  void AcceptAll() {
    for (;;) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          acceptPausedUntil = Clock::now() + kAcceptPause;
        }
        return;
      }
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      if (!NumericAddress(addr, len, c->peer, c->peerPort)) c->peer = "?";
      const auto it = perAddress.find(c->peer);
      if (open >= limits.maxConnections ||
          (it != perAddress.end() && it->second >= limits.maxConnectionsPerAddress)) {
        SendRefusal(fd, 503, "The storefront has too many connections; try again later.");
        ::close(fd);
        continue;
      }
      ++open;
      ++perAddress[c->peer];
      c->deadline = Clock::now() + limits.requestTimeout;
      waiting.emplace(fd, std::move(c));
    }
  }

  // Connections a worker has answered: closed, or waiting for their next request.
  void TakeReturned() {
    std::vector<ConnectionPtr> back;
    {
      std::lock_guard lock(mutex);
      back.swap(returned);
    }
    for (ConnectionPtr& c : back) {
      if (!c->keep) {
        Close(std::move(c));
        continue;
      }
      const int fd = c->fd;
      c->deadline = Clock::now() + limits.requestTimeout;
      const bool pipelined = !c->received.empty();
      waiting.emplace(fd, std::move(c));
      if (pipelined) Examine(fd);
    }
  }

  // A request that has not arrived in time is refused; an idle connection just closed.
  void Expire() {
    const auto now = Clock::now();
    std::vector<int> late;
    for (const auto& [fd, c] : waiting) {
      if (c->deadline <= now) late.push_back(fd);
    }
    for (int fd : late) {
      Connection& c = *waiting.at(fd);
      if (c.closing || c.received.empty()) {
        Drop(fd);
      } else {
        Refuse(c, 408, "The request did not arrive in time.");
      }
    }
  }

  int PollTimeout() const {
    const auto now = Clock::now();
    auto next = now + std::chrono::seconds(1);
    for (const auto& [fd, c] : waiting) next = std::min(next, c->deadline);
    if (acceptPausedUntil > now) next = std::min(next, acceptPausedUntil);
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::max<decltype(ms)>(ms, 0));
  }

  void Loop() {
    std::vector<pollfd> fds;
    while (!stopping) {
      fds.clear();
      fds.push_back({wake, POLLIN, 0});
      const bool accepting = Clock::now() >= acceptPausedUntil;
      fds.push_back({accepting ? listener : -1, POLLIN, 0});
      for (const auto& [fd, c] : waiting) fds.push_back({fd, POLLIN, 0});
      const int n = ::poll(fds.data(), fds.size(), PollTimeout());
      if (n < 0 && errno != EINTR) return;
      if (fds[0].revents) {
        uint64_t count;
        (void)::read(wake, &count, sizeof count);
      }
      TakeReturned();
      if (fds[1].revents) AcceptAll();
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents && waiting.count(fds[i].fd)) ReadFrom(fds[i].fd);
      }
      Expire();
    }
  }

  void StopWorkers() {
    {
      std::lock_guard lock(mutex);
      poolStopping = true;
      // A reply still being written ends now rather than at its write timeout.
      for (int fd : active) ::shutdown(fd, SHUT_RDWR);
    }
    ready.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
    for (ConnectionPtr& c : jobs) Close(std::move(c));
    jobs.clear();
    for (ConnectionPtr& c : returned) Close(std::move(c));
    returned.clear();
    std::vector<int> left;
    for (const auto& [fd, c] : waiting) left.push_back(fd);
    for (int fd : left) Drop(fd);
  }
};

RequestFront::RequestFront(FrontLimits limits, Serve serve) : impl_(std::make_unique<Impl>()) {
  impl_->limits = std::move(limits);
  impl_->serve = std::move(serve);
  impl_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

RequestFront::~RequestFront() {
  Stop();
  if (impl_->listener >= 0) ::close(impl_->listener);
  if (impl_->wake >= 0) ::close(impl_->wake);
}

int RequestFront::Bind(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (impl_->listener >= 0 ||
      ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return -1;
  }
  for (addrinfo* ai = found; ai && impl_->listener < 0; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // Only SO_REUSEADDR (a restart binds again at once), never SO_REUSEPORT, with which a
    // second process could listen on the same port and take half of the requests.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      impl_->listener = fd;
    } else {
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (impl_->listener < 0) return -1;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  std::string ip;
  int bound = -1;
  if (::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      !NumericAddress(addr, len, ip, bound)) {
    return -1;
  }
  return bound;
}

bool RequestFront::Run() {
  Impl& d = *impl_;
  if (d.listener < 0 || d.wake < 0) return false;
  const size_t cores = std::thread::hardware_concurrency();
  const size_t count =
      d.limits.workers ? d.limits.workers : std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 8, 64);
  {
    std::lock_guard lock(d.mutex);
    d.poolStopping = false;
    // One address (a client reading its replies slowly) never holds every worker.
    d.busyPerAddress = count > 1 ? count - 1 : 1;
  }
  for (size_t i = 0; i < count; ++i) d.workers.emplace_back([&d] { d.Work(); });
  d.Loop();
  d.StopWorkers();
  return true;
}

void RequestFront::Stop() {
  impl_->stopping = true;
  if (impl_->wake >= 0) impl_->Wake();
}

}  // namespace nubra::shop
