/*
 * Judges upload rows already read into memory and raises kUploadRefused at the first value it will
 * not accept. CheckUploadRows goes through the rows in order and skips those not listed; for the
 * others it checks amounts, then the promotion period, then picture sizes. Every check reports
 * through Refuse, which never returns, so a later check can rely on the earlier ones having
 * passed.
 */
#include "ecserver/store/UploadChecks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ecserver/store/EcErrors.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/Settings.h"

namespace nubra::ec {
namespace {

// Positions in both UploadRow::values and kUploadFields; a change in the order of the fields must
// be followed here.
constexpr int kPriceField = 5, kSpecialPriceField = 6, kPromoPriceField = 10, kPromoStartField = 11,
              kPromoEndField = 12, kQuantityField = 13;

std::u16string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return FromUtf8(buf);
}

// The row number counts from 1, the field from 0 as an index into kUploadFields.
[[noreturn]] void Refuse(size_t rowNumber, size_t field, std::u16string_view why) {
  Raise(kUploadRefused, u"Upload row " + FromUtf8(std::to_string(rowNumber)) + u", field \"" +
                            FromUtf8(kUploadFields[field].name) + u"\": " + std::u16string(why));
}

void CheckAmount(const UploadRow& row, size_t rowNumber, int field) {
  // A Null holds no double and passes.
  const auto* v = std::get_if<double>(&row.values[field]);
  if (!v) return;
  // Tested before the sign, or minus infinity would be called negative; NaN would pass the sign
  // test, as it compares false with 0.
  if (!std::isfinite(*v))
    Refuse(rowNumber, field, u"the value " + Number(*v) + u" is not a finite number.");
  if (*v < 0) Refuse(rowNumber, field, u"the value " + Number(*v) + u" is negative.");
}

void CheckPromotionPeriod(const UploadRow& row, size_t rowNumber) {
  const auto* start = std::get_if<std::string>(&row.values[kPromoStartField]);
  const auto* end = std::get_if<std::string>(&row.values[kPromoEndField]);
  // Both are "yyyy-mm-dd hh:mm:ss", so text order is time order.
  if (start && end && *end < *start) {
    Refuse(rowNumber, kPromoEndField,
           u"the promotion ends (" + FromUtf8(*end) + u") before it starts (" + FromUtf8(*start) +
               u").");
  }
}

// The limit itself is allowed. The picture fields follow the listing fields in kUploadFields,
// hence kListingFieldCount + which for the name.
void CheckPictureSizes(const UploadRow& row, size_t rowNumber, uint64_t limit) {
  for (int which = 0; which < 2; ++which) {
    const auto& bytes = row.pictures[which];
    if (!bytes || bytes->size() <= limit) continue;
    Refuse(rowNumber, kListingFieldCount + which,
           u"the picture \"" + FromUtf8(row.PictureName(which).value_or("")) + u"\" has " +
               FromUtf8(std::to_string(bytes->size())) + u" bytes, more than the " +
               FromUtf8(std::to_string(limit >> 20)) + u" MB (" + FromUtf8(std::to_string(limit)) +
               u" bytes) that the setting EC/MaxPictureMB allows.");
  }
}

}  // namespace

// Megabytes become bytes by the shift: 20 gives 20 * 1,048,576 = 20,971,520.
uint64_t MaxPictureBytes() {
  // The key, bounds and default the listing window uses, so both sides hold the same limit.
  return static_cast<uint64_t>(Settings().WholeNumber("EC/MaxPictureMB", 1, 2047, 20)) << 20;
}

void CheckUploadRows(const std::vector<UploadRow>& rows) {
  // Returns before the setting is read, so an empty upload passes even when the setting is bad.
  if (rows.empty()) return;
  const uint64_t limit = MaxPictureBytes();
  for (size_t i = 0; i < rows.size(); ++i) {
    const UploadRow& row = rows[i];
    if (!row.Listed()) continue;
    for (int field : {kPriceField, kSpecialPriceField, kPromoPriceField, kQuantityField}) {
      CheckAmount(row, i + 1, field);
    }
    CheckPromotionPeriod(row, i + 1);
    CheckPictureSizes(row, i + 1, limit);
  }
}

}  // namespace nubra::ec
