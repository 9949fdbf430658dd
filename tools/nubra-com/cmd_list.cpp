// nubra-com list: the registry's entries.

#include <filesystem>
#include <iostream>

#include "Subcommand.h"
#include "platform/automation/Registry.h"
#include "platform/core/Text.h"

namespace {

int Run(const std::vector<std::string>& args) {
  if (!args.empty()) return nubra::com::UsageError("list", "list takes no arguments");
  std::cout << "# " << nubra::RegistryPath().string() << "\n";
  if (std::u16string problem = nubra::RegistryFileProblem(); !problem.empty())
    std::cerr << "nubra-com: " << nubra::ToUtf8(problem) << "\n";
  for (const auto& e : nubra::ListRegistry()) {
    // A library that is gone can serve nothing: say so, so that a stale entry shows.
    std::error_code ec;
    const bool present = std::filesystem::is_regular_file(e.Library, ec);
    std::cout << nubra::ToUtf8(e.ProgID) << "  " << nubra::ToUtf8(e.ClassID) << "  " << e.Library
              << (present ? "" : "  (missing)") << "\n";
    if (!e.Interface.empty() || !e.Members.empty()) {
      std::cout << "    " << nubra::ToUtf8(e.Interface) << ":";
      for (const auto& m : e.Members) std::cout << " " << nubra::ToUtf8(m);
      std::cout << "\n";
    }
  }
  return 0;
}

}  // namespace

NUBRA_COM_SUBCOMMAND(kList, "list", "list", "show the registered ProgIDs and their libraries", Run)
