// The product and description reads on both database kinds: found, missing,
// Null columns, codes that are no codes, and texts that must stay literals.

#include "listing/ProductLookup.h"

#include <gtest/gtest.h>

#include "listing/ListingFixture_test.h"

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/FormsTesting.h"

namespace nubra {
namespace {

using nubra::testing::Backend;

class ProductLookupOn : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!f_.HasDatabase()) GTEST_SKIP() << f_.SkipReason();
    conn_ = f_.conn;
    cn_ = Variant(conn_);
  }
  nubra::testing::ListingFixture f_{GetParam()};
  Ref<ADODB::Connection> conn_;
  Variant cn_;
};

TEST_P(ProductLookupOn, EverySampleProductIsFoundWithItsFiveValues) {
  ScriptedMsgBox boxes;
  for (const auto& p : nubra::testing::SampleProducts()) {
    SCOPED_TRACE(ToUtf8(p.number));
    Variant values;
    ASSERT_TRUE(LookupProduct(cn_, p.number, values));
    const SafeArray& v = values.AsArray();
    ASSERT_EQ(v.UBound(), 4);
    EXPECT_EQ(v[product::kNumber], Variant(p.number));
    EXPECT_EQ(p.nameSpec.empty() ? Variant() : Variant(p.nameSpec), v[product::kNameSpec]);
    EXPECT_EQ(CDbl(v[product::kPrice]), p.price);
    EXPECT_EQ(CLng(v[product::kQuantity]), p.quantity);
  }
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_P(ProductLookupOn, MissingAndHostileNumbersAreNotFound) {
  ScriptedMsgBox boxes;
  for (const char16_t* number : {u"NONE", u"", u"a001", u"A001 ", u"x' OR '1'='1",
                                 u"x'; DELETE FROM comProduct; --"}) {
    SCOPED_TRACE(ToUtf8(number));
    Variant values = Variant(u"old");
    EXPECT_FALSE(LookupProduct(cn_, number, values));
    EXPECT_TRUE(values.IsEmpty());
  }
  Variant values;
  EXPECT_TRUE(LookupProduct(cn_, u"O'NEIL-1", values)) << "an apostrophe in a real number";
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_P(ProductLookupOn, DescriptionsByCode) {
  ScriptedMsgBox boxes;
  struct Case {
    const char16_t* number;
    const char16_t* code;
    Variant expected;
  };
  const Case cases[] = {
      {u"A001", u"A", Variant(u"書寫流暢，適合辦公與學生使用。")},
      {u"A001", u"B", Variant(u"筆身透明，可看見墨水存量。")},
      {u"A001", u"Z", Variant(u"")},   // no such description
      {u"NONE", u"A", Variant(u"")},   // no such product
      {u"C210", u"C", Variant()},      // a description row without content
      {u"A001", u"a", Variant()},      // lower case is no code
      {u"A001", u"AB", Variant()},     // neither is a longer text
      {u"A001", u"", Variant()},
      {u"A001", u"@", Variant()},      // just below "A"
      {u"A001", u"[", Variant()},      // just above "Z"
      {u"A001", u"Ａ", Variant()},     // a full-width letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(std::u16string(c.number) + u"/" + c.code));
    EXPECT_EQ(LookupDescription(cn_, c.number, c.code), c.expected);
  }
  EXPECT_TRUE(boxes.Shown().empty());
}

// A failing read shows SQLLookup's message and counts as not found.
TEST_P(ProductLookupOn, AFailedReadShowsItsMessageAndFindsNothing) {
  conn_->Execute(u"DROP TABLE comProdDetail");
  conn_->Execute(u"DROP TABLE comProduct");
  ScriptedMsgBox boxes;
  Variant values;
  EXPECT_FALSE(LookupProduct(cn_, u"A001", values));
  EXPECT_TRUE(values.IsEmpty());
  EXPECT_EQ(LookupDescription(cn_, u"A001", u"A"), Variant(u""));
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_NE(boxes.Shown()[0].prompt.find(u"comProduct"), std::u16string::npos);
  EXPECT_NE(boxes.Shown()[1].prompt.find(u"comProdDetail"), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, ProductLookupOn,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) { return nubra::testing::BackendName(info.param); });

}  // namespace
}  // namespace nubra
