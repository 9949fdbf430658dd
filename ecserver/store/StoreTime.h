#pragma once
// The store's time stamps: UTC, "yyyy-mm-ddThh:mm:ss.mmmZ".

#include <string>

namespace nubra::ec {

std::string UtcNow();

}  // namespace nubra::ec
