#include "ecserver/comserver/ComServerService.h"

#include <grpc/grpc_security_constants.h>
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
  std::mutex state;                       // guards everything below but `calls`
  std::condition_variable finished;
  std::map<uint64_t, std::shared_ptr<const CallReply>> done;
  std::set<uint64_t> running;
  std::map<uint64_t, ObjectRef> objects;
  std::vector<ObjectRef> released;  // released while a call ran; dropped after it
  uint64_t nextObject = 1;
  bool ended = false;
  std::mutex calls;  // one call of the session at a time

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
};

namespace {

grpc::Status Refused(const std::string& why) {
  return grpc::Status(grpc::StatusCode::PERMISSION_DENIED, why);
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

std::string ComServerService::CertificateProblem(const std::string& chain) const {
  const auto now = std::chrono::system_clock::now();
  std::lock_guard lock(verifiedMutex_);
  if (auto it = verified_.find(chain); it != verified_.end() && now < it->second.recheck)
    return it->second.problem;
  if (verified_.size() >= 256) verified_.clear();  // bounded: hosts are few
  Verdict verdict;
  verdict.problem = remote::CertificateProblem(options_.caCertificate, chain, &verdict.recheck);
  if (!verdict.problem.empty()) verdict.recheck = now + std::chrono::seconds(10);
  return (verified_[chain] = std::move(verdict)).problem;
}

grpc::Status ComServerService::Admit(const grpc::ServerContext& context,
                                     std::string& client) const {
  auto auth = context.auth_context();
  // The client's own certificate first (the one whose names are checked
  // below), then what else it sent: on the server's side the transport's chain
  // leaves the client's certificate out, and may hold the site's authority,
  // which is public and vouches for nothing by itself.
  std::string chain;
  if (auth) {
    for (const char* property :
         {GRPC_X509_PEM_CERT_PROPERTY_NAME, GRPC_X509_PEM_CERT_CHAIN_PROPERTY_NAME}) {
      const auto values = auth->FindPropertyValues(property);
      if (!values.empty()) chain.append(values.front().data(), values.front().size());
      if (chain.empty()) break;  // no certificate of its own: nothing to verify
    }
  }
  if (const std::string problem = CertificateProblem(chain); !problem.empty()) {
    Log(LogLevel::kWarning, "refused the client at " + context.peer() + ": " + problem);
    return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, problem);
  }
  std::string names;
  if (auth) {
    for (const char* property : {"x509_subject_alternative_name", "x509_common_name"}) {
      for (const auto& value : auth->FindPropertyValues(property)) {
        const std::string name(value.data(), value.size());
        for (const auto& allowed : options_.allowedClients) {
          if (SameAsciiName(allowed, name)) {
            client = name;
            return grpc::Status::OK;
          }
        }
        if (names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
      }
    }
  }
  const std::string why = names.empty() ? "the client presented no certificate name"
                                        : "its certificate names " + names +
                                              ", which Remote/AllowedClients does not list";
  Log(LogLevel::kWarning, "refused the client at " + context.peer() + ": " + why);
  return Refused(why);
}

grpc::Status ComServerService::FindSession(const std::string& client, const std::string& id,
                                           std::shared_ptr<Session>& session) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end() || it->second->client != client)
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "no such session");
  session = it->second;
  return grpc::Status::OK;
}

void ComServerService::DropReleased(Session& session) {
  while (true) {
    std::unique_lock calls(session.calls, std::try_to_lock);
    if (!calls.owns_lock()) return;  // the call running drops them when it ends
    std::vector<ObjectRef> released;
    {
      std::lock_guard lock(session.state);
      released.swap(session.released);
    }
    if (released.empty()) return;
    released.clear();
  }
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
  std::vector<ObjectRef> released;
  {
    std::lock_guard lock(session->state);
    session->ended = true;
    objects.swap(session->objects);
    released.swap(session->released);
  }
  std::lock_guard calls(session->calls);
  objects.clear();
  released.clear();
  return grpc::Status::OK;
}

grpc::Status ComServerService::RunOnce(Session& session, const CallHeader& header,
                                       std::u16string_view member,
                                       std::shared_ptr<const CallReply>& reply,
                                       const std::function<void(CallReply&)>& run) {
  const uint64_t id = header.call_id();
  {
    std::unique_lock lock(session.state);
    session.done.erase(session.done.begin(), session.done.lower_bound(header.answered_below()));
    session.finished.wait(lock, [&] { return !session.running.count(id); });
    if (auto it = session.done.find(id); it != session.done.end()) {
      reply = it->second;
      return grpc::Status::OK;
    }
    if (session.ended) return grpc::Status(grpc::StatusCode::NOT_FOUND, "no such session");
    session.running.insert(id);
  }
  auto result = std::make_shared<CallReply>();
  ++callsRunning_;
  {
    std::lock_guard calls(session.calls);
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
  }
  --callsRunning_;
  DropReleased(session);
  {
    std::lock_guard lock(session.state);
    session.running.erase(id);
    reply = result;
    session.done.emplace(id, std::move(result));
  }
  session.finished.notify_all();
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
  auto status = RunOnce(*session, request.header(), u"CreateObject", reply, [&](CallReply& r) {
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
  auto status = RunOnce(*session, request->header(), name, reply, [&](CallReply& r) {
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
