#pragma once
// The host's own component registry: a private file, so that running the host
// never touches the user's registry, with libnubra registered in it.

#include <filesystem>
#include <optional>

namespace nubra::host {

// The folder of the private registry: `requested` when given, else
// $XDG_DATA_HOME/nubra-host (or ~/.local/share/nubra-host).
std::filesystem::path HostRegistryDir(const std::optional<std::filesystem::path>& requested);

// libnubra beside the running program: <bin>/../lib/libnubra.so.0.
std::filesystem::path LibraryBesideProgram();

// Points this process's registry at <dir>/registry and registers `library`
// there (raises 76 when the folder cannot be made, and what registration raises).
void UsePrivateRegistry(const std::filesystem::path& dir, const std::filesystem::path& library);

}  // namespace nubra::host
