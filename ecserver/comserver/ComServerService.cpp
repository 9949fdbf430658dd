#include "ecserver/comserver/ComServerService.h"

#include <grpcpp/grpcpp.h>

#include <cctype>
#include <thread>

#include "ecserver/comserver/ServerLog.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/DispatchTable.h"
#include "platform/automation/Registry.h"
#include "platform/automation/remote/RemoteClient.h"
#include "platform/automation/remote/RemotePem.h"
#include "platform/automation/remote/RemoteSettings.h"
#include "platform/automation/remote/RemoteValue.h"
#include "platform/core/Text.h"

namespace nubra::comserver {

using namespace nubra::remote;

struct ComServerService::Session {
  std::string client;
  grpc::ServerContext* attach = nullptr;  // its stream's, while it is in sessions_
  uint64_t serial = 0;                    // the order of opening
  bool superseded = false;                // ended for a newer one; guarded by mutex_
  std::mutex state;                       // guards everything below
  std::condition_variable finished;       // a call ended, the turn is free, or the session ended
  struct Record {
    std::shared_ptr<const CallReply> reply;
    size_t bytes;
  };
  std::map<uint64_t, Record> done;  // the replies kept, by call
  size_t doneBytes = 0;             // the size of the replies in `done`
  std::set<uint64_t> running;       // calls started: waiting for the turn or running
  int waiting = 0;                  // calls waiting, for the turn or for their first run
  bool busy = false;                // the turn: one call (or release) of the session at a time
  std::map<uint64_t, ObjectRef> objects;
  std::vector<ObjectRef> released;  // released while a call ran; dropped after it
  uint64_t nextObject = 1;
  bool ended = false;

  uint64_t Keep(ObjectRef object) {
    std::lock_guard lock(state);
    objects.emplace(nextObject, std::move(object));
    return nextObject++;
  }
  ObjectRef Find(uint64_t id) {
    std::lock_guard lock(state);
    auto it = objects.find(id);
    if (it == objects.end())
      Raise(kDisconnected, u"The object invoked has disconnected from its clients");
    return it->second;
  }
  // Drops the records of the calls below `answeredBelow`: the client has their replies.
  void Forget(uint64_t answeredBelow) {
    const auto end = done.lower_bound(answeredBelow);
    for (auto it = done.begin(); it != end; ++it) doneBytes -= it->second.bytes;
    done.erase(done.begin(), end);
  }
  // Ends the turn its caller holds (with `lock` on `state`): the objects
  // released meanwhile go first, outside the lock.
  void EndTurn(std::unique_lock<std::mutex>& lock) {
    while (!released.empty()) {
      std::vector<ObjectRef> objects;
      objects.swap(released);
      lock.unlock();
      objects.clear();
      lock.lock();
    }
    busy = false;
    finished.notify_all();
  }
};

namespace {

grpc::Status Refused(const std::string& why) {
  return grpc::Status(grpc::StatusCode::PERMISSION_DENIED, why);
}

grpc::Status Exhausted(const std::string& why) {
  return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, why);
}

// A request that did not arrive: the client went, or it was larger than
// Remote/MaxMessageMB (the transport's status says which).
grpc::Status NoRequest(const grpc::ServerContext& context) {
  if (context.IsCancelled()) return grpc::Status(grpc::StatusCode::CANCELLED, "cancelled");
  return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                      "the request did not arrive whole (larger than Remote/MaxMessageMB?)");
}

}  // namespace

ComServerService::ComServerService(ServiceOptions options) : options_(std::move(options)) {}

ComServerService::Verdict ComServerService::Verify(const std::string& chain,
                                                   const std::string& own) const {
  const auto now = std::chrono::system_clock::now();
  std::lock_guard lock(verifiedMutex_);
  if (auto it = verified_.find(chain); it != verified_.end() && now < it->second.recheck)
    return it->second;
  if (verified_.size() >= 256) verified_.clear();  // bounded: hosts are few
  Verdict verdict;
  verdict.problem = remote::CertificateProblem(options_.caCertificate, chain, &verdict.recheck);
  if (!verdict.problem.empty()) {
    verdict.recheck = now + std::chrono::seconds(10);
  } else {
    // The names are those of the verified certificate itself, as a TLS client
    // checks a server's: its DNS names, or its common name when it has none.
    verdict.client = remote::NameIssuedTo(own, options_.allowedClients);
  }
  return verified_[chain] = std::move(verdict);
}

