#include "platform/core/Variant.h"

#include <gtest/gtest.h>

#include "platform/core/ComError.h"

namespace nubra {
namespace {

TEST(Variant, KindsOfConstructedValues) {
  struct Case {
    Variant v;
    VbVarType type;
    const char16_t* name;
  };
  const Case cases[] = {
      {Variant(), vbEmpty, u"Empty"},
      {Variant::Null(), vbNull, u"Null"},
      {Variant(int16_t{1}), vbInteger, u"Integer"},
      {Variant(int32_t{1}), vbLong, u"Long"},
      {Variant(1.0f), vbSingle, u"Single"},
      {Variant(1.0), vbDouble, u"Double"},
      {Variant(Currency{10000}), vbCurrency, u"Currency"},
      {Variant::Date(36526.0), vbDate, u"Date"},
      {Variant(u"產品"), vbString, u"String"},
      {Variant(true), vbBoolean, u"Boolean"},
      {Variant(uint8_t{7}), vbByte, u"Byte"},
      {Variant(Decimal{}), vbDecimal, u"Decimal"},
      {Variant(ObjectRef()), vbObject, u"Nothing"},
      {MakeArray({Variant(1), Variant(u"a")}), static_cast<VbVarType>(vbArray | vbVariant),
       u"Variant()"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.VarType(), c.type) << static_cast<int>(c.type);
    EXPECT_EQ(TypeName(c.v), c.name);
  }
}

TEST(Variant, ByReferenceReadsAndAssignsTheTarget) {
  Variant target(u"A001");
  Variant ref = Variant::ByRef(target);
  EXPECT_TRUE(ref.IsByRef());
  EXPECT_EQ(ref.VarType(), vbString);
  EXPECT_EQ(ref.AsString(), u"A001");
  ref.Assign(Variant(int16_t{5}));
  EXPECT_EQ(target.VarType(), vbInteger);
  EXPECT_EQ(target.AsInteger(), 5);
}

TEST(Variant, AReferenceToAReferenceReachesTheFirstVariable) {
  Variant target(u"A001");
  Variant outer = Variant::ByRef(target);
  Variant inner = Variant::ByRef(outer);
  EXPECT_EQ(inner.VarType(), vbString);
  EXPECT_EQ(inner.AsString(), u"A001");
  inner.Assign(Variant(int32_t{7}));
  EXPECT_EQ(target, Variant(int32_t{7}));
  EXPECT_TRUE(outer.IsByRef()) << "the middle reference stays a reference";
  EXPECT_EQ(outer.AsLong(), 7);
}

TEST(Variant, ArraysCopyOnAssignmentAndCheckBounds) {
  Variant a = MakeArray({Variant(1), Variant(2)});
  Variant b = a;
  b.AsArray()[0] = Variant(9);
  EXPECT_EQ(a.AsArray()[0].AsLong(), 1);
  EXPECT_EQ(b.AsArray()[0].AsLong(), 9);
  EXPECT_EQ(a.AsArray().UBound(), 1);
  try {
    (void)a.AsArray()[2];
    FAIL() << "no error for an index past the upper bound";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 9);
    EXPECT_EQ(e.Description(), u"Subscript out of range");
  }
}

TEST(Variant, ByteArraysAreBytesSharedUntilWritten) {
  Variant a{ByteArray(std::vector<uint8_t>{1, 2, 3})};
  EXPECT_EQ(a.VarType(), vbArray | vbByte);
  EXPECT_TRUE(a.IsArray());
  EXPECT_EQ(TypeName(a), u"Byte()");
  Variant b = a;
  EXPECT_TRUE(b.AsByteArray().SharesBytesWith(a.AsByteArray())) << "a copy costs no bytes";
  b.AsByteArray().Set(0, 9);
  EXPECT_FALSE(b.AsByteArray().SharesBytesWith(a.AsByteArray()));
  EXPECT_EQ(a.AsByteArray()[0], 1) << "writing a copy leaves the original";
  EXPECT_EQ(b.AsByteArray()[0], 9);
  EXPECT_FALSE(a == b);
  b.AsByteArray().Set(0, 1);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.AsByteArray().UBound(), 2);
  EXPECT_EQ(ByteArray().UBound(), -1) << "an empty array has no valid upper bound";
  for (int32_t bad : {-1, 3}) {
    try {
      (void)a.AsByteArray()[bad];
      FAIL() << "no error for index " << bad;
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), 9);
    }
  }
  try {
    (void)a.AsArray();
    FAIL() << "an array of Byte is no array of variants";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 13);
  }
  Variant ref = Variant::ByRef(a);
  EXPECT_TRUE(ref.IsByteArray());
  EXPECT_EQ(ref.AsByteArray().Count(), 3);
}

TEST(Variant, ExactAccessOfAnotherKindIsTypeMismatch) {
  try {
    (void)Variant(u"1").AsLong();
    FAIL();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 13);
  }
  try {
    (void)Variant(ObjectRef()).AsObject();
    FAIL();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 91);
  }
}

}  // namespace
}  // namespace nubra
