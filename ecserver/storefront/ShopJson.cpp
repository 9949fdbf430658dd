/*
 * Builds the API's JSON bodies by joining strings. ProductJson takes the day's offer from OfferOn
 * and sets the computed values (on sale, promotion running, current price) beside the stored ones;
 * ProductsJson wraps one such object per product. Text goes through Json without quotes being
 * added here, and links come from the same functions the HTML pages use.
 */
#include "ecserver/storefront/ShopJson.h"

#include "ecserver/storefront/ShopOffer.h"
#include "ecserver/storefront/ShopPages.h"
#include "ecserver/storefront/WebText.h"

namespace nubra::shop {

namespace {

// The null is bare, not a quoted word, so a client can tell a missing value from text.
std::string TextOrNull(const std::string& text) { return text.empty() ? "null" : Json(text); }

std::string Bool(bool b) { return b ? "true" : "false"; }

// `name` only tells whether there is a picture; the address is made from the kind, product and
// role, and the name itself is not sent.
std::string PictureOrNull(const ec::ShopProduct& p, const std::string& name, ec::PictureRole role) {
  return name.empty() ? "null" : Json(PictureLink(p.kind, p.product, role));
}

}  // namespace

std::string ProductJson(const ec::ShopProduct& p, const std::string& today) {
  const Offer offer = OfferOn(p, today);
  std::string promotion = "null";
  // The same condition on the bounds as in OfferOn: a promotion price with neither date gives
  // null. One with a date is listed even while it does not run: with a start of 2024-05-10, asking
  // for 2024-05-01 gives "running": false.
  if (p.promoPrice && (!p.promoStart.empty() || !p.promoEnd.empty())) {
    promotion =
        "{\"price\": " + JsonNumber(p.promoPrice) + ", \"start\": " + TextOrNull(p.promoStart) +
        ", \"end\": " + TextOrNull(p.promoEnd) + ", \"running\": " + Bool(offer.promotion) + "}";
  }
  return "{\"kind\": " + std::to_string(p.kind) + ", \"product\": " + Json(p.product) +
         ", \"name\": " + Json(p.name) + ", \"price\": " + JsonNumber(p.price) +
         ", \"special_price\": " + JsonNumber(p.specialPrice) +
         ", \"on_sale\": " + Bool(offer.sale) + ", \"promotion\": " + promotion +
         ", \"current_price\": " + JsonNumber(offer.current) +
         ", \"quantity\": " + JsonNumber(p.quantity) +
         ", \"delist_date\": " + TextOrNull(p.delistDate) +
         ", \"changed_on\": " + TextOrNull(p.changedOn) +
         ", \"description\": " + Json(p.description) + ", \"pictures\": {\"large\": " +
         PictureOrNull(p, p.largePicture, ec::PictureRole::kLarge) +
         ", \"small\": " + PictureOrNull(p, p.smallPicture, ec::PictureRole::kSmall) +
         "}, \"page\": " + Json(ProductLink(p.kind, p.product)) + "}";
}

std::string ProductsJson(int16_t kind, const std::vector<ec::ShopProduct>& products,
                         const std::string& today) {
  std::string out = "{\"kind\": " + std::to_string(kind) + ", \"products\": [";
  for (size_t i = 0; i < products.size(); ++i) {
    // The separator goes before each item but the first, so no comma trails the last one; an empty
    // list closes on the same line as "[]}".
    out += (i ? ",\n  " : "\n  ") + ProductJson(products[i], today);
  }
  return out + (products.empty() ? "]}\n" : "\n]}\n");
}

std::string BillStatusesJson(const std::vector<ec::ShopBillStatus>& statuses) {
  std::string out = "{\"bill_statuses\": [";
  for (size_t i = 0; i < statuses.size(); ++i) {
    const ec::ShopBillStatus& s = statuses[i];
    // The std::string is needed: two character pointers cannot be joined with +.
    out += (i ? ",\n  " : "\n  ") + std::string("{\"id\": ") + std::to_string(s.id) +
           ", \"kind\": " + std::to_string(s.kind) + ", \"bill\": " + Json(s.bill) +
           ", \"code\": " + Json(s.code) + ", \"arrived\": " + Json(s.arrived) + "}";
  }
  return out + (statuses.empty() ? "]}\n" : "\n]}\n");
}

std::string ErrorJson(const std::string& text) { return "{\"error\": " + Json(text) + "}\n"; }

}  // namespace nubra::shop
