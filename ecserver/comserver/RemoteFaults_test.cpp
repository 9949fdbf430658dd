// Faults: replies lost on the way back, clients and servers that die, calls
// that outlive their deadline. Nothing runs twice, nothing stays behind, and
// nothing hangs.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <future>
#include <thread>

#include "ecserver/comserver/testing/RemoteTest.h"
#include "platform/ado/RecordsetFile.h"
#include "platform/automation/remote/RemoteClient.h"
#include "platform/core/Text.h"

namespace nubra::testing {
namespace {

class RemoteFaultsTest : public RemoteTest {
 protected:
  int CountEvents(std::u16string_view prefix) {
    const auto events = Events();
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const auto& line) {
      return line.rfind(prefix, 0) == 0;
    }));
  }
  int32_t LiveComponents() { return GetProperty(Variant(Control()), u"LiveComponents").AsLong(); }
};
NUBRA_REMOTE_TESTS(RemoteFaultsTest);

// The server loses the first reply of a member; the client sends the call again
// under the same identifier and gets the recorded reply: it ran once.
TEST_P(RemoteFaultsTest, ALostReplyIsAnsweredFromTheRecordNotRunAgain) {
  StartServer({"--drop-first-reply-of", "Message"});
  ObjectRef message = CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
  CallMethod(Variant(Control()), u"AssignArg", u"Message", 0, u"B-002");
  Variant bill = u"B-001";
  CallMethod(Variant(message), u"Message", Variant::ByRef(bill), u"8");
  EXPECT_EQ(bill, Variant(u"B-002")) << "the recorded reply carries the by-reference value";
  EXPECT_EQ(CountEvents(u"call QarnStatus.QarnMessage#1 Message"), 1);
  // Later calls run as usual.
  CallMethod(Variant(message), u"Message", Variant::ByRef(bill), u"9");
  EXPECT_EQ(CountEvents(u"call QarnStatus.QarnMessage#1 Message"), 2);

  StartServer({"--drop-first-reply-of", "CreateObject"});
  ObjectRef created = CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
  EXPECT_EQ(CountEvents(u"create "), 1);
  EXPECT_EQ(LiveComponents(), 1);
}

// A client killed with objects on the server: its session ends and they go.
TEST_P(RemoteFaultsTest, AKilledClientsObjectsAreReleased) {
  ChildProcess client({NUBRA_TEST_CLIENT_PATH, "QarnStatus.QarnMessage", "3"}, {});
  ASSERT_EQ(client.ReadLine(), "ready");
  EXPECT_EQ(LiveComponents(), 3);
  client.Kill();
  int32_t live = 3;
  for (int i = 0; i < 300 && live != 0; ++i) {  // the server notices within seconds
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    live = LiveComponents();
  }
  EXPECT_EQ(live, 0);
  EXPECT_EQ(CountEvents(u"release QarnStatus.QarnMessage#"), 3);
}

// A client that vanishes without a word (its link cut, it killed, its network
// gone, so that its goodbye never reaches the server): the server's keep-alive
// pings go unanswered and the session ends all the same.
TEST_P(RemoteFaultsTest, AVanishedClientsObjectsAreReleasedAfterTheKeepAliveTimeout) {
  if (GetParam() == Transport::kLoopback)
    GTEST_SKIP() << "a client can only vanish from a network namespace of its own";
  VanishingNamespace side;
  ASSERT_TRUE(side.Ready());
  std::vector<std::string> argv = side.Exec();
  argv.insert(argv.end(), {NUBRA_TEST_CLIENT_PATH, "QarnStatus.QarnMessage", "2"});
  ChildProcess client(argv, {{"NUBRA_REMOTE_SERVERS", std::string("ECSERVER=") +
                                                          VanishingNamespace::kServerAddress + ":" +
                                                          std::to_string(server_->Port())}});
  ASSERT_EQ(client.ReadLine(), "ready");
  EXPECT_EQ(LiveComponents(), 2);
  side.CutLink();
  client.Kill();
  side.Delete();
  int32_t live = 2;
  // A ping unanswered for 5 s ends the connection; keep-alive pings go every 10 s.
  for (int i = 0; i < 300 && live != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    live = LiveComponents();
  }
  EXPECT_EQ(live, 0);
}

