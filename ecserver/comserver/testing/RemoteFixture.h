#pragma once
// Test support for remote activation: certificates made with openssl at test
// time, two network namespaces joined by a veth pair (the test process joins
// the client's, the component server runs in the other), and the component
// server as a child process.
//
// The namespaces are made once per test program, before its first gRPC call
// (the gRPC threads then live in the client's namespace too). Where they cannot
// be made (not root, no iproute2), the cases meant for them are skipped with
// the reason, and the loopback cases still run.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/TestSupport.h"

namespace nubra::testing {

// Where a test's server runs.
enum class Transport { kNamespaces, kLoopback };
std::string TransportName(Transport t);

// The two namespaces, made on first use. Available() is false with Reason()
// when they could not be made.
class NetworkNamespaces {
 public:
  static NetworkNamespaces& Get();
  bool Available() const noexcept { return available_; }
  const std::string& Reason() const noexcept { return reason_; }
  const std::string& ServerNamespace() const noexcept { return server_; }
  static constexpr const char* kServerAddress = "10.77.0.1";
  ~NetworkNamespaces();

 private:
  NetworkNamespaces();
  bool available_ = false;
  std::string reason_, server_, client_;
};

// A third namespace linked to the server's only, for a client that is to
// vanish: Vanish() cuts its link and deletes it, so that nothing it would have
// said on its way out reaches the server.
class VanishingNamespace {
 public:
  VanishingNamespace();  // needs NetworkNamespaces::Get().Available()
  ~VanishingNamespace();
  bool Ready() const noexcept { return ready_; }
  // The command prefix that runs a program inside it.
  std::vector<std::string> Exec() const { return {"ip", "netns", "exec", name_}; }
  void CutLink();
  void Delete();
  static constexpr const char* kServerAddress = "10.78.0.1";

 private:
  std::string name_, id_;
  bool ready_ = false, deleted_ = false;
};

// Certificates of a test: one authority ("ca") with a server certificate for
// ECSERVER and client certificates for HOST1 and HOST2, and a second authority
// ("other") with a certificate for HOST1. Files <name>.pem and <name>.key
// (owner-only) in the folder.
class TestCertificates {
 public:
  explicit TestCertificates(const std::filesystem::path& folder);
  std::string Pem(const std::string& name) const { return (folder_ / (name + ".pem")).string(); }
  std::string Key(const std::string& name) const { return (folder_ / (name + ".key")).string(); }
  std::string Ca() const { return Pem("ca"); }
  // Issues <file>.pem for `name` with HOST1's key (<file>.key, a copy of it)
  // from the authority "ca", valid from an hour ago until `seconds` from now.
  void IssueShortLived(const std::string& file, const std::string& name, int seconds) const;
  // Issues <file>.pem from "ca" for the common name `commonName` with these
  // extensions ({"extendedKeyUsage", "serverAuth"}, {"subjectAltName",
  // "email:HOST1"}) and the key of `keyOf` (<file>.key a copy of it), valid
  // from an hour ago until `seconds` from now.
  void Issue(const std::string& file, const std::string& commonName,
             const std::vector<std::pair<std::string, std::string>>& extensions,
             const std::string& keyOf = "HOST1", int seconds = 2 * 86400) const;

 private:
  std::filesystem::path folder_;
};

// The contents of a file ("" when it cannot be read).
std::string ReadText(const std::string& path);

// A memory figure of a process in KiB from /proc/PID/status: "VmRSS" (now)
// or "VmHWM" (its peak); -1 when the process is gone.
long MemoryKiB(pid_t pid, const char* field);

// Runs a command and returns its exit status; its output goes to `log`.
int RunCommand(const std::string& command, const std::string& log = "/dev/null");

// A child process with extra environment variables and its standard output
// on a pipe; its standard error is appended to the file `errors` when given.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
               const std::string& errors = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // The next line of its output (without the line break), or "" when none
  // came within `seconds` or the process ended.
  std::string ReadLine(int seconds = 30);
  void Kill();      // SIGKILL, then waits
  int Terminate();  // SIGTERM, then waits; the exit status
  pid_t Pid() const noexcept { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// The component server of a test, serving the components registered in its
// own registry, with the allowed clients HOST1.
class ComServerProcess {
 public:
  ComServerProcess(Transport transport, const TestCertificates& certificates,
                   const std::filesystem::path& registry,
                   std::map<std::string, std::string> env = {}, std::vector<std::string> args = {},
                   std::filesystem::path log = {});
  // Stops and starts it again on the same port.
  void Restart();
  void Kill() { process_.reset(); }
  // "host:port" the clients dial.
  std::string Address() const;
  std::string Host() const;
  int Port() const noexcept { return port_; }
  pid_t Pid() const noexcept { return process_ ? process_->Pid() : -1; }
  ChildProcess& Process() { return *process_; }

 private:
  void Start();
  Transport transport_;
  std::vector<std::string> argv_;
  std::map<std::string, std::string> env_;
  std::filesystem::path log_;  // its standard error, when set
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The client settings of this process for a server: ECSERVER at `address`,
// the certificate and key of `client` from `certificates` (authority `ca`).
class ClientSettings {
 public:
  ClientSettings(const std::string& address, const TestCertificates& certificates,
                 const std::string& client = "HOST1", const std::string& ca = "ca");

 private:
  ScopedEnv servers_, ca_, certificate_, key_, deadline_;
};

}  // namespace nubra::testing
