#pragma once
// Error numbers the EC server components raise, in the range automation components
// use for their own errors (vbObjectError + n).

#include <cstdint>

namespace nubra::ec {

inline constexpr int32_t kObjectError = -2147221504;  // 0x80040000
// Kind 0's credentials are wrong or not configured.
inline constexpr int32_t kCredentialsRefused = kObjectError + 1001;
// The upload record set lacks a field, has a field of the wrong type, or a bad value.
inline constexpr int32_t kUploadRefused = kObjectError + 1002;
// The EC store (database or picture folder) could not be opened or written.
inline constexpr int32_t kStoreFailed = kObjectError + 1003;

}  // namespace nubra::ec
