// nubra-comserver: the component server a machine runs as a service. It serves
// the components registered in its own registry (NUBRA_REGISTRY) to the allowed
// clients, over mutual TLS, on the port of the setting Remote/Port; settings as
// in platform/automation/remote/RemoteSettings.h, app "nubra-comserver".
//
//   nubra-comserver [--port N] [--drop-first-reply-of MEMBER] [--delay-calls-of MEMBER MS]
//
// --port overrides the setting (0: a free port). It prints "listening on port N"
// once it serves, and stops on SIGTERM or SIGINT. The other two are test hooks:
// the first completed call of MEMBER loses its reply; calls of MEMBER wait MS
// milliseconds (at most 60,000) before they run.

#include <grpcpp/grpcpp.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ecserver/comserver/ComServerService.h"
#include "ecserver/comserver/ComponentFolder.h"
#include "ecserver/comserver/ServerSetup.h"
#include "platform/automation/remote/RemoteSettings.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

using namespace nubra;

int main(int argc, char** argv) {
  std::string port;
  comserver::ServiceOptions options;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      port = argv[++i];
    } else if (!std::strcmp(argv[i], "--drop-first-reply-of") && i + 1 < argc) {
      options.dropFirstReplyOf = FromUtf8(argv[++i]);
    } else if (!std::strcmp(argv[i], "--delay-calls-of") && i + 2 < argc) {
      options.delayCallsOf = FromUtf8(argv[++i]);
      options.delayMs = std::clamp(std::atoi(argv[++i]), 0, 60000);
    } else {
      std::fprintf(stderr,
                   "usage: nubra-comserver [--port N] [--drop-first-reply-of MEMBER]"
                   " [--delay-calls-of MEMBER MS]\n");
      return 2;
    }
  }
  try {
    const char* app = remote::kServerApp;
    const remote::TlsFiles files = remote::LoadTlsFiles(app);
    options.allowedClients = remote::SplitList(remote::Setting(app, "Remote/AllowedClients"));
    if (options.allowedClients.empty())
      std::fprintf(stderr,
                   "nubra-comserver: Remote/AllowedClients is empty: every client is refused\n");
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

    comserver::ComServerService service(std::move(options));
    grpc::ServerBuilder builder;
    int selected = 0;
    comserver::ConfigureServer(builder,
                               remote::Setting(app, "Remote/Listen", "0.0.0.0") + ":" + port, files,
                               remote::MaxMessageBytes(app), &selected);
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server || selected == 0) {
      std::fprintf(stderr, "nubra-comserver: cannot listen on port %s\n", port.c_str());
      return 1;
    }
    std::printf("listening on port %d\n", selected);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    return 0;
  } catch (const ComError& e) {
    std::fprintf(stderr, "nubra-comserver: %s\n", e.what());
    return 1;
  }
}
