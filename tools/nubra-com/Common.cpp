#include "Common.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "platform/automation/CreateObject.h"
#include "platform/automation/Registry.h"
#include "platform/core/ComError.h"
#include "platform/core/RegularFile.h"
#include "platform/core/Text.h"

namespace nubra::com {

std::u16string TakeServerOption(std::vector<std::string>& args) {
  std::u16string server;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--server") continue;
    if (i + 1 >= args.size()) Raise(errc::kInvalidProcedureCall, u"--server needs a name");
    server = FromUtf8(args[i + 1]);
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    break;
  }
  return server;
}

std::string LibnubraPath() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "libnubra.so.0";
  const std::filesystem::path lib = program.parent_path().parent_path() / "lib" / "libnubra.so.0";
  return lib.lexically_normal().string();
}

namespace {

// Why the library registered for an entry makes no object, in words.
std::string WhyNoObject(const RegistryEntry& entry) {
  const std::string lib =
      "the library " + entry.Library + " registered for " + ToUtf8(entry.ProgID);
  OpenedFile f = OpenRegularFile(entry.Library);
  if (f.fd < 0) return lib + " cannot be used: " + ToUtf8(f.why);
  ::close(f.fd);
  void* handle = ::dlopen(entry.Library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return lib + " does not load as a shared library: " + (why ? why : "unknown reason");
  }
  const bool component = ::dlsym(handle, "DllGetClassObject") != nullptr;
  ::dlclose(handle);
  if (!component) return lib + " is not a component: it has no DllGetClassObject entry point";
  return lib + " does not serve its class " + ToUtf8(entry.ClassID) +
         " (register the library again)";
}

}  // namespace

ObjectRef CreateForTool(std::u16string_view progId, std::u16string_view server) {
  try {
    return CreateObject(progId, server);
  } catch (const ComError& e) {
    if (e.Number() != errc::kCantCreateObject) throw;
    if (auto entry = LookupProgID(progId)) {
      std::cerr << "nubra-com: " << WhyNoObject(*entry) << "\n";
    } else if (std::u16string problem = RegistryFileProblem(); !problem.empty()) {
      std::cerr << "nubra-com: " << ToUtf8(progId) << " is not registered: " << ToUtf8(problem)
                << "\n";
    } else {
      std::cerr << "nubra-com: " << ToUtf8(progId) << " is not registered in "
                << RegistryPath().string()
                << "; register its library first, e.g. nubra-com register " << LibnubraPath()
                << "\n";
    }
    throw;
  }
}

}  // namespace nubra::com
