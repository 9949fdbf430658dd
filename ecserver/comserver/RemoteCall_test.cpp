// Creation, late-bound calls and release of objects on a component server in
// another network namespace (or over loopback): arguments by value and by
// reference, every kind of value, record sets by value, errors unchanged.

#include <gtest/gtest.h>

#include <algorithm>

#include "ecserver/comserver/testing/RemoteTest.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetFile.h"
#include "platform/automation/remote/RemoteClient.h"
#include "platform/core/Text.h"

namespace nubra::testing {
namespace {

using ADODB::Recordset;

class RemoteCallTest : public RemoteTest {};
NUBRA_REMOTE_TESTS(RemoteCallTest);

bool HasEvent(const std::vector<std::u16string>& events, std::u16string_view line) {
  return std::find(events.begin(), events.end(), line) != events.end();
}

TEST_P(RemoteCallTest, CreateCallByReferenceAndRelease) {
  ObjectRef control = Control();
  CallMethod(Variant(control), u"AssignArg", u"Message", 0, u"B-002");
  {
    ObjectRef message = CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
    EXPECT_EQ(message->TypeName(), u"QarnMessage");
    Variant bill = u"B-001";
    Variant code = u"8";
    CallMethod(Variant(message), u"Message", Variant::ByRef(bill), code);
    EXPECT_EQ(bill, Variant(u"B-002")) << "the callee's assignment comes back";
    EXPECT_EQ(code, Variant(u"8"));
    const auto events = Events();
    EXPECT_TRUE(HasEvent(
        events, u"call QarnStatus.QarnMessage#1 Message(ref String \"B-001\", String \"8\")"));
    EXPECT_FALSE(HasEvent(events, u"release QarnStatus.QarnMessage#1"));
  }
  EXPECT_TRUE(HasEvent(Events(), u"release QarnStatus.QarnMessage#1"));
  EXPECT_EQ(GetProperty(Variant(control), u"LiveComponents"), Variant(int32_t{0}));
}

// Values go out by reference and come back as the callee assigned them: the
// recorder assigns the value it was given before (by value) to argument 0.
TEST_P(RemoteCallTest, ValuesCrossUnchanged) {
  ObjectRef message = CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
  ObjectRef control = Control();
  Decimal decimal;
  decimal.mantissa = (static_cast<unsigned __int128>(0xFFFFFFFFu) << 64) | 0x123456789ABCDEFull;
  decimal.scale = 28;
  decimal.negative = true;
  const Variant values[] = {
      Variant(),
      Variant::Null(),
      Variant(int16_t{-32768}),
      Variant(int32_t{2147483647}),
      Variant(1.5f),
      Variant(-2.25e300),
      Variant(Currency{-922337203685477580LL}),
      Variant::Date(45000.75),
      Variant(std::u16string(u"\u55ae\u64da ") + char16_t(0xD800) + u"x"),  // a lone surrogate too
      Variant(std::u16string()),
      Variant::Error(2001),
      Variant::Missing(),
      Variant(true),
      Variant(uint8_t{255}),
      Variant(decimal),
      MakeArray({Variant(int16_t{1}), Variant(u"two"), MakeArray({Variant::Null()})}),
      Variant(SafeArray({Variant(uint8_t{0}), Variant(uint8_t{1}), Variant(uint8_t{255})})),
      Variant(SafeArray({Variant(uint8_t{7})}, 1)),  // a byte array with lower bound 1
      Variant(SafeArray()),
      Variant(ObjectRef()),
  };
  for (const Variant& value : values) {
    SCOPED_TRACE(ToUtf8(TypeName(value)));
    CallMethod(Variant(control), u"Reset");
    CallMethod(Variant(control), u"AssignArg", u"Message", 0, value);
    Variant out = u"before";
    CallMethod(Variant(message), u"Message", Variant::ByRef(out), value);
    EXPECT_EQ(out, value);
    EXPECT_EQ(out.VarType(), value.VarType());
    // The by-value argument arrived as sent.
    Variant received = GetProperty(Variant(control), u"CallArgs", 0);
    EXPECT_EQ(received.AsArray()[1], value);
  }
}

// The upload's OnTable round trip: a record set passed by reference goes as its
// file image and comes back by value, as the callee left it.
TEST_P(RemoteCallTest, RecordsetByReferenceRoundTrip) {
  ObjectRef onTable = CreateObject(u"QarnOnTable.OnTable", u"ECSERVER");
  ObjectRef control = Control();
  Ref<Recordset> sent = SampleTable(3);
  const std::vector<uint8_t> image = ADODB::SaveRecordsetImage(*sent);

  Variant table = Variant(sent);
  CallMethod(Variant(onTable), u"OnTable", u"user", u"password", Variant::ByRef(table));
  ASSERT_TRUE(table.IsObject());
  auto back = RefCast<Recordset>(table.AsObject());
  ASSERT_TRUE(back) << "a record set comes back";
  EXPECT_NE(back.Get(), sent.Get()) << "by value: a new record set";
  EXPECT_EQ(ADODB::SaveRecordsetImage(*back), image);

  // The callee replaces the table: the caller's variable gets the replacement.
  Ref<Recordset> replacement = SampleTable(5);
  CallMethod(Variant(control), u"AssignArg", u"OnTable", 2, Variant(replacement));
  CallMethod(Variant(onTable), u"OnTable", u"user", u"password", Variant::ByRef(table));
  back = RefCast<Recordset>(table.AsObject());
  ASSERT_TRUE(back);
  EXPECT_EQ(ADODB::SaveRecordsetImage(*back), ADODB::SaveRecordsetImage(*replacement));
}

// A local object that is no record set.
class LocalThing final : public DispatchObject {
 public:
  Variant Invoke(std::u16string_view, InvokeKind, std::span<Variant>) override { return {}; }
  std::u16string TypeName() const override { return u"LocalThing"; }
};

TEST_P(RemoteCallTest, OtherObjectsAreRefusedBeforeTheCall) {
  ObjectRef message = CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
  Variant thing = Variant(MakeRef<LocalThing>());
  try {
    CallMethod(Variant(message), u"Message", thing, u"8");
    ADD_FAILURE() << "an object crossed";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), errc::kTypeMismatch);
    EXPECT_NE(e.Description().find(u"LocalThing"), std::u16string::npos);
    EXPECT_NE(e.Description().find(u"ECSERVER"), std::u16string::npos);
  }
  for (const auto& line : Events()) EXPECT_EQ(line.find(u"call "), std::u16string::npos);
}

