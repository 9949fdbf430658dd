/*
 * Gives the database providers their common text handling: names and SQL text made fit to send,
 * and numbers and dates turned from text into values and back. RewriteNulLiterals moves string
 * literals holding a NUL into parameters, while WellFormedUtf8 and CheckTextParams refuse unpaired
 * surrogates through ThrowIllFormedText. Utf8To16 handles the opposite direction, text coming from
 * a database library. ResultStream::FetchInto regroups a flat list of values into rows. Calls
 * share no state except a decoding buffer that Utf8To16 keeps per thread.
 */
#include "platform/ado/providers/Provider.h"

#include <cmath>
#include <cstdio>

#include "platform/ado/Errors.h"
#include "platform/ado/detail/Utf8.h"
#include "platform/core/Text.h"

namespace ADODB::provider {

// An embedded double quote is doubled so that it cannot end the identifier early: a"b becomes
// "a""b".
std::u16string Session::QuoteIdentifier(std::u16string_view name) const {
  std::u16string out = u"\"";
  for (char16_t c : name) {
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
  return out;
}

std::u16string Session::TableName(std::u16string_view name) const {
  // An empty name or a leading digit rules out the unquoted form. So does a dot: main.t comes back
  // as the single quoted name "main.t", not as schema and table.
  bool plain = !name.empty() && !(name[0] >= u'0' && name[0] <= u'9');
  for (char16_t c : name) {
    // Code units from 0x80 up pass as letters, so a name in CJK text stays unquoted.
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
              c == u'_' || c >= 0x80;
    if (!ok) plain = false;
  }
  return plain ? std::u16string(name) : QuoteIdentifier(name);
}

LiteralRewrite RewriteNulLiterals(std::u16string_view sql, int firstIndex,
                                  std::u16string (*placeholder)(int),
                                  const std::u16string& source) {
  // One pass from left to right, with i at the start of a token. Quoted names and comments have
  // branches of their own because an apostrophe inside them would otherwise be taken for the start
  // of a literal.
  LiteralRewrite out;
  out.sql.reserve(sql.size());
  int next = firstIndex;
  size_t i = 0;
  const size_t n = sql.size();
  auto fail = [&] {
    ErrorInfo info;
    info.number = providererr::kCommandFailed;
    info.description = u"The SQL text holds a NUL character outside a string literal.";
    info.source = source;
    info.sqlState = u"42000";
    throw ProviderError(std::move(info));
  };
  while (i < n) {
    char16_t c = sql[i];
    if (c == u'\'') {
      // A literal: up to the next single quote that is not doubled.
      std::u16string text;
      size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        // The parameter needs the decoded text, since a bound value is not unescaped again:
        // 'it''s' collects it's.
        if (sql[j] == u'\'') {
          if (j + 1 < n && sql[j + 1] == u'\'') {
            text += u'\'';
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        text += sql[j++];
      }
      if (!closed) {
        // Unterminated: leave it to the database to refuse.
        out.sql.append(sql.substr(i));
        break;
      }
      // A literal without a NUL is copied with its quotes and doubling untouched. next advances
      // only for replaced literals, so placeholder numbers have no gaps and match the order of
      // params.
      if (text.find(u'\0') != std::u16string::npos) {
        out.sql += placeholder(next++);
        out.params.emplace_back(std::u16string_view(text));
      } else {
        out.sql.append(sql.substr(i, j + 1 - i));
      }
      i = j + 1;
      continue;
    }
    if (c == u'"' || c == u'`' || c == u'[') {
      char16_t close = c == u'[' ? u']' : c;
      // A doubled closing mark, as in "a""b", ends this slice and starts another at once, which
      // copies the same text. Without a closing mark the slice runs to the end and the loop stops.
      size_t j = sql.find(close, i + 1);
      if (j == std::u16string_view::npos) j = n - 1;
      std::u16string_view part = sql.substr(i, j + 1 - i);
      if (part.find(u'\0') != std::u16string_view::npos) fail();
      out.sql.append(part);
      i = j + 1;
      continue;
    }
    if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      size_t j = sql.find(u'\n', i);
      if (j == std::u16string_view::npos) j = n - 1;
      std::u16string_view part = sql.substr(i, j + 1 - i);
      if (part.find(u'\0') != std::u16string_view::npos) fail();
      out.sql.append(part);
      i = j + 1;
      continue;
    }
    if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      size_t j = sql.find(u"*/", i + 2);
      j = (j == std::u16string_view::npos) ? n - 1 : j + 1;
      std::u16string_view part = sql.substr(i, j + 1 - i);
      if (part.find(u'\0') != std::u16string_view::npos) fail();
      out.sql.append(part);
      i = j + 1;
      continue;
    }
    if (c == u'\0') fail();
    out.sql += c;
    ++i;
  }
  return out;
}

void ThrowIllFormedText(std::u16string_view what, size_t position, const std::u16string& source) {
  ErrorInfo info;
  info.number = providererr::kCommandFailed;
  info.description = std::u16string(what) + u" holds an unpaired UTF-16 surrogate at character " +
                     nubra::FromUtf8(std::to_string(position + 1)) +
                     u"; such text has no UTF-8 form and is not sent to the database.";
  info.source = source;
  info.sqlState = u"22021";
  throw ProviderError(std::move(info));
}

void ThrowMoreThanOneStatement(const std::u16string& source) {
  ErrorInfo info;
  info.number = providererr::kCommandFailed;
  info.description =
      u"The query holds more than one statement; a record set opens on exactly one. "
      u"Nothing was run.";
  info.source = source;
  info.sqlState = u"42000";
  throw ProviderError(std::move(info));
}

std::string WellFormedUtf8(std::u16string_view text, std::u16string_view what,
                           const std::u16string& source) {
  std::string out;
  size_t bad = 0;
  // The caller gets the complete text or an exception, never a converted part.
  if (!nubra::ToWellFormedUtf8(text, out, &bad)) ThrowIllFormedText(what, bad, source);
  return out;
}

void CheckTextParams(std::span<const nubra::Variant> params, const std::u16string& source) {
  for (size_t i = 0; i < params.size(); ++i) {
    // Deref looks through a variant that refers to another, so text passed by reference is checked
    // too.
    const nubra::Variant& v = params[i].Deref();
    if (v.VarType() != nubra::vbString) continue;
    size_t bad = nubra::FindUnpairedSurrogate(v.AsString());
    if (bad != std::u16string::npos)
      ThrowIllFormedText(u"Parameter " + nubra::FromUtf8(std::to_string(i + 1)), bad, source);
  }
}

size_t ResultStream::FetchInto(size_t maxRows, RowAppender& out) {
  std::vector<nubra::Variant> values;
  size_t rows = Fetch(maxRows, values);
  const size_t n = Columns().size();
  // Values arrive row after row, so with 3 columns a row ends after indexes 2, 5 and 8. A fetch
  // without values never enters the loop, and nothing is divided by a column count of 0.
  for (size_t i = 0; i < values.size(); ++i) {
    out.Value(values[i]);
    if ((i + 1) % n == 0) out.EndRow();
  }
  return rows;
}

std::u16string Utf8To16(std::string_view text) {
  const char* p = text.data();
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(p[ascii]) < 0x80) ++ascii;
  if (ascii == text.size()) {
    std::u16string out(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(p[i]);
    return out;
  }
  // Decoded into a scratch buffer of the byte count, then copied out at its
  // exact length.
  thread_local std::u16string scratch;
  // The byte count is room enough: one to three bytes give one UTF-16 unit, four give two, and a
  // stray byte gives one U+FFFD. The buffer only grows, and later calls on the thread reuse it.
  if (scratch.size() < text.size()) scratch.resize(text.size());
  size_t n = detail::DecodeUtf8(text, scratch.data());
  return std::u16string(scratch.data(), n);
}

bool ParseDecimal(std::string_view text, nubra::Decimal& out) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  unsigned __int128 mant = 0;
  int scale = 0;
  bool digits = false, point = false;
  // The mantissa has 96 bits. One more digit on a value in that range still fits 128 bits, so next
  // can be compared before it is stored.
  const unsigned __int128 kMax = (static_cast<unsigned __int128>(1) << 96) - 1;
  int dropped = 0;  // integer digits that no longer fit (only zeros allowed to be scaled away)
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    digits = true;
    unsigned __int128 next = mant * 10 + static_cast<unsigned>(c - '0');
    // Losing an integer digit would change the magnitude, so that fails; losing a fractional digit
    // costs precision and is accepted.
    if (next > kMax || (point && scale >= 28)) {
      if (!point) return false;  // integer part too big
      ++dropped;                 // a fractional digit beyond what fits: cut off
      continue;
    }
    mant = next;
    if (point) ++scale;
  }
  (void)dropped;
  if (!digits) return false;
  int exp = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) eneg = text[i++] == '-';
    if (i >= text.size()) return false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      exp = exp * 10 + (text[i] - '0');
      // The cap also keeps exp from overflowing on a long run of digits.
      if (exp > 100) return false;
    }
    if (eneg) exp = -exp;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return false;
  // The exponent moves the decimal point: 1.5E-2 has mantissa 15 and scale 1, which becomes 3, or
  // 0.015. 1e3 gives scale -3, and the loop below multiplies the mantissa to 1000 at scale 0.
  scale -= exp;
  while (scale < 0) {
    mant *= 10;
    if (mant > kMax) return false;
    ++scale;
  }
  // Places beyond 28 are cut off, not rounded.
  while (scale > 28) {
    mant /= 10;
    --scale;
  }
  out.mantissa = mant;
  out.scale = static_cast<uint8_t>(scale);
  // Zero carries no sign, so "-0" prints as "0".
  out.negative = neg && mant != 0;
  return true;
}

