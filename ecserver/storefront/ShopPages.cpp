/*
 * Builds the shop's HTML pages as strings, along with their links and style sheet. Each page
 * function puts together a body and hands it to Page, which adds the common frame. The list and
 * the product page share Facts for the prices and Picture for the image, so a change in either
 * shows on both. Facts relies on OfferOn to decide which prices apply. Stored text is escaped with
 * Html where it enters the markup.
 */
#include "ecserver/storefront/ShopPages.h"

#include "ecserver/storefront/ShopOffer.h"
#include "ecserver/storefront/WebText.h"

namespace nubra::shop {

namespace {

// The word serves both as the `role` value in the picture's address and as the image's class,
// which StyleSheet selects as img.large and img.small; a change here has to be made there too.
const char* RoleName(ec::PictureRole role) {
  return role == ec::PictureRole::kLarge ? "large" : "small";
}

// Escapes the title but inserts `body` as it stands, so the caller must already have escaped the
// text within it.
std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"zh-Hant-TW\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         Html(title) +
         " - Nubra 網路商店</title>\n<link rel=\"stylesheet\" href=\"/shop.css\">\n</head>\n"
         "<body>\n<header><a href=\"/\">Nubra 網路商店</a></header>\n<main>\n" +
         body + "</main>\n</body>\n</html>\n";
}

std::string Yuan(double v) { return Amount(v) + " 元"; }

// Needs at least one of the two dates, since the last line takes the end as given. Facts calls it
// only for a running promotion, and OfferOn requires a bound for that. A start of "2024-05-01
// 00:00:00" alone gives "2024-05-01 起".
std::string Period(const ec::ShopProduct& p) {
  const std::string start = DayOf(p.promoStart), end = DayOf(p.promoEnd);
  if (!start.empty() && !end.empty()) return start + " 至 " + end;
  if (!start.empty()) return start + " 起";
  return "至 " + end + " 止";
}

// Prices, promotion, quantity and delisting date of a product.
std::string Facts(const ec::ShopProduct& p, const std::string& today) {
  const Offer offer = OfferOn(p, today);
  std::string out = "<div class=\"prices\">";
  // OfferOn sets `sale` only when both prices are present, so both can be dereferenced here. A
  // price of 100 with a special price of 80 shows 100 struck out and 80 beside it.
  if (offer.sale) {
    out += "<del class=\"list-price\">售價 " + Yuan(*p.price) +
           "</del> <span class=\"sale\">特價 " + Yuan(*p.specialPrice) + "</span>";
  } else if (p.price) {
    out += "<span class=\"price\">售價 " + Yuan(*p.price) + "</span>";
  } else {
    out += "<span class=\"price\">售價未定</span>";
  }
  out += "</div>\n";
  // Stands beside the sale rather than replacing it, so a product can show both. `promotion`
  // implies that the promotion price is present.
  if (offer.promotion) {
    out += "<p class=\"promotion\">促銷價 " + Yuan(*p.promoPrice) + "（" + Html(Period(p)) +
           "）</p>\n";
  }
  // Tests whether a quantity is given, not how large it is, so a quantity of 0 is still shown.
  if (p.quantity) out += "<p class=\"quantity\">數量 " + Amount(*p.quantity) + "</p>\n";
  if (!p.delistDate.empty())
    out += "<p class=\"delist\">下架日期 " + Html(DayOf(p.delistDate)) + "</p>\n";
  return out;
}

// The caller works out `present`, because each role has its own stored picture field. The address
// joins its parameters with a plain &, so it is escaped before it becomes an attribute value.
std::string Picture(const ec::ShopProduct& p, ec::PictureRole role, bool present) {
  if (!present) return "<div class=\"no-picture\">沒有圖片</div>";
  return "<img class=\"" + std::string(RoleName(role)) + "\" src=\"" +
         Html(PictureLink(p.kind, p.product, role)) + "\" alt=\"" + Html(p.name) + "\">";
}

}  // namespace

// Ends with a slash because the product and picture links append to it directly. It holds only
// fixed text and a number, so the pages insert it without escaping.
std::string KindLink(int16_t kind) { return "/kind/" + std::to_string(kind) + "/"; }

// The product number is encoded so that a character such as & or # in it cannot end the parameter.
// The result is not yet escaped for HTML or JSON; the caller does that.
std::string ProductLink(int16_t kind, const std::string& product) {
  return KindLink(kind) + "product?id=" + QueryComponent(product);
}

std::string PictureLink(int16_t kind, const std::string& product, ec::PictureRole role) {
  return KindLink(kind) + "picture?id=" + QueryComponent(product) + "&role=" + RoleName(role);
}

