#include "platform/core/Text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/ComError.h"

namespace nubra {

namespace {

// Appends the UTF-8 of `text` to `out`. An unpaired surrogate becomes U+FFFD,
// or, when `strict`, ends the conversion: its position is returned (npos when
// the whole text converted).
size_t AppendUtf8(std::u16string_view text, std::string& out, bool strict) {
  out.reserve(out.size() + text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return i;
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return std::u16string_view::npos;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(text, out, false);
  return out;
}

bool ToWellFormedUtf8(std::u16string_view text, std::string& out, size_t* badAt) {
  out.clear();
  size_t bad = AppendUtf8(text, out, true);
  if (badAt) *badAt = bad;
  return bad == std::u16string_view::npos;
}

size_t FindUnpairedSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    return i;
  }
  return std::u16string_view::npos;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    uint32_t c;
    size_t len;
    if (b < 0x80) {
      c = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, len = 4;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // A sequence cut short, a byte that does not continue it, an overlong
    // form, an encoded surrogate or a code point beyond U+10FFFF: U+FFFD for
    // its first byte, and decoding goes on at the next.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    bool ok = i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      auto n = static_cast<unsigned char>(text[i + k]);
      ok = (n & 0xC0) == 0x80;
      c = (c << 6) | (n & 0x3F);
    }
    ok = ok && c >= kLeast[len] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!ok) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

namespace {

bool IsBlank(char16_t c) { return c == u' '; }

char16_t UpperOf(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);  // full-width
  return c;
}

char16_t LowerOf(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);
  return c;
}

bool SameChar(char16_t a, char16_t b, VbCompareMethod compare) {
  return compare == vbTextCompare ? LowerOf(a) == LowerOf(b) : a == b;
}

bool MatchAt(std::u16string_view s, size_t pos, std::u16string_view find, VbCompareMethod compare) {
  if (pos + find.size() > s.size()) return false;
  for (size_t i = 0; i < find.size(); ++i) {
    if (!SameChar(s[pos + i], find[i], compare)) return false;
  }
  return true;
}

}  // namespace

std::u16string Trim(std::u16string_view s) { return LTrim(RTrim(s)); }

std::u16string LTrim(std::u16string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return std::u16string(s.substr(b));
}

std::u16string RTrim(std::u16string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(0, e));
}

std::u16string UCase(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = UpperOf(c);
  return out;
}

std::u16string LCase(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = LowerOf(c);
  return out;
}

int32_t Len(std::u16string_view s) { return static_cast<int32_t>(s.size()); }

std::u16string Left(std::u16string_view s, int32_t n) {
  if (n < 0) Raise(errc::kInvalidProcedureCall);
  return std::u16string(s.substr(0, static_cast<size_t>(n)));
}

std::u16string Right(std::u16string_view s, int32_t n) {
  if (n < 0) Raise(errc::kInvalidProcedureCall);
  size_t k = std::min(s.size(), static_cast<size_t>(n));
  return std::u16string(s.substr(s.size() - k));
}

std::u16string Mid(std::u16string_view s, int32_t start, int32_t length) {
  if (start < 1 || length < -1) Raise(errc::kInvalidProcedureCall);
  size_t b = static_cast<size_t>(start - 1);
  if (b >= s.size()) return {};
  return std::u16string(length < 0 ? s.substr(b) : s.substr(b, static_cast<size_t>(length)));
}

int32_t InStr(std::u16string_view s, std::u16string_view find) {
  return InStr(1, s, find, vbBinaryCompare);
}

int32_t InStr(int32_t start, std::u16string_view s, std::u16string_view find,
              VbCompareMethod compare) {
  if (start < 1) Raise(errc::kInvalidProcedureCall);
  if (s.empty() || static_cast<size_t>(start) > s.size()) return 0;
  if (find.empty()) return start;
  for (size_t p = static_cast<size_t>(start - 1); p + find.size() <= s.size(); ++p) {
    if (MatchAt(s, p, find, compare)) return static_cast<int32_t>(p + 1);
  }
  return 0;
}

