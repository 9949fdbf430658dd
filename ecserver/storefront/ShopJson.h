#pragma once
// The storefront's JSON API bodies (UTF-8; every text escaped by WebText.h Json):
//   ProductsJson  {"kind": K, "products": [product...]}
//   ProductJson   one product: {"kind", "product", "name", "price", "special_price",
//                 "on_sale", "promotion": {"price", "start", "end", "running"} or null,
//                 "current_price", "quantity", "delist_date", "changed_on", "description",
//                 "pictures": {"large", "small"} (addresses, or null), "page"}
//   BillStatusesJson {"bill_statuses": [{"id", "kind", "bill", "code", "arrived"}...]}
//   ErrorJson     {"error": text}
// Dates are the store's "yyyy-mm-dd hh:mm:ss", or null.

#include <string>
#include <vector>

#include "ecserver/store/ShopCatalog.h"

namespace nubra::shop {

std::string ProductsJson(int16_t kind, const std::vector<ec::ShopProduct>& products,
                         const std::string& today);
std::string ProductJson(const ec::ShopProduct& product, const std::string& today);
std::string BillStatusesJson(const std::vector<ec::ShopBillStatus>& statuses);
std::string ErrorJson(const std::string& text);

}  // namespace nubra::shop