std::string HomePage(const std::vector<std::pair<int16_t, size_t>>& kinds) {
  std::string body = "<h1>商品分類</h1>\n";
  if (kinds.empty()) return Page("首頁", body + "<p class=\"empty\">目前沒有上架的商品。</p>\n");
  body += "<ul class=\"kinds\">\n";
  for (const auto& [kind, count] : kinds) {
    body += "<li><a href=\"" + KindLink(kind) + "\">EC 類型 " + std::to_string(kind) + "</a>（" +
            std::to_string(count) + " 項商品）</li>\n";
  }
  return Page("首頁", body + "</ul>\n");
}

std::string ListPage(int16_t kind, const std::vector<ec::ShopProduct>& products,
                     const std::string& today) {
  const std::string title = "EC 類型 " + std::to_string(kind) + " 的商品";
  std::string body = "<h1>" + Html(title) + "</h1>\n";
  if (products.empty()) return Page(title, body + "<p class=\"empty\">目前沒有上架的商品。</p>\n");
  body += "<ul class=\"products\">\n";
  for (const ec::ShopProduct& p : products) {
    // The link uses the `kind` argument while Picture uses the product's own kind, so the products
    // passed in must be of that kind.
    const std::string link = Html(ProductLink(kind, p.product));
    body += "<li class=\"product\" data-product=\"" + Html(p.product) + "\">\n<a href=\"" + link +
            "\">" + Picture(p, ec::PictureRole::kSmall, !p.smallPicture.empty()) +
            "</a>\n<h2 class=\"name\"><a href=\"" + link + "\">" + Html(p.name) +
            "</a></h2>\n<p class=\"number\">產品編號 " + Html(p.product) + "</p>\n" +
            Facts(p, today) + "</li>\n";
  }
  return Page(title, body + "</ul>\n");
}

std::string ProductPage(const ec::ShopProduct& p, const std::string& today) {
  std::string body = "<p><a href=\"" + KindLink(p.kind) + "\">回商品列表</a></p>\n" +
                     "<article class=\"product-page\" data-product=\"" + Html(p.product) +
                     "\">\n<h1 class=\"name\">" + Html(p.name) + "</h1>\n" +
                     Picture(p, ec::PictureRole::kLarge, !p.largePicture.empty()) +
                     "\n<p class=\"number\">產品編號 " + Html(p.product) + "</p>\n" +
                     Facts(p, today) + "<h2>商品說明</h2>\n<div class=\"description\">" +
                     Html(p.description) + "</div>\n</article>\n";
  return Page(p.name, body);
}

// `what` is plain text, not markup: tags in it would appear as text.
std::string NotFoundPage(const std::string& what) {
  return Page("找不到", "<h1>找不到</h1>\n<p class=\"not-found\">" + Html(what) +
                            "</p>\n<p><a href=\"/\">回首頁</a></p>\n");
}

// The string is built on the first call and lives until the program ends, so the reference stays
// valid. Its selectors match the class names written by the functions above. The description's
// line breaks show only through `pre-wrap`, as ProductPage adds no markup for them.
const std::string& StyleSheet() {
  static const std::string css =
      "body{font-family:\"Noto Sans CJK TC\",\"AR PL UMing TW\",sans-serif;margin:0;"
      "background:#f6f4ef;color:#222}\n"
      "header{background:#2d4a3e;padding:12px 24px}header a{color:#fff;font-size:1.3em;"
      "text-decoration:none}\n"
      "main{padding:16px 24px}\n"
      "ul.products{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:16px}\n"
      "li.product{background:#fff;border:1px solid #ddd;border-radius:6px;padding:12px;"
      "width:220px}\n"
      "li.product img.small{max-width:100%;max-height:160px;display:block;margin:auto}\n"
      "h2.name{font-size:1.05em;margin:8px 0 4px;overflow-wrap:anywhere}\n"
      "h2.name a{color:#222}\n"
      "p{margin:4px 0}.number,.delist,.quantity{color:#666;font-size:.9em}\n"
      "del.list-price{color:#888}.sale{color:#c0262d;font-weight:bold}\n"
      ".sale::before{content:\"特價中\";background:#c0262d;color:#fff;border-radius:3px;"
      "padding:0 4px;margin-right:4px;font-size:.8em}\n"
      ".promotion{color:#a35400;font-weight:bold}\n"
      "img.large{max-width:100%;max-height:480px;display:block;margin:12px 0}\n"
      ".description{white-space:pre-wrap;background:#fff;padding:12px;border:1px solid #ddd}\n"
      ".no-picture{color:#999;text-align:center;padding:40px 0}\n";
  return css;
}

}  // namespace nubra::shop
