/*
 * Chooses the folder that receives the component files. A blank or local server takes the caller's
 * folder without reading the setting; a named server must pass two checks, a setting that is
 * filled in and a folder that exists, before its path is returned.
 */
#include "host/DeployDestination.h"

#include "platform/automation/Registry.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/Settings.h"

namespace nubra::host {

namespace fs = std::filesystem;

fs::path DeployDestination(std::u16string_view server, const fs::path& localFolder) {
  const std::u16string name = Trim(server);
  std::error_code ec;
  // The name is trimmed first, so a server of only spaces counts as blank.
  if (name.empty() || SameName(name, u"(Local)")) {
    fs::create_directories(localFolder, ec);
    return localFolder;
  }
  const std::u16string key = FromUtf8(std::string(kDeployDirSetting));
  const std::u16string folder = Settings("nubra-host").Value(kDeployDirSetting);
  if (folder.empty()) {
    Raise(errc::kPathNotFound,
          u"Path not found: the EC server " + name + u" is named but the setting " + key +
              u" (nubra-host.ini) is not set; set it to that server's component folder "
              u"(its Remote/ComponentFolder) as this machine reaches it, e.g. a mounted "
              u"share. Nothing was deployed.");
  }
  const fs::path path = ToUtf8(folder);
  // With ec passed, a path that cannot be examined gives false instead of throwing, so it ends in
  // the same error as a missing folder.
  if (!fs::is_directory(path, ec)) {
    Raise(errc::kPathNotFound,
          u"Path not found: the folder " + folder + u" of the setting " + key +
              u" for the EC server " + name +
              u" does not exist or is no folder; is the server's component folder mounted "
              u"there? Nothing was deployed.");
  }
  return path;
}

}  // namespace nubra::host