// The server killed during an upload (a record set passed to OnTable by
// reference): the call reports the lost connection naming the server, creation
// then reports 462, and after a restart the upload sent again arrives once.
TEST_P(RemoteFaultsTest, AServerKilledDuringAnUploadIsReportedAndTheUploadArrivesOnceAfter) {
  StartServer({"--delay-calls-of", "OnTable", "2000"});
  const auto log = dir_->Path() / "recorder.log";
  ObjectRef onTable = CreateObject(u"QarnOnTable.OnTable", u"ECSERVER");
  Variant table = Variant(SampleTable(50));
  auto upload = [&] {
    CallMethod(Variant(onTable), u"OnTable", u"user", u"password", Variant::ByRef(table));
  };
  auto call = std::async(std::launch::async, [&] {
    try {
      upload();
    } catch (const ComError& e) {
      return e;
    }
    return ComError(0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server_->Kill();
  const ComError lost = call.get();
  EXPECT_EQ(lost.Number(), remote::kDisconnected);
  EXPECT_NE(lost.Description().find(u"ECSERVER"), std::u16string::npos);
  EXPECT_NE(lost.Description().find(u"OnTable"), std::u16string::npos);
  EXPECT_TRUE(table.IsObject()) << "the caller keeps its table";
  EXPECT_EQ(ErrorOf(upload), remote::kDisconnected);
  try {
    CreateObject(u"QarnOnTable.OnTable", u"ECSERVER");
    ADD_FAILURE() << "created on a server that is down";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), errc::kRemoteServerUnavailable);
    EXPECT_EQ(e.Description().rfind(StandardErrorText(errc::kRemoteServerUnavailable), 0), 0u);
    EXPECT_NE(e.Description().find(u"nothing listens"), std::u16string::npos);
  }
  EXPECT_EQ(CountLines(log, "call QarnOnTable.OnTable"), 0) << "killed before it ran";

  server_->Restart();
  onTable = CreateObject(u"QarnOnTable.OnTable", u"ECSERVER");
  upload();
  EXPECT_EQ(CountLines(log, "call QarnOnTable.OnTable"), 1);
  EXPECT_EQ(CountLines(log,
                       "call QarnOnTable.OnTable#1 OnTable(String (hidden), String (hidden), ref "
                       "Object Recordset)"),
            1);
}

// An upload whose reply is lost is answered from the record: it arrived once,
// and the table comes back.
TEST_P(RemoteFaultsTest, AnUploadWhoseReplyIsLostArrivesOnce) {
  StartServer({"--drop-first-reply-of", "OnTable"});
  ObjectRef onTable = CreateObject(u"QarnOnTable.OnTable", u"ECSERVER");
  auto sent = SampleTable(20);
  Variant table = Variant(sent);
  CallMethod(Variant(onTable), u"OnTable", u"user", u"password", Variant::ByRef(table));
  EXPECT_EQ(CountLines(dir_->Path() / "recorder.log", "call QarnOnTable.OnTable"), 1);
  auto back = RefCast<ADODB::Recordset>(table.AsObject());
  ASSERT_TRUE(back);
  EXPECT_EQ(ADODB::SaveRecordsetImage(*back), ADODB::SaveRecordsetImage(*sent));
}

// A call that takes longer than Remote/Deadline ends with a timeout naming the
// server, at the deadline: releasing the object does not wait for the call.
TEST_P(RemoteFaultsTest, ACallOutlivingItsDeadlineTimesOutAtTheDeadline) {
  StartServer({"--delay-calls-of", "Message", "8000"});
  {
    // A session of its own: the connection of other deadlines is not held up.
    ScopedEnv deadline("NUBRA_REMOTE_DEADLINE", "2");
    ObjectRef message = CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
    const auto start = std::chrono::steady_clock::now();
    try {
      CallMethod(Variant(message), u"Message", u"B-001", u"8");
      ADD_FAILURE() << "no timeout";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), remote::kTimedOut);
      EXPECT_NE(e.Description().find(u"ECSERVER"), std::u16string::npos);
    }
    message.Reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5)) << "the caller waited for the delayed call";
  }
  // The object goes once the delayed call ends.
  int32_t live = 1;
  for (int i = 0; i < 200 && live != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    live = LiveComponents();
  }
  EXPECT_EQ(live, 0);
}

// SIGTERM stops the server within its drain time (3 s, then a second), a
// creation that runs for half a minute or not; with only idle hosts at once.
TEST_P(RemoteFaultsTest, SigtermStopsTheServerWithinTheDrainTime) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::chrono::seconds within;
  } cases[] = {
      {"a creation running",
       {"--delay-calls-of", "CreateObject", "30000"},
       std::chrono::seconds(8)},
      {"idle hosts", {}, std::chrono::seconds(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartServer(c.args);
    const bool running = !c.args.empty();
    ObjectRef idle = running ? ObjectRef() : Control();  // a host with a session and an object
    auto creation = std::async(std::launch::async, [running] {
      if (!running) return -1;
      return ErrorOf([] { CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER"); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    const int status = server_->Process().Terminate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.within);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(creation.get(), 0) << "the creation cut short reports an error";
  }
}

}  // namespace
}  // namespace nubra::testing
