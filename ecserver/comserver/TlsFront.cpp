/*
 * One acceptor thread takes TCP connections and gives each a detached thread, which makes the TLS
 * handshake, hands one end of a socket pair to gRPC and pumps bytes between the client and the
 * other end. Two eventfds carry the stop: acceptStop_ ends the accept loop and handshakes under
 * way, stop_ goes to the pumps. mutex_ guards the stopping flag and the connection count, so that
 * a hand-over and StopAccepting exclude each other and the destructor can wait for the count to
 * reach zero. Listen has to succeed before Serve.
 */
#include "ecserver/comserver/TlsFront.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grpcpp/server_posix.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "ecserver/comserver/FrontPump.h"
#include "ecserver/comserver/ServerLog.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::comserver {

namespace {

// gRPC's own choice for TLS 1.2; TLS 1.3 keeps its standard suites.
constexpr char kCiphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384";

[[noreturn]] void Refuse(const std::string& what) {
  ERR_clear_error();
  Raise(errc::kPathFileAccessError, FromUtf8("the server's TLS set-up failed: " + what));
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
// The BIO reads `text` in place, without a copy, so the string must outlive it.
Bio Memory(const std::string& text) {
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
}

// The server's certificate (its chain may follow) and key, and the
// authority's names offered to clients choosing their certificate.
void LoadIdentity(SSL_CTX* context, const remote::TlsFiles& files) {
  Bio certificates = Memory(files.certificate);
  X509* own = PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr);
  // The context takes its own reference to the certificate, so `own` is freed on both paths; it is
  // null when the text holds no certificate, which X509_free accepts.
  if (!own || SSL_CTX_use_certificate(context, own) != 1) {
    X509_free(own);
    Refuse("Remote/Certificate holds no usable certificate");
  }
  X509_free(own);
  while (X509* next = PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr)) {
    // On success add0 passes ownership to the context; only a certificate it did not take is freed
    // here.
    if (SSL_CTX_add0_chain_cert(context, next) != 1) X509_free(next);
  }
  ERR_clear_error();  // the end of the file
  Bio keyText = Memory(files.key);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr);
  const bool used = key && SSL_CTX_use_PrivateKey(context, key) == 1;
  EVP_PKEY_free(key);
  if (!used || SSL_CTX_check_private_key(context) != 1)
    Refuse("Remote/Key holds no key of Remote/Certificate");
  Bio authority = Memory(files.caCertificate);
  STACK_OF(X509_NAME)* names = sk_X509_NAME_new_null();
  while (X509* ca = PEM_read_bio_X509(authority.get(), nullptr, nullptr, nullptr)) {
    if (X509_NAME* name = X509_NAME_dup(X509_get_subject_name(ca))) sk_X509_NAME_push(names, name);
    X509_free(ca);
  }
  ERR_clear_error();
  // The context now owns the list. The names only help a client choose its certificate; they
  // verify nothing.
  SSL_CTX_set_client_CA_list(context, names);
}

int SelectH2(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
             unsigned int inLength, void*) {
  // ALPN's wire form is a length byte before each name. The array is static because the selected
  // pointer may point into it after the callback returns.
  static const unsigned char kH2[] = {2, 'h', '2'};
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outLength, kH2, sizeof kH2, in, inLength) !=
      OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

// Any certificate passes the handshake; Admit verifies the chain at each call.
int AcceptAnyChain(int, X509_STORE_CTX*) { return 1; }

// The address as gRPC names a TCP peer.
std::string PeerAddress(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return std::string("ipv4:") + text + ":" + std::to_string(ntohs(in.sin_port));
  }
  const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
  // An IPv4 client of a dual-stack IPv6 socket appears as ::ffff:a.b.c.d. Bytes 12 to 15 hold the
  // IPv4 address, so the client gets the same "ipv4:" name as on an IPv4 socket.
  if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
    inet_ntop(AF_INET, in6.sin6_addr.s6_addr + 12, text, sizeof text);
    return std::string("ipv4:") + text + ":" + std::to_string(ntohs(in6.sin6_port));
  }
  inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
  return std::string("ipv6:[") + text + "]:" + std::to_string(ntohs(in6.sin6_port));
}

// Makes an eventfd readable for good.
void Signal(int eventFd) {
  const uint64_t one = 1;
  if (::write(eventFd, &one, sizeof one) < 0) {
    // Fails only at the counter's maximum, when it is readable already.
  }
}

