#include "platform/automation/remote/RemoteClient.h"

#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "platform/automation/remote/RemoteReasons.h"
#include "platform/automation/remote/RemoteSettings.h"
#include "platform/automation/remote/RemoteTls.h"
#include "platform/automation/remote/RemoteValue.h"
#include "platform/automation/remote/remote.grpc.pb.h"
#include "platform/core/Text.h"

namespace nubra::remote {

namespace {

constexpr int kAttempts = 3;
const char16_t kSource[] = u"nubra-comserver";

std::string NewSessionId() {
  std::random_device random;
  std::string id(16, '\0');
  for (char& c : id) c = static_cast<char>(random());
  return id;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(std::u16string server)
      : server_(std::move(server)), session_(NewSessionId()) {}
  ~Connection() { EndSession(); }

  // Ends the session stream and waits for its reader.
  void EndSession() {
    attachContext_.TryCancel();
    if (reader_.joinable()) reader_.join();
  }

  // Connects and opens the session; 462 when the server cannot be reached in time.
  void Open(const TlsFiles& files) {
    grpc::ChannelArguments args;
    args.SetSslTargetNameOverride(ToUtf8(server_));
    args.SetMaxReceiveMessageSize(MaxMessageBytes(kClientApp));
    args.SetMaxSendMessageSize(MaxMessageBytes(kClientApp));
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 10000);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 5000);
    args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    address_ = ServerAddress(server_);
    channel_ = grpc::CreateCustomChannel(address_, ClientCredentials(files), args);
    stub_ = ComServer::NewStub(channel_);

