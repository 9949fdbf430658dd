/*
 * Starts and supervises the outside programs of an X session for tests. Programs run in one of two
 * ways: ChildProcess keeps one in the background with its output in a log, and RunFor waits for
 * one and hands back what it printed. The XSession constructor first brings up the X server on a
 * free display, then the window manager, and polls with RunFor until the manager has announced
 * itself. Key presses and property queries are then short RunFor calls that find the server
 * through DISPLAY, so they need a session that has started.
 */
#include "host/tests/XSession_test.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

namespace nubra::host::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// In the child after fork: the environment changed, then the program.
[[noreturn]] void Exec(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env) {
  // Must come before execvp, which keeps the setting for the new program.
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
  for (const auto& [name, value] : env)
    value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only if execvp failed. _exit skips the exit handlers and buffered output copied from
  // the test process.
  _exit(127);
}

bool OnPath(const std::string& tool) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // With "/usr/bin:/bin" the pieces are 0 to 8 and 9 to 13; start then becomes 14, past the size
  // of 13, and the loop ends.
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (access((dirs.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A display number no X server holds: above the usual :0 to :10, spread by process id
// so that tests running at once seldom try the same one.
int FreeDisplay(int attempt) {
  for (int i = 0; i < 1000; ++i) {
    // Gives 11 to 910. Process 1000 starts at 11 + 37000 % 900 = 111 on attempt 0 and at 212 on
    // attempt 1; 1000 steps cover the whole range.
    const int n = 11 + (getpid() * 37 + attempt * 101 + i) % 900;
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(lock.c_str(), F_OK) != 0 && access(socket.c_str(), F_OK) != 0) return n;
  }
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, const fs::path& log,
                           int keepFd) {
  pid_ = fork();
  // The parent leaves here, also when fork failed; pid_ is then -1 and Running() is false. The
  // child never returns from this constructor.
  if (pid_ != 0) return;
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out >= 0) {
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
  }
  // Drops the descriptors inherited from the test, so that the child holds no pipe end open,
  // except the one it was asked to keep.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  Exec(argv, env);
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || ended_) return false;
  // This also reaps the child. ended_ remembers it, because the process id may be reused
  // afterwards and must not be signalled or waited for again.
  if (waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

ChildProcess::~ChildProcess() {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  if (!WaitUntil([this] { return !Running(); }, std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<std::string> RunFor(const std::vector<std::string>& argv,
                                  const std::map<std::string, std::string>& env,
                                  std::chrono::milliseconds limit) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    Exec(argv, env);
  }
  // While the parent held a write end, read would never report the end of the output.
  close(out[1]);
  std::string text;
  const auto deadline = Clock::now() + limit;
  bool timedOut = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left is worked out anew.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  // Waits only after the output is drained or the program killed; a program blocked on a full pipe
  // would never exit.
  waitpid(pid, &status, 0);
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Tested before the deadline, so `ready` runs at least once, even with a limit of zero.
    if (ready()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool XSession::HasXvfb() { return access(kXvfb, X_OK) == 0; }

std::string XSession::MissingTools() {
  std::string missing;
  for (const char* tool : {"openbox", "xdotool", "xprop"})
    if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  return missing;
}

XSession::XSession(const fs::path& dir) {
  // Xvfb writes the display number into the pipe once it accepts clients; a number taken
  // meanwhile by another server makes it exit, and the next one is tried.
  for (int attempt = 0; attempt < 5 && !server_; ++attempt) {
    number_ = FreeDisplay(attempt);
    if (number_ < 0) break;
    int ready[2];
    if (pipe(ready) != 0) break;
    auto server = std::make_unique<ChildProcess>(
        std::vector<std::string>{kXvfb, Display(), "-displayfd", std::to_string(ready[1]),
                                 "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        std::map<std::string, std::string>{}, dir / "xvfb.log", ready[1]);
    // With this copy closed, a server that exits early ends the read below at once, leaving
    // `answer` without the number.
    close(ready[1]);
    std::string answer;
    pollfd p{ready[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 15000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') answer += c;
    close(ready[0]);
    // Otherwise `server` goes out of scope here, which ends that process before the next attempt.
    if (answer == std::to_string(number_)) server_ = std::move(server);
  }
  if (!server_) {
    problem_ = "Xvfb did not start (see " + (dir / "xvfb.log").string() + ")";
    return;
  }
  // openbox with a home of the session's own, so that no user configuration applies; it
  // is running once it has claimed the root window's supporting-WM property.
  fs::create_directories(dir / "wm-home");
  manager_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"openbox"},
      std::map<std::string, std::string>{{"DISPLAY", Display()},
                                         {"HOME", (dir / "wm-home").string()},
                                         {"XDG_CONFIG_HOME", (dir / "wm-home").string()}},
      dir / "wm.log");
  const bool managed = WaitUntil([this] {
    // xprop can succeed without the property being set, so its text is examined and not just its
    // exit.
    auto out = RunFor({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, Env());
    return out && out->find("window id #") != std::string::npos;
  });
  if (!managed) problem_ = "openbox did not start (see " + (dir / "wm.log").string() + ")";
}

bool XSession::Keys(std::initializer_list<const char*> keys) {
  std::vector<std::string> argv{"xdotool", "key", "--delay", "80"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  // True means that xdotool exited with 0, not that the window has already handled the keys.
  return RunFor(argv, Env()).has_value();
}

bool XSession::Type(const std::string& text) {
  return RunFor({"xdotool", "type", "--delay", "40", text}, Env()).has_value();
}

std::string XSession::TransientFor(const std::string& window) {
  auto out = RunFor({"xprop", "-id", window, "WM_TRANSIENT_FOR"}, Env());
  std::smatch m;
  // From "window id # 0x1400007" the group takes "0x1400007". A failed xprop run gives "" as well.
  if (!out || !std::regex_search(*out, m, std::regex("window id # (0x[0-9a-fA-F]+)"))) return "";
  return m[1];
}

}  // namespace nubra::host::testing
