// The price of remote activation: a late-bound call on an object of a component
// server against a bare gRPC unary call carrying the same bytes each way, over
// loopback with the same mutual-TLS channel settings; and an upload, a record
// set of 2,000 rows with two 100 KB pictures each passed by reference (out and
// back), against a gRPC call carrying the same bytes out and back. The server
// runs in this process, behind its TLS front, and serves both services. Prints
// both ratios.
//
// NUBRA_BENCH_SMALL=1 uploads 20 rows of two 10 KB pictures instead.

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>

#include "bench/remote/echo.grpc.pb.h"
#include "bench/support/BenchRatios.h"
#include "ecserver/comserver/ComServerService.h"
#include "ecserver/comserver/ServerSetup.h"
#include "ecserver/comserver/TlsFront.h"
#include "ecserver/comserver/testing/RemoteFixture.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/InProcServer.h"
#include "platform/automation/remote/RemoteSettings.h"
#include "platform/automation/remote/RemoteTls.h"
#include "platform/automation/remote/RemoteValue.h"

namespace {

using nubra::Variant;
namespace remote = nubra::remote;

// Times calls on a component object reached through the remote-activation client against plain
// gRPC calls of matching size, for a small call and for a large table. Setup starts one in-process
// server with both services behind a TLS front, creates the remote object by name, opens a second
// channel for the peer, and works out how many bytes each remote call carries. The peer benchmarks
// send payloads of those sizes and ask for replies to match. The shared World holds it all, so
// setup and one untimed call on each channel come before the benchmarks, and main shuts down front
// and server afterwards.
bool Small() { return std::getenv("NUBRA_BENCH_SMALL") != nullptr; }

// The caller names the size of the answer in the request, so one method can stand in for both
// kinds of call.
class EchoService final : public nubra::bench::Echo::Service {
  grpc::Status Call(grpc::ServerContext*, const nubra::bench::Blob* request,
                    nubra::bench::Blob* reply) override {
    reply->mutable_data()->assign(request->reply_size(), 'r');
    return grpc::Status::OK;
  }
};

// Members are destroyed in reverse order, and that matters: the server goes before the two
// services registered with it, because gRPC does not own them, and the service goes before the
// front, whose Peers() it was given by address.
struct World {
  std::unique_ptr<nubra::testing::TempDir> dir;
  std::unique_ptr<nubra::testing::TestCertificates> certs;
  std::unique_ptr<nubra::comserver::TlsFront> front;  // the server's TLS, before gRPC
  std::unique_ptr<nubra::comserver::ComServerService> service;
  EchoService echo;
  std::unique_ptr<grpc::Server> server;
  std::unique_ptr<nubra::bench::Echo::Stub> peer;
  Variant calc;
  nubra::Ref<ADODB::Recordset> table;
  // What each call carries, as the remote calls encode it.
  size_t smallOut = 0, smallBack = 0, uploadOut = 0, uploadBack = 0;
};

World& TheWorld() {
  static World w;
  return w;
}

nubra::Ref<ADODB::Recordset> UploadTable() {
  const int rows = Small() ? 20 : 2000;
  // Full size is 2000 rows x 2 pictures x 102,400 bytes, about 410 MB each way; the small run
  // carries 409,600 bytes of pictures.
  const size_t picture = Small() ? 10 * 1024 : 100 * 1024;
  auto rs = nubra::MakeRef<ADODB::Recordset>();
  auto fields = rs->Fields();
  fields->Append(u"ID", ADODB::adInteger);
  fields->Append(u"Name", ADODB::adVarWChar, 50);
  fields->Append(u"Picture1", ADODB::adLongVarBinary, -1, ADODB::adFldIsNullable);
  fields->Append(u"Picture2", ADODB::adLongVarBinary, -1, ADODB::adFldIsNullable);
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic,
           ADODB::adLockBatchOptimistic);
  for (int i = 0; i < rows; ++i) {
    rs->AddNew();
    fields->Item(Variant(u"ID"))->SetValue(Variant(int32_t{i}));
    fields->Item(Variant(u"Name"))->SetValue(Variant(u"product"));
    for (const char16_t* name : {u"Picture1", u"Picture2"}) {
      // One Variant for each byte, all set to the row number modulo 256, so rows 0 and 256 hold
      // equal pictures.
      std::vector<Variant> bytes(picture, Variant(uint8_t(i)));
      fields->Item(Variant(name))->SetValue(Variant(nubra::SafeArray(std::move(bytes))));
    }
    rs->Update();
  }
  return rs;
}