int32_t InStrRev(std::u16string_view s, std::u16string_view find, int32_t start,
                 VbCompareMethod compare) {
  if (start == 0 || start < -1) Raise(errc::kInvalidProcedureCall);
  if (s.empty()) return 0;
  size_t limit = start == -1 ? s.size() : static_cast<size_t>(start);
  if (limit > s.size()) return 0;
  if (find.empty()) return static_cast<int32_t>(limit);
  if (find.size() > limit) return 0;
  for (size_t p = limit - find.size() + 1; p-- > 0;) {
    if (MatchAt(s, p, find, compare)) return static_cast<int32_t>(p + 1);
  }
  return 0;
}

std::u16string Replace(std::u16string_view s, std::u16string_view find,
                       std::u16string_view replaceWith, int32_t start, int32_t count,
                       VbCompareMethod compare) {
  if (start < 1 || count < -1) Raise(errc::kInvalidProcedureCall);
  if (static_cast<size_t>(start) > s.size()) return {};
  std::u16string_view rest = s.substr(static_cast<size_t>(start - 1));
  if (find.empty() || count == 0) return std::u16string(rest);
  std::u16string out;
  size_t p = 0;
  int32_t done = 0;
  while (p < rest.size()) {
    if ((count < 0 || done < count) && MatchAt(rest, p, find, compare)) {
      out += replaceWith;
      p += find.size();
      ++done;
    } else {
      out += rest[p++];
    }
  }
  return out;
}

std::vector<std::u16string> Split(std::u16string_view s, std::u16string_view delimiter,
                                  int32_t limit, VbCompareMethod compare) {
  if (limit < -1) Raise(errc::kInvalidProcedureCall);
  std::vector<std::u16string> out;
  if (s.empty() || limit == 0) return out;
  if (delimiter.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t begin = 0;
  for (size_t p = 0; p + delimiter.size() <= s.size();) {
    if ((limit < 0 || static_cast<int32_t>(out.size()) + 1 < limit) &&
        MatchAt(s, p, delimiter, compare)) {
      out.emplace_back(s.substr(begin, p - begin));
      p += delimiter.size();
      begin = p;
    } else {
      ++p;
    }
  }
  out.emplace_back(s.substr(begin));
  return out;
}

std::u16string Join(const std::vector<std::u16string>& pieces, std::u16string_view delimiter) {
  std::u16string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += delimiter;
    out += pieces[i];
  }
  return out;
}

int32_t StrComp(std::u16string_view a, std::u16string_view b, VbCompareMethod compare) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = compare == vbTextCompare ? LowerOf(a[i]) : a[i];
    char16_t y = compare == vbTextCompare ? LowerOf(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::u16string Space(int32_t n) {
  if (n < 0) Raise(errc::kInvalidProcedureCall);
  return std::u16string(static_cast<size_t>(n), u' ');
}

std::u16string String(int32_t n, char16_t ch) {
  if (n < 0) Raise(errc::kInvalidProcedureCall);
  return std::u16string(static_cast<size_t>(n), ch);
}

std::u16string String(int32_t n, std::u16string_view ch) {
  if (ch.empty()) Raise(errc::kInvalidProcedureCall);
  return String(n, ch[0]);
}

std::u16string ChrW(int32_t code) {
  if (code < -32768 || code > 65535) Raise(errc::kInvalidProcedureCall);
  return std::u16string(1, static_cast<char16_t>(code & 0xFFFF));
}

int32_t AscW(std::u16string_view s) {
  if (s.empty()) Raise(errc::kInvalidProcedureCall);
  return static_cast<int16_t>(s[0]);
}

std::u16string Chr(int32_t code) {
  if (code < -32768 || code > 65535) Raise(errc::kInvalidProcedureCall);
  auto u = static_cast<uint16_t>(code & 0xFFFF);
  std::string bytes;
  if (u > 0xFF) bytes += static_cast<char>(u >> 8);
  bytes += static_cast<char>(u & 0xFF);
  if (u < 0x80) return std::u16string(1, static_cast<char16_t>(u));
  return FromAnsi(bytes);
}

int32_t Asc(std::u16string_view s) {
  if (s.empty()) Raise(errc::kInvalidProcedureCall);
  size_t n = (s[0] >= 0xD800 && s[0] <= 0xDBFF && s.size() > 1) ? 2 : 1;
  std::string b = ToAnsi(s.substr(0, n));
  if (b.empty()) return 0;
  if (b.size() == 1) return static_cast<unsigned char>(b[0]);
  auto code = static_cast<uint16_t>((static_cast<unsigned char>(b[0]) << 8) |
                                    static_cast<unsigned char>(b[1]));
  return static_cast<int16_t>(code);
}

// --- the ANSI code page -------------------------------------------------------

namespace {

std::mutex gCodePageMutex;
std::string gCodePage;  // empty: not chosen yet

// The iconv name of a code page setting: "950" means "CP950".
std::string IconvName(const std::string& name) {
  if (name == "65001") return "UTF-8";
  bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
  return digits ? "CP" + name : name;
}

std::string CurrentCodePage() {
  std::lock_guard<std::mutex> lock(gCodePageMutex);
  if (gCodePage.empty()) {
    const char* env = std::getenv("NUBRA_ANSI_CODEPAGE");
    gCodePage = (env && *env) ? IconvName(env) : "CP950";
  }
  return gCodePage;
}

// One converter per direction and code page, per thread (an iconv descriptor
// carries state and is not shared between threads).
struct Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

iconv_t ConverterFor(const std::string& to, const std::string& from) {
  thread_local std::map<std::string, std::unique_ptr<Converter>> cache;
  std::string key = from + ">" + to;
  auto& slot = cache[key];
  if (!slot) {
    slot = std::make_unique<Converter>();
    slot->cd = iconv_open(to.c_str(), from.c_str());
  }
  if (slot->cd == reinterpret_cast<iconv_t>(-1)) {
    Raise(errc::kInvalidProcedureCall, u"Unknown code page " + FromUtf8(from + " / " + to));
  }
  iconv(slot->cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  return slot->cd;
}

// Converts one whole piece; false when the converter refuses it.
bool ConvertPiece(iconv_t cd, const char* in, size_t inLen, std::string& out) {
  char buf[64];
  auto* src = const_cast<char*>(in);
  size_t left = inLen;
  std::string piece;
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    piece.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      return false;
    }
  }
  char* dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);  // flush any shift state
  piece.append(buf, static_cast<size_t>(dst - buf));
  out += piece;
  return true;
}

}  // namespace

