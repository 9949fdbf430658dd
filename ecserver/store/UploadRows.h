#pragma once
// The upload record set as the EC server components receive it: the seventeen fields
// of the listing upload, read and checked before anything is stored.
//
// Checks: every field is present (by name) with a type of its family; "上架" is a
// Boolean and "產品編號" a non-empty text on every row; a picture name ("大圖示",
// "小圖示") is a plain file name (PictureName.h) and comes with its bytes ("Graphic1",
// "Grpahic2") and the bytes with a name. A failed check raises kUploadRefused naming
// the row and the field. Then the rows pass a shop's checks (UploadChecks.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ado/Recordset.h"

namespace nubra::ec {

enum class FieldFamily : uint8_t { kBoolean, kDate, kText, kNumber, kBinary };

struct UploadField {
  const char* name;    // the record set's field name (UTF-8)
  const char* column;  // the store's column
  FieldFamily family;
};

// Positions 0 to 14 are the listing's fields, 15 and 16 the pictures' bytes.
inline constexpr int kListingFieldCount = 15;
inline constexpr int kListedField = 0, kProductField = 2, kLargeNameField = 8,
                     kSmallNameField = 9;
extern const std::array<UploadField, 17> kUploadFields;

// A value as the store keeps it: Null, an integer (Booleans as 1/0), a real number or
// UTF-8 text (dates as "yyyy-mm-dd hh:mm:ss").
using StoreValue = std::variant<std::monostate, int64_t, double, std::string>;

struct UploadRow {
  std::array<StoreValue, kListingFieldCount> values;
  // The pictures' bytes, large and small; nothing where the upload sent Null.
  std::array<std::optional<std::vector<uint8_t>>, 2> pictures;

  bool Listed() const { return std::get<int64_t>(values[kListedField]) != 0; }
  const std::string& Product() const { return std::get<std::string>(values[kProductField]); }
  // The picture's file name (0 large, 1 small), or nothing for Null.
  std::optional<std::string> PictureName(int which) const;
};

// Every row of `upload`, from the first; the record set's position is restored.
std::vector<UploadRow> ReadUploadRows(ADODB::Recordset& upload);

}  // namespace nubra::ec
