// nubra-comserver: the component server a machine runs as a service. It serves
// the components registered in its own registry to the allowed clients, over
// mutual TLS (its own TLS front before gRPC, TlsFront.h); --help says what it reads. It prints
// "listening on port N" on standard output once it serves, logs one line per event on standard
// error (ServerLog.h), and on SIGTERM or SIGINT stops taking calls, gives running calls kDrainTime
// to end and exits within a second after that.
//
// Built a second time as comserver_fault_server for the tests, with two fault
// hooks the shipped program does not offer: --drop-first-reply-of MEMBER (the
// first completed call of MEMBER loses its reply) and --delay-calls-of MEMBER
// MS (calls of MEMBER wait MS milliseconds, at most 60,000, before they run).

#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "ecserver/comserver/ComServerService.h"
#include "ecserver/comserver/ComponentFolder.h"
#include "ecserver/comserver/ServerLog.h"
#include "ecserver/comserver/ServerSetup.h"
#include "ecserver/comserver/TlsFront.h"
#include "platform/automation/remote/RemoteSettings.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

using namespace nubra;

namespace {

constexpr auto kDrainTime = std::chrono::seconds(3);

#ifdef NUBRA_COMSERVER_FAULT_HOOKS
constexpr char kUsage[] =
    "usage: comserver_fault_server [--port N] [--drop-first-reply-of MEMBER]"
    " [--delay-calls-of MEMBER MS]\n";
#else
constexpr char kUsage[] = "usage: nubra-comserver [--port N] [--help]\n";
#endif

constexpr char kHelp[] =
    "nubra-comserver [--port N]\n"
    "\n"
    "The component server: it creates the components registered in its registry for\n"
    "the hosts that ask (CreateServerObject with this machine's name), runs their\n"
    "late-bound calls and releases their objects when a host lets go or goes away.\n"
    "Both sides speak gRPC over mutual TLS. It prints \"listening on port N\" once it\n"
    "serves, logs one line per event on standard error and stops on SIGTERM or SIGINT\n"
    "(running calls get 3 seconds to end).\n"
    "\n"
    "  --port N   listen on port N (0 to 65535; 0 picks a free one) instead of\n"
    "             Remote/Port\n"
    "  --help     this text\n"
    "\n"
    "Settings (app \"nubra-comserver\"): the user's file\n"
    "$XDG_CONFIG_HOME/nubra/nubra-comserver.ini (NUBRA_SETTINGS_DIR names another\n"
    "folder) over nubra-comserver.defaults.ini beside the platform library; each key\n"
    "also as NUBRA_REMOTE_<NAME>:\n"
    "  Remote/Port            TCP port (default 7411)\n"
    "  Remote/Listen          address to listen on (default 0.0.0.0)\n"
    "  Remote/AllowedClients  the hosts it serves by certificate name, comma\n"
    "                         separated (empty: every host is refused)\n"
    "  Remote/MaxMessageMB    the largest message in MiB (default 1024)\n"
    "  Remote/ComponentFolder the component folder (below)\n"
    "\n"
    "Certificates: PEM files of the site's own certificate authority.\n"
    "  Remote/CACertificate   the authority's certificate; hosts must present a\n"
    "                         certificate it issued\n"
    "  Remote/Certificate     this server's certificate, issued by that authority for\n"
    "                         the server name the hosts use (ECSERVER)\n"
    "  Remote/Key             its private key: readable by the service's user and by\n"
    "                         no one else (mode 600), else refused\n"
    "\n"
    "Components: it creates what its registry holds (NUBRA_REGISTRY, default\n"
    "$XDG_DATA_HOME/nubra/registry; register with nubra-com register FILE). The\n"
    "component folder is where the hosts' deployment check places new component\n"
    "files (a shared folder); before each creation the server registers the files of\n"
    "that folder that are new or were replaced, and loads the new build once no\n"
    "object of the old one is alive. It runs whatever is placed there: only the\n"
    "administrators of the site may write that folder.\n"
    "\n"
    "The EC server components it serves keep their store as the settings of app\n"
    "\"nubra\" say (EC/DataDir, NUBRA_EC_DATADIR).\n";

bool ParsePort(const char* text, std::string& port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < 0 || value > 65535) return false;
  port = std::to_string(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string port;
  comserver::ServiceOptions options;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      if (!ParsePort(argv[++i], port)) {
        std::fprintf(stderr, "nubra-comserver: --port %s is no port from 0 to 65535\n", argv[i]);
        return 2;
      }
#ifdef NUBRA_COMSERVER_FAULT_HOOKS
    } else if (!std::strcmp(argv[i], "--drop-first-reply-of") && i + 1 < argc) {
      options.dropFirstReplyOf = FromUtf8(argv[++i]);
    } else if (!std::strcmp(argv[i], "--delay-calls-of") && i + 2 < argc) {
      options.delayCallsOf = FromUtf8(argv[++i]);
      options.delayMs = std::clamp(std::atoi(argv[++i]), 0, 60000);
#endif
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  comserver::RouteGrpcLog();
  try {
    const char* app = remote::kServerApp;
    const remote::TlsFiles files = remote::LoadTlsFiles(app);
    options.caCertificate = files.caCertificate;
    options.allowedClients = remote::SplitList(remote::Setting(app, "Remote/AllowedClients"));
    if (options.allowedClients.empty())
      comserver::Log(comserver::LogLevel::kWarning,
                     "Remote/AllowedClients is empty: every client is refused");
    comserver::ComponentFolder folder(remote::Setting(app, "Remote/ComponentFolder"));
    options.beforeCreate = [&folder] { folder.RegisterReplacedFiles(); };
    folder.RegisterReplacedFiles();
    if (port.empty()) port = std::to_string(remote::Port(app));

    // Signals wait for the main thread; the server's threads inherit the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const int maxMessageBytes = remote::MaxMessageBytes(app);
    comserver::TlsFront front(files, static_cast<uint32_t>(maxMessageBytes));
    const std::string host = remote::Setting(app, "Remote/Listen", "0.0.0.0");
    const int selected = front.Listen(host, port);
    if (selected == 0) {
      comserver::Log(comserver::LogLevel::kError,
                     "cannot listen on " + host + ":" + port +
                         " (Remote/Listen, Remote/Port): the port is taken, or the address is "
                         "not one of this machine's");
      return 1;
    }
    options.peers = &front.Peers();
    comserver::ComServerService service(std::move(options));
    grpc::ServerBuilder builder;
    comserver::ConfigureServer(builder, maxMessageBytes);
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server) {
      comserver::Log(comserver::LogLevel::kError, "the gRPC server did not start");
      return 1;
    }
    front.Serve(*server);
    std::printf("listening on port %d\n", selected);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    comserver::Log(comserver::LogLevel::kInfo, std::string("stopping on ") + strsignal(signal));
    // The hosts' sessions end now; running calls get the drain time to end.
    service.EndSessions();
    const auto drained = std::chrono::steady_clock::now() + kDrainTime;
    while (service.CallsRunning() > 0 && std::chrono::steady_clock::now() < drained)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // No connection reaches gRPC from now on. Shutdown cancels what still
    // runs but waits for the calls' threads; a component that does not return
    // does not hold the service up.
    front.StopAccepting();
    auto stopped =
        std::async(std::launch::async, [&] { server->Shutdown(std::chrono::system_clock::now()); });
    if (stopped.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
      comserver::Log(comserver::LogLevel::kWarning,
                     "calls still running after the drain time; exiting without them");
      std::fflush(stdout);
      ::_exit(0);
    }
    return 0;
  } catch (const ComError& e) {
    comserver::Log(comserver::LogLevel::kError, e.what());
    return 1;
  }
}
