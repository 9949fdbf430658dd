#include "Output.h"

#include <charconv>
#include <ostream>

#include "tools/common/JsonText.h"

namespace nubra::ectool {
namespace {

// "上架" is a Boolean; the store keeps it as 1 or 0.
bool IsFlag(const std::string& column) { return column == "上架"; }

std::string Number(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::string CellText(const ec::StoreValue& v, const std::string& column) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<int64_t>(&v)) {
    return IsFlag(column) ? (*i ? "True" : "False") : std::to_string(*i);
  }
  if (const auto* d = std::get_if<double>(&v)) return Number(*d);
  return "Null";
}

std::string CellJson(const ec::StoreValue& v, const std::string& column) {
  if (const auto* s = std::get_if<std::string>(&v)) return tools::JsonQuote(*s);
  if (const auto* i = std::get_if<int64_t>(&v)) {
    return IsFlag(column) ? (*i ? "true" : "false") : std::to_string(*i);
  }
  if (const auto* d = std::get_if<double>(&v)) return Number(*d);
  return "null";
}

bool Wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

void Pad(std::ostream& out, const std::string& text, size_t width) {
  out << text;
  for (size_t w = DisplayWidth(text); w < width; ++w) out << ' ';
}

}  // namespace

size_t DisplayWidth(std::string_view utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? lead : lead & (0xFF >> (n + 1));
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    width += Wide(c) ? 2 : 1;
    i += n;
  }
  return width;
}

void WriteText(std::ostream& out, const std::vector<Section>& sections) {
  bool first = true;
  for (const Section& s : sections) {
    if (!first) out << "\n";
    first = false;
    out << s.title << " (" << s.table.rows.size() << ")\n";
    if (s.table.rows.empty()) continue;
    const auto& columns = s.table.columns;
    std::vector<std::vector<std::string>> cells;
    std::vector<size_t> widths;
    for (const std::string& c : columns) widths.push_back(DisplayWidth(c));
    for (const auto& row : s.table.rows) {
      auto& line = cells.emplace_back();
      for (size_t i = 0; i < row.size(); ++i) {
        line.push_back(CellText(row[i], columns[i]));
        widths[i] = std::max(widths[i], DisplayWidth(line.back()));
      }
    }
    auto writeLine = [&](const std::vector<std::string>& line) {
      for (size_t i = 0; i < line.size(); ++i) {
        if (i + 1 == line.size()) {
          out << line[i];
        } else {
          Pad(out, line[i], widths[i]);
          out << "  ";
        }
      }
      out << "\n";
    };
    writeLine(columns);
    for (const auto& line : cells) writeLine(line);
  }
}

void WriteJson(std::ostream& out, const std::vector<Section>& sections) {
  out << "{";
  for (size_t s = 0; s < sections.size(); ++s) {
    const ec::StoreTable& t = sections[s].table;
    out << (s ? ",\n " : "\n ") << tools::JsonQuote(sections[s].key) << ": [";
    for (size_t r = 0; r < t.rows.size(); ++r) {
      out << (r ? ",\n  {" : "\n  {");
      for (size_t i = 0; i < t.columns.size(); ++i) {
        out << (i ? ", " : "") << tools::JsonQuote(t.columns[i]) << ": "
            << CellJson(t.rows[r][i], t.columns[i]);
      }
      out << "}";
    }
    out << (t.rows.empty() ? "]" : "\n ]");
  }
  out << "\n}\n";
}

}  // namespace nubra::ectool
