#pragma once
// What the storefront lets one client send and hold (RequestFront.h, RequestHead.h say what
// each bound does). The defaults fit browsers and the shop's pages; tests shorten the times.

#include <chrono>
#include <cstddef>

namespace nubra::shop {

// One request.
struct RequestLimits {
  size_t maxHeadBytes = 16 * 1024;
  size_t maxHeaderLines = 100;
  size_t maxBodyBytes = 64 * 1024;
};

// The connections.
struct FrontLimits {
  RequestLimits request;
  std::chrono::milliseconds requestTimeout{10000};
  std::chrono::milliseconds writeTimeout{30000};
  size_t maxConnections = 512;
  size_t maxConnectionsPerAddress = 64;
  size_t maxRequestsPerConnection = 100;
  size_t workers = 0;  // 0: one fewer than the cores, from 8 to 64
};

}  // namespace nubra::shop
