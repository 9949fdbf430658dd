#include "ecserver/comserver/testing/RemoteFixture.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace nubra::testing {

namespace fs = std::filesystem;

std::string TransportName(Transport t) {
  return t == Transport::kNamespaces ? "Namespaces" : "Loopback";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

long MemoryKiB(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

int RunCommand(const std::string& command, const std::string& log) {
  int status = std::system((command + " >>" + log + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- Network namespaces ----

namespace {

// The commands that join namespaces `a` and `b` by a veth pair with the
// addresses given (in a /24), both ends up.
std::vector<std::string> VethSteps(const std::string& a, const std::string& devA,
                                   const std::string& addrA, const std::string& b,
                                   const std::string& devB, const std::string& addrB) {
  return {"ip link add " + devA + " netns " + a + " type veth peer name " + devB + " netns " + b,
          "ip -n " + a + " addr add " + addrA + "/24 dev " + devA,
          "ip -n " + b + " addr add " + addrB + "/24 dev " + devB,
          "ip -n " + a + " link set " + devA + " up", "ip -n " + b + " link set " + devB + " up"};
}

}  // namespace

NetworkNamespaces& NetworkNamespaces::Get() {
  static NetworkNamespaces instance;
  return instance;
}

NetworkNamespaces::NetworkNamespaces() {
  const std::string id = std::to_string(::getpid());
  server_ = "nubra" + id + "s";
  client_ = "nubra" + id + "c";
  if (::geteuid() != 0) {
    reason_ = "network namespaces need root";
    return;
  }
  const std::string log = "/tmp/nubra-netns-" + id + ".log";
  std::vector<std::string> steps = {"ip netns add " + server_, "ip netns add " + client_};
  for (const auto& step :
       VethSteps(server_, "nbs" + id, kServerAddress, client_, "nbc" + id, "10.77.0.2"))
    steps.push_back(step);
  steps.push_back("ip -n " + server_ + " link set lo up");
  steps.push_back("ip -n " + client_ + " link set lo up");
  for (const auto& step : steps) {
    if (RunCommand(step, log) != 0) {
      std::ifstream in(log);
      std::string line, last;
      while (std::getline(in, line)) last = line;
      reason_ = "cannot make network namespaces (" + step + ": " + last + ")";
      RunCommand("ip netns del " + server_);
      RunCommand("ip netns del " + client_);
      ::unlink(log.c_str());
      return;
    }
  }
  ::unlink(log.c_str());
  // This process (and the threads it starts from now on) joins the client's namespace.
  int fd = ::open(("/run/netns/" + client_).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
    reason_ = "cannot join the client's network namespace";
    if (fd >= 0) ::close(fd);
    return;
  }
  ::close(fd);
  available_ = true;
}

VanishingNamespace::VanishingNamespace()
    : name_("nubra" + std::to_string(::getpid()) + "v"), id_(std::to_string(::getpid())) {
  const std::string server = NetworkNamespaces::Get().ServerNamespace();
  std::vector<std::string> steps = {"ip netns add " + name_};
  for (const auto& step :
       VethSteps(server, "nbw" + id_, kServerAddress, name_, "nbv" + id_, "10.78.0.2"))
    steps.push_back(step);
  steps.push_back("ip -n " + name_ + " link set lo up");
  for (const auto& step : steps)
    if (RunCommand(step) != 0) return;
  ready_ = true;
}

VanishingNamespace::~VanishingNamespace() { Delete(); }

void VanishingNamespace::CutLink() {
  RunCommand("ip -n " + name_ + " link set nbv" + id_ + " down");
}

void VanishingNamespace::Delete() {
  if (deleted_) return;
  deleted_ = true;
  RunCommand("ip netns del " + name_);
}

NetworkNamespaces::~NetworkNamespaces() {
  if (server_.empty()) return;
  RunCommand("ip netns del " + server_);
  RunCommand("ip netns del " + client_);
}

// ---- Certificates ----

TestCertificates::TestCertificates(const fs::path& folder) : folder_(folder) {
  const std::string dir = folder.string();
  const std::string log = dir + "/openssl.log";
  auto run = [&](const std::string& command) {
    if (RunCommand("cd '" + dir + "' && " + command, log) != 0)
      throw std::runtime_error("openssl failed: " + command + " (see " + log + ")");
  };
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  for (const std::string ca : {"ca", "other"})
    run("openssl req -x509 " + key + " -keyout " + ca + ".key -out " + ca +
        ".pem -days 2 -subj '/CN=Nubra test " + ca + "'");
  struct Issue {
    std::string file, name, ca;
  };
  const Issue issues[] = {{"ECSERVER", "ECSERVER", "ca"},
                          {"HOST1", "HOST1", "ca"},
                          {"HOST2", "HOST2", "ca"},
                          {"other-HOST1", "HOST1", "other"}};
  for (const auto& i : issues) {
    run("printf 'subjectAltName=DNS:" + i.name + "\\n' > " + i.file + ".ext");
    run("openssl req " + key + " -keyout " + i.file + ".key -out " + i.file +
        ".csr -subj '/CN=" + i.name + "'");
    run("openssl x509 -req -in " + i.file + ".csr -CA " + i.ca + ".pem -CAkey " + i.ca +
        ".key -CAcreateserial -days 2 -out " + i.file + ".pem -extfile " + i.file + ".ext");
  }
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".key") ::chmod(entry.path().c_str(), 0600);
}

namespace {

template <class T, void (*Free)(T*)>
struct Freed {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freed<T, Free>>;

template <class T, T* (*Read)(FILE*, T**, pem_password_cb*, void*)>
T* ReadPemFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) throw std::runtime_error("cannot read " + path);
  T* value = Read(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!value) throw std::runtime_error("no PEM in " + path);
  return value;
}

}  // namespace

void TestCertificates::IssueShortLived(const std::string& file, const std::string& name,
                                       int seconds) const {
  Issue(file, name, {{"subjectAltName", "DNS:" + name}}, "HOST1", seconds);
}

void TestCertificates::Issue(const std::string& file, const std::string& commonName,
                             const std::vector<std::pair<std::string, std::string>>& extensions,
                             const std::string& keyOf, int seconds) const {
  Owned<X509, X509_free> ca(ReadPemFile<X509, PEM_read_X509>(Pem("ca")));
  Owned<EVP_PKEY, EVP_PKEY_free> caKey(ReadPemFile<EVP_PKEY, PEM_read_PrivateKey>(Key("ca")));
  Owned<EVP_PKEY, EVP_PKEY_free> key(ReadPemFile<EVP_PKEY, PEM_read_PrivateKey>(Key(keyOf)));
  Owned<X509, X509_free> cert(X509_new());
  X509_set_version(cert.get(), 2);
  static long serial = 0;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()),
                   static_cast<long>(std::time(nullptr)) + ++serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), seconds);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  X509_set_pubkey(cert.get(), key.get());
  X509V3_CTX context;
  X509V3_set_ctx(&context, ca.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [name, value] : extensions) {
    Owned<X509_EXTENSION, X509_EXTENSION_free> ext(
        X509V3_EXT_nconf(nullptr, &context, name.c_str(), value.c_str()));
    if (!ext) throw std::runtime_error("cannot make the extension " + name + "=" + value);
    X509_add_ext(cert.get(), ext.get(), -1);
  }
  if (X509_sign(cert.get(), caKey.get(), EVP_sha256()) == 0)
    throw std::runtime_error("cannot sign the certificate for " + commonName);
  FILE* out = std::fopen(Pem(file).c_str(), "w");
  if (!out || PEM_write_X509(out, cert.get()) != 1)
    throw std::runtime_error("cannot write " + Pem(file));
  std::fclose(out);
  if (keyOf != file) fs::copy_file(Key(keyOf), Key(file), fs::copy_options::overwrite_existing);
  ::chmod(Key(file).c_str(), 0600);
}