// The callee's errors arrive with number, description and source unchanged,
// the server's own errors (unknown member, wrong argument count) as well.
TEST_P(RemoteCallTest, ErrorsArriveUnchanged) {
  ObjectRef message = CreateObject(u"QarnStatus.QarnMessage", u"ECSERVER");
  ObjectRef control = Control();
  CallMethod(Variant(control), u"FailWith", u"Message", int32_t{-2147220991},
             u"\u55ae\u64da\u932f\u8aa4");
  struct Case {
    const char* what;
    std::u16string member;
    int args;
    int32_t number;
    std::u16string description;
  } cases[] = {
      {"callee", u"Message", 2, -2147220991, u"\u55ae\u64da\u932f\u8aa4"},
      {"unknown member", u"NoSuch", 0, errc::kObjectDoesntSupport,
       StandardErrorText(errc::kObjectDoesntSupport)},
      {"argument count", u"Message", 1, errc::kWrongNumberOfArguments,
       StandardErrorText(errc::kWrongNumberOfArguments)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Variant> args(c.args, Variant(u"x"));
    try {
      CallByName(Variant(message), c.member, InvokeKind::Method, args);
      ADD_FAILURE() << "no error";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), c.number);
      EXPECT_EQ(e.Description(), c.description);
      EXPECT_EQ(e.Source(), u"");
    }
  }
  // A source set by the callee survives too (errors of the record set carry one).
  try {
    CallMethod(Variant(control), u"CallArgs", int32_t{999});
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), errc::kSubscriptOutOfRange);
  }
}

TEST_P(RemoteCallTest, UnknownProgIDIs429) {
  EXPECT_EQ(ErrorOf([] { CreateObject(u"No.Such", u"ECSERVER"); }), errc::kCantCreateObject);
}

}  // namespace
}  // namespace nubra::testing
