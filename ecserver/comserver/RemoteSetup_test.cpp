// The shipped nubra-comserver as a site sets it up: --help, the options it
// refuses, and certificate, key, port and address mistakes, each refused with a
// message that names the file or the value and says what is wrong.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ecserver/comserver/testing/RemoteFixture.h"

namespace nubra::testing {
namespace {

namespace fs = std::filesystem;

// Runs the server program through the shell as a separate process and judges it by exit status,
// standard output and standard error. The fixture prepares a set of settings meant to work, and a
// test then spoils one of them or passes a bad option, so that a refusal can be put down to that
// single change. `RunServer` turns the settings into environment variables for the child and waits
// for it to end. Apart from the help test, a run is expected to fail and to name the cause on
// standard error.
struct ServerRun {
  int status;
  std::string out, err;
};

class RemoteSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    certs_ = std::make_unique<TestCertificates>(dir_.Path());
    env_ = {{"NUBRA_SETTINGS_DIR", (dir_.Path() / "settings").string()},
            {"NUBRA_REGISTRY", (dir_.Path() / "registry").string()},
            {"NUBRA_REMOTE_CACERTIFICATE", certs_->Ca()},
            {"NUBRA_REMOTE_CERTIFICATE", certs_->Pem("ECSERVER")},
            {"NUBRA_REMOTE_KEY", certs_->Key("ECSERVER")},
            {"NUBRA_REMOTE_ALLOWEDCLIENTS", "HOST1"},
            {"NUBRA_REMOTE_LISTEN", "127.0.0.1"}};
  }
  // Runs the shipped program (as `user` when given) with the settings, and
  // `args`; it must end within 20 seconds.
  ServerRun RunServer(const std::string& args, const std::string& user = {}) {
    // A server that wrongly starts and keeps serving is stopped by `timeout`, which then exits
    // with 124. That matches none of the expected statuses 0, 1 and 2, so the test fails instead
    // of hanging.
    std::string command = "timeout 20 ";
    if (!user.empty()) command += "setpriv --reuid=" + user + " --regid=nogroup --clear-groups -- ";
    command += "env";
    // The single quotes keep a value in one piece, so a value must not contain one itself. `args`
    // is added unquoted on purpose: "--port 70000" has to reach the program as two words.
    for (const auto& [k, v] : env_) command += " " + k + "='" + v + "'";
    const std::string out = (dir_.Path() / "out.txt").string();
    const std::string err = (dir_.Path() / "err.txt").string();
    command +=
        std::string(" ") + NUBRA_SHIPPED_COMSERVER_PATH + " " + args + " >" + out + " 2>" + err;
    // The calling user's shell opens both output files before `setpriv` switches, so the other
    // user needs no right to write them. Each run overwrites the files of the one before.
    const int status = std::system(command.c_str());
    // `system` returns a wait status, not the exit code. -1 stands for a shell that did not exit
    // normally.
    return ServerRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
  }

  // Declared before `certs_`, so the folder exists first and is removed last.
  TempDir dir_;
  std::unique_ptr<TestCertificates> certs_;
  std::map<std::string, std::string> env_;
};

