// The wire form of values: what a peer may send that describes no value is
// refused with a clear error, never read past.

#include "platform/automation/remote/RemoteValue.h"

#include <gtest/gtest.h>

#include "platform/testing/TestSupport.h"

namespace nubra::remote {
namespace {

TEST(RemoteValue, MalformedValuesAreRefused) {
  struct Case {
    const char* what;
    Value value;
    int32_t number;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto fill, int32_t number) {
    Case c{what, Value(), number};
    fill(c.value);
    cases.push_back(std::move(c));
  };
  add(
      "no kind", [](Value&) {}, errc::kTypeMismatch);
  add(
      "text of odd length", [](Value& v) { v.set_text("abc"); }, errc::kTypeMismatch);
  add(
      "decimal mantissa too short",
      [](Value& v) { v.mutable_decimal()->set_mantissa(std::string(11, '\1')); },
      errc::kTypeMismatch);
  add(
      "decimal scale above 28",
      [](Value& v) {
        v.mutable_decimal()->set_mantissa(std::string(12, '\0'));
        v.mutable_decimal()->set_scale(29);
      },
      errc::kTypeMismatch);
  add(
      "damaged record set image", [](Value& v) { v.set_by_value("NubraRS?"); },
      errc::kAdoFileNotOpened);
  add(
      "an array holding a value of no kind", [](Value& v) { v.mutable_array()->add_items(); },
      errc::kTypeMismatch);
  const ObjectDecoder noObjects = [](const RemoteObject&) -> Variant {
    Raise(errc::kTypeMismatch);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(testing::ErrorOf([&] { Decode(c.value, noObjects); }), c.number);
  }
}

TEST(RemoteValue, TextsKeepEveryUnit) {
  const std::u16string texts[] = {u"", u"A", u"\u55ae\u64da", std::u16string(1, char16_t(0xDC00)),
                                  std::u16string(3, u'\0')};
  for (const auto& text : texts) EXPECT_EQ(BytesText(TextBytes(text)), text);
  EXPECT_EQ(TextBytes(u"\u0102"), std::string("\x02\x01", 2)) << "little-endian";
}

TEST(RemoteValue, FaultsKeepNumberDescriptionAndSource) {
  Fault fault;
  EncodeFault(ComError(-2147217900, u"\u932f\u8aa4", u"ADODB.Recordset"), fault);
  const ComError back = DecodeFault(fault);
  EXPECT_EQ(back.Number(), -2147217900);
  EXPECT_EQ(back.Description(), u"\u932f\u8aa4");
  EXPECT_EQ(back.Source(), u"ADODB.Recordset");
}

}  // namespace
}  // namespace nubra::remote
