#include "HostRegistry.h"

#include <stdlib.h>
#include <unistd.h>

#include "platform/automation/InProcServer.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::host {

namespace fs = std::filesystem;

fs::path HostRegistryDir(const std::optional<fs::path>& requested) {
  if (requested) return fs::absolute(*requested);
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg) / "nubra-host";
  const char* home = getenv("HOME");
  return fs::path(home && *home ? home : fs::temp_directory_path().c_str()) / ".local" / "share" /
         "nubra-host";
}

fs::path LibraryBesideProgram() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // The run-time name (interface version 0); libnubra.so is a development link.
  return (exe.parent_path().parent_path() / "lib" / "libnubra.so.0").lexically_normal();
}

void UsePrivateRegistry(const fs::path& dir, const fs::path& library) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) {
    Raise(errc::kPathNotFound, FromUtf8("Path not found: cannot make the registry folder " +
                                        dir.string() + (ec ? " (" + ec.message() + ")" : "")));
  }
  setenv("NUBRA_REGISTRY", (dir / "registry").c_str(), 1);
  RegisterServerFile(library.string());
}

}  // namespace nubra::host