TEST_F(RemoteSetupTest, HelpDescribesSettingsCertificatesAndTheComponentFolder) {
  const ServerRun run = RunServer("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char* text :
       {"--port", "Remote/AllowedClients", "Remote/CACertificate", "Remote/Certificate",
        "Remote/Key", "mode 600", "Remote/ComponentFolder", "NUBRA_REGISTRY", "SIGTERM"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(run.out.find(text), std::string::npos);
  }
  EXPECT_EQ(run.out.find("delay"), std::string::npos) << "fault hooks offered";
}

TEST_F(RemoteSetupTest, WrongSetUpsAreRefusedNamingWhatIsWrong) {
  // The PEM markers are right and only the body is bad, so finding the markers is not enough to
  // accept the file. The temporary stream closes at the end of its statement, before any server
  // reads it.
  const fs::path garbage = dir_.Path() / "garbage.pem";
  std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nnot base64 at all!\n"
                            "-----END CERTIFICATE-----\n";
  struct Case {
    const char* what;
    std::string args, key, value;
    // 2 for a bad command line, 1 for a setting that is refused.
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"a port above 65535", "--port 70000", "", "", 2, {"70000", "0 to 65535"}},
      {"a port that is no number", "--port 80a", "", "", 2, {"80a"}},
      {"a fault hook", "--drop-first-reply-of Message", "", "", 2, {"usage"}},
      {"a broken certificate",
       "--port 0",
       "NUBRA_REMOTE_CERTIFICATE",
       garbage.string(),
       1,
       {garbage.string(), "Remote/Certificate", "no readable PEM certificate"}},
      {"a broken authority",
       "--port 0",
       "NUBRA_REMOTE_CACERTIFICATE",
       garbage.string(),
       1,
       {garbage.string(), "Remote/CACertificate", "no readable PEM certificate"}},
      {"a key of another certificate",
       "--port 0",
       "NUBRA_REMOTE_KEY",
       certs_->Key("HOST1"),
       1,
       {certs_->Key("HOST1"), "key of another certificate", certs_->Pem("ECSERVER")}},
      {"a certificate of another authority",
       "--port 0",
       "NUBRA_REMOTE_CACERTIFICATE",
       certs_->Pem("other"),
       1,
       {certs_->Pem("ECSERVER"), "does not verify", certs_->Pem("other")}},
      {"a key file that is missing",
       "--port 0",
       "NUBRA_REMOTE_KEY",
       (dir_.Path() / "missing.key").string(),
       1,
       {"missing.key", "does not exist"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restored after the run, so that each case has just one wrong setting.
    auto saved = env_;
    if (!c.key.empty()) env_[c.key] = c.value;
    const ServerRun run = RunServer(c.args);
    env_ = saved;
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const auto& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    // Shows that the run failed for the reason under test and not over its port.
    EXPECT_EQ(run.err.find("cannot listen"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("PRIVATE KEY"), std::string::npos) << "a key's contents in the log";
  }
}

// A port another server listens on, and an address that is not this
// machine's, are refused naming the address; no port is shared.
TEST_F(RemoteSetupTest, APortTakenOrAnAddressNotOursIsRefused) {
  // A listener as the server's own: SO_REUSEADDR, no SO_REUSEPORT.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The port stays zero, so the kernel picks a free one at `bind`, and `getsockname` reads it
  // back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Must be listening, not just bound: on Linux two sockets with SO_REUSEADDR may bind the same
  // port while neither listens.
  ASSERT_EQ(::listen(taken, 4), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  struct Case {
    const char* what;
    std::string listen, args, said;
  } cases[] = {
      {"a port taken", "127.0.0.1", "--port " + port, "cannot listen on 127.0.0.1:" + port},
      {"an address not of this machine", "192.0.2.1", "--port 0", "cannot listen on 192.0.2.1:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Not restored, as each case sets this same key and the next test gets a new fixture.
    env_["NUBRA_REMOTE_LISTEN"] = c.listen;
    const ServerRun run = RunServer(c.args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("listening on port"), std::string::npos) << run.out;
  }
  ::close(taken);
}

// A key copied as root, owner-only: the service's user may not read it, and is told so.
TEST_F(RemoteSetupTest, AKeyTheServiceUserCannotReadIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the server as another user";
  ::chmod(dir_.Path().c_str(), 0755);
  // The folder was opened to others just before, so that this user can reach the key's path and is
  // stopped by the key file's own mode.
  const ServerRun run = RunServer("--port 0", "nobody");
  EXPECT_EQ(run.status, 1);
  for (const std::string& text : {certs_->Key("ECSERVER"), std::string("Remote/Key"),
                                  std::string("cannot be read by this user, nobody")}) {
    SCOPED_TRACE(text);
    EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace nubra::testing
