/*
 * Parses connection text into ordered pairs and writes them back, in full or with secrets masked.
 * pairs_ keeps the order and first spelling of the keys, while index_ maps each canonical key to
 * its position, so synonyms reach the same pair. Lookup, replacement and the secret test all rely
 * on CanonicalKey, and QuoteIfNeeded has to match the quoting rules of the parsing constructor for
 * text to survive a round trip.
 */
#include "platform/ado/ConnectionString.h"

#include <algorithm>

#include "platform/core/ComError.h"

namespace ADODB {
namespace {

// Maps one character to one character, so a lowered copy keeps the positions of the original;
// MaskConnectionString depends on that.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

// Strips spaces and tabs but not line breaks; text made up only of blanks becomes empty.
std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
  return std::u16string(s.substr(b, e - b));
}

// The canonical spelling of a key: lower case, synonyms folded together.
std::u16string CanonicalKey(std::u16string_view key) {
  std::u16string k = Trim(key);
  std::transform(k.begin(), k.end(), k.begin(), Lower);
  if (k == u"uid" || k == u"user" || k == u"username" || k == u"user name") return u"user id";
  // IsSecretKey compares with "password" alone, so masking of "PWD" depends on this line.
  if (k == u"pwd") return u"password";
  if (k == u"initial catalog" || k == u"dbname") return u"database";
  if (k == u"server") return u"host";
  return k;
}

std::u16string QuoteIfNeeded(const std::u16string& v) {
  // Blanks and tabs at either end would be trimmed away unquoted.
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  // An "=" needs no quotes, because the parser splits a pair at its first "=" and leaves later
  // ones in the value.
  bool needs = v.find_first_of(u";\"'") != std::u16string::npos ||
               (!v.empty() && (blank(v.front()) || blank(v.back())));
  if (!needs) return v;
  std::u16string out = u"\"";
  for (char16_t c : v) {
    // Doubles an inner quote: say "x" is written as "say ""x""".
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
  return out;
}

}  // namespace

bool IsSecretKey(std::u16string_view key) { return CanonicalKey(key) == u"password"; }

// At the top of each pass i stands at the start of a pair. A repeated key keeps its first position
// and takes the last value, so "UID=a;User ID=b" yields the single pair UID=b.
ConnectionString::ConnectionString(std::u16string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Key up to "=".
    size_t eq = text.find(u'=', i);
    size_t semi = text.find(u';', i);
    // A ";" ahead of the next "=" means this stretch has no "=" of its own, as in "junk;Host=a".
    if (semi != std::u16string_view::npos && (eq == std::u16string_view::npos || semi < eq)) {
      // An empty pair (";;" or a trailing ";") is allowed; anything else needs "=".
      if (!Trim(text.substr(i, semi - i)).empty()) nubra::Raise(nubra::errc::kAdoArgumentsWrong);
      i = semi + 1;
      continue;
    }
    if (eq == std::u16string_view::npos) {
      if (!Trim(text.substr(i)).empty()) nubra::Raise(nubra::errc::kAdoArgumentsWrong);
      break;
    }
    std::u16string key = Trim(text.substr(i, eq - i));
    i = eq + 1;
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    std::u16string value;
    // Only a quote at the start of the value opens quoting; one further in, as in a"b, is an
    // ordinary character.
    if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
      char16_t q = text[i++];
      bool closed = false;
      while (i < n) {
        if (text[i] == q) {
          // Only the quote that opened the value is doubled: 'it''s' reads as it's, while a "
          // inside it stands for itself.
          if (i + 1 < n && text[i + 1] == q) {
            value += q;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += text[i++];
      }
      if (!closed) nubra::Raise(nubra::errc::kAdoArgumentsWrong);
      // After the closing quote only blanks may come before the ";", so "x"y raises.
      while (i < n && text[i] != u';') {
        if (text[i] != u' ' && text[i] != u'\t') nubra::Raise(nubra::errc::kAdoArgumentsWrong);
        ++i;
      }
    } else {
      size_t end = text.find(u';', i);
      if (end == std::u16string_view::npos) end = n;
      value = Trim(text.substr(i, end - i));
      i = end;
    }
    if (i < n && text[i] == u';') ++i;
    if (key.empty()) nubra::Raise(nubra::errc::kAdoArgumentsWrong);
    Set(key, std::move(value));
  }
}

// Returns a copy. An absent key gives nullopt, which differs from a key present with an empty
// value.
std::optional<std::u16string> ConnectionString::Get(std::u16string_view key) const {
  auto it = index_.find(CanonicalKey(key));
  if (it == index_.end()) return std::nullopt;
  return pairs_[it->second].second;
}

std::u16string ConnectionString::GetOr(std::u16string_view key,
                                       std::u16string_view fallback) const {
  auto v = Get(key);
  return v ? *v : std::u16string(fallback);
}

void ConnectionString::Set(std::u16string_view key, std::u16string value) {
  // A new key is mapped to pairs_.size(), the slot that emplace_back fills below. Pairs are never
  // removed, so stored positions stay valid.
  auto [it, added] = index_.try_emplace(CanonicalKey(key), pairs_.size());
  if (!added) {
    pairs_[it->second].second = std::move(value);
    return;
  }
  pairs_.emplace_back(Trim(key), std::move(value));
}

std::u16string ConnectionString::ToString() const {
  std::u16string out;
  for (const auto& [name, value] : pairs_) {
    if (!out.empty()) out += u';';
    out += name + u'=' + QuoteIfNeeded(value);
  }
  return out;
}

std::u16string ConnectionString::Masked() const {
  std::u16string out;
  for (const auto& [name, value] : pairs_) {
    if (!out.empty()) out += u';';
    // The mask has a fixed length, so it does not give away how long the value is.
    out += name + u'=' + (IsSecretKey(name) ? std::u16string(u"****") : QuoteIfNeeded(value));
  }
  return out;
}

std::u16string MaskConnectionString(std::u16string_view text) {
  try {
    return ConnectionString(text).Masked();
  } catch (const nubra::ComError&) {
  }
  // Unparsable: keep what comes before the first secret key, drop the rest.
  std::u16string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  // npos is the largest size_t, so min yields the earlier match, or npos if neither word occurs.
  // The cut falls before the key: Host=h;Password="abc becomes Host=h;****.
  size_t cut = std::min(lower.find(u"password"), lower.find(u"pwd"));
  if (cut == std::u16string::npos) return std::u16string(text);
  return std::u16string(text.substr(0, cut)) + u"****";
}

}  // namespace ADODB
