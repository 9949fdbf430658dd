// What the front door makes of a connection's bytes: a whole request, one still coming, or
// one refused by its size, header count or body.
#include "ecserver/storefront/RequestHead.h"

#include <gtest/gtest.h>

#include <string>

namespace nubra::shop {
namespace {

// Numbers run from 0, so for up to ten lines each one is exactly 8 bytes ("X-0: v" plus CR LF).
// The size expected for the head with ten lines relies on that; an eleventh line ("X-10: v") would
// be 9 bytes.
std::string Lines(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "X-" + std::to_string(i) + ": v\r\n";
  return s;
}

TEST(RequestHead, TellsAWholeRequestFromOneComingAndOneToRefuse) {
  using State = HeadScan::State;
  // The bounds are small so that short literals can sit on either side of them: ten header lines
  // pass and eleven do not, and a declared length of 101 is one over.
  const RequestLimits limits{.maxHeadBytes = 1024, .maxHeaderLines = 10, .maxBodyBytes = 100};
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    const char* name;
    std::string received;
    State state;
    size_t requestBytes;  // when complete
    int status;           // when refused
  };
  // Complete sizes count the head, its blank line and the body, but nothing after them. In "a
  // body" that is 17 + 21 + 2 + 5 = 45 bytes, leaving the trailing "GET" for the next request. Ten
  // header lines give 16 + 80 + 2 = 98.
  const Case cases[] = {
      {"nothing yet", "", State::kIncomplete, 0, 0},
      {"a request line only", "GET / HTTP/1.1\r\n", State::kIncomplete, 0, 0},
      {"a head", get, State::kComplete, get.size(), 0},
      {"bare line feeds", "GET / HTTP/1.0\nHost: x\n\n", State::kComplete, 24, 0},
      {"a head and the next request", get + "GET /shop.css", State::kComplete, get.size(), 0},
      {"a body still coming", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", State::kIncomplete,
       0, 0},
      {"a body", "POST / HTTP/1.1\r\ncontent-length:  5 \r\n\r\nabcdeGET", State::kComplete, 45, 0},
      {"as many header lines as allowed", "GET / HTTP/1.1\r\n" + Lines(10) + "\r\n",
       State::kComplete, 16 + 10 * 8 + 2, 0},
      {"one header line too many", "GET / HTTP/1.1\r\n" + Lines(11), State::kRefused, 0, 431},
      {"a head too long", "GET / HTTP/1.1\r\nX: " + std::string(1100, 'v'), State::kRefused, 0,
       431},
      {"a head too long, its end past the bound", "GET /" + std::string(1030, 'a') + "\r\n\r\n",
       State::kRefused, 0, 431},
      {"a body too large", "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", State::kRefused, 0,
       413},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n",
       State::kRefused, 0, 400},
      {"an empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", State::kRefused, 0, 400},
      {"two lengths that differ",
       "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", State::kRefused, 0,
       400},
      {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::kRefused,
       0, 411},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeadScan scan = ScanRequest(c.received, limits);
    EXPECT_EQ(scan.state, c.state);
    // The size is compared just for complete requests and the status just for refused ones; zeros
    // elsewhere in the table are fillers.
    if (c.state == State::kComplete) {
      EXPECT_EQ(scan.requestBytes, c.requestBytes);
    }
    if (c.state == State::kRefused) {
      EXPECT_EQ(scan.status, c.status);
      EXPECT_STRNE(scan.reason, "");
    }
  }
}

}  // namespace
}  // namespace nubra::shop
