// Where a named server is: the server map of the settings, else the name as a
// host name with the default port.

#include "platform/automation/remote/RemoteSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testing/TestSupport.h"

namespace nubra::remote {
namespace {

TEST(RemoteSettings, ServerNamesResolveThroughTheMap) {
  testing::TempDir dir;
  ::setenv("NUBRA_SETTINGS_DIR", dir.Path().c_str(), 1);
  ::setenv("NUBRA_REMOTE_SERVERS",
           " ECSERVER = 10.1.2.3:9000 ,EC2=ec2.example, V6=[::1], V6P=[::1]:99,", 1);
  struct Case {
    const char16_t* name;
    const char* port;  // Remote/Port, or nullptr for the default
    std::string address;
  } cases[] = {
      {u"ECSERVER", nullptr, "10.1.2.3:9000"},
      {u"ecserver", nullptr, "10.1.2.3:9000"},
      {u"EC2", nullptr, "ec2.example:7411"},
      {u"EC2", "8000", "ec2.example:8000"},
      {u"V6", nullptr, "[::1]:7411"},
      {u"V6P", nullptr, "[::1]:99"},
      {u"elsewhere", nullptr, "elsewhere:7411"},
  };
  for (const auto& c : cases) {
    if (c.port)
      ::setenv("NUBRA_REMOTE_PORT", c.port, 1);
    else
      ::unsetenv("NUBRA_REMOTE_PORT");
    EXPECT_EQ(ServerAddress(c.name), c.address);
  }
  ::setenv("NUBRA_REMOTE_PORT", "70000", 1);
  EXPECT_EQ(testing::ErrorOf([] { ServerAddress(u"elsewhere"); }), errc::kInvalidProcedureCall);
  ::unsetenv("NUBRA_REMOTE_PORT");
  ::unsetenv("NUBRA_REMOTE_SERVERS");
  ::unsetenv("NUBRA_SETTINGS_DIR");
}

TEST(RemoteSettings, ListsAreTrimmedWithoutEmptyItems) {
  EXPECT_EQ(SplitList(" HOST1, ,HOST2 ,"), (std::vector<std::string>{"HOST1", "HOST2"}));
  EXPECT_EQ(SplitList(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace nubra::remote
