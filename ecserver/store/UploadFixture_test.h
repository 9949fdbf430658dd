#pragma once
// Upload record sets for the EC side's tests, laid out as the listing window builds
// them: the listing's fifteen fields and the two pictures' bytes.

#include <optional>
#include <string>
#include <vector>

#include "ecserver/store/UploadRows.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Text.h"

namespace nubra::ec::testing {

struct Picture {
  std::string name;   // the uploaded file name
  std::string bytes;  // its contents
};

struct Row {
  bool listed = true;
  std::string product = "P1";
  std::string name = "品名";
  double price = 100;
  std::string description = "描述";
  std::optional<Picture> large = std::nullopt;
  std::optional<Picture> small = std::nullopt;
};

inline Variant BytesVariant(const std::string& bytes) {
  std::vector<Variant> items;
  for (unsigned char c : bytes) items.emplace_back(uint8_t{c});
  return Variant(SafeArray(std::move(items)));
}

inline ADODB::DataTypeEnum TypeOf(FieldFamily family) {
  switch (family) {
    case FieldFamily::kBoolean: return ADODB::adBoolean;
    case FieldFamily::kDate: return ADODB::adDate;
    case FieldFamily::kText: return ADODB::adVarChar;
    case FieldFamily::kNumber: return ADODB::adDouble;
    case FieldFamily::kBinary: return ADODB::adLongVarBinary;
  }
  return ADODB::adVarChar;
}

// The field values of `row` in upload order.
inline std::vector<Variant> ValuesOf(const Row& row) {
  auto name = [](const std::optional<Picture>& p) {
    return p ? Variant(FromUtf8(p->name)) : Variant::Null();
  };
  auto bytes = [](const std::optional<Picture>& p) {
    return p ? BytesVariant(p->bytes) : Variant::Null();
  };
  return {Variant(row.listed),        Variant::Date(46000.5),  Variant(FromUtf8(row.product)),
          Variant(FromUtf8(row.name)), Variant::Date(46100),    Variant(row.price),
          Variant(row.price * 0.9),   Variant(FromUtf8(row.description)),
          name(row.large),            name(row.small),         Variant(row.price * 0.8),
          Variant::Null(),            Variant::Null(),         Variant(5.0),
          Variant(u"王"),             bytes(row.large),        bytes(row.small)};
}

// An upload record set holding `rows`. `dropField` leaves that field out;
// `retypeField` declares that field as `retypeAs` instead (its values left Null).
inline Ref<ADODB::Recordset> MakeUpload(const std::vector<Row>& rows, int dropField = -1,
                                         int retypeField = -1,
                                         ADODB::DataTypeEnum retypeAs = ADODB::adInteger) {
  auto rs = MakeRef<ADODB::Recordset>();
  for (int i = 0; i < static_cast<int>(kUploadFields.size()); ++i) {
    if (i == dropField) continue;
    const auto type = i == retypeField ? retypeAs : TypeOf(kUploadFields[i].family);
    const bool text = type == ADODB::adVarChar;
    const int32_t size = type == ADODB::adLongVarBinary ? -1 : text ? 4000 : 0;
    rs->Fields()->Append(FromUtf8(kUploadFields[i].name), type, size, ADODB::adFldIsNullable);
  }
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, ADODB::adLockOptimistic);
  for (const Row& row : rows) {
    std::vector<Variant> values = ValuesOf(row);
    rs->AddNew();
    int column = 0;
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
      if (i == dropField) continue;
      if (i != retypeField) rs->SetFieldValue(column, values[i]);
      ++column;
    }
    rs->Update();
  }
  return rs;
}

}  // namespace nubra::ec::testing
