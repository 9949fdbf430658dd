#pragma once
// The length of a soak or kill test: short by default for every run, long when a person
// sets the environment variable.

#include <cstdlib>

namespace nubra::ec::testing {

inline int RunLength(const char* variable, int fallback) {
  const char* v = std::getenv(variable);
  return v && *v ? std::atoi(v) : fallback;
}

}  // namespace nubra::ec::testing
