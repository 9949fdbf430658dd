#pragma once
// Where the settings facility finds the defaults files ("<app>.defaults.ini",
// "<app>.secrets.ini"), given the folder of the platform shared library:
//   - the library under /usr/lib (installed from the Debian packages, also
//     /usr/lib/<multiarch>): /etc/nubra, where the packages put the files a site
//     edits (conffiles);
//   - anywhere else (a build tree, or an installation into a prefix of its own
//     such as /opt/nubra/lib): the library's own folder, so that such a tree
//     stays relocatable.
// The folder is taken as given (the caller resolves symbolic links).

#include <string>

namespace nubra {

std::string DefaultsFolderOf(const std::string& libraryFolder);

}  // namespace nubra
