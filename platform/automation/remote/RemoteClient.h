#pragma once
// The client side of remote activation: objects created on a named machine's
// component server (ecserver/comserver) and called there.
//
// One connection per server (and per set of settings) serves every object the
// process creates there. The connection holds a session stream open; the server
// releases the session's objects when it ends, so a client that dies leaves
// nothing behind. Each call carries an identifier; a call whose reply was lost
// is sent again with the same identifier (at most three times), and the server
// answers it from its record instead of running it twice.
//
// Errors: the callee's errors arrive with number, description and source
// unchanged. A server that cannot be reached at creation is 462 (so is any
// server while no certificates are configured); a connection
// lost during a call is -2147417848 (the object has disconnected), a call
// that outlives Remote/Deadline -2147417825 (timeout); both descriptions name
// the server and the member. A client the server does not serve gets 70.

#include <string_view>

#include "platform/core/DispatchObject.h"

namespace nubra::remote {

inline constexpr int32_t kDisconnected = static_cast<int32_t>(0x80010108u);
inline constexpr int32_t kTimedOut = static_cast<int32_t>(0x8001011Fu);

// A new object of `progId` on the component server named `server`.
ObjectRef CreateRemoteObject(std::u16string_view progId, std::u16string_view server);

}  // namespace nubra::remote
