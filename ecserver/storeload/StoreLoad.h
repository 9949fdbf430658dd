#pragma once
// The EC store under load, for the load test and the benchmark: a site of real component
// servers on one store (two nubra-comserver processes sharing a PostgreSQL store, one on
// an SQLite store), and client processes uploading at once, each upload timed.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ecserver/comserver/testing/RemoteFixture.h"
#include "ecserver/store/EcStore.h"
#include "platform/ado/Recordset.h"

namespace nubra::testing {

// The component servers of a site on the store at `address`, serving the EC components
// registered in a registry of the site's folder `dir`; the first on `transport`, a second
// (PostgreSQL only) on the clients' loopback (the test support gives the server namespace
// one server, on a fixed port). The store's schema is made first.
class LoadSite {
 public:
  LoadSite(ec::StoreAddress address, Transport transport, const std::filesystem::path& dir);
  const ec::StoreAddress& Address() const noexcept { return address_; }
  // The settings that put a process on the site's store (and registry).
  const std::map<std::string, std::string>& Env() const noexcept { return env_; }
  const TestCertificates& Certificates() const noexcept { return certs_; }
  size_t ServerCount() const noexcept { return servers_.size(); }
  // "host:port" of the server client `c` uploads through.
  std::string ServerFor(int c) const;
  // Uploads `rs` through the EC component on the server of this process's client
  // settings (ClientSettings); a refusal throws ComError.
  static void Upload(Ref<ADODB::Recordset> rs);

 private:
  ec::StoreAddress address_;
  ScopedEnv settings_;
  TestCertificates certs_;
  std::map<std::string, std::string> env_;
  std::vector<std::unique_ptr<ComServerProcess>> servers_;
};

// What one client process does: made once in the process, then Upload(u) for each of its
// uploads (a ComError fails the client).
class LoadClient {
 public:
  virtual ~LoadClient() = default;
  virtual void Upload(int u) = 0;
};
using LoadClientMaker = std::function<std::unique_ptr<LoadClient>(int c)>;

// The outcome of a load: each upload's time, the clients that failed, the whole time.
struct LoadOutcome {
  std::vector<double> latenciesMs;  // sorted
  int failedClients = 0;
  double seconds = 0;
  double UploadsPerSecond() const;
  double P99Ms() const;  // 0 without uploads
};

// `clients` forked processes at once, each making its client and its `uploads` uploads.
// Start forks them (call it before this process starts threads of its own); Wait
// collects them.
class LoadClients {
 public:
  LoadClients(int clients, int uploads, const LoadClientMaker& make);
  ~LoadClients();
  LoadClients(const LoadClients&) = delete;
  LoadClients& operator=(const LoadClients&) = delete;
  LoadOutcome Wait();

 private:
  std::vector<pid_t> pids_;
  int times_ = -1;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace nubra::testing
