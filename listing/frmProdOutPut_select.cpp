// Product selection through the host's selection window, the description
// picker, and the expansion of a one-letter description code; the dispatch of
// the grid's cell action (GridAction 15) to them and to the picture dialog.

#include "common/ECUse_sql.h"
#include "listing/FlagScope.h"
#include "listing/ListingRows.h"
#include "listing/ProductLookup.h"
#include "listing/frmProdOutPut.h"
#include "platform/automation/CallByName.h"
#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/core/Text.h"

namespace nubra {

namespace {

// A cell as text, Null and Empty as "" (not trimmed).
std::u16string CellString(DBGrid& grid, std::u16string_view field) {
  return CStr(NullTo(CellValue(grid, field), Variant(u"")));
}

// A single letter A to Z.
bool IsDescriptionCode(const std::u16string& s) {
  return s.size() == 1 && s[0] >= u'A' && s[0] <= u'Z';
}

}  // namespace

void frmProdOutPut::CellAction() {
  using namespace listfield;
  const std::u16string& field = dbgData.GetColumns()[dbgData.Col()].DataField();
  if (field == kProductNo) {
    ProductSelection();
  } else if (field == kDescription) {
    DescriptionPicker();
  } else if (field == kLargePicture || field == kSmallPicture) {
    nubra::SetCellValue(dbgData, field, Variant(ChoosePictureFile(CellText(dbgData, field))));
  } else {
    UpdateSureButton();
  }
}

void frmProdOutPut::ProductSelection() {
  // The selection re-reads the grid: the current row's edits are written first,
  // and nothing is opened when the binder refuses them (it has said why).
  if (dbgData.DataChanged() && !mclsGrid->Update()) return;
  AddSelectedProducts(OpenSelectionView());
  UpdateSureButton();
}

Variant frmProdOutPut::OpenSelectionView() {
  Variant index;
  return CallMethod(MainForm, u"GetSelView", u"ComProduct", Variant::ByRef(index), u"",
                    int16_t{1});
}

void frmProdOutPut::AddSelectedProducts(Variant Selection) {
  using namespace listfield;
  if (!Selection.IsObject() || Selection.IsNothing()) return;
  const int16_t n = CInt(GetProperty(Selection, u"RecordCount"));
  ADODB::Recordset& list = *mrsList;
  {
    FlagScope filling(mbFillingPanel);
    for (int16_t i = 0; i < n; ++i) {
      std::u16string id = CStr(GetProperty(GetProperty(Selection, u"Fields", u"idvalue"), u"Value"));
      if (!KeyExists(list, Variant::Null(), kProductNo, Variant(id))) {
        bool started = i > 0 || dbgData.AddNewMode() != 0;
        if (started) {
          list.AddNew();
          list.SetFieldValue(list.FieldIndex(Variant(kListed)), Variant(true));
        } else {
          mclsGrid->RecordsetToGrid();
        }
        Variant values;
        if (LookupProduct(cnSQL, id, values)) {
          const SafeArray& v = values.AsArray();
          auto set = [&](std::u16string_view field, const Variant& value) {
            list.SetFieldValue(list.FieldIndex(Variant(field)), value);
          };
          set(kModified, Variant::Date(Now()));
          set(kProductNo, v[product::kNumber]);
          set(kNameSpec, v[product::kNameSpec]);
          set(kPrice, v[product::kPrice]);
          set(kSpecialPrice, v[product::kPrice]);
          set(kDescription, LookupDescription(cnSQL, CStr(v[product::kNumber]), ProdDescription));
          set(kLargePicture, Variant(u""));
          set(kSmallPicture, Variant(u""));
          set(kPromotionPrice, v[product::kPrice]);
          set(kQuantity, v[product::kQuantity]);
          set(kChangedBy, Variant(UserName));
          list.Update();
        } else if (started) {
          // A row started for a product the database lacks would hold only its
          // listed flag and block every later confirmation: it is dropped.
          list.CancelUpdate();
        }
        mclsGrid->ReBind();
      }
      CallMethod(Selection, u"MoveNext");
    }
  }
  if (n > 0) ShowRowInPanel();
  CloseObject(Selection);
}

Variant frmProdOutPut::PickDescription(const std::u16string& ProductNo,
                                       const std::u16string& NameSpec,
                                       const std::u16string& Current) {
  Variant no(ProductNo), name(NameSpec), current(Current);
  return CallMethod(MainForm, u"GetProdDescription", Variant::ByRef(no), Variant::ByRef(name),
                    Variant::ByRef(current));
}

void frmProdOutPut::DescriptionPicker() {
  using namespace listfield;
  nubra::SetCellValue(dbgData, kDescription,
                      PickDescription(CellString(dbgData, kProductNo),
                                      CellString(dbgData, kNameSpec),
                                      CellString(dbgData, kDescription)));
  ExpandDescriptionCode();
  UpdateSureButton();
}

void frmProdOutPut::ExpandDescriptionCode() {
  using namespace listfield;
  std::u16string s = UCase(nubra::Left(CellString(dbgData, kDescription), 2));
  if (IsDescriptionCode(s))
    nubra::SetCellValue(dbgData, kDescription,
                        LookupDescription(cnSQL, CellString(dbgData, kProductNo), s));
}

}  // namespace nubra
