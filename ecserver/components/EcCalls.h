#pragma once
// What the EC server components do with the calls they receive, shared by the three
// component files. The store is the one in the data folder the settings name
// (EcStore::DefaultFolder), opened for each call.

#include <cstdint>

#include "platform/automation/DispatchTable.h"

namespace nubra::ec {

inline constexpr int16_t kKind0 = 0;
inline constexpr int16_t kKind127 = 127;

// OnTable: kind 0 takes (user, password, ByRef upload), kind 127 (ByRef upload). The
// upload is stored; the argument keeps the record set. Kind 0 refuses credentials that
// differ from the settings "EC/Kind0User" and "EC/Kind0Password" (kCredentialsRefused),
// without repeating them anywhere.
Variant OnTable(int16_t kind, DispArgs& args);

// Message(ByRef bill, code): records the bill status.
Variant Message(int16_t kind, DispArgs& args);

}  // namespace nubra::ec
