#pragma once
// What the storefront's front door makes of the bytes a client has sent so far on a
// connection: a whole request (its head, and the body its Content-Length announces), a
// request still coming, or one to refuse before any worker takes it. Pure: no socket.
//
// Bounds (RequestLimits, FrontLimits.h): the head at most `maxHeadBytes` bytes and
// `maxHeaderLines` header lines (431); a body at most `maxBodyBytes` (413) and only by
// Content-Length (a chunked body gets 411: nothing the storefront serves takes a body).

#include <cstddef>
#include <string_view>

#include "ecserver/storefront/FrontLimits.h"

namespace nubra::shop {

struct HeadScan {
  enum class State {
    kIncomplete,  // more bytes are needed (and may come: still within the bounds)
    kComplete,    // `requestBytes` bytes are one whole request
    kRefused,     // answer `status` with `reason` and close
  };
  State state = State::kIncomplete;
  size_t requestBytes = 0;
  int status = 0;
  const char* reason = "";
};

// Scans `received` (everything unanswered from the connection, from the start of a request).
HeadScan ScanRequest(std::string_view received, const RequestLimits& limits);

// The reason phrase of a status the front answers with ("Request Timeout", ...).
const char* StatusText(int status);

}  // namespace nubra::shop
