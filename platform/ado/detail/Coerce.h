#pragma once
// Conversion of a value assigned to a field into the field's type, and the
// checks of what the field can hold.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/ado/AdoEnums.h"
#include "platform/ado/detail/ColumnStore.h"
#include "platform/core/Variant.h"

namespace ADODB::detail {

struct FieldDef {
  std::u16string name;
  DataTypeEnum type = adVarWChar;
  int32_t definedSize = 0;
  int32_t attributes = 0;
  uint8_t precision = 0;
  uint8_t numericScale = 0;
  StoreKind kind = StoreKind::Text;
};

// The value converted to the field's type (Null stays Null). Raises the
// conversion's error (13 type mismatch, 6 overflow) for a value the type cannot
// take, and the multiple-step error for Null into a field that is not nullable
// or a text or byte string longer than the field's size.
// `checkSize` false leaves out the size check: for values read from the data
// source, which holds them as they are whatever size it declares (SQLite does
// not enforce VARCHAR lengths).
nubra::Variant CoerceForField(const FieldDef& field, const nubra::Variant& value,
                              bool checkSize = true);

// The multiple-step error when a text or byte string is longer than the field
// holds (characters, or bytes of the ANSI code page for adChar / adVarChar).
void CheckTextFits(const FieldDef& field, std::u16string_view text);
void CheckBytesFit(const FieldDef& field, size_t bytes);

// Byte strings as variants: a 0-based array of Byte, held as bytes.
nubra::Variant BytesToVariant(std::span<const uint8_t> bytes);
// The bytes of a Byte array (or of any array of small numbers); 13 otherwise.
std::vector<uint8_t> VariantToBytes(const nubra::Variant& v);
// The same without a copy for an array of Byte: the span views the variant's
// own bytes (valid while it lives); other arrays are converted into `scratch`.
std::span<const uint8_t> VariantBytes(const nubra::Variant& v, std::vector<uint8_t>& scratch);

// Variant conversions used by criteria and sorting.
double ToDouble(const nubra::Variant& v);        // CDbl
double ToDate(const nubra::Variant& v);          // CDate
std::u16string ToText(const nubra::Variant& v);  // CStr
bool ToBool(const nubra::Variant& v);            // CBool

// Bytes of the text in the system's ANSI code page.
int32_t AnsiLength(std::u16string_view text);

}  // namespace ADODB::detail
