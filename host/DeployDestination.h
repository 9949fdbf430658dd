#pragma once
// Where step 1 of the main window, the deployment check, puts the EC server
// component files. For this machine (the server blank or "(Local)" in any letter
// case) it is the host's own component folder, made when missing. For a named
// EC server it is the setting EC/DeployDir of app "nubra-host": the server's
// component folder (its Remote/ComponentFolder) as this machine reaches it,
// e.g. a mounted share; the server registers and loads what is placed there.
// A named server without that setting, or with a folder that does not exist,
// raises 76 (Path not found) saying what to set, and nothing is deployed.

#include <filesystem>
#include <string>
#include <string_view>

namespace nubra::host {

inline constexpr std::string_view kDeployDirSetting = "EC/DeployDir";

std::filesystem::path DeployDestination(std::u16string_view server,
                                        const std::filesystem::path& localFolder);

}  // namespace nubra::host
