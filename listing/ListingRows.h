#pragma once
// The listing window's rules for the rows of its grid, on the grid's current
// row and its cells found by field name (never by position): the check before
// a row is written, the stamp of date and user, the date mask of the side
// panel, and when the side panel must show another row.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/Variant.h"

namespace nubra {

class DBGrid;

// Listing field names the window addresses.
namespace listfield {
inline constexpr std::u16string_view kListed = u"上架";
inline constexpr std::u16string_view kModified = u"異動日期";
inline constexpr std::u16string_view kProductNo = u"產品編號";
inline constexpr std::u16string_view kNameSpec = u"品名規格";
inline constexpr std::u16string_view kDelisting = u"下架日期";
inline constexpr std::u16string_view kPrice = u"售價";
inline constexpr std::u16string_view kSpecialPrice = u"特價";
inline constexpr std::u16string_view kDescription = u"產品描述";
inline constexpr std::u16string_view kLargePicture = u"大圖示";
inline constexpr std::u16string_view kSmallPicture = u"小圖示";
inline constexpr std::u16string_view kPromotionPrice = u"促銷價格";
inline constexpr std::u16string_view kPromotionStart = u"促銷起始";
inline constexpr std::u16string_view kPromotionEnd = u"促銷終止";
inline constexpr std::u16string_view kQuantity = u"上架數量";
inline constexpr std::u16string_view kChangedBy = u"異動人員";
}  // namespace listfield

// The current row's cell of a field, and the same as text (Null and Empty as
// "", trimmed). 6147 for a field the grid has no column for.
Variant CellValue(DBGrid& grid, std::u16string_view field);
std::u16string CellText(DBGrid& grid, std::u16string_view field);
void SetCellValue(DBGrid& grid, std::u16string_view field, Variant value);

// The check of a row about to be written, in order: without a product number
// the message "請輸入產品編號", the product number column made current, the grid
// focused (a failure to focus ignored), Cancel = 1, and the checks go on; then
// the first empty of delisting date, description, large and small picture
// shows its message, sets Cancel = 1 and stops. True when those four passed:
// the row is to be stamped (Cancel may still hold the product number's 1).
bool CheckListingRow(DBGrid& grid, const std::function<void(std::u16string_view)>& showMessage,
                     int16_t& Cancel);

// "異動日期" = today (no time), "異動人員" = UserName.
void StampRow(DBGrid& grid, std::u16string_view UserName);

// A date control's "yyyymmdd" value put through the mask "@@@@/@@/@@": the date
// it names, or Empty when it names none (an empty text, 20001341).
Variant MaskedDate(const Variant& text);

// Whether the side panel must show the current row again, given the bookmark
// of the row it shows (Empty before any, Null for the new-row line), the
// grid's add-new mode and whether the current bookmark equals the shown one
// (asked only when needed). On the add-new line the shown bookmark becomes Null.
bool PanelMustFollow(Variant& shownRow, int16_t addNewMode,
                     const std::function<bool()>& currentIsShown);

}  // namespace nubra