// The sizes of the request and reply of a call with these arguments.
std::pair<size_t, size_t> WireSizes(std::vector<Variant> args, std::vector<Variant> out,
                                    const Variant& result) {
  const remote::ObjectEncoder none = [](const nubra::ObjectRef&, remote::Value&) {};
  remote::InvokeRequest request;
  request.mutable_header()->set_session(std::string(16, 's'));
  request.mutable_header()->set_call_id(1000);
  request.mutable_header()->set_answered_below(1000);
  request.set_object(1);
  request.set_name(remote::TextBytes(u"Swap"));
  request.set_kind(1);
  for (const Variant& a : args) {
    auto* arg = request.add_args();
    // Out values are given only for the by-reference call, so their presence marks all arguments
    // as by reference: both for Swap, neither for Add.
    arg->set_by_ref(!out.empty());
    remote::Encode(a, *arg->mutable_value(), none);
  }
  remote::CallReply reply;
  remote::Encode(result, *reply.mutable_result(), none);
  for (size_t i = 0; i < out.size(); ++i) {
    auto* o = reply.add_out();
    o->set_index(static_cast<uint32_t>(i));
    remote::Encode(out[i], *o->mutable_value(), none);
  }
  return {request.ByteSizeLong(), reply.ByteSizeLong()};
}

void SetUpWorld() {
  World& w = TheWorld();
  w.dir = std::make_unique<nubra::testing::TempDir>();
  w.certs = std::make_unique<nubra::testing::TestCertificates>(w.dir->Path());
  ::setenv("NUBRA_SETTINGS_DIR", (w.dir->Path() / "settings").c_str(), 1);
  ::setenv("NUBRA_REGISTRY", (w.dir->Path() / "registry").c_str(), 1);
  // Comes after the two variables above, so that registration goes to the temporary folder and not
  // to the settings of the machine.
  nubra::RegisterServerFile(NUBRA_TESTSERVER_PATH);

  const remote::TlsFiles serverFiles{nubra::testing::ReadText(w.certs->Ca()),
                                     nubra::testing::ReadText(w.certs->Pem("ECSERVER")),
                                     nubra::testing::ReadText(w.certs->Key("ECSERVER"))};
  const int maxMessageBytes = remote::MaxMessageBytes(remote::kServerApp);
  w.front = std::make_unique<nubra::comserver::TlsFront>(serverFiles,
                                                         static_cast<uint32_t>(maxMessageBytes));
  // Port 0 lets the system pick a free one, and the returned number goes into both the client's
  // server list and the peer's address.
  const int port = w.front->Listen("127.0.0.1", "0");
  w.service = std::make_unique<nubra::comserver::ComServerService>(nubra::comserver::ServiceOptions{
      serverFiles.caCertificate, {"HOST1"}, {}, {}, {}, 0, &w.front->Peers()});
  grpc::ServerBuilder builder;
  nubra::comserver::ConfigureServer(builder, maxMessageBytes);
  builder.RegisterService(w.service.get());
  builder.RegisterService(&w.echo);
  w.server = builder.BuildAndStart();
  w.front->Serve(*w.server);

  ::setenv("NUBRA_REMOTE_SERVERS", ("ECSERVER=127.0.0.1:" + std::to_string(port)).c_str(), 1);
  ::setenv("NUBRA_REMOTE_CACERTIFICATE", w.certs->Ca().c_str(), 1);
  ::setenv("NUBRA_REMOTE_CERTIFICATE", w.certs->Pem("HOST1").c_str(), 1);
  ::setenv("NUBRA_REMOTE_KEY", w.certs->Key("HOST1").c_str(), 1);
  // Needs the server running and the four variables above set: they map ECSERVER to the loopback
  // port and name the HOST1 certificate that the client presents.
  w.calc = Variant(nubra::CreateObject(u"NubraTest.Calc", u"ECSERVER"));

  // The peer's channel: the client's credentials and channel settings.
  grpc::ChannelArguments args;
  args.SetSslTargetNameOverride("ECSERVER");
  // gRPC accepts 4 MB per received message by default, far less than the full upload's reply.
  args.SetMaxReceiveMessageSize(remote::MaxMessageBytes(remote::kClientApp));
  args.SetMaxSendMessageSize(remote::MaxMessageBytes(remote::kClientApp));
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 10000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 5000);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  w.peer = nubra::bench::Echo::NewStub(grpc::CreateCustomChannel(
      "127.0.0.1:" + std::to_string(port),
      remote::ClientCredentials(remote::LoadTlsFiles(remote::kClientApp)), args));

  w.table = UploadTable();
  std::tie(w.smallOut, w.smallBack) =
      WireSizes({Variant(int32_t{12345}), Variant(int32_t{1})}, {}, Variant(int32_t{12346}));
  // Swap takes the table and an empty value and hands them back exchanged, so the table crosses
  // once in each direction.
  std::tie(w.uploadOut, w.uploadBack) =
      WireSizes({Variant(w.table), Variant()}, {Variant(), Variant(w.table)}, Variant());
}

