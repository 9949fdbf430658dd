#pragma once
// Shared test support: temporary folders and a private component registry.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/core/ComError.h"

namespace nubra::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const noexcept { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The build folder (NUBRA_BUILD_DIR, or the one the tests were built in), where
// lib/ holds the project's shared libraries and components.
std::filesystem::path BuildDir();

// What a command run through the shell printed (standard output and error) and
// its exit status (-1 when it did not exit normally).
struct CommandOutcome {
  int status;
  std::string out;
};
CommandOutcome CaptureCommand(const std::string& command);

// The number of the platform error `f` raises, or 0 when it raises none.
template <class F>
int32_t ErrorOf(F&& f) {
  try {
    f();
  } catch (const ComError& e) {
    return e.Number();
  }
  return 0;
}

}  // namespace nubra::testing
