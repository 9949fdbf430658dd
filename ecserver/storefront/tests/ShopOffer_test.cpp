/*
 * Checks how a product's prices and promotion days turn into the offer shown on a given day. Each
 * table row is copied into a product and passed to OfferOn with a fixed date, so the results do
 * not depend on the clock. A second test covers the date helpers, whose text form is what the
 * promotion days are written in.
 */
#include "ecserver/storefront/ShopOffer.h"

#include <gtest/gtest.h>

namespace nubra::shop {
namespace {

TEST(ShopOffer, ASaleNeedsALowerSpecialPriceAndAPromotionRunsInsideItsDays) {
  struct Case {
    const char* name;
    std::optional<double> price, special, promo;
    std::string start, end;
    bool sale, promotion;
    std::optional<double> current;
  };
  const std::string today = "2027-01-15";
  // The current price is the lowest that applies: with price 100, special 60 and a running
  // promotion at 70 it is 60. Both end days are inclusive, so an end of "2027-01-15 00:00:00"
  // still covers the 15th. An empty start or end leaves that side open, but with both empty no
  // promotion runs.
  const Case cases[] = {
      {"special below price", 100, 90, 100, "", "", true, false, 90},
      {"special equal to price", 100, 100, 100, "", "", false, false, 100},
      {"special above price", 100, 120, 100, "", "", false, false, 100},
      {"no price", std::nullopt, 90, std::nullopt, "", "", false, false, std::nullopt},
      {"promotion price without period", 100, 100, 70, "", "", false, false, 100},
      {"promotion running", 100, 100, 70, "2027-01-01 00:00:00", "2027-01-31 00:00:00", false, true,
       70},
      {"promotion's first day", 100, 100, 70, "2027-01-15 00:00:00", "2027-01-20 00:00:00", false,
       true, 70},
      {"promotion's last day", 100, 100, 70, "2027-01-10 00:00:00", "2027-01-15 00:00:00", false,
       true, 70},
      {"promotion over", 100, 100, 70, "2027-01-01 00:00:00", "2027-01-14 00:00:00", false, false,
       100},
      {"promotion to come", 100, 100, 70, "2027-01-16 00:00:00", "2027-02-01 00:00:00", false,
       false, 100},
      {"open end", 100, 100, 70, "2027-01-01 00:00:00", "", false, true, 70},
      {"open start", 100, 100, 70, "", "2027-01-31 00:00:00", false, true, 70},
      {"sale and promotion: the lower counts", 100, 60, 70, "2027-01-01 00:00:00", "", true, true,
       60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ec::ShopProduct p;
    p.price = c.price;
    p.specialPrice = c.special;
    p.promoPrice = c.promo;
    p.promoStart = c.start;
    p.promoEnd = c.end;
    const Offer offer = OfferOn(p, today);
    EXPECT_EQ(offer.sale, c.sale);
    EXPECT_EQ(offer.promotion, c.promotion);
    EXPECT_EQ(offer.current, c.current);
  }
}

TEST(ShopOffer, TodayIsALocalDate) {
  const std::string today = Today();
  // The length is asserted before characters 4 and 7 are indexed.
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[4], '-');
  EXPECT_EQ(today[7], '-');
  EXPECT_EQ(DayOf("2027-01-15 13:00:00"), "2027-01-15");
  EXPECT_EQ(DayOf(""), "");
}

}  // namespace
}  // namespace nubra::shop