// Takes the oldest queued error and drops the rest, so that none is blamed on a later operation of
// this thread. An empty queue means OpenSSL recorded no reason, as when the peer simply closes.
std::string TlsError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code) return "the connection ended";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// The handshake within kHandshakeTime; "" when it is done, else why not.
std::string Handshake(SSL* ssl, int fd, int stop) {
  // One deadline covers all rounds, so a client that sends its handshake in small pieces gains no
  // extra time.
  const auto deadline = std::chrono::steady_clock::now() + kHandshakeTime;
  for (;;) {
    const int result = SSL_do_handshake(ssl);
    if (result == 1) return {};
    short events = 0;
    switch (SSL_get_error(ssl, result)) {
      case SSL_ERROR_WANT_READ:
        events = POLLIN;
        break;
      case SSL_ERROR_WANT_WRITE:
        events = POLLOUT;
        break;
      default:
        return TlsError();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast rounds down, so less than a millisecond left counts as expired. The check also
    // keeps a negative timeout, which would mean waiting without limit, from poll.
    if (left.count() <= 0)
      return "no handshake within " + std::to_string(kHandshakeTime.count()) + " seconds";
    pollfd fds[] = {{fd, events, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
      return strerror(errno);
    // Connection compares this exact text to end quietly at a stop; change both together.
    if (fds[1].revents) return "the server stops";
  }
}

}  // namespace

TlsFront::TlsFront(const remote::TlsFiles& files, uint32_t maxMessageBytes)
    : maxMessageBytes_(maxMessageBytes) {
  // A client that vanishes must cost a write error, not the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  context_ = SSL_CTX_new(TLS_server_method());
  if (!context_) Refuse(TlsError());
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  SSL_CTX_set_options(context_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
  SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
  // With SSL_OP_NO_TICKET alone, TLS 1.3 would still send stateful tickets; a count of 0 sends
  // none.
  SSL_CTX_set_num_tickets(context_, 0);
  // On a non-blocking socket a write may take only part of its bytes and may be repeated from a
  // buffer at another address; these modes allow both.
  SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                 SSL_MODE_RELEASE_BUFFERS);
  // OpenSSL may now hold input already taken from the socket, so poll on the descriptor alone does
  // not tell whether there is more to read.
  SSL_CTX_set_read_ahead(context_, 1);
  if (SSL_CTX_set_cipher_list(context_, kCiphers) != 1) Refuse(TlsError());
  // These flags still fail the handshake of a client without a certificate; the callback overrides
  // only the verdict on the chain.
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, AcceptAnyChain);
  SSL_CTX_set_alpn_select_cb(context_, SelectH2, nullptr);
  try {
    LoadIdentity(context_, files);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the context is freed
    // here.
    SSL_CTX_free(context_);
    throw;
  }
  stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  acceptStop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TlsFront::~TlsFront() {
  StopAccepting();
  Signal(stop_);
  // The acceptor first: it starts no connection after it has ended.
  if (acceptor_.joinable()) acceptor_.join();
  {
    // The detached threads use this object's members until they have counted themselves out, so
    // nothing below may be released earlier.
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return connections_ == 0; });
  }
  if (listener_ >= 0) ::close(listener_);
  ::close(stop_);
  ::close(acceptStop_);
  SSL_CTX_free(context_);
}

