#pragma once
// The HTTP library's view of one request the front door has already read whole: reads come
// from those bytes only (never from the socket, so a worker never waits on a client), writes
// go to the socket, each within a time limit. Used on one worker thread at a time.

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

namespace nubra::shop {

// `addr` as a numeric address and port ("127.0.0.1", 8470); false when it has none.
bool NumericAddress(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port);

class HeldStream : public httplib::Stream {
 public:
  // `fd`: the connection (non-blocking); `received`: its unanswered bytes, from the start of
  // the request; `peer`/`peerPort`: the client's address.
  HeldStream(int fd, const std::string& received, const std::string& peer, int peerPort,
             std::chrono::milliseconds writeTimeout);

  // How many of `received` the library has taken (the request; what follows is the next one).
  size_t Consumed() const { return offset_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  bool WaitWritable() const;

  int fd_;
  const std::string& received_;
  size_t offset_ = 0;
  const std::string& peer_;
  int peerPort_;
  std::chrono::milliseconds writeTimeout_;
};

}  // namespace nubra::shop
