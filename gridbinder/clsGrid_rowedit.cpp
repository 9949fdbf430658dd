// clsGrid: the grid's cell and row edit notifications that the write path rests
// on: the final check of a cell value, the row-commit handshake with the host
// (GridAction 12, the new-row check, the refusal of the following write), the
// after-update re-query or redraw, new-row defaults and RowIDs, inserts and
// deletes. Keys, mouse, focus, current-cell moves and the tip window are not
// handled here.

#include "gridbinder/clsGrid.h"
#include "gridbinder/clsGrid_internal.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/grid/DBGrid.h"

namespace nubra {
namespace {

using binder_internal::kNoRowIDLeft;
using binder_internal::kRowIDField;
using binder_internal::RowIDUnset;

}  // namespace

void clsGrid::RaiseVetoable(int32_t action, const Variant& indentify, int16_t& cancel) {
  if (cancel != 0) {
    sLastError = kUserCancel;
    return;
  }
  RaiseGridAction(action, indentify, cancel);
  sLastError = cancel != 0 ? std::u16string(kUserCancel) : std::u16string();
}

void clsGrid::BeforeColUpdate(int16_t colIndex, Variant& oldValue, int16_t& cancel) {
  if (colIndex < 0 || colIndex >= static_cast<int16_t>(ColInfo.size())) return;
  Column& col = dbgUse->GetColumns()[colIndex];
  Variant value = col.Value();
  bool failed = true;
  CheckFieldValue(colIndex, value, true, failed);
  cancel = failed ? int16_t{1} : int16_t{0};
  if (failed) {
    RaiseErrorOccur(gridaction::kBeforeColUpdate, 1, sLastError);
    return;
  }
  col.SetValue(value);
  RaiseVetoable(gridaction::kBeforeColUpdate, oldValue, cancel);
}

void clsGrid::AfterColUpdate(int16_t colIndex) {
  RaiseGridAction(gridaction::kAfterColUpdate, Variant(colIndex));
}

void clsGrid::BeforeUpdate(int16_t& cancel) {
  if (cancel == 1) return;
  cancel = 0;
  DBGrid& g = *dbgUse;
  if (g.AddNewMode() == 2) {
    bool ok = false;
    CheckNewRow(ok);
    if (!ok) {
      RaiseErrorOccur(gridaction::kBeforeUpdate, -1, sLastError);
      bRefuseWrite = true;
      return;
    }
  }
  RaiseGridAction(gridaction::kBeforeUpdate, Variant::Null(), cancel);
  if (cancel != 0) {
    sLastError = kUserCancelRow;
    bRefuseWrite = true;
    cancel = 0;
    return;
  }
  if (iRowID >= 0) {
    Column& rowId = g.GetColumns().Item(Variant(kRowIDField));
    if (RowIDUnset(rowId.Value())) {
      // An existing row gets its number here; a new row has had one since it
      // started, unless every number was taken then.
      int16_t id = 0;
      NextRowID(true, id);
      if (id > 0) {
        rowId.SetValue(Variant(id));
      } else if (g.AddNewMode() == 2) {
        sLastError = kNoRowIDLeft;
        RaiseErrorOccur(gridaction::kWriteData, 1, sLastError);
        bRefuseWrite = true;
      }
    }
  }
}

void clsGrid::AfterUpdate() {
  if (bRequery) {
    bRequery = false;
    bReShow = false;
    arsUse->Requery(ADODB::adOptionUnspecified);
    Refresh();
    return;
  }
  if (bReShow) {
    bReShow = false;
    Refresh();
  }
  RaiseGridAction(gridaction::kAfterUpdate, Variant::Null());
}

void clsGrid::BeforeInsert(int16_t& cancel) {
  RaiseVetoable(gridaction::kBeforeInsert, Variant::Null(), cancel);
}

void clsGrid::OnAddNew() {
  DBGrid& g = *dbgUse;
  Columns& cols = g.GetColumns();
  int16_t current = g.Col();
  for (int16_t i = static_cast<int16_t>(cols.Count() - 1); i >= 0; --i) {
    if (i == current || i >= static_cast<int16_t>(ColInfo.size())) continue;
    Column& col = cols[i];
    const Variant& def = ColInfo[i].DefaultValue;
    Variant v = col.Value();
    bool empty = v.IsEmpty() || (v.VarType() == vbString && v.AsString().empty());
    if (empty && !def.IsNull() && !def.IsEmpty()) col.SetValue(def);
  }
  if (iRowID >= 0) {
    int16_t id = 0;
    NextRowID(true, id);
    if (id > 0) cols.Item(Variant(kRowIDField)).SetValue(Variant(id));
  }
  RaiseGridAction(gridaction::kOnAddNew, Variant::Null());
}

void clsGrid::BeforeDelete(int16_t& cancel) {
  SelBookmarks& sel = dbgUse->GetSelBookmarks();
  Variant first = sel.Count() > 0 ? sel.Item(0) : Variant::Null();
  RaiseVetoable(gridaction::kBeforeDelete, first, cancel);
}

void clsGrid::AfterDelete() { RaiseGridAction(gridaction::kAfterDelete, Variant::Null()); }

}  // namespace nubra
