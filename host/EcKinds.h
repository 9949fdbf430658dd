#pragma once
// The EC kinds Nubra.clsECObject supports, with the functions each one offers, as
// EnumECKind and EnumAvailFunc answer them.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/DispatchObject.h"

namespace nubra::host {

struct EcKind {
  int16_t code = 0;
  std::u16string name;
  bool hasFunctions = false;    // EnumAvailFunc answered an array
  std::vector<int> available;   // indices of the functions offered
  std::vector<int> unavailable;
};

// Raises what the calls raise.
std::vector<EcKind> ReadEcKinds(const ObjectRef& ec);

}  // namespace nubra::host
