// The side panel: mirrors the grid's current row and writes each control's
// change into that row's hidden cell.

#include "listing/FlagScope.h"
#include "listing/HostMainForm.h"
#include "listing/ListingPictures.h"
#include "listing/ListingRows.h"
#include "listing/frmProdOutPut.h"
#include "platform/ado/AdoEnums.h"
#include "platform/core/Conversions.h"
#include "platform/core/Format.h"

namespace nubra {

namespace {

// Gives the eight-digit text the date controls hold, so 1 December 2026 becomes 20261201.
std::u16string DateValueText(const Variant& cell) { return Format(cell, u"yyyymmdd"); }

// Null and Empty both show as blank text. The number fields have no such step: CDbl raises an
// error on a Null cell.
std::u16string NullToText(const Variant& cell) {
  return cell.IsNull() || cell.IsEmpty() ? std::u16string() : CStr(cell);
}

}  // namespace

// The change handlers write through SetCellValue or SetCellDate, which drop the change while
// mbFillingPanel is set. A control added here should take the same route, or filling the panel
// would write back into the row.
void frmProdOutPut::ConnectPanel() {
  using namespace listfield;
  struct NumberLink {
    TzNumber* control;
    std::u16string_view field;
  };
  // The handler captures link by value because the loop variable is gone by the time a change
  // arrives; the pointer inside it refers to a member control.
  for (NumberLink link : {NumberLink{&numPrice, kPrice}, NumberLink{&numSpecPrice, kSpecialPrice},
                          NumberLink{&numQty, kQuantity}, NumberLink{&numPromotion, kPromotionPrice}})
    link.control->OnChange = [this, link] { SetCellValue(link.field, Variant(link.control->Value())); };
  txtProdDetail.OnChange = [this] { SetCellValue(kDescription, Variant(txtProdDetail.Text())); };
  // The description picker from the panel, as from the grid's description cell.
  txtProdDetail.OnDblClick = [this] { PanelDescriptionPicker(); };
  txtProdDetail.OnKeyDown = [this](int16_t& KeyCode, int16_t Shift) {
    if (KeyCode != vbKeyF4 || Shift != 0) return;
    // Zeroing the code uses up the key, so F4 gets no further handling. F4 with a modifier leaves
    // at the test above, unchanged.
    KeyCode = 0;
    PanelDescriptionPicker();
  };
  datEnd.OnChange = [this] { SetCellDate(kDelisting, Variant(datEnd.Value())); };
  datPromotion0.OnChange = [this] { SetCellDate(kPromotionStart, Variant(datPromotion0.Value())); };
  datPromotion1.OnChange = [this] { SetCellDate(kPromotionEnd, Variant(datPromotion1.Value())); };
  // The picked date is written to the cell here, without relying on the picker to raise OnChange.
  datEnd.OnSelectDate = [this] {
    HostSelectDate(MainForm, datEnd);
    SetCellDate(kDelisting, Variant(datEnd.Value()));
  };
  // Both promotion dates share one picker, so a request from either control writes both cells.
  for (TzDate* d : {&datPromotion0, &datPromotion1}) {
    d->OnSelectDate = [this] {
      HostSelectDate(MainForm, datPromotion0, &datPromotion1);
      SetCellDate(kPromotionStart, Variant(datPromotion0.Value()));
      SetCellDate(kPromotionEnd, Variant(datPromotion1.Value()));
    };
  }
}

void frmProdOutPut::PanelDescriptionPicker() {
  if (CellText(dbgData, listfield::kProductNo).empty()) return;
  DescriptionPicker();
  // The text came from the cell, so the flag keeps OnChange from writing it straight back.
  FlagScope filling(mbFillingPanel);
  txtProdDetail.SetText(NullToText(CellValue(dbgData, listfield::kDescription)));
}

void frmProdOutPut::ShowRowInPanel() {
  using namespace listfield;
  // The flag is cleared however the filling ends; a failure (a value a control
  // cannot show) reaches the caller.
  FlagScope filling(mbFillingPanel);
  // Mode 1 is the new-row line before anything is entered. It has no values to show, and Null
  // records that no stored row is on display.
  if (dbgData.AddNewMode() == 1) {
    ClearPanel();
    mvShownRow = Variant::Null();
    return;
  }
  auto cell = [this](std::u16string_view field) { return CellValue(dbgData, field); };
  datModify.SetValue(DateValueText(cell(kModified)));
  datEnd.SetValue(DateValueText(cell(kDelisting)));
  // A Null number raises an error here. The dates above are already replaced by then, while
  // mvShownRow still names the row shown before.
  numPrice.SetValue(CDbl(cell(kPrice)));
  numSpecPrice.SetValue(CDbl(cell(kSpecialPrice)));
  numQty.SetValue(CDbl(cell(kQuantity)));
  txtProdDetail.SetText(NullToText(cell(kDescription)));
  ShowPicture(0);
  ShowPicture(1);
  datPromotion0.SetValue(DateValueText(cell(kPromotionStart)));
  datPromotion1.SetValue(DateValueText(cell(kPromotionEnd)));
  numPromotion.SetValue(CDbl(cell(kPromotionPrice)));
  lblPrompt(11).SetCaption(NullToText(cell(kChangedBy)));
  // Set last, so a row counts as shown once the whole fill has succeeded. A row still being added
  // (mode 2) is kept as Null.
  mvShownRow = dbgData.AddNewMode() == 2 ? Variant::Null() : dbgData.Bookmark();
}

// The pictures keep what they showed.
void frmProdOutPut::ClearPanel() {
  // These assignments can raise OnChange, so the caller must hold mbFillingPanel, as
  // ShowRowInPanel does.
  for (TzDate* d : {&datModify, &datEnd, &datPromotion0, &datPromotion1}) d->SetValue(u"");
  for (TzNumber* n : {&numPrice, &numSpecPrice, &numQty, &numPromotion}) n->SetValue(0);
  txtProdDetail.SetText(u"");
  lblPrompt(11).SetCaption(u"");
}

void frmProdOutPut::FollowCurrentRow() {
  if (mbFillingPanel) return;
  // Moving to another column of the same row must not refill the panel. The recordset compares the
  // bookmarks, and the callback runs only if PanelMustFollow asks for it.
  bool refresh = PanelMustFollow(mvShownRow, dbgData.AddNewMode(), [this] {
    Variant current = dbgData.Bookmark();
    if (current.IsNull()) return false;  // no current record: nothing to compare
    return mrsList->CompareBookmarks(current, mvShownRow) == ADODB::adCompareEqual;
  });
  if (refresh) ShowRowInPanel();
}

void frmProdOutPut::SetCellValue(std::u16string_view FieldName, const Variant& Value) {
  if (mbFillingPanel) return;
  // The qualifier reaches the free function, which this member of the same name hides.
  nubra::SetCellValue(dbgData, FieldName, Value);
}

// MaskedDate turns the control's text into a cell value: 20270105 is stored as the date 5 January
// 2027, and an emptied control as Empty.
void frmProdOutPut::SetCellDate(std::u16string_view FieldName, const Variant& Text) {
  SetCellValue(FieldName, MaskedDate(Text));
}

// Index 0 is the large picture and any other index the small one; the same index picks the picture
// box and its caption label.
void frmProdOutPut::ShowPicture(int16_t Index) {
  Variant path =
      CellValue(dbgData, Index == 0 ? listfield::kLargePicture : listfield::kSmallPicture);
  nubra::ShowPicture(path, imgPic(Index), lblGraphic(Index));
}

}  // namespace nubra
