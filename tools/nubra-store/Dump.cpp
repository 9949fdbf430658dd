#include "Dump.h"

#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "platform/ado/AdoEnums.h"
#include "platform/core/Text.h"
#include "tools/common/JsonText.h"

namespace nubra::store {

using namespace ADODB;

const char* TypeName(int32_t type) {
  switch (type) {
    case adSmallInt:
      return "adSmallInt";
    case adInteger:
      return "adInteger";
    case adSingle:
      return "adSingle";
    case adDouble:
      return "adDouble";
    case adCurrency:
      return "adCurrency";
    case adDate:
      return "adDate";
    case adBSTR:
      return "adBSTR";
    case adBoolean:
      return "adBoolean";
    case adVariant:
      return "adVariant";
    case adDecimal:
      return "adDecimal";
    case adTinyInt:
      return "adTinyInt";
    case adUnsignedTinyInt:
      return "adUnsignedTinyInt";
    case adBigInt:
      return "adBigInt";
    case adGUID:
      return "adGUID";
    case adBinary:
      return "adBinary";
    case adChar:
      return "adChar";
    case adWChar:
      return "adWChar";
    case adNumeric:
      return "adNumeric";
    case adDBDate:
      return "adDBDate";
    case adDBTime:
      return "adDBTime";
    case adDBTimeStamp:
      return "adDBTimeStamp";
    case adVarChar:
      return "adVarChar";
    case adLongVarChar:
      return "adLongVarChar";
    case adVarWChar:
      return "adVarWChar";
    case adLongVarWChar:
      return "adLongVarWChar";
    case adVarBinary:
      return "adVarBinary";
    case adLongVarBinary:
      return "adLongVarBinary";
    default:
      return "unknown";
  }
}

std::string StateName(int32_t st) {
  std::string s = (st & adRecNew)        ? "new"
                  : (st & adRecModified) ? "modified"
                  : (st & adRecDeleted)  ? "deleted"
                                         : "unchanged";
  if (st & (adRecConcurrencyViolation | adRecIntegrityViolation | adRecDBDeleted |
            adRecSchemaViolation | adRecPermissionDenied | adRecCanceled))
    s += "+conflict";
  return s;
}

namespace {

std::string Base64(std::span<const uint8_t> bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (const auto& b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) {
      out.push_back(k[(acc >> (bits - 6)) & 63]);
      bits -= 6;
    }
  }
  if (bits > 0) out.push_back(k[(acc << (6 - bits)) & 63]);
  while (out.size() % 4) out.push_back('=');
  return out;
}

std::string DateText(double serial) {
  // The date part counts towards zero; the time of day is the fraction's size.
  long days = static_cast<long>(std::trunc(serial));
  double frac = std::fabs(serial - std::trunc(serial));
  long z = days - 25569 + 719468;  // days from 0000-03-01
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long d = doy - (153 * mp + 2) / 5 + 1;
  long m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
  long secs = std::lround(frac * 86400);
  if (secs >= 86400) secs = 86399;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ldT%02ld:%02ld:%02ld", y, m, d, secs / 3600,
                secs / 60 % 60, secs % 60);
  return buf;
}

std::string Number(double d) {
  // 15 significant digits when they read back the same, else 17.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  if (std::strtod(buf, nullptr) != d) std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// The value as plain text (CSV) and whether JSON writes it as a bare token.
std::string Plain(const Variant& v, bool* bare) {
  *bare = true;
  switch (v.VarType()) {
    case vbEmpty:
    case vbNull:
      return "null";
    case vbBoolean:
      return v.AsBoolean() ? "true" : "false";
    case vbInteger:
      return std::to_string(v.AsInteger());
    case vbLong:
      return std::to_string(v.AsLong());
    case vbByte:
      return std::to_string(v.AsByte());
    case vbSingle:
      return Number(v.AsSingle());
    case vbDouble:
      return Number(v.AsDouble());
    case vbCurrency: {
      char buf[40];
      int64_t s = v.AsCurrency().scaled;
      std::snprintf(buf, sizeof buf, "%s%lld.%04lld", s < 0 ? "-" : "",
                    static_cast<long long>(std::llabs(s) / 10000),
                    static_cast<long long>(std::llabs(s) % 10000));
      return buf;
    }
    case vbDecimal: {
      const auto& d = v.AsDecimal();
      std::string digits;
      unsigned __int128 m = d.mantissa;
      do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
      } while (m);
      while (digits.size() <= d.scale) digits.insert(digits.begin(), '0');
      if (d.scale) digits.insert(digits.end() - d.scale, '.');
      return (d.negative ? "-" : "") + digits;
    }
    case vbError:
      return "error " + std::to_string(v.AsError());
    case vbDate:
      *bare = false;
      return DateText(v.AsDate());
    case vbString:
      *bare = false;
      return ToUtf8(v.AsString());
    default:
      if (v.IsArray()) {
        *bare = false;
        if (v.IsByteArray()) return "base64:" + Base64(v.AsByteArray().Bytes());
        std::vector<uint8_t> bytes;
        for (const auto& b : v.AsArray().Items()) bytes.push_back(b.AsByte());
        return "base64:" + Base64(bytes);
      }
      *bare = false;
      return "?";
  }
}


