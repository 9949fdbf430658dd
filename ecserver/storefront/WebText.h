#pragma once
// Text for the storefront's pages and API: every product text goes through one of these
// before it reaches a response.
//
// Input is UTF-8 as the store keeps it; a byte sequence that is not UTF-8 becomes U+FFFD,
// so a response is always valid UTF-8.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace nubra::shop {

// Valid UTF-8: invalid sequences replaced by U+FFFD.
std::string CleanUtf8(std::string_view text);
// Text for HTML content and double-quoted attribute values: & < > " ' escaped.
std::string Html(std::string_view text);
// A JSON string literal. Besides quotes, backslashes and control characters, "<", ">"
// and "&" are written as \u escapes (so the JSON never reads as markup) and U+2028/9 too.
std::string Json(std::string_view text);
// A JSON number; null for a missing or non-finite value.
std::string JsonNumber(std::optional<double> value);
// `text` as one component of a URL's query: everything but unreserved characters as %XX.
std::string QueryComponent(std::string_view text);
// A price or quantity as a person reads it: thousands separated, at most two decimals,
// no trailing zeros ("1,234", "12.5").
std::string Amount(double value);
// The HTTP date of a time ("Sun, 06 Nov 1994 08:49:37 GMT"), and back (nullopt when
// `text` is not one).
std::string HttpDate(std::time_t t);
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace nubra::shop
