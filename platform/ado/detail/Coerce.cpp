// The one place where the record set meets the variant coercion rules.
#include "platform/ado/detail/Coerce.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/ado/AdoEnums.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"

namespace ADODB::detail {

using nubra::Variant;

using nubra::CBool;
using nubra::CByte;
using nubra::CCur;
using nubra::CDate;
using nubra::CDbl;
using nubra::CInt;
using nubra::CLng;
using nubra::CSng;
using nubra::CStr;

namespace {

[[noreturn]] void MultipleStep() {
  nubra::Raise(adoerr::kMultipleStepErrors,
               u"Multiple-step operation generated errors. Check each status value.");
}

// Infinities and NaN are no values of the platform's numbers (and no file could hold them).
template <class T>
T Finite(T x) {
  if (!std::isfinite(x)) nubra::Raise(nubra::errc::kOverflow);
  return x;
}

}  // namespace

Variant BytesToVariant(std::span<const uint8_t> bytes) { return Variant(nubra::ByteArray(bytes)); }

std::vector<uint8_t> VariantToBytes(const Variant& v) {
  if (v.IsByteArray()) {
    auto b = v.AsByteArray().Bytes();
    return std::vector<uint8_t>(b.begin(), b.end());
  }
  if (!v.IsArray()) nubra::Raise(nubra::errc::kTypeMismatch);
  // An array of variants: each element coerced to a Byte.
  const auto& items = v.AsArray().Items();
  std::vector<uint8_t> out;
  out.reserve(items.size());
  for (const auto& it : items) out.push_back(it.VarType() == nubra::vbByte ? it.AsByte() : CByte(it));
  return out;
}

std::span<const uint8_t> VariantBytes(const Variant& v, std::vector<uint8_t>& scratch) {
  if (v.IsByteArray()) return v.AsByteArray().Bytes();
  scratch = VariantToBytes(v);
  return scratch;
}

double ToDouble(const Variant& v) { return CDbl(v); }
double ToDate(const Variant& v) { return CDate(v); }
std::u16string ToText(const Variant& v) { return CStr(v); }
bool ToBool(const Variant& v) { return CBool(v); }

int32_t AnsiLength(std::u16string_view text) { return nubra::AnsiByteLength(text); }

void CheckTextFits(const FieldDef& f, std::u16string_view s) {
  if (f.definedSize <= 0 || f.type == adLongVarChar || f.type == adLongVarWChar ||
      (f.attributes & adFldLong))
    return;
  if (f.type != adChar && f.type != adVarChar) {
    if (static_cast<int64_t>(s.size()) > f.definedSize) MultipleStep();
    return;
  }
  // Bytes in the ANSI code page. Plain ASCII is one byte a character in every
  // ANSI code page, and no code page takes more than four bytes for a UTF-16
  // unit: only texts in between are converted to be counted.
  size_t units = s.size();
  if (units * 4 <= static_cast<size_t>(f.definedSize)) return;
  bool ascii = true;
  for (char16_t c : s) ascii &= c < 0x80;
  if (ascii) {
    if (units > static_cast<size_t>(f.definedSize)) MultipleStep();
    return;
  }
  if (AnsiLength(s) > f.definedSize) MultipleStep();
}

void CheckBytesFit(const FieldDef& f, size_t bytes) {
  if (f.definedSize > 0 && f.type != adLongVarBinary && !(f.attributes & adFldLong) &&
      bytes > static_cast<size_t>(f.definedSize))
    MultipleStep();
}

Variant CoerceForField(const FieldDef& f, const Variant& in, bool checkSize) {
  const Variant& v = in.Deref();
  if (v.IsNull()) {
    if (!(f.attributes & (adFldIsNullable | adFldMayBeNull))) MultipleStep();
    return Variant::Null();
  }
  switch (f.kind) {
    case StoreKind::Bool:
      return Variant(CBool(v));
    case StoreKind::Int8: {
      int16_t i = CInt(v);
      if (i < -128 || i > 127) nubra::Raise(nubra::errc::kOverflow);
      return Variant(i);
    }
    case StoreKind::UInt8:
      return Variant(CByte(v));
    case StoreKind::Int16:
      return Variant(CInt(v));
    case StoreKind::Int32:
      return Variant(CLng(v));
    case StoreKind::Float:
      return Variant(CSng(v));
    case StoreKind::Double:
      return Variant(CDbl(v));
    case StoreKind::Date:
      return Variant::Date(CDate(v));
    case StoreKind::Currency:
      return Variant(CCur(v));
    case StoreKind::Text: {
      if (v.VarType() == nubra::vbString) {
        if (checkSize) CheckTextFits(f, v.AsString());
        return v;
      }
      std::u16string s = CStr(v);
      if (checkSize) CheckTextFits(f, s);
      return Variant(std::move(s));
    }
    case StoreKind::Bytes: {
      if (v.IsByteArray()) {  // kept as it is: its copy shares the bytes
        if (checkSize) CheckBytesFit(f, static_cast<size_t>(v.AsByteArray().Count()));
        return v.Deref();
      }
      std::vector<uint8_t> b = VariantToBytes(v);
      if (checkSize) CheckBytesFit(f, b.size());
      return Variant(nubra::ByteArray(std::move(b)));
    }
    case StoreKind::Any:
      if (v.IsObject() || v.IsMissing()) nubra::Raise(nubra::errc::kTypeMismatch);
      return v;
  }
  return v;
}

}  // namespace ADODB::detail
