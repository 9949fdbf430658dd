// clsGrid: Update, which writes the grid's current row into the record set,
// and the helpers the write paths share.

#include "gridbinder/clsGrid.h"
#include "gridbinder/clsGrid_internal.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/grid/DBGrid.h"

namespace nubra {
namespace {

using binder_internal::IsNumberZero;
using binder_internal::kNoRowIDLeft;
using binder_internal::kRowIDField;

}  // namespace

namespace binder_internal {

bool IsNumberZero(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return false;
  try {
    return CDbl(v) == 0.0;
  } catch (const ComError&) {
    return false;
  }
}

}  // namespace binder_internal

bool clsGrid::EditPending() const {
  try {
    return arsUse->EditMode() != ADODB::adEditNone;
  } catch (const ComError&) {
    return false;  // no current record: nothing is being edited
  }
}

void clsGrid::CancelOwnEdit() {
  // Only an edit this binder opened is taken back: another row's pending batch
  // change stays.
  if (bOwnEdit && EditPending()) arsUse->CancelUpdate();
  bOwnEdit = false;
}

bool clsGrid::WrittenFromGrid(int16_t col) const {
  if (col < 0 || col >= static_cast<int16_t>(ColInfo.size())) return false;
  const ColumnInfo& info = ColInfo[col];
  if (info.FieldIndex < 0) return false;
  // Binary values are never typed into the grid.
  return info.FieldType != ADODB::adLongVarBinary && info.FieldType != ADODB::adBinary &&
         info.FieldType != ADODB::adVarBinary;
}

void clsGrid::StoreField(const std::u16string& name, const Variant& value) {
  int32_t f = arsUse->FieldIndex(Variant(name));
  // The record set opens its edit buffer before it converts the value, so a
  // refused value still leaves this binder's edit open: it is this binder's
  // to take back. A field that cannot be written opens nothing.
  bool updatable = (arsUse->FieldDefinition(f).attributes &
                    (ADODB::adFldUpdatable | ADODB::adFldUnknownUpdatable)) != 0;
  if (updatable && arsUse->LockType() != ADODB::adLockReadOnly) bOwnEdit = true;
  arsUse->SetFieldValue(f, value);
}

// Whether the row about to be written gets a new RowID: the grid has a RowID
// column and the record's RowID will hold 0.
bool clsGrid::RowIDNeeded(bool adding) {
  if (iRowID < 0) return false;
  Column& col = dbgUse->GetColumns().Item(Variant(kRowIDField));
  if (col.DataChanged()) return IsNumberZero(col.Value());
  if (adding) return false;
  return IsNumberZero(arsUse->FieldValue(arsUse->FieldIndex(Variant(kRowIDField))));
}

std::u16string clsGrid::MoveToGridRow() {
  try {
    Variant bookmark = dbgUse->Bookmark();
    if (bookmark.IsNull()) Raise(errc::kAdoBofEof);
    arsUse->SetBookmark(bookmark);
    if (arsUse->IsBOF() || arsUse->IsEOF()) Raise(errc::kAdoBofEof);
  } catch (const ComError& e) {
    return e.Description();
  }
  return {};
}

bool clsGrid::Update() {
  if (!bBound) return false;
  DBGrid& g = *dbgUse;
  ADODB::Recordset& rs = *arsUse;
  bool changed = g.DataChanged();
  if (changed) {
    sLastError.clear();
    if (g.EditActive()) g.SetEditActive(false);
    if (!sLastError.empty()) return false;
    // A host handler may have moved the cell meanwhile, which wrote the row.
    changed = g.DataChanged();
  }
  if (!changed) {
    // A row the record set no longer shows gets no number.
    if (g.AddNewMode() == 0 && iRowID >= 0 && MoveToGridRow().empty()) {
      try {
        if (RowIDNeeded(false)) {
          int16_t id = 0;
          NextRowID(true, id);
          if (id > 0) {
            StoreField(std::u16string(kRowIDField), Variant(id));
            rs.Update();
            bOwnEdit = false;
          }
        }
      } catch (const ComError& e) {
        sLastError = e.Description();
        CancelOwnEdit();
        RaiseErrorOccur(gridaction::kWriteData, 1, sLastError);
        return false;
      }
    }
    return true;
  }

  int16_t cancel = 0;
  RaiseGridAction(gridaction::kBeforeUpdate, Variant::Null(), cancel);
  if (cancel > 0) {
    sLastError = kUserCancel;
    return false;
  }
  bool adding = g.AddNewMode() == 2;
  if (adding) {
    bool ok = false;
    CheckNewRow(ok);
    if (!ok) {
      RaiseErrorOccur(gridaction::kBeforeUpdate, -1, sLastError);
      return false;
    }
  } else {
    // The edits belong to the grid's row only: a row the record set no longer
    // shows (filtered, deleted, a stale bookmark) is refused, not written
    // into whatever record is current.
    std::u16string refusal = MoveToGridRow();
    if (!refusal.empty()) {
      sLastError = std::move(refusal);
      RaiseErrorOccur(gridaction::kWriteData, 1, sLastError);
      return false;
    }
  }
  // A new RowID is found before any edit opens (the search moves the cursor).
  int16_t newId = 0;
  bool needId = false;
  try {
    needId = RowIDNeeded(adding);
    if (needId) {
      NextRowID(true, newId);
      if (newId < 1) {
        sLastError = kNoRowIDLeft;
        RaiseErrorOccur(gridaction::kWriteData, 1, sLastError);
        return false;
      }
    }
  } catch (const ComError& e) {
    sLastError = e.Description();
    RaiseErrorOccur(gridaction::kWriteData, 1, sLastError);
    return false;
  }

  if (adding) {
    rs.AddNew();
    bOwnEdit = true;
  }
  Columns& cols = g.GetColumns();
  int16_t copying = static_cast<int16_t>(cols.Count() - 1);
  try {
    for (; copying >= 0; --copying) {
      Column& col = cols[copying];
      if (col.DataChanged() && WrittenFromGrid(copying)) StoreField(col.DataField(), col.Value());
    }
    if (needId) StoreField(std::u16string(kRowIDField), Variant(newId));
    rs.Update();
    bOwnEdit = false;
  } catch (const ComError& e) {
    if (copying >= 0) {
      sLastError = u"[" + ColInfo[copying].Name + u"] 欄位" + e.Description();
    } else {
      sLastError = e.Description();
      int16_t mode = 3;
      try {
        if (rs.EditMode() == ADODB::adEditAdd) mode = 1;
      } catch (const ComError&) {
      }
      bool handled = false;
      HandleConflict(mode, e.Number(), handled);
      if (handled) {
        if (bRequery) rs.Requery(ADODB::adOptionUnspecified);
        Refresh();
        bReShow = false;
        bRequery = false;
      }
    }
    CancelOwnEdit();
    RaiseErrorOccur(gridaction::kWriteData, 1, sLastError);
    return false;
  }
  Refresh();
  RaiseGridAction(gridaction::kAfterUpdate, Variant::Null());
  return true;
}

}  // namespace nubra