std::string DecimalText(const nubra::Decimal& d) {
  std::string digits;
  unsigned __int128 m = d.mantissa;
  // The body runs at least once, so a zero mantissa still gives a digit. The padding after it
  // leaves a digit before the point: 15 at scale 3 becomes 0015, then 0.015.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  while (digits.size() <= d.scale) digits.insert(digits.begin(), '0');
  if (d.scale > 0) digits.insert(digits.end() - d.scale, '.');
  if (d.negative) digits.insert(digits.begin(), '-');
  return digits;
}

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last. For
  // 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Integer division rounds toward zero, so a negative z is shifted first to get the floor; doe
  // then stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

constexpr int64_t kSerialEpochFromUnix = 25569;  // 1970-01-01 as a date serial

bool ReadInt(std::string_view s, size_t& i, size_t count, int& out) {
  out = 0;
  // Exactly count digits are required. On failure i rests at the offending place and out holds a
  // partial number.
  for (size_t k = 0; k < count; ++k, ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool ParseDateTime(std::string_view s, double& serial) {
  size_t i = 0;
  // The default date is serial 0, so a time alone gives just the fraction: "06:00:00" is 0.25.
  int y = 1899, mo = 12, d = 30, h = 0, mi = 0, sec = 0;
  double frac = 0;
  bool haveDate = false;
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
    // The length check above keeps the s[i++] reads within the text.
    if (!ReadInt(s, i, 4, y) || s[i++] != '-' || !ReadInt(s, i, 2, mo) || s[i++] != '-' ||
        !ReadInt(s, i, 2, d))
      return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    haveDate = true;
    if (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
  }
  if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (!ReadInt(s, i, 2, h) || i >= s.size() || s[i++] != ':' || !ReadInt(s, i, 2, mi))
      return false;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!ReadInt(s, i, 2, sec)) return false;
      if (i < s.size() && s[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          frac += (s[i] - '0') * scale;
          scale /= 10;
          ++i;
        }
      }
    }
    // Hour 24 and second 60 are let through, so "2024-02-29 24:00:00" is 45352, the next midnight.
    if (h > 24 || mi > 59 || sec > 60) return false;
  } else if (!haveDate) {
    return false;
  }
  // A trailing zone ("+08", "Z", " BC" is not handled) is ignored: the wall clock is kept.
  int64_t days =
      DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) + kSerialEpochFromUnix;
  double time = (h * 3600.0 + mi * 60.0 + sec + frac) / 86400.0;
  // Before day 0 the time counts away from zero: 1899-12-29 06:00 is day -1 and a quarter, so
  // -1.25 and not -0.75.
  serial = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
  return true;
}

std::string DateTimeText(double serial) {
  double whole = std::trunc(serial);
  double frac = std::fabs(serial - whole);
  // Rounding once, before the split into hours, minutes and seconds, keeps the parts consistent
  // with each other.
  int64_t ms = std::llround(frac * 86400000.0);
  int64_t days = static_cast<int64_t>(whole);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += serial >= 0 ? 1 : -1;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - kSerialEpochFromUnix, y, m, d);
  char buf[64];
  int h = static_cast<int>(ms / 3600000), mi = static_cast<int>(ms / 60000 % 60),
      sec = static_cast<int>(ms / 1000 % 60), milli = static_cast<int>(ms % 1000);
  if (milli)
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02d:%02d:%02d.%03d",
                  static_cast<long long>(y), m, d, h, mi, sec, milli);
  else
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02d:%02d:%02d", static_cast<long long>(y), m,
                  d, h, mi, sec);
  return buf;
}

}  // namespace ADODB::provider
