// The window's answers to the binder's events: vetoes, the row check and
// stamp, the typed product number, and the confirm button's state.

#include "gridbinder/clsGridEvents.h"
#include "listing/ListingRows.h"
#include "listing/ProductLookup.h"
#include "listing/frmProdOutPut.h"
#include "platform/ado/AdoEnums.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"

namespace nubra {

namespace {

const std::u16string& CurrentField(DBGrid& grid) {
  return grid.GetColumns()[grid.Col()].DataField();
}

}  // namespace

void frmProdOutPut::GridAction(int32_t ACTION, const Variant& Indentify, int16_t& Cancel) {
  using namespace listfield;
  switch (ACTION) {
    case gridaction::kAfterUpdate:
    case gridaction::kAfterDelete:
      UpdateSureButton();
      break;
    case gridaction::kBeforeColEdit:
      if (dbgData.AddNewMode() == 1 && CurrentField(dbgData) != kProductNo) {
        ShowHostMessage(u"請先輸入產品編號");
        Cancel = 1;
        dbgData.SetCol(dbgData.GetColumns().Item(Variant(kProductNo)).ColIndex());
      }
      break;
    case gridaction::kBeforeColUpdate:
      if (CurrentField(dbgData) == kProductNo) TypedProductNumber(Cancel);
      break;
    case gridaction::kBeforeUpdate:
      if (CheckListingRow(
              dbgData, [this](std::u16string_view text) { ShowHostMessage(text); }, Cancel))
        StampRow(dbgData, UserName);
      break;
    case gridaction::kCellAction:
      if (IsTrue(Indentify)) CellAction();
      break;
    case gridaction::kRowColChange:
      FollowCurrentRow();
      break;
    case gridaction::kKeyDown:
      // Here Cancel carries the shift state. An Esc with no edit, change or new row for
      // the grid to undo is the window's cancel key, as from its other controls.
      if (CInt(Indentify) == vbKeyEscape && Cancel == 0 && !dbgData.EditActive() &&
          !dbgData.DataChanged() && dbgData.AddNewMode() == 0)
        Abort();
      break;
    case gridaction::kOnAddNew:
      StampRow(dbgData, UserName);
      ShowRowInPanel();
      break;
    default:
      break;
  }
}

void frmProdOutPut::ErrorOccur(int32_t, int16_t, std::u16string& sErrMsg) {
  ShowHostMessage(sErrMsg);
}

// Looks up the trimmed text of the cell being left. An unknown number cancels the update before
// any cell is written; a known one overwrites the row's product cells.
void frmProdOutPut::TypedProductNumber(int16_t& Cancel) {
  using namespace listfield;
  Variant values;
  if (!LookupProduct(cnSQL, Trim(dbgData.Text()), values)) {
    ShowHostMessage(u"產品編號不正確");
    Cancel = 1;
    return;
  }
  const SafeArray& v = values.AsArray();
  // The qualifier is needed: the member SetCellValue hides the free function and writes nothing
  // while the panel is being filled.
  nubra::SetCellValue(dbgData, kProductNo, v[product::kNumber]);
  nubra::SetCellValue(dbgData, kNameSpec, v[product::kNameSpec]);
  nubra::SetCellValue(dbgData, kPrice, v[product::kPrice]);
  // One looked-up price starts all three price cells: 120 gives 120 as price, special price and
  // promotion price.
  nubra::SetCellValue(dbgData, kSpecialPrice, v[product::kPrice]);
  nubra::SetCellValue(dbgData, kPromotionPrice, v[product::kPrice]);
  nubra::SetCellValue(dbgData, kQuantity, v[product::kQuantity]);
  nubra::SetCellValue(dbgData, kDescription,
                      LookupDescription(cnSQL, CStr(v[product::kNumber]), ProdDescription));
  ShowRowInPanel();
}

// ConfirmScope disables this button but re-enables only cancel, so the reported failures of a
// confirmation end with a call to this method.
void frmProdOutPut::UpdateSureButton() {
  // An uploaded listing whose store is not written yet can be confirmed again.
  if (mbUploadedUnsaved || dbgData.DataChanged() || dbgData.EditActive()) {
    cmdSure.SetEnabled(true);
    return;
  }
  mrsList->SetFilter(Variant(int32_t{ADODB::adFilterPendingRecords}));
  bool pending = mrsList->RecordCount() > 0;
  // The filter is needed only for the count; left on, it would hide the rows without pending
  // changes.
  mrsList->SetFilter(Variant(int32_t{ADODB::adFilterNone}));
  cmdSure.SetEnabled(pending);
}

}  // namespace nubra
