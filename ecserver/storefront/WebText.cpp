/*
 * Turns stored text, numbers and times into forms fit for HTML, JSON, URLs and HTTP headers. Html
 * and Json first pass their input through CleanUtf8, which has SequenceLength judge each sequence,
 * so their own loops can work byte by byte on valid UTF-8. QueryComponent encodes the raw bytes
 * instead. The functions keep no state between calls.
 */
#include "ecserver/storefront/WebText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace nubra::shop {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `text[i]`, or 0 when there is none.
size_t SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0)
    n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0)
    n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0)
    n = 4, cp = c & 0x07;
  else
    return 0;
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 AF decodes to 0x2F,
  // below 0x80, so this overlong form is refused; E4 B8 AD gives 0x4E2D and passes. Surrogates are
  // refused too.
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string CleanUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = SequenceLength(text, i);
    // Skips a single byte, so that a valid character right after a broken one is kept. A cut-off
    // E4 B8 becomes two replacement characters, one for each byte.
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string Html(std::string_view text) {
  std::string out;
  // The escaped characters are ASCII, and no byte of a multi-byte UTF-8 sequence is, so testing
  // single bytes cannot split a character.
  for (char c : CleanUtf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string Json(std::string_view text) {
  const std::string clean = CleanUtf8(text);
  std::string out = "\"";
  for (size_t i = 0; i < clean.size(); ++i) {
    const auto c = static_cast<unsigned char>(clean[i]);
    char buf[8];
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c == 0xE2 && i + 2 < clean.size() && clean[i + 1] == '\x80' &&
               (clean[i + 2] == '\xA8' || clean[i + 2] == '\xA9')) {
      out += clean[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // With the loop's own step this passes all three bytes of the sequence.
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

std::string JsonNumber(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return "null";
  char buf[64];
  // Fifteen digits keep 0.1 as 0.1; seventeen would print 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.15g", *value);
  return buf;
}

std::string QueryComponent(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // An unsigned char keeps both table indexes within 0 to 15 for bytes above 0x7F. A space becomes
  // %20, and U+8336 becomes %E8%8C%B6.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string Amount(double value) {
  if (!std::isfinite(value)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(value));
  std::string digits = buf;
  std::string fraction;
  const size_t dot = digits.find('.');
  fraction = digits.substr(dot + 1);
  digits.resize(dot);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the count of digits left is a multiple of three, except at the start:
    // 1234.5 is printed as 1234.50, split into 1234 and 5, and gives 1,234.5.
    if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  if (!fraction.empty()) out += "." + fraction;
  // The sign is decided after rounding, so -0.001 gives 0 and not -0.
  return (value < 0 && out != "0" ? "-" : "") + out;
}

std::string HttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Fixed English names, as HTTP requires; strftime would follow the locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  std::tm tm{};
  const std::string s(text);
  const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  // Text left over after GMT is refused, and so are the older HTTP date forms. NotModified then
  // treats the picture as changed.
  if (!end || *end != '\0') return std::nullopt;
  return timegm(&tm);
}

}  // namespace nubra::shop
