#pragma once
// The component server's own TLS front, before gRPC: it accepts the clients'
// TCP connections, makes the TLS handshake, and hands gRPC each connection's
// decrypted bytes as a plain channel on one end of a socket pair
// (grpc::AddInsecureChannelFromFd), with the bytes from the client passing
// through a FrameGuard (FrameGuard.h) on the way, so that a message larger than
// Remote/MaxMessageMB is refused at its prefix, before gRPC holds it.
//
// TLS: 1.2 or 1.3, TLS 1.2 with ECDHE and AES-GCM only (the strength gRPC's
// own TLS has), ALPN "h2" required, no resumption. The client must present a
// certificate and prove its key; its chain is not verified in the handshake
// but at the start of each call (ComServerService::Admit finds it through
// Peers()), where the refusal reaches the client with its reason.
//
// Bounds: a handshake has kHandshakeTime; at most kMaxConnections connections
// at once (one more is closed at once; logged once a second at most); each
// connection has one thread
// and two buffers of kBufferBytes, and reads from one side only once what it
// read before has gone on to the other.
//
// Lifetime: Listen, then Serve with the started gRPC server; StopAccepting
// before the server shuts down (no connection reaches gRPC after it returns);
// the destructor ends every connection and waits for their threads.

#include <grpcpp/server.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "ecserver/comserver/ClientPeers.h"
#include "platform/automation/remote/RemoteTls.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace nubra::comserver {

inline constexpr int kMaxConnections = 256;
inline constexpr auto kHandshakeTime = std::chrono::seconds(10);
inline constexpr size_t kBufferBytes = size_t{256} << 10;

class TlsFront {
 public:
  // Raises 75 when the certificate or key does not load (LoadTlsFiles has
  // checked them: it does not happen).
  TlsFront(const remote::TlsFiles& files, uint32_t maxMessageBytes);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // Listens on `host` ("0.0.0.0", "::", "[::1]", a name) and `port` ("0"
  // picks a free one); the port listened on, 0 when the address is taken or is
  // not one of this machine's. No port sharing: a second server on the same
  // port is refused.
  int Listen(const std::string& host, const std::string& port);
  // Starts taking connections for `server` (started, outliving this front's
  // StopAccepting).
  void Serve(grpc::Server& server);
  void StopAccepting();

  const ClientPeers& Peers() const noexcept { return peers_; }

 private:
  void AcceptLoop();
  void Connection(int fd, std::string address);
  // Hands the decrypted connection to gRPC: false once stopping.
  bool HandOver(int grpcEnd, ClientPeer peer, uint64_t& serial);

  uint32_t maxMessageBytes_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int acceptStop_ = -1;  // eventfds: readable once the front takes no more connections,
  int stop_ = -1;        // and once it ends those it has
  grpc::Server* server_ = nullptr;
  ClientPeers peers_;
  std::thread acceptor_;
  std::mutex mutex_;  // guards what follows
  std::condition_variable ended_;
  bool stopping_ = false;
  int connections_ = 0;
  std::chrono::steady_clock::time_point lastRefusalLogged_{};
  int refusedUnlogged_ = 0;
};

}  // namespace nubra::comserver
