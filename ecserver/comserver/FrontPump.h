#pragma once
// One client connection of the TLS front (TlsFront.h), after its handshake:
// bytes from the client are read through TLS, pass the frame guard and go to
// gRPC's end of the socket pair; gRPC's bytes go the other way. Both sockets
// are non-blocking; one thread polls them. A side is read only once what was
// read from it before has been written to the other, so each direction holds
// at most one buffer. Returns when either side ends (the other gets a second
// to take what is left for it), the guard finds the connection malformed
// (`why` says so), or `stop` becomes readable. Each message the guard refuses
// is logged with the client's `address`.

#include <string>

#include "ecserver/comserver/FrameGuard.h"

typedef struct ssl_st SSL;

namespace nubra::comserver {

void Pump(SSL* ssl, int tcp, int grpc, int stop, FrameGuard& guard, size_t bufferBytes,
          const std::string& address, std::string& why);

}  // namespace nubra::comserver
