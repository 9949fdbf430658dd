#pragma once
// The component server's service: it creates objects by ProgID from its own
// registry, runs late-bound calls on them and releases them, for clients that
// authenticate with a certificate of the site's authority and whose name is on
// the list of allowed clients.
//
// Sessions: a client opens a session stream first (Attach) and keeps it open;
// every object it creates belongs to that session, and when the stream ends
// (the client released its connection, died, or stopped answering keep-alive
// pings) the session's objects are released.
//
// At most once: each Create and Invoke carries a call identifier. The session
// keeps the reply of every completed call until the client says it has it
// (answered_below); a call sent again is answered from that record, and one sent
// again while it is still running waits for it, so no call runs twice.
//
// A session's calls run one at a time (its objects see their calls in order, as
// on the client); different sessions run side by side. A release never waits
// for a running call: the object goes when that call ends. A waiting call gives
// up (CANCELLED) once its deadline passes or its client goes.
//
// Limits, so that an admitted client cannot make the server hold without end
// (each refusal RESOURCE_EXHAUSTED, the call not run): a new call is refused
// when its identifier is kMaxCallsAhead or more above answered_below, or when
// the session keeps kMaxRecords replies or kMaxRecordBytes of them; a call is
// refused when kMaxWaitingCalls of the session wait already. A client opening
// more than kMaxSessionsPerClient sessions ends its oldest (a host reconnecting
// after a network cut opens its new session before the old one has timed out).
// Our client (RemoteClient.cpp) confirms every reply but those of its calls in
// flight, so it stays far below these.
//
// Admission: every method verifies the client's certificate (as the TLS front
// received it, ServiceOptions::peers) against the authority for a TLS
// client's use (UNAUTHENTICATED when it does not verify)
// and checks its name, as a host name (its DNS names, its common name only
// when it has none), against the allowed clients (PERMISSION_DENIED) before it
// reads a byte of the request, so that a client the server does not serve
// costs it no more than the transport's first window; each refusal is logged
// with the reason and the client's address.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ecserver/comserver/ClientPeers.h"
#include "platform/automation/remote/remote.grpc.pb.h"
#include "platform/core/DispatchObject.h"

namespace nubra::comserver {

struct ServiceOptions {
  std::string caCertificate;                // PEM: the authority clients' certificates come from
  std::vector<std::string> allowedClients;  // certificate names, compared without case
  // Runs before each creation (the component folder's registration).
  std::function<void()> beforeCreate;
  // Test hook: the first completed call of this member loses its reply (the
  // client sees the transport fail and sends the call again).
  std::u16string dropFirstReplyOf;
  // Test hook: calls of this member wait `delayMs` before they run.
  std::u16string delayCallsOf;
  int delayMs = 0;
  // The clients of the server's TLS front, by gRPC's peer name; a call whose
  // peer is not there presented no certificate.
  const ClientPeers* peers = nullptr;
};

// Create, Invoke and Release answer through streamed unary calls: the request
// is read only once the client is admitted, and the reply kept for a repeated
// call is sent from that record, never copied.
inline constexpr uint64_t kMaxCallsAhead = 1024;
inline constexpr size_t kMaxRecords = 1024;
inline constexpr size_t kMaxRecordBytes = size_t{64} << 20;
inline constexpr int kMaxWaitingCalls = 16;
inline constexpr size_t kMaxSessionsPerClient = 64;

class ComServerService final
    : public remote::ComServer::WithStreamedUnaryMethod_Create<
          remote::ComServer::WithStreamedUnaryMethod_Invoke<
              remote::ComServer::WithStreamedUnaryMethod_Release<remote::ComServer::Service>>> {
 public:
  explicit ComServerService(ServiceOptions options);

  grpc::Status Attach(
      grpc::ServerContext* context,
      grpc::ServerReaderWriter<remote::SessionMessage, remote::SessionMessage>* stream) override;
  grpc::Status StreamedCreate(
      grpc::ServerContext* context,
      grpc::ServerUnaryStreamer<remote::CreateRequest, remote::CallReply>* stream) override;
  grpc::Status StreamedInvoke(
      grpc::ServerContext* context,
      grpc::ServerUnaryStreamer<remote::InvokeRequest, remote::CallReply>* stream) override;
  grpc::Status StreamedRelease(
      grpc::ServerContext* context,
      grpc::ServerUnaryStreamer<remote::ReleaseRequest, remote::ReleaseReply>* stream) override;

  // Ends every session (a stopping server): their streams are cancelled, so
  // that only running calls hold a shutdown up.
  void EndSessions();

  // Calls of components running now, in all sessions.
  int CallsRunning() const noexcept { return callsRunning_.load(); }

  // Objects alive in all sessions, and the sessions open.
  size_t LiveObjects() const;
  size_t Sessions() const;

 private:
  struct Session;

  // OK with the client's certificate name when it is an allowed client; else
  // the refusal, logged with the reason and the client's address.
  grpc::Status Admit(const grpc::ServerContext& context, std::string& client) const;
  struct Verdict;
  // The verdict on a certificate chain (the client's own certificate `own`
  // first), remembered: verifying and reading a certificate costs more than
  // a small call.
  Verdict Verify(const std::string& chain, const std::string& own) const;
  grpc::Status FindSession(const std::string& client, const std::string& id,
                           std::shared_ptr<Session>& session) const;
  // Drops the released objects of the session unless a call of it runs (that
  // call drops them when it ends).
  static void DropReleased(Session& session);
  // Waits (with `lock` on the session's state) until `ready`, as one of the
  // session's waiting calls: OK, RESOURCE_EXHAUSTED when kMaxWaitingCalls wait
  // already, CANCELLED when the call is cancelled meanwhile.
  static grpc::Status Wait(Session& session, std::unique_lock<std::mutex>& lock,
                           const grpc::ServerContext& context, const std::function<bool()>& ready);
  // OK when the session may keep the reply of the new call `header`.
  static grpc::Status RecordRoom(const Session& session, const remote::CallHeader& header);
  // Ends the oldest session of `client` when it has more than
  // kMaxSessionsPerClient (with mutex_ held).
  void SupersedeOldest(const std::string& client);
  // The reply of the call: run now, or the record of its first run.
  grpc::Status RunOnce(Session& session, const grpc::ServerContext& context,
                       const remote::CallHeader& header, std::u16string_view member,
                       std::shared_ptr<const remote::CallReply>& reply,
                       const std::function<void(remote::CallReply&)>& run);

  ServiceOptions options_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  uint64_t sessionsOpened_ = 0;
  bool stopping_ = false;
  // A chain's verdict is kept until it may change: a trusted chain until the
  // first of its certificates (or the authority's) expires, a refused one for
  // a few seconds (a certificate not yet valid becomes valid).
  struct Verdict {
    std::string problem;  // why the chain is not trusted, "" when it is
    std::string client;   // the allowed name its certificate was issued to, "" for none
    std::chrono::system_clock::time_point recheck;
  };
  mutable std::mutex verifiedMutex_;
  mutable std::map<std::string, Verdict> verified_;  // by chain
  std::atomic<bool> replyDropped_{false};
  std::atomic<int> callsRunning_{0};
};

}  // namespace nubra::comserver