    deadline_ = Deadline();
    const auto deadline = std::chrono::system_clock::now() + deadline_;
    auto state = channel_->GetState(true);
    while (state != GRPC_CHANNEL_READY) {
      if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN)
        Unreachable(FailureText());
      if (!channel_->WaitForStateChange(state, deadline)) Unreachable("");
      state = channel_->GetState(true);
    }
    stream_ = stub_->Attach(&attachContext_);
    SessionMessage hello;
    hello.set_session(session_);
    // A server that refuses this client ends the stream at once, and the write
    // may fail for that: the refusal comes with the stream's status all the same.
    stream_->Write(hello);
    auto answer = ack_.get_future();
    reader_ = std::thread([this] { ReadSession(); });
    if (answer.wait_until(deadline) != std::future_status::ready) {
      attachContext_.TryCancel();
      Unreachable("");
    }
    const grpc::Status status = answer.get();
    if (status.error_code() == grpc::StatusCode::PERMISSION_DENIED)
      Raise(errc::kPermissionDenied,
            u"The component server " + server_ + u" refused this client: " +
                FromUtf8(status.error_message()),
            kSource);
    if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED)
      Raise(errc::kRemoteServerUnavailable,
            RefusedDescription(remote::Unreachable{server_, address_, deadline_},
                               status.error_message()));
    if (!status.ok()) Unreachable(status.error_message());
  }

  bool Lost() const noexcept { return lost_.load(); }
  const std::u16string& Server() const noexcept { return server_; }

  ObjectRef Create(std::u16string_view progId) {
    CreateRequest request;
    request.set_prog_id(TextBytes(progId));
    CallReply reply = Call(u"CreateObject", request, &ComServer::Stub::Create);
    if (reply.has_fault()) throw DecodeFault(reply.fault());
    return DecodeResult(reply.result()).AsObject();
  }

  Variant Invoke(uint64_t object, std::u16string_view name, InvokeKind kind,
                 std::span<Variant> args) {
    InvokeRequest request;
    request.set_object(object);
    request.set_name(TextBytes(name));
    request.set_kind(static_cast<uint32_t>(kind));
    request.mutable_args()->Reserve(static_cast<int>(args.size()));
    const ObjectEncoder refuse = [this](const ObjectRef& o, Value&) {
      Raise(errc::kTypeMismatch, u"An object of class " + o->TypeName() +
                                     u" cannot be passed to the component server " + server_ +
                                     u": only record sets cross by value");
    };
    for (const Variant& a : args) {
      Argument* arg = request.add_args();
      arg->set_by_ref(a.IsByRef());
      Encode(a, *arg->mutable_value(), refuse);
    }
    CallReply reply = Call(name, request, &ComServer::Stub::Invoke);
    if (reply.has_fault()) throw DecodeFault(reply.fault());
    for (const OutValue& out : reply.out()) {
      if (out.index() < args.size() && args[out.index()].IsByRef())
        args[out.index()].Assign(DecodeResult(out.value()));
    }
    return DecodeResult(reply.result());
  }

  void Release(uint64_t object) noexcept {
    if (Lost()) return;
    ReleaseRequest request;
    request.set_session(session_);
    request.set_object(object);
    ReleaseReply reply;
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
    stub_->Release(&context, request, &reply);  // a release that fails dies with the session
  }

 private:
  [[noreturn]] void Unreachable(std::string_view why) {
    Raise(errc::kRemoteServerUnavailable,
          UnreachableDescription(remote::Unreachable{server_, address_, deadline_}, why));
  }

  // Why the channel failed: a call made without waiting for the channel fails
  // at once with the last connection error.
  std::string FailureText() {
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(2));
    ReleaseRequest request;
    ReleaseReply reply;
    return stub_->Release(&context, request, &reply).error_message();
  }

  // Reads the server's answer to the session's first message, then waits for
  // the stream to end: after that, the session and its objects are gone.
  void ReadSession() {
    SessionMessage message;
    if (stream_->Read(&message) && message.session() == session_) {
      ack_.set_value(grpc::Status::OK);
      while (stream_->Read(&message)) {
      }
      lost_ = true;
      stream_->Finish();
      return;
    }
    lost_ = true;
    grpc::Status status = stream_->Finish();
    ack_.set_value(status.ok() ? grpc::Status(grpc::StatusCode::UNAVAILABLE, "no session")
                               : status);
  }

  Variant DecodeResult(const Value& value);

  // Sends one call under a new identifier, again under the same one when the
  // reply did not arrive, and maps failures of the transport to errors.
  template <class Request, class Method>
  CallReply Call(std::u16string_view member, Request& request, Method method) {
    CallHeader* header = request.mutable_header();
    header->set_session(session_);
    {
      std::lock_guard lock(mutex_);
      const uint64_t id = nextCall_++;
      header->set_call_id(id);
      outstanding_.insert(id);
      header->set_answered_below(*outstanding_.begin());
    }
    CallReply reply;
    grpc::Status status;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      grpc::ClientContext context;
      context.set_deadline(std::chrono::system_clock::now() + deadline_);
      status = (stub_.get()->*method)(&context, request, &reply);
      if (status.error_code() != grpc::StatusCode::UNAVAILABLE || Lost()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
    {
      std::lock_guard lock(mutex_);
      outstanding_.erase(header->call_id());
    }
    if (status.ok()) return reply;
    const std::u16string what = u" the call of " + std::u16string(member);
    switch (status.error_code()) {
      case grpc::StatusCode::DEADLINE_EXCEEDED:
        Raise(kTimedOut,
              u"The component server " + server_ + u" did not answer" + what + u" within " +
                  FromUtf8(std::to_string(deadline_.count() / 1000)) + u" seconds",
              kSource);
      case grpc::StatusCode::PERMISSION_DENIED:
        Raise(errc::kPermissionDenied,
              u"The component server " + server_ + u" refused" + what + u": " +
                  FromUtf8(status.error_message()),
              kSource);
      case grpc::StatusCode::RESOURCE_EXHAUSTED:
        // The transport's refusals of a message name its size; the server's
        // own limits (calls waiting, replies kept) say which they are.
        Raise(errc::kOutOfMemory,
              u"The component server " + server_ + u" refused" + what +
                  (status.error_message().find("larger than") != std::string::npos
                       ? u" as too large (Remote/MaxMessageMB): "
                       : u": ") +
                  FromUtf8(status.error_message()),
              kSource);
      default:
        lost_ = true;
        Raise(kDisconnected,
              u"The connection to the component server " + server_ + u" was lost during" + what,
              kSource);
    }
  }

  std::u16string server_;
  std::string address_;
  std::string session_;
  std::chrono::milliseconds deadline_{0};
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<ComServer::Stub> stub_;
  grpc::ClientContext attachContext_;
  std::unique_ptr<grpc::ClientReaderWriter<SessionMessage, SessionMessage>> stream_;
  std::promise<grpc::Status> ack_;
  std::thread reader_;
  std::atomic<bool> lost_{false};
  std::mutex mutex_;
  uint64_t nextCall_ = 1;
  std::set<uint64_t> outstanding_;
};

