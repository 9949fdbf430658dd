#include "platform/os/DefaultsFolder.h"

#include <filesystem>

namespace nubra {

std::string DefaultsFolderOf(const std::string& libraryFolder) {
  const std::filesystem::path folder = std::filesystem::path(libraryFolder).lexically_normal();
  const std::filesystem::path system = "/usr/lib";
  // lexically_normal keeps a trailing separator as an empty last element.
  const std::filesystem::path trimmed = folder.has_filename() ? folder : folder.parent_path();
  if (trimmed == system || trimmed.parent_path() == system) return "/etc/nubra";
  return libraryFolder;
}

}  // namespace nubra