std::string JsonValue(const Variant& v) {
  bool bare;
  std::string p = Plain(v, &bare);
  return bare ? p : tools::JsonQuote(p);
}

void JsonValues(std::ostream& out, const RecordsetFileContents& file,
                const std::vector<Variant>& values) {
  out << "{";
  for (size_t f = 0; f < values.size(); ++f) {
    if (f) out << ", ";
    out << tools::JsonQuote(ToUtf8(file.fields[f].name)) << ": " << JsonValue(values[f]);
  }
  out << "}";
}

std::string CsvCell(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CsvValue(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return "";
  bool bare;
  return CsvCell(Plain(v, &bare));
}

}  // namespace

void WriteJson(std::ostream& out, const RecordsetFileContents& file) {
  out << "{\n  \"version\": " << file.version << ",\n  \"fields\": [\n";
  for (size_t i = 0; i < file.fields.size(); ++i) {
    const auto& f = file.fields[i];
    out << "    {\"name\": " << tools::JsonQuote(ToUtf8(f.name)) << ", \"type\": " << f.type
        << ", \"typeName\": \"" << TypeName(f.type) << "\", \"definedSize\": " << f.definedSize
        << ", \"attributes\": " << f.attributes
        << ", \"nullable\": " << ((f.attributes & adFldIsNullable) ? "true" : "false") << "}"
        << (i + 1 < file.fields.size() ? "," : "") << "\n";
  }
  out << "  ],\n  \"rows\": [\n";
  for (size_t r = 0; r < file.rows.size(); ++r) {
    const auto& row = file.rows[r];
    out << "    {\"row\": " << r + 1 << ", \"status\": " << row.status << ", \"state\": \""
        << StateName(row.status) << "\",\n     \"values\": ";
    JsonValues(out, file, row.values);
    if (!row.originalValues.empty()) {
      out << ",\n     \"underlying\": ";
      JsonValues(out, file,
                 row.underlyingValues.empty() ? row.originalValues : row.underlyingValues);
      out << ",\n     \"original\": ";
      JsonValues(out, file, row.originalValues);
    } else if (!row.underlyingValues.empty()) {
      out << ",\n     \"underlying\": ";
      JsonValues(out, file, row.underlyingValues);
    }
    out << "}" << (r + 1 < file.rows.size() ? "," : "") << "\n";
  }
  out << "  ]\n}\n";
}

void WriteCsv(std::ostream& out, const RecordsetFileContents& file) {
  out << "row,state,values";
  for (const auto& f : file.fields) out << "," << CsvCell(ToUtf8(f.name));
  out << "\r\n";
  for (size_t r = 0; r < file.rows.size(); ++r) {
    const auto& row = file.rows[r];
    std::string state = StateName(row.status);
    out << r + 1 << "," << state << ",current";
    for (const auto& v : row.values) out << "," << CsvValue(v);
    out << "\r\n";
    const auto& under = !row.underlyingValues.empty() ? row.underlyingValues : row.originalValues;
    if (!under.empty()) {
      out << r + 1 << "," << state << ",underlying";
      for (const auto& v : under) out << "," << CsvValue(v);
      out << "\r\n";
    }
  }
}

}  // namespace nubra::store
