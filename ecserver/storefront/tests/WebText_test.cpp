#include "ecserver/storefront/WebText.h"

#include <gtest/gtest.h>

#include <limits>

namespace nubra::shop {
namespace {

TEST(WebText, ProductTextIsEscapedForHtmlAndJson) {
  struct Case {
    const char* name;
    std::string text, html, json;
  };
  const Case cases[] = {
      {"Chinese passes", "紅茶 500ml", "紅茶 500ml", "\"紅茶 500ml\""},
      {"markup", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
       "\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
      {"quotes and ampersand", "a\"b'c&d", "a&quot;b&#39;c&amp;d", "\"a\\\"b'c\\u0026d\""},
      {"backslash and controls", "a\\b\n\x01", "a\\b\n\x01", "\"a\\\\b\\u000a\\u0001\""},
      {"line separators", "a\u2028b\u2029", "a\u2028b\u2029", "\"a\\u2028b\\u2029\""},
      {"not UTF-8",
       "a\xFF\xC0\xAF"
       "b",
       "a\uFFFD\uFFFD\uFFFDb", "\"a\uFFFD\uFFFD\uFFFDb\""},
      {"truncated sequence", "\xE7\xB4", "\uFFFD\uFFFD", "\"\uFFFD\uFFFD\""},
      {"surrogate encoded", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", "\"\uFFFD\uFFFD\uFFFD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Html(c.text), c.html);
    EXPECT_EQ(Json(c.text), c.json);
  }
}

TEST(WebText, NumbersAddressesAndDates) {
  EXPECT_EQ(Amount(1234567), "1,234,567");
  EXPECT_EQ(Amount(12.5), "12.5");
  EXPECT_EQ(Amount(0.125), "0.12") << "two decimals at most";
  EXPECT_EQ(Amount(999.999), "1,000");
  EXPECT_EQ(Amount(-1500), "-1,500");
  EXPECT_EQ(Amount(-0.001), "0");
  EXPECT_EQ(JsonNumber(12.5), "12.5");
  EXPECT_EQ(JsonNumber(std::nullopt), "null");
  EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(QueryComponent("../P 1/紅&=+%"), "..%2FP%201%2F%E7%B4%85%26%3D%2B%25");
  EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), std::optional<std::time_t>(784111777));
  EXPECT_EQ(ParseHttpDate("yesterday"), std::nullopt);
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT trailing"), std::nullopt);
}

}  // namespace
}  // namespace nubra::shop