// A peer call carrying `out` bytes and answered with `back` bytes.
bool PeerCall(size_t out, size_t back, const std::string& payload) {
  nubra::bench::Blob request;
  // `payload` must be at least `out` long, or substr would quietly send less. Copying it is part
  // of the timed call.
  request.set_data(payload.substr(0, out));
  request.set_reply_size(back);
  nubra::bench::Blob reply;
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(5));
  // A reply of the wrong size counts as a failure, so the peer cannot win by carrying less.
  return TheWorld().peer->Call(&context, request, &reply).ok() && reply.data().size() == back;
}

void BM_RemoteSmallCall(benchmark::State& state) {
  World& w = TheWorld();
  int32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(nubra::CallMethod(w.calc, u"Add", ++i, int32_t{1}));
}

void BM_GrpcSmallCall(benchmark::State& state) {
  World& w = TheWorld();
  const std::string payload(w.smallOut, 'p');
  for (auto _ : state)
    if (!PeerCall(w.smallOut, w.smallBack, payload)) state.SkipWithError("the peer call failed");
}

void BM_RemoteUpload(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    // Fresh variants for each pass: Swap leaves the table in `other`, so reusing the pair would
    // start the next pass with the roles reversed.
    Variant table(w.table), other;
    nubra::CallMethod(w.calc, u"Swap", Variant::ByRef(table), Variant::ByRef(other));
    if (!other.IsObject()) state.SkipWithError("the table did not come back");
  }
}

void BM_GrpcUpload(benchmark::State& state) {
  World& w = TheWorld();
  const std::string payload(w.uploadOut, 'p');
  for (auto _ : state)
    if (!PeerCall(w.uploadOut, w.uploadBack, payload)) state.SkipWithError("the peer call failed");
}

// The server's work happens on other threads, so wall-clock time is measured; CPU time of the
// calling thread would miss it and the waiting.
BENCHMARK(BM_RemoteSmallCall)->UseRealTime();
BENCHMARK(BM_GrpcSmallCall)->UseRealTime();
// A full-size upload takes seconds: three of them steady the ratio.
BENCHMARK(BM_RemoteUpload)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrpcUpload)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SetUpWorld();
  // Both channels connected (TLS handshakes done) before anything is timed.
  nubra::CallMethod(TheWorld().calc, u"Add", int32_t{1}, int32_t{1});
  // Only a notice here: the peer benchmarks report the failure themselves, and that makes Finish()
  // return 1.
  if (!PeerCall(1, 1, "p")) std::printf("the peer does not answer\n");
  nubra::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const World& w = TheWorld();
  std::printf("small call carries %zu bytes out, %zu back; upload %zu out, %zu back\n", w.smallOut,
              w.smallBack, w.uploadOut, w.uploadBack);
  reporter.PrintRatio("BM_RemoteSmallCall", "BM_GrpcSmallCall",
                      "late-bound remote call / gRPC unary call", 1.5);
  reporter.PrintRatio("BM_RemoteUpload", "BM_GrpcUpload",
                      "upload by reference / gRPC call out and back", 1.3);
  std::fflush(stdout);
  // Lets go of the remote object while the server can still answer, since `calc` would otherwise
  // live until the static World is destroyed.
  TheWorld().calc = Variant();
  // The client's session stream stays open: the deadline ends it.
  TheWorld().front->StopAccepting();
  TheWorld().server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
  return reporter.Finish();
}
