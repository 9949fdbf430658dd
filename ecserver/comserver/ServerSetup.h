#pragma once
// The component server's gRPC channel settings: message limits large enough
// for uploads with pictures, and keep-alive pings that find a vanished client
// in a bounded time (at most about 15 seconds: a ping every 10 seconds, 5 to
// answer) so that its session ends. The server's own TLS front (TlsFront.h)
// listens and hands gRPC each connection; these settings hold for them.

#include <grpcpp/server_builder.h>

namespace nubra::comserver {

void ConfigureServer(grpc::ServerBuilder& builder, int maxMessageBytes);

}  // namespace nubra::comserver
