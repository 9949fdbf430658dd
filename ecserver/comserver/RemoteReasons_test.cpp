// Error 462 says why: each wrong set-up of a host against a real component
// server gives the standard text and a reason that names the server and what
// to fix. The server logs each client it refuses, with the reason and the
// client's address.

#include <gtest/gtest.h>

#include <functional>

#include "ecserver/comserver/testing/RemoteTest.h"
#include "platform/core/Text.h"

namespace nubra::testing {
namespace {

// Walks one table of faulty client set-ups, laying each over the environment of the test, and asks
// a running server for an object. The call has to throw, and the error is checked for its number,
// the server's name and the words that point to the cause. Where the server itself turned the host
// away, the text it logged during that call is checked too. The cases share one server, so
// settings and log text must be kept apart from case to case.
class RemoteReasonsTest : public RemoteTest {};
NUBRA_REMOTE_TESTS(RemoteReasonsTest);

TEST_P(RemoteReasonsTest, EachWrongSetUpIsNamed) {
  const std::string host = server_->Host();
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::u16string server;
    std::vector<std::u16string> said;
    std::string logged = {};  // the reason in the server's log line, "" for none
    // Entries are filled by position, so one that sets another number must give `logged` first, as
    // the HOST2 case does.
    int32_t number = errc::kRemoteServerUnavailable;
  } cases[] = {
      {"nothing listening",
       {{"NUBRA_REMOTE_SERVERS", "ECSERVER=" + host + ":1"}},
       u"ECSERVER",
       {u"nothing listens at", u"Remote/Servers", u"Remote/Port"}},
      {"a host name that is not resolved",
       {{"NUBRA_REMOTE_SERVERS", "ECSERVER=no-such-host.invalid:7411"}},
       u"ECSERVER",
       {u"not resolved", u"Remote/Servers"}},
      {"a server certificate without the name",
       {{"NUBRA_REMOTE_SERVERS", "OTHERNAME=" + server_->Address()}},
       u"OTHERNAME",
       {u"does not carry the name OTHERNAME", u"subjectAltName"}},
      {"a server certificate of an authority the host does not trust",
       {{"NUBRA_REMOTE_CACERTIFICATE", certs_->Pem("other")}},
       u"ECSERVER",
       {u"not from the authority this host trusts", FromUtf8(certs_->Pem("other"))}},
      {"a host certificate the server refuses",
       {{"NUBRA_REMOTE_CERTIFICATE", certs_->Pem("other-HOST1")},
        {"NUBRA_REMOTE_KEY", certs_->Key("other-HOST1")}},
       u"ECSERVER",
       {u"refused this host's certificate", FromUtf8(certs_->Pem("other-HOST1")),
        u"unable to get local issuer certificate"},
       "its certificate does not verify against the server's authority"},
      {"a host the server does not list",
       {{"NUBRA_REMOTE_CERTIFICATE", certs_->Pem("HOST2")},
        {"NUBRA_REMOTE_KEY", certs_->Key("HOST2")}},
       u"ECSERVER",
       {u"HOST2", u"Remote/AllowedClients"},
       "its certificate names HOST2, which Remote/AllowedClients does not list",
       errc::kPermissionDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    // The overrides live in this vector until the iteration ends, so they cover the call and are
    // gone before the next case.
    for (const auto& [k, v] : c.env) env.push_back(std::make_unique<ScopedEnv>(k, v));
    // Taken before the call, so that only text added by this case is searched. The last two cases
    // log the same client address, and the earlier line would otherwise satisfy the later check.
    const size_t logged = ServerLog().size();
    try {
      CreateObject(u"QarnStatus.QarnMessage", c.server);
      ADD_FAILURE() << "created";
    } catch (const ComError& e) {
      std::printf("%s: %s\n", c.what, e.what());
      EXPECT_EQ(e.Number(), c.number);
      if (c.number == errc::kRemoteServerUnavailable) {
        // `rfind` with position 0 matches only at the start: the standard text has to come first,
        // with the reason after it.
        EXPECT_EQ(e.Description().rfind(StandardErrorText(c.number), 0), 0u);
      }
      EXPECT_NE(e.Description().find(c.server), std::u16string::npos);
      for (const auto& text : c.said)
        EXPECT_NE(e.Description().find(text), std::u16string::npos) << ToUtf8(text);
    }
    if (!c.logged.empty()) {
      // Ends at the colon because the client's port differs from one connection to the next.
      const std::string line = std::string("refused the client at ipv4:") +
                               (GetParam() == Transport::kNamespaces ? "10.77.0.2:" : "127.0.0.1:");
      const std::string log = ServerLog().substr(logged);
      EXPECT_NE(log.find(line), std::string::npos) << log;
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace nubra::testing
