#include "ecserver/store/UploadRows.h"

#include <cstdio>

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/PictureName.h"
#include "ecserver/store/UploadChecks.h"
#include "platform/ado/Field.h"
#include "platform/core/ComError.h"
#include "platform/core/DateTime.h"
#include "platform/core/Text.h"

namespace nubra::ec {

const std::array<UploadField, 17> kUploadFields = {{
    {"上架", "listed", FieldFamily::kBoolean},
    {"異動日期", "changed_on", FieldFamily::kDate},
    {"產品編號", "product", FieldFamily::kText},
    {"品名規格", "name", FieldFamily::kText},
    {"下架日期", "delist_date", FieldFamily::kDate},
    {"售價", "price", FieldFamily::kNumber},
    {"特價", "special_price", FieldFamily::kNumber},
    {"產品描述", "description", FieldFamily::kText},
    {"大圖示", "large_picture", FieldFamily::kText},
    {"小圖示", "small_picture", FieldFamily::kText},
    {"促銷價格", "promo_price", FieldFamily::kNumber},
    {"促銷起始", "promo_start", FieldFamily::kDate},
    {"促銷終止", "promo_end", FieldFamily::kDate},
    {"上架數量", "quantity", FieldFamily::kNumber},
    {"異動人員", "changed_by", FieldFamily::kText},
    {"Graphic1", "large_bytes", FieldFamily::kBinary},
    {"Grpahic2", "small_bytes", FieldFamily::kBinary},
}};

std::optional<std::string> UploadRow::PictureName(int which) const {
  const StoreValue& v = values[which == 0 ? kLargeNameField : kSmallNameField];
  if (const auto* text = std::get_if<std::string>(&v)) return *text;
  return std::nullopt;
}

namespace {

bool InFamily(ADODB::DataTypeEnum type, FieldFamily family) {
  using namespace ADODB;
  switch (family) {
    case FieldFamily::kBoolean:
      return type == adBoolean;
    case FieldFamily::kDate:
      return type == adDate || type == adDBDate || type == adDBTimeStamp;
    case FieldFamily::kText:
      return type == adVarChar || type == adVarWChar || type == adChar || type == adWChar ||
             type == adLongVarChar || type == adLongVarWChar || type == adBSTR;
    case FieldFamily::kNumber:
      return type == adDouble || type == adSingle || type == adCurrency || type == adDecimal ||
             type == adNumeric || type == adInteger || type == adSmallInt || type == adTinyInt ||
             type == adUnsignedTinyInt || type == adBigInt;
    case FieldFamily::kBinary:
      return type == adLongVarBinary || type == adVarBinary || type == adBinary;
  }
  return false;
}

[[noreturn]] void Refuse(std::u16string why) { Raise(kUploadRefused, std::move(why)); }

std::u16string Quoted(std::string_view utf8) { return u"\"" + FromUtf8(utf8) + u"\""; }

std::string DateText(double serial) {
  DateParts p = SplitDate(serial);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

std::vector<uint8_t> BytesOf(const Variant& v) {
  // A long-binary field gives an array of Byte, held as bytes; an array of variants
  // holding bytes is taken too.
  if (v.IsByteArray()) {
    auto bytes = v.AsByteArray().Bytes();
    return {bytes.begin(), bytes.end()};
  }
  std::vector<uint8_t> bytes;
  const auto& items = v.AsArray().Items();
  bytes.reserve(items.size());
  for (const Variant& b : items) bytes.push_back(b.AsByte());
  return bytes;
}

// The field's value as the store keeps it.
StoreValue ToStoreValue(const Variant& v, FieldFamily family) {
  if (v.IsNull() || v.IsEmpty()) return std::monostate{};
  switch (family) {
    case FieldFamily::kBoolean:
      return int64_t{v.AsBoolean() ? 1 : 0};
    case FieldFamily::kDate:
      return DateText(v.AsDate());
    case FieldFamily::kText:
      return ToUtf8(v.AsString());
    case FieldFamily::kNumber:
      return v.AsDouble();
    case FieldFamily::kBinary:
      break;
  }
  return std::monostate{};
}

struct Columns {
  std::array<int32_t, 17> index{};
};

Columns FindColumns(ADODB::Recordset& upload) {
  Columns c;
  auto fields = upload.Fields();
  for (size_t i = 0; i < kUploadFields.size(); ++i) {
    const UploadField& f = kUploadFields[i];
    nubra::Ref<ADODB::Field> field;
    try {
      field = fields->Item(Variant(FromUtf8(f.name)));
    } catch (const ComError&) {
      Refuse(u"The upload lacks the field " + Quoted(f.name) + u".");
    }
    if (!InFamily(field->Type(), f.family)) {
      Refuse(u"The upload's field " + Quoted(f.name) + u" has the wrong type (" +
             FromUtf8(std::to_string(field->Type())) + u").");
    }
    c.index[i] = field->Index();
  }
  return c;
}

UploadRow ReadRow(ADODB::Recordset& upload, const Columns& columns, int rowNumber) {
  UploadRow row;
  auto where = [&](size_t field) {
    return u"Upload row " + FromUtf8(std::to_string(rowNumber)) + u", field " +
           Quoted(kUploadFields[field].name) + u": ";
  };
  for (size_t i = 0; i < kUploadFields.size(); ++i) {
    Variant v = upload.FieldValue(columns.index[i]);
    try {
      if (i < kListingFieldCount) {
        row.values[i] = ToStoreValue(v, kUploadFields[i].family);
      } else if (!v.IsNull() && !v.IsEmpty()) {
        row.pictures[i - kListingFieldCount] = BytesOf(v);
      }
    } catch (const ComError& e) {
      Refuse(where(i) + u"the value cannot be read (" + e.Description() + u").");
    }
  }
  if (!std::holds_alternative<int64_t>(row.values[kListedField])) {
    Refuse(where(kListedField) + u"it must be True or False, not Null.");
  }
  const auto* product = std::get_if<std::string>(&row.values[kProductField]);
  if (!product || product->empty()) Refuse(where(kProductField) + u"the product number is empty.");
  for (int which = 0; which < 2; ++which) {
    const size_t nameField = which == 0 ? kLargeNameField : kSmallNameField;
    const size_t bytesField = kListingFieldCount + which;
    std::optional<std::string> name = row.PictureName(which);
    if (name && !IsPlainFileName(*name)) {
      Refuse(where(nameField) + u"the picture " + Quoted(*name) +
             u" is not a plain file name (no folder, \"/\", \"\\\" or \"..\").");
    }
    if (name.has_value() != row.pictures[which].has_value()) {
      Refuse(where(name ? bytesField : nameField) +
             (name ? u"the picture has a name but no bytes."
                   : u"the picture has bytes but no name."));
    }
  }
  return row;
}

}  // namespace

std::vector<UploadRow> ReadUploadRows(ADODB::Recordset& upload) {
  if (upload.State() == ADODB::adStateClosed) Refuse(u"The upload record set is closed.");
  const Columns columns = FindColumns(upload);
  std::optional<Variant> mark;
  if (!upload.IsBOF() && !upload.IsEOF()) mark = upload.Bookmark();
  // The caller's record set goes back to its row whether or not the upload is refused.
  struct Restore {
    ADODB::Recordset& rs;
    std::optional<Variant> mark;
    ~Restore() {
      try {
        if (mark) rs.SetBookmark(*mark);
      } catch (const ComError&) {
      }
    }
  } restore{upload, std::move(mark)};
  std::vector<UploadRow> rows;
  if (!(upload.IsBOF() && upload.IsEOF())) {
    upload.MoveFirst();
    while (!upload.IsEOF()) {
      rows.push_back(ReadRow(upload, columns, static_cast<int>(rows.size()) + 1));
      upload.MoveNext();
    }
  }
  CheckUploadRows(rows);
  return rows;
}

}  // namespace nubra::ec