grpc::Status ComServerService::Admit(const grpc::ServerContext& context,
                                     std::string& client) const {
  // The client's own certificate first (the one whose names are checked
  // below), then what else it sent, which may hold the site's authority: it is
  // public and vouches for nothing by itself.
  const std::string grpcPeer = context.peer();
  const std::shared_ptr<const ClientPeer> peer =
      options_.peers ? options_.peers->Find(grpcPeer) : nullptr;
  static const ClientPeer kNobody;
  const ClientPeer& from = peer ? *peer : kNobody;
  const std::string& address = peer ? peer->address : grpcPeer;
  const Verdict verdict = Verify(from.chain, from.own);
  if (!verdict.problem.empty()) {
    Log(LogLevel::kWarning, "refused the client at " + address + ": " + verdict.problem);
    return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, verdict.problem);
  }
  client = verdict.client;
  if (!client.empty()) return grpc::Status::OK;
  std::string names;
  for (const std::string& name : from.names)
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
  const std::string why = names.empty() ? "the client presented no certificate name"
                                        : "its certificate names " + names +
                                              ", which Remote/AllowedClients does not list";
  Log(LogLevel::kWarning, "refused the client at " + address + ": " + why);
  return Refused(why);
}

grpc::Status ComServerService::FindSession(const std::string& client, const std::string& id,
                                           std::shared_ptr<Session>& session) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  // A superseded session is ending: its stream is cancelled, and it leaves
  // sessions_ once its Attach returns.
  if (it == sessions_.end() || it->second->client != client || it->second->superseded)
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "no such session");
  session = it->second;
  return grpc::Status::OK;
}

void ComServerService::DropReleased(Session& session) {
  std::unique_lock lock(session.state);
  if (session.busy) return;  // the call running drops them when it ends
  session.busy = true;
  session.EndTurn(lock);
}

grpc::Status ComServerService::Wait(Session& session, std::unique_lock<std::mutex>& lock,
                                    const grpc::ServerContext& context,
                                    const std::function<bool()>& ready) {
  if (ready()) return grpc::Status::OK;
  if (session.waiting >= kMaxWaitingCalls)
    return Exhausted("the session has " + std::to_string(kMaxWaitingCalls) +
                     " calls waiting already");
  ++session.waiting;
  grpc::Status status;
  // The transport cancels the call when its deadline passes or its client
  // goes; a waiter looks at that between wake-ups.
  while (!ready()) {
    if (context.IsCancelled()) {
      status = grpc::Status(grpc::StatusCode::CANCELLED, "cancelled");
      break;
    }
    session.finished.wait_for(lock, std::chrono::milliseconds(100));
  }
  --session.waiting;
  return status;
}

grpc::Status ComServerService::RecordRoom(const Session& session, const CallHeader& header) {
  if (header.call_id() >= header.answered_below() &&
      header.call_id() - header.answered_below() >= kMaxCallsAhead)
    return Exhausted("the call is " + std::to_string(kMaxCallsAhead) +
                     " or more calls ahead of the calls answered");
  if (session.done.size() >= kMaxRecords || session.doneBytes >= kMaxRecordBytes)
    return Exhausted("the session keeps " + std::to_string(session.done.size()) + " replies (" +
                     std::to_string(session.doneBytes) + " bytes) its client has not confirmed");
  return grpc::Status::OK;
}

