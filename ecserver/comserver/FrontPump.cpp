/*
 * Shuttles bytes between a TLS connection and a gRPC socket in one loop of four non-blocking
 * steps, a read and a write for each side. The reads pass their bytes through the frame guard into
 * one of two pending outputs, which the writes empty. A pass in which no step got anywhere ends in
 * a poll for just the events those steps asked for.
 */
#include "ecserver/comserver/FrontPump.h"

#include <errno.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "ecserver/comserver/ServerLog.h"

namespace nubra::comserver {

namespace {

constexpr int kDrainMs = 1000;

// What a TLS call asks for before it can go on.
enum class Tls { kDone, kWantRead, kWantWrite, kClosed };

// `result` must come from the latest call on `ssl`. The error queue is emptied on failure because
// SSL_get_error also looks at it, and a leftover entry could make a later call look failed.
Tls Wait(SSL* ssl, int result) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
      return Tls::kWantRead;
    case SSL_ERROR_WANT_WRITE:
      return Tls::kWantWrite;
    default:
      ERR_clear_error();
      return Tls::kClosed;
  }
}

short Events(Tls wait) {
  return wait == Tls::kWantRead ? POLLIN : wait == Tls::kWantWrite ? POLLOUT : 0;
}

class Pumper {
 public:
  Pumper(SSL* ssl, int tcp, int grpc, FrameGuard& guard, size_t bufferBytes,
         const std::string& address)
      : ssl_(ssl),
        tcp_(tcp),
        grpc_(grpc),
        guard_(guard),
        address_(address),
        fromClient_(bufferBytes),
        fromServer_(bufferBytes) {}

  // `why` must be empty on entry, since any text in it ends the loop after the first pass.
  void Run(int stop, std::string& why) {
    for (;;) {
      tcpEvents_ = grpcEvents_ = 0;
      // The single `|` makes all four steps run; `||` would skip the rest after the first that
      // moved something.
      bool moved = ReadClient(why) | WriteServer() | ReadServer(why) | WriteClient();
      if (!why.empty()) return;
      // The client is gone and what it sent has reached gRPC; or gRPC is
      // gone and what it sent has reached the client.
      if ((!clientOpen_ && toServer_.Empty()) || (!serverOpen_ && toClient_.Empty())) return;
      // Progress in one step can unblock another that had already returned without asking for an
      // event, so polling now could miss it.
      if (moved) continue;
      // poll ignores a descriptor of -1, whereas a hung-up socket would be reported even with no
      // events requested and keep the loop spinning.
      pollfd fds[] = {{tcpEvents_ ? tcp_ : -1, tcpEvents_, 0},
                      {grpcEvents_ ? grpc_ : -1, grpcEvents_, 0},
                      {stop, POLLIN, 0}};
      // Once a side is gone, the other gets a bounded time to take what is left.
      const bool draining = !clientOpen_ || !serverOpen_;
      // The drain limit starts anew with each poll, so it bounds a wait without progress, not the
      // whole drain.
      const int ready = ::poll(fds, 3, draining ? kDrainMs : -1);
      if ((ready < 0 && errno != EINTR) || (ready == 0 && draining)) return;
      if (fds[2].revents) return;
    }
  }

 private:
  bool ReadClient(std::string& why) {
    if (!toServer_.Empty() || !clientOpen_) return false;
    size_t have = 0;
    // Reads on until the buffer is full or OpenSSL must wait, because decrypted bytes held inside
    // OpenSSL would not wake poll.
    while (have < fromClient_.size()) {
      const int n =
          SSL_read(ssl_, fromClient_.data() + have,
                   static_cast<int>(std::min<size_t>(fromClient_.size() - have, INT_MAX)));
      if (n > 0) {
        have += static_cast<size_t>(n);
        continue;
      }
      const Tls wait = Wait(ssl_, n);
      if (wait == Tls::kClosed) clientOpen_ = false;
      tcpEvents_ |= Events(wait);
      break;
    }
    // Bytes read before a close still go through the guard; a close with none counts as movement,
    // so Run checks its end conditions before polling.
    if (have == 0) return !clientOpen_;
    const uint64_t refused = guard_.Refused();
    if (!guard_.FromClient({fromClient_.data(), have}, toServer_, toClient_))
      why = guard_.Problem();
    if (guard_.Refused() > refused)
      Log(LogLevel::kWarning, "refused a message from " + address_ +
                                  " at its start: it is larger than Remote/MaxMessageMB");
    return true;
  }

  bool WriteServer() {
    if (toServer_.Empty()) return false;
    iovec iov[64];
    int count = 0;
    for (const auto& piece : toServer_.Pieces()) {
      // Further pieces wait for the next pass: of 70, at most 64 go out now.
      if (count == 64) break;
      iov[count++] = {const_cast<char*>(piece.data), piece.size};
    }
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = static_cast<size_t>(count);
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that could
    // end the process.
    const ssize_t n = ::sendmsg(grpc_, &message, MSG_NOSIGNAL);
    if (n > 0) {
      toServer_.Consume(static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      grpcEvents_ |= POLLOUT;
      return false;
    }
    // gRPC closed its end: nothing more goes either way.
    serverOpen_ = false;
    toServer_.Clear();
    return true;
  }

  bool ReadServer(std::string& why) {
    if (!toClient_.Empty() || !serverOpen_) return false;
    // One read is enough here, as poll still reports whatever stays in the socket.
    const ssize_t n = ::read(grpc_, fromServer_.data(), fromServer_.size());
    if (n > 0) {
      if (!guard_.FromServer({fromServer_.data(), static_cast<size_t>(n)}, toClient_, toServer_))
        why = guard_.Problem();
      return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      grpcEvents_ |= POLLIN;
      return false;
    }
    serverOpen_ = false;
    return true;
  }

  bool WriteClient() {
    bool moved = false;
    while (!toClient_.Empty() && clientOpen_) {
      const auto& piece = toClient_.Pieces().front();
      const int n =
          SSL_write(ssl_, piece.data, static_cast<int>(std::min<size_t>(piece.size, INT_MAX)));
      if (n > 0) {
        // Only accepted bytes are consumed, because OpenSSL expects a write that had to wait to be
        // repeated with the same data.
        toClient_.Consume(static_cast<size_t>(n));
        moved = true;
        continue;
      }
      const Tls wait = Wait(ssl_, n);
      if (wait == Tls::kClosed) {
        clientOpen_ = false;
        toClient_.Clear();
        return true;
      }
      // Added to, not assigned: ReadClient records its wishes for the same socket, and either TLS
      // direction may need to read or write.
      tcpEvents_ |= Events(wait);
      break;
    }
    return moved;
  }

  SSL* ssl_;
  int tcp_, grpc_;
  FrameGuard& guard_;
  const std::string& address_;
  std::vector<char> fromClient_, fromServer_;
  FrameGuard::Output toServer_, toClient_;
  bool clientOpen_ = true, serverOpen_ = true;
  short tcpEvents_ = 0, grpcEvents_ = 0;
};

}  // namespace

void Pump(SSL* ssl, int tcp, int grpc, int stop, FrameGuard& guard, size_t bufferBytes,
          const std::string& address, std::string& why) {
  Pumper(ssl, tcp, grpc, guard, bufferBytes, address).Run(stop, why);
}

}  // namespace nubra::comserver