// ---- Child processes ----

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           const std::map<std::string, std::string>& env,
                           const std::string& errors) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) all[k] = v;
  std::vector<std::string> envText;
  for (const auto& [k, v] : all) envText.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  if (!errors.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
  const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  out_ = pipeFds[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

ChildProcess::~ChildProcess() {
  Kill();
  if (out_ >= 0) ::close(out_);
}

std::string ChildProcess::ReadLine(int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (true) {
    if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char chunk[256];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int ChildProcess::Terminate() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

// ---- The component server ----

ComServerProcess::ComServerProcess(Transport transport, const TestCertificates& certificates,
                                   const fs::path& registry, std::map<std::string, std::string> env,
                                   std::vector<std::string> args, fs::path log)
    : transport_(transport), log_(std::move(log)) {
  env_ = {{"NUBRA_REGISTRY", registry.string()},
          {"NUBRA_REMOTE_CACERTIFICATE", certificates.Ca()},
          {"NUBRA_REMOTE_CERTIFICATE", certificates.Pem("ECSERVER")},
          {"NUBRA_REMOTE_KEY", certificates.Key("ECSERVER")},
          {"NUBRA_REMOTE_ALLOWEDCLIENTS", "HOST1"},
          {"NUBRA_REMOTE_LISTEN", transport == Transport::kNamespaces ? "0.0.0.0" : "127.0.0.1"}};
  for (auto& [k, v] : env) env_[k] = v;
  if (transport == Transport::kNamespaces) {
    argv_ = {"ip", "netns", "exec", NetworkNamespaces::Get().ServerNamespace()};
    port_ = 7411;
  }
  argv_.push_back(NUBRA_COMSERVER_PATH);
  argv_.insert(argv_.end(), args.begin(), args.end());
  Start();
}

void ComServerProcess::Start() {
  std::vector<std::string> argv = argv_;
  argv.push_back("--port");
  argv.push_back(std::to_string(port_));
  process_ = std::make_unique<ChildProcess>(argv, env_, log_.string());
  const std::string line = process_->ReadLine();
  const std::string prefix = "listening on port ";
  if (line.rfind(prefix, 0) != 0) throw std::runtime_error("the component server did not start");
  port_ = std::stoi(line.substr(prefix.size()));
}

void ComServerProcess::Restart() {
  process_.reset();
  Start();
}

std::string ComServerProcess::Host() const {
  return transport_ == Transport::kNamespaces ? NetworkNamespaces::kServerAddress : "127.0.0.1";
}

std::string ComServerProcess::Address() const { return Host() + ":" + std::to_string(port_); }

// ---- Settings ----

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ClientSettings::ClientSettings(const std::string& address, const TestCertificates& certificates,
                               const std::string& client, const std::string& ca)
    : servers_("NUBRA_REMOTE_SERVERS", "ECSERVER=" + address),
      ca_("NUBRA_REMOTE_CACERTIFICATE", certificates.Pem(ca)),
      certificate_("NUBRA_REMOTE_CERTIFICATE", certificates.Pem(client)),
      key_("NUBRA_REMOTE_KEY", certificates.Key(client)),
      deadline_("NUBRA_REMOTE_DEADLINE", "20") {}

}  // namespace nubra::testing
