#include "platform/core/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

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

// One value of every kind. The scalar kinds all hold the number 1, so kinds that
// keep the same bits (Long and Error, Integer and Boolean, Double and Date) must
// still tell each other apart.
std::vector<Variant> OneOfEveryKind() {
  std::vector<Variant> kinds;
  kinds.emplace_back();
  kinds.push_back(Variant::Null());
  kinds.emplace_back(int16_t{1});
  kinds.emplace_back(int32_t{1});
  kinds.emplace_back(1.0f);
  kinds.emplace_back(1.0);
  kinds.emplace_back(Currency{1});
  kinds.push_back(Variant::Date(1.0));
  kinds.emplace_back(u"1");
  kinds.emplace_back(ObjectRef());
  kinds.push_back(Variant::Error(1));
  kinds.emplace_back(true);
  kinds.emplace_back(uint8_t{1});
  kinds.emplace_back(Decimal{1, 0, false});
  kinds.push_back(MakeArray({Variant(int32_t{1})}));
  kinds.emplace_back(ByteArray(std::vector<uint8_t>{1}));
  return kinds;
}

TEST(Variant, EveryKindCopiesMovesAndAssignsOverEveryOther) {
  const std::vector<Variant> kinds = OneOfEveryKind();
  for (size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "kind " << i);
    for (size_t j = 0; j < kinds.size(); ++j) {
      EXPECT_EQ(kinds[i] == kinds[j], i == j) << "against kind " << j;
      Variant copied = kinds[j];
      copied = kinds[i];
      EXPECT_EQ(copied.VarType(), kinds[i].VarType());
      EXPECT_TRUE(copied == kinds[i]);
      Variant moved = kinds[j];
      Variant source = kinds[i];
      moved = std::move(source);
      EXPECT_TRUE(moved == kinds[i]);
    }
    Variant constructed(kinds[i]);
    EXPECT_TRUE(constructed == kinds[i]);
    Variant target = kinds[i];
    Variant ref = Variant::ByRef(target);
    EXPECT_EQ(ref.VarType(), kinds[i].VarType());
    EXPECT_TRUE(ref == kinds[i]);
    Variant refCopy = ref;
    EXPECT_TRUE(refCopy.IsByRef()) << "a copy of a reference refers to the same variable";
    const Variant& next = kinds[(i + 1) % kinds.size()];
    refCopy.Assign(next);
    EXPECT_TRUE(target == next);
    EXPECT_TRUE(ref == next);
  }
}

TEST(Variant, ExactAccessReadsOnlyItsOwnScalarKind) {
  struct Reader {
    VbVarType kind;
    double (*read)(const Variant&);
  };
  const Reader readers[] = {
      {vbInteger, [](const Variant& v) { return static_cast<double>(v.AsInteger()); }},
      {vbLong, [](const Variant& v) { return static_cast<double>(v.AsLong()); }},
      {vbSingle, [](const Variant& v) { return static_cast<double>(v.AsSingle()); }},
      {vbDouble, [](const Variant& v) { return v.AsDouble(); }},
      {vbCurrency, [](const Variant& v) { return static_cast<double>(v.AsCurrency().scaled); }},
      {vbDate, [](const Variant& v) { return v.AsDate(); }},
      {vbError, [](const Variant& v) { return static_cast<double>(v.AsError()); }},
      {vbBoolean, [](const Variant& v) { return v.AsBoolean() ? 1.0 : 0.0; }},
      {vbByte, [](const Variant& v) { return static_cast<double>(v.AsByte()); }},
  };
  struct Case {
    Variant v;
    double value;
  };
  const Case cases[] = {
      {Variant(int16_t{-32768}), -32768},
      {Variant(int32_t{-2147483647 - 1}), -2147483648.0},
      {Variant(-0.25f), -0.25},
      {Variant(-1e300), -1e300},
      {Variant(Currency{-922337203685477580}), -922337203685477580.0},
      {Variant::Date(-657434.5), -657434.5},
      {Variant::Error(kParamNotFound), kParamNotFound},
      {Variant(false), 0},
      {Variant(uint8_t{255}), 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.v.VarType());
    Variant copy = c.v;
    const Variant ref = Variant::ByRef(copy);
    for (const Variant* read : {&c.v, &std::as_const(copy), &ref}) {
      for (const auto& r : readers) {
        if (r.kind == c.v.VarType()) {
          EXPECT_EQ(r.read(*read), c.value);
          continue;
        }
        try {
          (void)r.read(*read);
          ADD_FAILURE() << "kind " << r.kind << " read from another kind";
        } catch (const ComError& e) {
          EXPECT_EQ(e.Number(), 13);
        }
      }
    }
  }
  EXPECT_TRUE(Variant::Missing().IsMissing());
  EXPECT_FALSE(Variant(kParamNotFound).IsMissing()) << "a Long of the same number is no Error";
  EXPECT_FALSE(Variant::Error(1).IsMissing());
  EXPECT_TRUE(Variant(0.0) == Variant(-0.0)) << "numbers compare as numbers, not as bits";
  EXPECT_FALSE(Variant(std::nan("")) == Variant(std::nan("")));
}

TEST(Variant, AssigningAnElementOfItsOwnArrayKeepsTheElement) {
  Variant scalar = MakeArray({Variant(u"x"), Variant(int32_t{7})});
  scalar = scalar.AsArray()[1];
  EXPECT_TRUE(scalar == Variant(int32_t{7}));
  Variant nested = MakeArray({MakeArray({Variant(u"inner")})});
  nested = nested.AsArray()[0];
  EXPECT_TRUE(nested == MakeArray({Variant(u"inner")}));
}

}  // namespace
}  // namespace nubra
