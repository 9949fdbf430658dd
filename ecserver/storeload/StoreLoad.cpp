#include "ecserver/storeload/StoreLoad.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/InProcServer.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::testing {

namespace fs = std::filesystem;

LoadSite::LoadSite(ec::StoreAddress address, Transport transport, const fs::path& dir)
    : address_(std::move(address)),
      settings_("NUBRA_SETTINGS_DIR", (dir / "settings").string()),
      certs_(dir) {
  const fs::path registry = dir / "ec-registry";
  {
    ScopedEnv env("NUBRA_REGISTRY", registry.string());
    RegisterServerFile((fs::path(NUBRA_EC_DIR) / "v2" / "StdEC.dll").string());
  }
  env_ = {{"NUBRA_REGISTRY", registry.string()}};
  if (address_.connection.empty()) {
    env_["NUBRA_EC_DATADIR"] = address_.folder.string();
  } else {
    env_["NUBRA_EC_CONNECTION"] = address_.connection;
    env_["NUBRA_EC_CONNECTIONPASSWORD"] = address_.password;
  }
  { ec::EcStore schema(address_); }
  const int count = address_.connection.empty() ? 1 : 2;
  for (int s = 0; s < count; ++s) {
    servers_.push_back(std::make_unique<ComServerProcess>(s == 0 ? transport : Transport::kLoopback,
                                                          certs_, registry, env_));
  }
}

std::string LoadSite::ServerFor(int c) const {
  return servers_[static_cast<size_t>(c) % servers_.size()]->Address();
}

void LoadSite::Upload(Ref<ADODB::Recordset> rs) {
  Variant table{std::move(rs)};
  Variant obj{CreateObject(u"prjStdEC.ECObject", u"ECSERVER")};
  CallMethod(obj, u"OnTable", Variant::ByRef(table));
}

double LoadOutcome::UploadsPerSecond() const {
  return seconds > 0 ? static_cast<double>(latenciesMs.size()) / seconds : 0;
}

double LoadOutcome::P99Ms() const {
  if (latenciesMs.empty()) return 0;
  return latenciesMs[(latenciesMs.size() * 99 + 99) / 100 - 1];
}

LoadClients::LoadClients(int clients, int uploads, const LoadClientMaker& make) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  start_ = std::chrono::steady_clock::now();
  for (int c = 0; c < clients; ++c) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      int code = 0;
      try {
        const std::unique_ptr<LoadClient> client = make(c);
        for (int u = 0; u < uploads; ++u) {
          const auto t0 = std::chrono::steady_clock::now();
          client->Upload(u);
          const double ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count();
          if (::write(fds[1], &ms, sizeof ms) != sizeof ms) code = 1;
        }
      } catch (const ComError& e) {
        std::fprintf(stderr, "client %d: %s\n", c, ToUtf8(e.Description()).c_str());
        code = 1;
      }
      ::_exit(code);
    }
    if (pid > 0) pids_.push_back(pid);
  }
  ::close(fds[1]);
  times_ = fds[0];
}

LoadClients::~LoadClients() {
  if (times_ >= 0) Wait();
}

LoadOutcome LoadClients::Wait() {
  LoadOutcome outcome;
  double ms = 0;
  while (::read(times_, &ms, sizeof ms) == sizeof ms) outcome.latenciesMs.push_back(ms);
  ::close(times_);
  times_ = -1;
  for (const pid_t pid : pids_) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.failedClients += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  pids_.clear();
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::sort(outcome.latenciesMs.begin(), outcome.latenciesMs.end());
  return outcome;
}

}  // namespace nubra::testing
