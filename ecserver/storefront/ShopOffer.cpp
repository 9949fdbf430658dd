/*
 * Works out a product's price on a day, starting from its list price and lowering it for a sale
 * and a running promotion.
 */
#include "ecserver/storefront/ShopOffer.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace nubra::shop {

std::string DayOf(const std::string& stored) { return stored.substr(0, 10); }

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

Offer OfferOn(const ec::ShopProduct& product, const std::string& today) {
  Offer offer;
  offer.current = product.price;
  // Without a list price the first value is taken as it is: a running promotion at 80 then gives
  // 80.
  auto lower = [&](double v) { offer.current = offer.current ? std::min(*offer.current, v) : v; };
  if (product.specialPrice && product.price && *product.specialPrice < *product.price) {
    offer.sale = true;
    lower(*product.specialPrice);
  }
  const std::string start = DayOf(product.promoStart), end = DayOf(product.promoEnd);
  // Days in this form sort as text. With the time cut off, an end of "2024-05-10 00:00:00" still
  // covers all of 2024-05-10.
  if (product.promoPrice && (!start.empty() || !end.empty()) && (start.empty() || start <= today) &&
      (end.empty() || today <= end)) {
    offer.promotion = true;
    lower(*product.promoPrice);
  }
  return offer;
}

}  // namespace nubra::shop
