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
// unchanged. A server that cannot be reached at creation is 462, its standard
// text followed by the reason (RemoteReasons.h: not resolved, nothing
// listening, the server's certificate without its name or from another
// authority, this host's certificate refused); while no certificates are
// configured, 462 with the standard text alone. A connection lost during a call
// is -2147417848 (the object has disconnected), a call that outlives
// Remote/Deadline -2147417825 (timeout, raised at the deadline: the release of
// the object does not wait for the server's call); both descriptions name the
// server and the member. A client the server does not list gets 70, a message
// above Remote/MaxMessageMB 7, a call beyond the server's limits of a session
// (ComServerService.h: calls waiting, replies kept) 7 with the server's reason,
// an object that cannot cross 13; the settings' files raise as LoadTlsFiles
// says (RemoteTls.h).

#include <string_view>

#include "platform/core/DispatchObject.h"

namespace nubra::remote {

inline constexpr int32_t kDisconnected = static_cast<int32_t>(0x80010108u);
inline constexpr int32_t kTimedOut = static_cast<int32_t>(0x8001011Fu);

// A new object of `progId` on the component server named `server`.
ObjectRef CreateRemoteObject(std::u16string_view progId, std::u16string_view server);

}  // namespace nubra::remote