grpc::Status ComServerService::Attach(
    grpc::ServerContext* context,
    grpc::ServerReaderWriter<SessionMessage, SessionMessage>* stream) {
  std::string client;
  if (auto status = Admit(*context, client); !status.ok()) return status;
  SessionMessage hello;
  if (!stream->Read(&hello) || hello.session().size() != 16)
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no session");
  auto session = std::make_shared<Session>();
  session->client = client;
  session->attach = context;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is stopping");
    if (!sessions_.emplace(hello.session(), session).second)
      return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, "the session exists");
    session->serial = ++sessionsOpened_;
    SupersedeOldest(client);
  }
  if (stream->Write(hello)) {
    SessionMessage ignored;
    while (stream->Read(&ignored)) {
    }
  }
  // The client is gone: its objects go, each released the way a call runs.
  {
    std::lock_guard lock(mutex_);
    sessions_.erase(hello.session());
  }
  std::map<uint64_t, ObjectRef> objects;
  std::unique_lock lock(session->state);
  session->ended = true;
  session->finished.notify_all();
  session->finished.wait(lock, [&] { return !session->busy; });
  session->busy = true;
  objects.swap(session->objects);
  lock.unlock();
  objects.clear();
  lock.lock();
  session->EndTurn(lock);
  return grpc::Status::OK;
}

void ComServerService::SupersedeOldest(const std::string& client) {
  size_t open = 0;
  Session* oldest = nullptr;
  for (const auto& [id, other] : sessions_) {
    if (other->client != client || other->superseded) continue;
    ++open;
    if (!oldest || other->serial < oldest->serial) oldest = other.get();
  }
  if (open <= kMaxSessionsPerClient) return;
  // A host that reconnects after a network cut opens its new session before
  // the server has noticed that the old one is gone: the oldest gives way.
  oldest->superseded = true;
  oldest->attach->TryCancel();
  Log(LogLevel::kWarning, "ended the oldest session of " + client + ", which opened more than " +
                              std::to_string(kMaxSessionsPerClient));
}

grpc::Status ComServerService::RunOnce(Session& session, const grpc::ServerContext& context,
                                       const CallHeader& header, std::u16string_view member,
                                       std::shared_ptr<const CallReply>& reply,
                                       const std::function<void(CallReply&)>& run) {
  const uint64_t id = header.call_id();
  {
    std::unique_lock lock(session.state);
    session.Forget(header.answered_below());
    // The same call sent again while it runs: answered from its record.
    if (auto status = Wait(session, lock, context, [&] { return !session.running.count(id); });
        !status.ok())
      return status;
    if (auto it = session.done.find(id); it != session.done.end()) {
      reply = it->second.reply;
      return grpc::Status::OK;
    }
    if (session.ended) return grpc::Status(grpc::StatusCode::NOT_FOUND, "no such session");
    if (auto status = RecordRoom(session, header); !status.ok()) return status;
    session.running.insert(id);
    auto status = Wait(session, lock, context, [&] { return session.ended || !session.busy; });
    if (status.ok() && session.ended)
      status = grpc::Status(grpc::StatusCode::NOT_FOUND, "no such session");
    if (!status.ok()) {
      session.running.erase(id);
      session.finished.notify_all();
      return status;
    }
    session.busy = true;
  }
  auto result = std::make_shared<CallReply>();
  ++callsRunning_;
  if (!options_.delayCallsOf.empty() && SameName(options_.delayCallsOf, member))
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.delayMs));
  try {
    run(*result);
  } catch (const ComError& e) {
    result->Clear();
    EncodeFault(e, *result->mutable_fault());
  } catch (const std::exception& e) {
    result->Clear();
    EncodeFault(ComError(static_cast<int32_t>(0x80004005u), FromUtf8(e.what())),
                *result->mutable_fault());
  }
  --callsRunning_;
  {
    std::unique_lock lock(session.state);
    session.running.erase(id);
    reply = result;
    const size_t bytes = result->ByteSizeLong();
    session.doneBytes += bytes;
    session.done.emplace(id, Session::Record{std::move(result), bytes});
    session.EndTurn(lock);
  }
  if (!options_.dropFirstReplyOf.empty() && SameName(options_.dropFirstReplyOf, member) &&
      !replyDropped_.exchange(true))
    return grpc::Status(grpc::StatusCode::UNAVAILABLE, "reply dropped by the test hook");
  return grpc::Status::OK;
}