int TlsFront::Listen(const std::string& host, const std::string& port) {
  std::string name = host;
  // "[::1]" becomes "::1": getaddrinfo takes no brackets.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // An empty host is passed as null, which with AI_PASSIVE stands for the wildcard address. A
  // failed lookup gives 0 just as a taken port does.
  if (::getaddrinfo(name.empty() ? nullptr : name.c_str(), port.c_str(), &hints, &found) != 0)
    return 0;
  int chosen = 0;
  for (addrinfo* a = found; a && chosen == 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    // A restarted server takes its port back at once; another server on it is
    // still refused (no SO_REUSEPORT).
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Filled by getsockname, because for port "0" only the kernel knows the number it picked.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
      listener_ = fd;
      chosen = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                                : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
    } else {
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  return chosen;
}

void TlsFront::Serve(grpc::Server& server) {
  // Set before the thread starts, so the acceptor and the connection threads see it without a
  // lock.
  server_ = &server;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void TlsFront::StopAccepting() {
  std::lock_guard lock(mutex_);
  // A second call does nothing, so the destructor may call this again after the owner has.
  if (stopping_) return;
  stopping_ = true;
  Signal(acceptStop_);
}

void TlsFront::AcceptLoop() {
  for (;;) {
    pollfd fds[] = {{listener_, POLLIN, 0}, {acceptStop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // The eventfd is never read and so stays readable: a stop signalled between two rounds is not
    // missed.
    if (fds[1].revents) return;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The listener does not block, so a client gone between poll and accept4, or an interrupted
    // poll, only leads to another round.
    if (fd < 0) {
      // Out of descriptors: give the connections open a moment to end.
      if (errno == EMFILE || errno == ENFILE) ::poll(nullptr, 0, 50);
      continue;
    }
    std::string peer = PeerAddress(address);
    {
      std::lock_guard lock(mutex_);
      if (connections_ >= kMaxConnections) {
        ::close(fd);
        // One line a second at most: a flood of connections floods no log.
        const auto now = std::chrono::steady_clock::now();
        // After a logged refusal, 40 more within the second are only counted; the next one after
        // it logs "refused 41".
        ++refusedUnlogged_;
        if (now - lastRefusalLogged_ >= std::chrono::seconds(1)) {
          Log(LogLevel::kWarning, "refused " + std::to_string(refusedUnlogged_) +
                                      " connection(s), the last from " + peer + ": " +
                                      std::to_string(kMaxConnections) + " connections are open");
          lastRefusalLogged_ = now;
          refusedUnlogged_ = 0;
        }
        continue;
      }
      // Counted before the thread exists: once the acceptor is joined, the count includes every
      // connection whose thread has yet to run.
      ++connections_;
    }
    std::thread([this, fd, peer = std::move(peer)]() mutable {
      Connection(fd, std::move(peer));
      std::lock_guard lock(mutex_);
      // Notified under the lock, so the destructor cannot wake and destroy ended_ while notify_all
      // still uses it.
      if (--connections_ == 0) ended_.notify_all();
    }).detach();
  }
}

bool TlsFront::HandOver(int grpcEnd, ClientPeer peer, uint64_t& serial) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  // Recorded before gRPC gets the descriptor, so that the first call can already find its peer.
  serial = peers_.Add(grpcEnd, std::move(peer));
  grpc::AddInsecureChannelFromFd(server_, grpcEnd);
  return true;
}

void TlsFront::Connection(int fd, std::string address) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_), SSL_free);
  // SSL_set_fd does not make the SSL object close the socket, so each way out of this method
  // closes fd itself.
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) {
    ::close(fd);
    return;
  }
  SSL_set_accept_state(ssl.get());
  std::string why = Handshake(ssl.get(), fd, acceptStop_);
  if (why.empty()) {
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl.get(), &protocol, &length);
    // A client that sends no ALPN at all never reaches SelectH2 and completes the handshake with
    // length 0; it is turned away here.
    if (length != 2 || std::memcmp(protocol, "h2", 2) != 0)
      why = "the client did not offer HTTP/2 (ALPN h2)";
  }
  int pair[2] = {-1, -1};
  if (why.empty() &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
    why = std::string("no socket pair: ") + strerror(errno);
  if (!why.empty()) {
    if (why != "the server stops")
      Log(LogLevel::kWarning, "no TLS connection with " + address + ": " + why);
    ::close(fd);
    return;
  }
  uint64_t serial = 0;
  // Until HandOver succeeds both ends of the pair are closed here; afterwards pair[1] belongs to
  // gRPC and only pair[0] is.
  if (!HandOver(pair[1], PeerOf(ssl.get(), address), serial)) {
    ::close(pair[0]), ::close(pair[1]), ::close(fd);
    return;
  }
  FrameGuard guard(maxMessageBytes_);
  Pump(ssl.get(), fd, pair[0], stop_, guard, kBufferBytes, address, why);
  if (!why.empty()) Log(LogLevel::kWarning, "closed the connection of " + address + ": " + why);
  // gRPC may have closed its end by now and the number may be in use again, so the serial goes
  // along to tell the entries apart.
  peers_.Remove(pair[1], serial);
  SSL_shutdown(ssl.get());  // best effort: the socket does not wait
  ::close(pair[0]);
  ::close(fd);
}

}  // namespace nubra::comserver
