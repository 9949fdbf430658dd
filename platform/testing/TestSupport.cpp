#include "platform/testing/TestSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace nubra::testing {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "nubra-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path BuildDir() {
  // The environment may point at another build; by default, the one these tests were built in.
  const char* dir = std::getenv("NUBRA_BUILD_DIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path(NUBRA_BUILD_DIR_DEFAULT);
}

CommandOutcome CaptureCommand(const std::string& command) {
  std::string cmd = command + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, "popen failed"};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

}  // namespace nubra::testing
