// nubra-storefront: the shop window on the EC store, served over HTTP (ShopServer.h).
//
//   nubra-storefront [--data-dir DIR] [--listen ADDRESS] [--port N]
//
// The store is the one in DIR, else the one the settings name (EC/Connection, a PostgreSQL
// database, else EC/DataDir). It listens on
// ADDRESS (setting Storefront/Listen, default 127.0.0.1: this machine only) and port N
// (setting Storefront/Port, default 8470; 0 takes a free one). Once listening it prints
// "nubra-storefront: http://ADDRESS:PORT/" on a line of its own; it stops on SIGINT or
// SIGTERM. Exit 0 after a stop, 1 when it cannot listen, 2 for a usage mistake.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ecserver/store/EcStore.h"
#include "ecserver/storefront/ShopServer.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/Settings.h"

namespace {

constexpr const char* kUsage =
    "usage: nubra-storefront [--data-dir DIR] [--listen ADDRESS] [--port N]\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

int Help() {
  std::cout
      << kUsage
      << "Serves the EC store's listed products, read-only, as web pages and a JSON API.\n"
         "  --data-dir DIR     the EC store's folder (default: the setting EC/DataDir)\n"
         "  --listen ADDRESS   the address to listen on (setting Storefront/Listen,\n"
         "                     default 127.0.0.1: this machine only)\n"
         "  --port N           the port (setting Storefront/Port, default 8470; 0 takes a\n"
         "                     free one)\n"
         "Once listening it prints \"nubra-storefront: http://ADDRESS:PORT/\" and serves\n"
         "  /kind/K/                 the products of EC kind K; /kind/K/product?id=P one\n"
         "  /api/kinds/K/products    the same as JSON; /api/kinds/K/product?id=P one product\n"
         "  /api/bill-statuses       the bill statuses\n"
         "It stops on SIGINT or SIGTERM. Exit 0 after a stop, 1 when it cannot listen or\n"
         "read its settings, 2 for a usage mistake.\n";
  return 0;
}

bool ParsePort(const std::string& text, int& port) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 65535) return false;
  port = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string dir, host, portText;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--help" || args[i] == "-h")
      return Help();
    else if (args[i] == "--data-dir" && hasValue)
      dir = args[++i];
    else if (args[i] == "--listen" && hasValue)
      host = args[++i];
    else if (args[i] == "--port" && hasValue)
      portText = args[++i];
    else
      return Usage();
  }
  nubra::ec::StoreAddress store;
  int port = 0;
  try {
    const nubra::Settings settings;
    if (host.empty()) host = nubra::ToUtf8(settings.Value("Storefront/Listen", u"127.0.0.1"));
    if (portText.empty()) portText = nubra::ToUtf8(settings.Value("Storefront/Port", u"8470"));
    if (dir.empty()) {
      store = nubra::ec::EcStore::ConfiguredAddress();
    } else {
      store.folder = dir;
    }
  } catch (const nubra::ComError& e) {
    std::cerr << "nubra-storefront: " << nubra::ToUtf8(e.Description()) << "\n";
    return 1;
  }
  if (host.empty()) host = "127.0.0.1";
  if (!ParsePort(portText, port)) {
    std::cerr << "nubra-storefront: the port must be a number from 0 to 65535, not \"" << portText
              << "\"\n";
    return 2;
  }

  // The signals are taken by this thread with sigwait, never by a handler, so the
  // server's threads are stopped from ordinary code.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  nubra::shop::ShopServer server(store);
  const int bound = server.Bind(host, port);
  if (bound < 0) {
    std::cerr << "nubra-storefront: cannot listen on " << host << " port " << port << "\n";
    return 1;
  }
  const bool v6 = host.find(':') != std::string::npos;
  std::cout << "nubra-storefront: http://" << (v6 ? "[" + host + "]" : host) << ":" << bound << "/"
            << std::endl;
  std::cerr << "nubra-storefront: the EC store "
            << (store.connection.empty() ? "in " + store.folder.string()
                                         : "on PostgreSQL " + store.connection)
            << "\n";
  bool served = true;
  std::thread serving([&] { served = server.Run(); });
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  serving.join();
  return served ? 0 : 1;
}
