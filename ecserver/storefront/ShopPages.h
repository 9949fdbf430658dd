#pragma once
// The storefront's HTML pages, in Traditional Chinese, UTF-8. Every product text is
// escaped (WebText.h Html); pictures and links are the storefront's own addresses (ShopLinks).
// The pages carry no script; the server's Content-Security-Policy allows none either.

#include <string>
#include <utility>
#include <vector>

#include "ecserver/store/ShopCatalog.h"

namespace nubra::shop {

// Addresses inside the storefront.
std::string KindLink(int16_t kind);
std::string ProductLink(int16_t kind, const std::string& product);
std::string PictureLink(int16_t kind, const std::string& product, ec::PictureRole role);

// The kinds that list products, each with its number of products.
std::string HomePage(const std::vector<std::pair<int16_t, size_t>>& kinds);
// The product list of a kind on `today` ("yyyy-mm-dd").
std::string ListPage(int16_t kind, const std::vector<ec::ShopProduct>& products,
                     const std::string& today);
std::string ProductPage(const ec::ShopProduct& product, const std::string& today);
// A page that says what was not found (`what`, plain text) with a link home.
std::string NotFoundPage(const std::string& what);
// The style sheet the pages link.
const std::string& StyleSheet();

}  // namespace nubra::shop
