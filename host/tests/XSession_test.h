#pragma once
// A real X session for tests that drive a program as a person does: Xvfb on a display
// number found free at run time (above :10), a window manager (openbox), real key input
// through xdotool (XTEST), and the windows' X properties through xprop. Every process
// the session starts is its own child, ended when the session ends, and every wait is
// bounded.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nubra::host::testing {

// A program started in the background with `env` changed from the test's environment
// (an empty value unsets the variable), its output in `log`. The destructor ends it
// (SIGTERM, then SIGKILL after 5 s) unless it has ended.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::filesystem::path& log, int keepFd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool Running();
  pid_t Pid() const noexcept { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Runs `argv` to its end (at most `limit`) and returns its standard output, or nothing if
// it could not run, failed or took too long.
std::optional<std::string> RunFor(const std::vector<std::string>& argv,
                                  const std::map<std::string, std::string>& env,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20));

// Calls `ready` every 100 ms until it returns true or `limit` passes.
bool WaitUntil(const std::function<bool()>& ready,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

class XSession {
 public:
  // What the session needs and is missing ("" when all is there); Xvfb is checked apart.
  static std::string MissingTools();
  static bool HasXvfb();

  // Starts Xvfb (1280x1024) and openbox; logs go into `dir`. Started() says whether both
  // came up, Problem() why not.
  explicit XSession(const std::filesystem::path& dir);
  bool Started() const noexcept { return problem_.empty(); }
  const std::string& Problem() const noexcept { return problem_; }
  std::string Display() const { return ":" + std::to_string(number_); }

  // Real key presses to the window that has the focus: xdotool key names ("alt+k",
  // "Tab", "KP_Enter"), and text typed character by character.
  bool Keys(std::initializer_list<const char*> keys);
  bool Type(const std::string& text);
  // The WM_TRANSIENT_FOR of X window `window` ("0x..."), or "" when it has none.
  std::string TransientFor(const std::string& window);

 private:
  std::map<std::string, std::string> Env() const { return {{"DISPLAY", Display()}}; }

  int number_ = -1;
  std::string problem_;
  std::unique_ptr<ChildProcess> server_, manager_;
};

}  // namespace nubra::host::testing
