#pragma once
// What a listed product costs on a given day, as both the pages and the API show it.
//
// A special price ("特價") below the price is a sale. A promotion ("促銷價格") runs on the
// days from its start ("促銷起始") to its end ("促銷終止"), both included; a bound left
// empty is open, but a promotion without either bound does not run (the listing fills the
// promotion price with the price when the clerk gives no promotion).

#include <optional>
#include <string>

#include "ecserver/store/ShopCatalog.h"

namespace nubra::shop {

struct Offer {
  bool sale = false;              // the special price is below the price
  bool promotion = false;         // the promotion runs `today`
  std::optional<double> current;  // what the product costs today: the lowest of the price,
                                  // a sale's special price and a running promotion's price
};

// `today` is the local date, "yyyy-mm-dd".
Offer OfferOn(const ec::ShopProduct& product, const std::string& today);
// The local date now, "yyyy-mm-dd".
std::string Today();
// The date part ("yyyy-mm-dd") of a stored date, or "" for none.
std::string DayOf(const std::string& stored);

}  // namespace nubra::shop