// An object on the server: its calls go there, its last release releases it there.
class RemoteObjectProxy final : public DispatchObject {
 public:
  RemoteObjectProxy(std::shared_ptr<Connection> connection, uint64_t id, std::u16string typeName)
      : connection_(std::move(connection)), id_(id), typeName_(std::move(typeName)) {}
  ~RemoteObjectProxy() override { connection_->Release(id_); }

  Variant Invoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args) override {
    return connection_->Invoke(id_, name, kind, args);
  }
  std::u16string TypeName() const override { return typeName_; }

 private:
  std::shared_ptr<Connection> connection_;
  uint64_t id_;
  std::u16string typeName_;
};

Variant Connection::DecodeResult(const Value& value) {
  return Decode(value, [this](const RemoteObject& ref) {
    return Variant(
        ObjectRef(new RemoteObjectProxy(shared_from_this(), ref.id(), BytesText(ref.type_name()))));
  });
}

// The connections of the process, by server and settings. They stay for the
// life of the process (never destroyed, so that no object of a host is left
// with a connection torn down while the process exits).
struct Connections {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Connection>> byKey;
  pid_t owner = ::getpid();
};
Connections& TheConnections() {
  static auto& connections = *new Connections();
  return connections;
}

// At exit the sessions end before the transport's own statics are destroyed: a
// session reader still running while they go can corrupt the heap. Registered
// after the transport started, so it runs before those destructors. A forked
// child has none of its parent's reader threads and leaves them alone.
void EndSessionsAtExit() {
  Connections& connections = TheConnections();
  if (::getpid() != connections.owner) return;
  std::unique_lock lock(connections.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;  // a thread is opening one at exit: leave them
  for (auto& [key, connection] : connections.byKey)
    if (connection) connection->EndSession();
}

// The open connection to `server` under the present settings, or a new one.
std::shared_ptr<Connection> ConnectionTo(std::u16string_view server, bool fresh) {
  Connections& all = TheConnections();
  auto& mutex = all.mutex;
  auto& connections = all.byKey;
  const std::string key = ToUtf8(LCase(server)) + "\n" + ServerAddress(server) + "\n" +
                          Setting(kClientApp, "Remote/CACertificate") + "\n" +
                          Setting(kClientApp, "Remote/Certificate") + "\n" +
                          Setting(kClientApp, "Remote/Key") + "\n" +
                          std::to_string(Deadline().count());
  std::lock_guard lock(mutex);
  auto& connection = connections[key];
  if (!connection || connection->Lost() || fresh) {
    // Without certificates no server can be reached: remote activation is not
    // set up at all, and the standard text says so.
    if (Setting(kClientApp, "Remote/CACertificate").empty() &&
        Setting(kClientApp, "Remote/Certificate").empty() &&
        Setting(kClientApp, "Remote/Key").empty())
      Raise(errc::kRemoteServerUnavailable);
    TlsFiles files = LoadTlsFiles(kClientApp);
    auto fresh = std::make_shared<Connection>(std::u16string(server));
    fresh->Open(files);
    static const bool registered = std::atexit(EndSessionsAtExit) == 0;
    (void)registered;
    connection = std::move(fresh);
  }
  return connection;
}

}  // namespace

ObjectRef CreateRemoteObject(std::u16string_view progId, std::u16string_view server) {
  // A connection that went down unnoticed (the server restarted) is made anew once.
  for (bool fresh : {false, true}) {
    auto connection = ConnectionTo(server, fresh);
    try {
      return connection->Create(progId);
    } catch (const ComError& e) {
      if (e.Number() != kDisconnected) throw;
    }
  }
  Raise(errc::kRemoteServerUnavailable,
        StandardErrorText(errc::kRemoteServerUnavailable) + u": the connection to the server " +
            std::u16string(server) + u" was lost at each try of the creation");
}

}  // namespace nubra::remote