grpc::Status ComServerService::StreamedCreate(
    grpc::ServerContext* context, grpc::ServerUnaryStreamer<CreateRequest, CallReply>* stream) {
  std::string client;
  if (auto status = Admit(*context, client); !status.ok()) return status;
  CreateRequest request;
  if (!stream->Read(&request)) return NoRequest(*context);
  std::shared_ptr<Session> session;
  if (auto status = FindSession(client, request.header().session(), session); !status.ok())
    return status;
  std::shared_ptr<const CallReply> reply;
  auto status =
      RunOnce(*session, *context, request.header(), u"CreateObject", reply, [&](CallReply& r) {
        if (options_.beforeCreate) options_.beforeCreate();
        ObjectRef object = CreateObject(BytesText(request.prog_id()));
        RemoteObject* ref = r.mutable_result()->mutable_object();
        ref->set_type_name(TextBytes(object->TypeName()));
        ref->set_id(session->Keep(std::move(object)));
      });
  if (status.ok()) stream->Write(*reply);
  return status;
}

grpc::Status ComServerService::StreamedInvoke(
    grpc::ServerContext* context, grpc::ServerUnaryStreamer<InvokeRequest, CallReply>* stream) {
  std::string client;
  if (auto status = Admit(*context, client); !status.ok()) return status;
  InvokeRequest message;
  if (!stream->Read(&message)) return NoRequest(*context);
  const InvokeRequest* request = &message;
  std::shared_ptr<Session> session;
  if (auto status = FindSession(client, request->header().session(), session); !status.ok())
    return status;
  const std::u16string name = BytesText(request->name());
  std::shared_ptr<const CallReply> reply;
  auto status = RunOnce(*session, *context, request->header(), name, reply, [&](CallReply& r) {
    ObjectRef object = session->Find(request->object());
    const ObjectDecoder noObjects = [](const RemoteObject&) -> Variant {
      Raise(errc::kTypeMismatch, u"An object reference cannot be passed to the component server");
    };
    // The arguments' variables; a by-reference argument refers to its variable,
    // whose value goes back after the call.
    const int n = request->args_size();
    std::vector<Variant> values(n), args(n);
    for (int i = 0; i < n; ++i) {
      values[i] = Decode(request->args(i).value(), noObjects);
      args[i] = request->args(i).by_ref() ? Variant::ByRef(values[i]) : values[i];
    }
    const uint32_t kind = request->kind();
    if (kind != 1 && kind != 2 && kind != 4 && kind != 8) Raise(errc::kInvalidProcedureCall);
    Variant result = object->Invoke(name, static_cast<InvokeKind>(kind), args);
    const ObjectEncoder keep = [&](const ObjectRef& o, Value& out) {
      RemoteObject* ref = out.mutable_object();
      ref->set_type_name(TextBytes(o->TypeName()));
      ref->set_id(session->Keep(o));
    };
    Encode(result, *r.mutable_result(), keep);
    for (int i = 0; i < n; ++i) {
      if (!request->args(i).by_ref()) continue;
      OutValue* out = r.add_out();
      out->set_index(static_cast<uint32_t>(i));
      Encode(values[i], *out->mutable_value(), keep);
    }
  });
  if (status.ok()) stream->Write(*reply);
  return status;
}

grpc::Status ComServerService::StreamedRelease(
    grpc::ServerContext* context, grpc::ServerUnaryStreamer<ReleaseRequest, ReleaseReply>* stream) {
  std::string client;
  if (auto status = Admit(*context, client); !status.ok()) return status;
  ReleaseRequest request;
  if (!stream->Read(&request)) return NoRequest(*context);
  std::shared_ptr<Session> session;
  if (auto status = FindSession(client, request.session(), session); !status.ok()) return status;
  {
    std::lock_guard lock(session->state);
    auto it = session->objects.find(request.object());
    if (it == session->objects.end()) return grpc::Status::OK;  // released before
    session->released.push_back(std::move(it->second));
    session->objects.erase(it);
  }
  // The object goes now, or when the session's running call ends: the caller
  // never waits for a call that outlived its deadline.
  DropReleased(*session);
  stream->Write(ReleaseReply());
  return grpc::Status::OK;
}

size_t ComServerService::LiveObjects() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& [id, session] : sessions_) {
    // Here state is taken while mutex_ is held; no method does the reverse, so the two cannot
    // deadlock.
    std::lock_guard state(session->state);
    n += session->objects.size();
  }
  return n;
}

void ComServerService::EndSessions() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (const auto& [id, session] : sessions_) session->attach->TryCancel();
}

size_t ComServerService::Sessions() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace nubra::comserver
