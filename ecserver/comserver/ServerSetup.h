#pragma once
// How the component server listens: mutual TLS, message limits large enough for
// uploads with pictures, a port of its own (no port sharing), and keep-alive pings that find a
// vanished client in a bounded time (at most about 15 seconds: a ping every 10 seconds, 5 to
// answer) so that its session ends.

#include <grpcpp/server_builder.h>

#include <string>

#include "platform/automation/remote/RemoteTls.h"

namespace nubra::comserver {

// Adds the listening port `address` ("0.0.0.0:7411"; port 0 picks a free one,
// stored in *selectedPort when the server starts) with the server's TLS
// credentials, and the channel settings above.
void ConfigureServer(grpc::ServerBuilder& builder, const std::string& address,
                     const remote::TlsFiles& files, int maxMessageBytes, int* selectedPort);

}  // namespace nubra::comserver
