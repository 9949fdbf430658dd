// nubra-storefront's command line: usage mistakes and a port it cannot take (also one
// another process listens on: the server does not share ports).
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/testing/TestSupport.h"

namespace nubra::shop {
namespace {

TEST(NubraStorefront, RefusesUsageMistakesAndAPortItCannotTake) {
  // A port this test holds, so the program cannot take it.
  httplib::Server holder;
  const int busy = holder.bind_to_any_port("127.0.0.1");
  ASSERT_GT(busy, 0);
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"--bogus", 2, "usage: nubra-storefront"},
      {"--port", 2, "usage: nubra-storefront"},
      {"--port abc", 2, "the port must be a number from 0 to 65535, not \"abc\""},
      {"--port 70000", 2, "the port must be a number from 0 to 65535"},
      {"--port " + std::to_string(busy), 1, "cannot listen on 127.0.0.1 port"},
      {"--listen 192.0.2.1 --port 0", 1, "cannot listen on 192.0.2.1"},
  };
  nubra::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // A program that serves after all is stopped by the time limit and fails the case.
    const auto outcome =
        nubra::testing::CaptureCommand("timeout 20 " + std::string(NUBRA_STOREFRONT_TOOL) +
                                       " --data-dir '" + dir.Path().string() + "' " + c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.out;
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << outcome.out;
  }
}

}  // namespace
}  // namespace nubra::shop
