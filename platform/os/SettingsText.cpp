#include "platform/os/SettingsText.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/core/Text.h"

namespace nubra {
namespace {

constexpr std::u16string_view kInvalid = u"is not a valid settings (INI) file: ";

std::u16string Number(uint64_t n) { return FromUtf8(std::to_string(n)); }

std::u16string OnLine(size_t line, std::u16string_view what) {
  return std::u16string(kInvalid) + u"line " + Number(line) + u" " + std::u16string(what);
}

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Bytes that no text holds: NUL and the control characters but tab, line feed
// and carriage return (DEL included). "" when there is none.
std::u16string BinaryProblem(std::string_view text) {
  size_t line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n' || (b == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
    if (b == 0) return OnLine(line, u"holds a NUL byte (binary data, not text)");
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", b);
      return OnLine(line,
                    u"holds the control character " + FromUtf8(hex) + u" (binary data, not text)");
    }
  }
  return {};
}

// The first physical line that is no UTF-8 (FromUtf8 gives U+FFFD for what is
// none, so only UTF-8 comes back unchanged), or 0.
size_t FirstLineNotUtf8(std::string_view text) {
  size_t line = 1;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view piece = text.substr(0, end);
    if (ToUtf8(FromUtf8(piece)) != piece) return line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    ++line;
  }
  return 0;
}

// One logical line as QSettings reads it: from `at` (past leading blanks and
// line breaks) to its end, which a line break inside quotes or after a
// backslash does not make; a ";" outside quotes ends it too (the comment is
// read as a line of its own). `equals` is the first "=" outside quotes.
struct LogicalLine {
  size_t begin = 0, end = 0, equals = std::string_view::npos;
};

LogicalLine ReadLine(std::string_view text, size_t at) {
  LogicalLine l;
  while (at < text.size() && (IsBlank(text[at]) || IsLineBreak(text[at]))) ++at;
  l.begin = at;
  if (at < text.size() && text[at] == ';') {
    while (at < text.size() && !IsLineBreak(text[at])) ++at;
    l.end = at;
    return l;
  }
  bool quoted = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\') {
      if (at + 1 < text.size()) ++at;  // the escaped character, a line break included
      if (at + 1 < text.size() && IsLineBreak(text[at]) && IsLineBreak(text[at + 1]) &&
          text[at] != text[at + 1])
        ++at;  // CR LF or LF CR after a backslash
    } else if (!quoted && (IsLineBreak(c) || c == ';')) {
      break;
    } else if (c == '=' && !quoted && l.equals == std::string_view::npos) {
      l.equals = at;
    }
  }
  l.end = at;
  return l;
}

// The physical line number of byte `at`.
size_t LineOf(std::string_view text, size_t at) {
  size_t line = 1;
  for (size_t i = 0; i < at; ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
      ++line;
  return line;
}

std::u16string StructureProblem(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const LogicalLine l = ReadLine(text, at);
    at = l.end;
    if (l.begin >= l.end) continue;
    const std::string_view line = text.substr(l.begin, l.end - l.begin);
    if (line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.find(']') == std::string_view::npos)
        return OnLine(LineOf(text, l.begin), u"opens a [section] without closing it");
      continue;
    }
    if (l.equals == std::string_view::npos)
      return OnLine(LineOf(text, l.begin),
                    line[0] == '#' ? u"is no key=value pair (a comment starts with ;)"
                                   : u"is neither a [section], a key=value pair, a ; comment "
                                     u"nor blank");
    if (l.equals == l.begin) return OnLine(LineOf(text, l.begin), u"has no key before its =");
  }
  return {};
}

}  // namespace

std::u16string SettingsTextProblem(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    return std::u16string(kInvalid) +
           u"it starts with a byte-order mark (save it as UTF-8 without one)";
  if (std::u16string why = BinaryProblem(text); !why.empty()) return why;
  if (size_t line = FirstLineNotUtf8(text)) return OnLine(line, u"is not UTF-8 text");
  return StructureProblem(text);
}

std::u16string SettingsFileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return u"cannot be read";
  if (static_cast<uint64_t>(st.st_size) > kMaxSettingsFileBytes)
    return u"holds " + Number(static_cast<uint64_t>(st.st_size)) + u" bytes, more than " +
           Number(kMaxSettingsFileBytes) + u" that a settings file may hold";
  std::ifstream in(path, std::ios::binary);
  if (!in) return u"cannot be read";
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return u"cannot be read";
  return SettingsTextProblem(text);
}

}  // namespace nubra
