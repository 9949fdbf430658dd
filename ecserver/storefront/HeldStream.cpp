/*
 * Serves a request to the HTTP library from bytes already in memory and sends the answer to the
 * socket. Reads advance an offset, which Consumed() reports afterwards; writes try the socket
 * first and poll only when it is full. The received bytes and the peer's address are held by
 * reference, so the caller must keep them alive as long as the stream.
 */
#include "ecserver/storefront/HeldStream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nubra::shop {

HeldStream::HeldStream(int fd, const std::string& received, const std::string& peer, int peerPort,
                       std::chrono::milliseconds writeTimeout)
    : fd_(fd), received_(received), peer_(peer), peerPort_(peerPort), writeTimeout_(writeTimeout) {}

bool HeldStream::is_readable() const { return offset_ < received_.size(); }

bool HeldStream::is_writable() const { return WaitWritable(); }

ssize_t HeldStream::read(char* ptr, size_t size) {
  // With 10 bytes held, offset 8 and size 4, n is 2; the next read gives 0, the end of the stream.
  const size_t n = std::min(size, received_.size() - offset_);
  std::memcpy(ptr, received_.data() + offset_, n);
  offset_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t HeldStream::write(const char* ptr, size_t size) {
  for (;;) {
    // MSG_NOSIGNAL turns a closed connection into an error instead of SIGPIPE. Fewer bytes than
    // asked may be sent; the count returned tells the caller.
    const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitWritable()) return -1;
  }
}

bool HeldStream::WaitWritable() const {
  pollfd p{fd_, POLLOUT, 0};
  int n;
  do {
    n = ::poll(&p, 1, static_cast<int>(writeTimeout_.count()));
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP));
}

void HeldStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = peer_;
  port = peerPort_;
}

void HeldStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      !NumericAddress(addr, len, ip, port)) {
    ip.clear();
    port = 0;
  }
}

bool NumericAddress(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port) {
  char host[NI_MAXHOST];
  char serv[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv,
                    sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  ip = host;
  port = std::atoi(serv);
  return true;
}

}  // namespace nubra::shop