void SetAnsiCodePage(std::string name) {
  std::lock_guard<std::mutex> lock(gCodePageMutex);
  gCodePage = name.empty() ? std::string() : IconvName(name);  // "": the default again
}

std::string AnsiCodePage() { return CurrentCodePage(); }

std::string ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  bool ascii = true;
  for (char16_t c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    for (char16_t c : text) out += static_cast<char>(c);
    return out;
  }
  iconv_t cd = ConverterFor(CurrentCodePage(), "UTF-16LE");
  // One code point at a time, so that one the code page cannot hold becomes "?".
  for (size_t i = 0; i < text.size();) {
    size_t n = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                   ? 2
                   : 1;
    if (text[i] < 0x80) {
      out += static_cast<char>(text[i]);
    } else {
      char le[4];
      for (size_t k = 0; k < n; ++k) {
        le[2 * k] = static_cast<char>(text[i + k] & 0xFF);
        le[2 * k + 1] = static_cast<char>(text[i + k] >> 8);
      }
      if (!ConvertPiece(cd, le, 2 * n, out)) out += '?';
    }
    i += n;
  }
  return out;
}

std::u16string FromAnsi(std::string_view bytes) {
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::u16string out;
  if (ascii) {
    for (char c : bytes) out += static_cast<char16_t>(c);
    return out;
  }
  iconv_t cd = ConverterFor("UTF-16LE", CurrentCodePage());
  std::string le;
  size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      le += static_cast<char>(b);
      le += '\0';
      ++i;
      continue;
    }
    // A lead byte with its trail byte, or one byte alone; what fails becomes "?".
    bool done = false;
    for (size_t n = 1; n <= 4 && i + n <= bytes.size() && !done; ++n) {
      std::string piece;
      if (ConvertPiece(cd, bytes.data() + i, n, piece) && !piece.empty()) {
        le += piece;
        i += n;
        done = true;
      }
    }
    if (!done) {
      le += '?';
      le += '\0';
      ++i;
    }
  }
  for (size_t k = 0; k + 1 < le.size(); k += 2) {
    out += static_cast<char16_t>(static_cast<unsigned char>(le[k]) |
                                 (static_cast<unsigned char>(le[k + 1]) << 8));
  }
  return out;
}

int32_t AnsiByteLength(std::u16string_view text) {
  return static_cast<int32_t>(ToAnsi(text).size());
}

}  // namespace nubra
