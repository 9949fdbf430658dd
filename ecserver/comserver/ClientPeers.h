#pragma once
// The clients behind the server's own TLS front (TlsFront.h), as gRPC knows
// them: gRPC serves each connection as a plain channel on one end of a socket
// pair, and names its peer "fd:N" after that end. The front adds a connection
// here before gRPC sees it and removes it when it ends; admission
// (ComServerService::Admit) finds the client's certificates and real address
// by the peer name of its call.
//
// A number N is free for a new connection only once gRPC has closed its end,
// that is, once no call of the old connection lives; each entry carries the
// serial of its connection, so that an ended connection's removal never takes
// away a newer connection's entry under the same number. Any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

typedef struct ssl_st SSL;

namespace nubra::comserver {

struct ClientPeer {
  std::string address;  // as gRPC names a TCP peer: "ipv4:10.77.0.2:41234", "ipv6:[::1]:5000"
  std::string own;      // PEM: the client's own certificate ("" for none)
  std::string chain;    // PEM: `own`, then the other certificates it sent
  std::vector<std::string> names;  // its subject alternative names, then its common name
};

// The peer of a finished TLS handshake on the server's side.
ClientPeer PeerOf(SSL* ssl, std::string address);

class ClientPeers {
 public:
  // Adds the connection whose gRPC end is `fd`; returns its serial.
  uint64_t Add(int fd, ClientPeer peer);
  // Removes it, unless a newer connection holds the number now.
  void Remove(int fd, uint64_t serial);
  // The client of gRPC's peer name "fd:N"; null for any other name or number.
  std::shared_ptr<const ClientPeer> Find(std::string_view grpcPeer) const;

 private:
  struct Entry {
    uint64_t serial;
    std::shared_ptr<const ClientPeer> peer;
  };
  mutable std::mutex mutex_;
  std::map<int, Entry> byFd_;
  uint64_t serial_ = 0;
};

}  // namespace nubra::comserver
