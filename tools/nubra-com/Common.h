#pragma once
// Helpers shared by the subcommands of nubra-com.

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/DispatchObject.h"

namespace nubra::com {

// Takes "--server NAME" out of `args`; the server name, or empty.
std::u16string TakeServerOption(std::vector<std::string>& args);

// The library that serves the system's components, where it lies beside this
// program: <folder of the program>/../lib/libnubra.so.0 (its run-time name; libnubra.so
// is a development link), which is the installed library for an installed program
// and the build's for one in a build folder.
std::string LibnubraPath();

// CreateObject with a hint on stderr when the ProgID is not registered at all.
ObjectRef CreateForTool(std::u16string_view progId, std::u16string_view server);

}  // namespace nubra::com
