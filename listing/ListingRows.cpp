#include "listing/ListingRows.h"

#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/core/Format.h"
#include "platform/core/Text.h"
#include "platform/grid/DBGrid.h"

namespace nubra {

namespace {

Column& ColumnOf(DBGrid& grid, std::u16string_view field) {
  return grid.GetColumns().Item(Variant(field));
}

}  // namespace

Variant CellValue(DBGrid& grid, std::u16string_view field) { return ColumnOf(grid, field).Value(); }

std::u16string CellText(DBGrid& grid, std::u16string_view field) {
  Variant v = CellValue(grid, field);
  return v.IsNull() || v.IsEmpty() ? std::u16string() : Trim(CStr(v));
}

void SetCellValue(DBGrid& grid, std::u16string_view field, Variant value) {
  ColumnOf(grid, field).SetValue(std::move(value));
}

bool CheckListingRow(DBGrid& grid, const std::function<void(std::u16string_view)>& showMessage,
                     int16_t& Cancel) {
  if (CellText(grid, listfield::kProductNo).empty()) {
    showMessage(u"請輸入產品編號");
    grid.SetCol(ColumnOf(grid, listfield::kProductNo).ColIndex());
    try {
      grid.SetFocus();
    } catch (const ComError&) {
      // A grid that cannot take the focus now keeps the message and the refusal.
    }
    Cancel = 1;
  }
  struct Required {
    std::u16string_view field;
    const char16_t* message;
  };
  static constexpr Required kRequired[] = {
      {listfield::kDelisting, u"請輸入下架日期!"},
      {listfield::kDescription, u"請輸入產品描述!"},
      {listfield::kLargePicture, u"請輸入大圖示的圖檔的路徑!"},
      {listfield::kSmallPicture, u"請輸入小圖示的圖檔的路徑!"},
  };
  for (const Required& r : kRequired) {
    if (CellText(grid, r.field).empty()) {
      showMessage(r.message);
      Cancel = 1;
      return false;
    }
  }
  return true;
}

void StampRow(DBGrid& grid, std::u16string_view UserName) {
  SetCellValue(grid, listfield::kModified, Variant::Date(Date()));
  SetCellValue(grid, listfield::kChangedBy, Variant(UserName));
}

Variant MaskedDate(const Variant& text) {
  std::u16string masked = Format(text.IsNull() ? Variant(u"") : text, u"@@@@/@@/@@");
  if (!IsDate(Variant(masked))) return Variant();
  return Variant::Date(CDate(Variant(masked)));
}

bool PanelMustFollow(Variant& shownRow, int16_t addNewMode,
                     const std::function<bool()>& currentIsShown) {
  if (shownRow.IsEmpty()) return true;
  if (addNewMode == 1) {
    bool refresh = !shownRow.IsNull();
    shownRow = Variant::Null();
    return refresh;
  }
  return shownRow.IsNull() || !currentIsShown();
}

}  // namespace nubra
