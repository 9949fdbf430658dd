// clsGrid: state, the bound objects and the per-column configuration.

#include "gridbinder/clsGrid.h"

#include "common/ECUse_sql.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Properties.h"
#include "platform/core/ComError.h"
#include "platform/forms/Form.h"
#include "platform/grid/DBGrid.h"

namespace nubra {

// Holds the binder's links to its grid, record set and host, and the per-column settings the host
// may change. SetGrid and SetRecordset each move this binder's event hook from the old object to
// the new one and end in SetupColumns. The column members first require a grid, then turn the
// variant into an index and read or change that ColInfo entry. Events leave through the Raise
// helpers, which do nothing while no owner is set.
clsGrid::clsGrid() = default;

clsGrid::~clsGrid() {
  ColInfo.clear();
  bBound = false;
  // An exception leaving a destructor ends the program, so a ComError from taking the tip down is
  // dropped and the detaching below still runs.
  try {
    if (dbgUse && !dbgUse->Detached()) RemoveTipWindow();
  } catch (const ComError&) {
  }
  if (iAppendCount > 0) ClearAppendColumns();
  // Another object may have become the grid's owner since, so the hook is cleared only while it
  // still points here.
  if (dbgUse && dbgUse->Owner() == static_cast<DBGridEvents*>(this)) dbgUse->SetOwner(nullptr);
  DetachRecordset();
}

void clsGrid::DetachRecordset() {
  if (arsUse) arsUse->RemoveListener(this);
}

// The column members call this before ColumnIndex, which follows dbgUse untested when given a name
// or a Long.
void clsGrid::RequireGrid() const {
  if (!dbgUse) Raise(binderr::kNoGrid, u"尚未設定使用的DBGrid!!");
}

int16_t clsGrid::ColumnIndex(const Variant& vIndex) const {
  const Variant& v = vIndex.Deref();
  int32_t index;
  if (v.VarType() == vbInteger) {
    index = v.AsInteger();
  } else {
    index = dbgUse->GetColumns().Item(v).ColIndex();
  }
  // Callers index ColInfo with the result unchecked. Before any set-up iMaxCol is 0 and ColInfo is
  // empty, so index 0 passes the iMaxCol test and only the size test stops it.
  if (index < 0 || index > iMaxCol || index >= static_cast<int32_t>(ColInfo.size())) {
    Raise(errc::kSubscriptOutOfRange);
  }
  return static_cast<int16_t>(index);
}

void clsGrid::FocusGrid() {
  if (!dbgUse) return;
  try {
    if (dbgUse->Visible() && dbgUse->Enabled()) dbgUse->SetFocus();
  } catch (const ComError&) {
  }
}

void clsGrid::DetectDBMS() {
  Variant conn = arsUse ? arsUse->ActiveConnection() : Variant();
  iDBMS = GetDBMSType(conn);
  bConflicts = iDBMS == kDBMSSQLServer;
  if (bConflicts || !conn.IsObject() || conn.IsNothing()) return;
  // Our providers classify conflicts into the same native numbers and say so.
  if (auto* c = dynamic_cast<ADODB::Connection*>(conn.AsObject().Get())) {
    try {
      // Only a non-empty string turns conflict handling on; a ComError while reading the property
      // counts as no support.
      Variant v = c->Properties()->Item(Variant(u"Conflict Native Errors"))->Value();
      bConflicts = v.VarType() == vbString && !v.AsString().empty();
    } catch (const ComError&) {
      bConflicts = false;
    }
  }
}

void clsGrid::RaiseGridAction(int32_t action, const Variant& indentify, int16_t& cancel) {
  if (owner_) owner_->GridAction(action, indentify, cancel);
}

// For notices the host cannot veto: whatever it leaves in Cancel is dropped.
void clsGrid::RaiseGridAction(int32_t action, const Variant& indentify) {
  int16_t cancel = 0;
  RaiseGridAction(action, indentify, cancel);
}

void clsGrid::RaiseErrorOccur(int32_t action, int16_t errNo, std::u16string& message) {
  if (owner_) owner_->ErrorOccur(action, errNo, message);
}

// ---- The bound objects ----

void clsGrid::SetRecordset(const Ref<ADODB::Recordset>& arsSource) {
  // The edited row belongs to the record set bound so far, so its edit is dropped before arsUse
  // changes, even when the same set is passed again.
  if (bBound && dbgUse && dbgUse->DataChanged()) dbgUse->SetDataChanged(false);
  // Passing the same record set again skips this, so the binder is not added as a listener twice.
  if (arsUse != arsSource) {
    DetachRecordset();
    arsUse = arsSource;
    if (arsUse) arsUse->AddListener(this);
  }
  if (arsUse && arsUse->State() == ADODB::adStateOpen) {
    CheckBookmark();
    DetectDBMS();
  }
  SetupColumns();
}

void clsGrid::SetGrid(DBGrid* dbgShow) {
  if (dbgShow && dbgShow->DataMode() == 0) {
    Raise(binderr::kGridBoundMode, u"Grid的模式要設為UnBound");
  }
  if (dbgUse && dbgUse != dbgShow && dbgUse->Owner() == static_cast<DBGridEvents*>(this)) {
    dbgUse->SetOwner(nullptr);
  }
  dbgUse = dbgShow;
  if (dbgUse) {
    dbgUse->SetOwner(this);
    dbgUse->SetHeadLines(1.4);
    dbgUse->SetTabAction(2);
    bMDIChild = dbgUse->Parent().MDIChild();
  }
  SetupColumns();
}

bool clsGrid::AllowModify() const {
  // Without a grid, this and SetAllowModify raise kObjectNotSet, not the 11003 of the column
  // members.
  if (!dbgUse) Raise(errc::kObjectNotSet);
  return dbgUse->AllowUpdate();
}

void clsGrid::SetAllowModify(bool bModify) {
  if (!dbgUse) Raise(errc::kObjectNotSet);
  if (bModify && bBound && arsUse && arsUse->LockType() == ADODB::adLockReadOnly) {
    Raise(binderr::kReadOnly, u"這個Recordset只能夠讀取, 不能修改!!");
  }
  dbgUse->SetAllowUpdate(bModify);
}

// ---- Per-column configuration ----

std::u16string clsGrid::ColToolTip(const Variant& vIndex) const {
  RequireGrid();
  return ColInfo[ColumnIndex(vIndex)].ToolTip;
}

void clsGrid::SetColToolTip(const Variant& vIndex, std::u16string sTips) {
  RequireGrid();
  ColInfo[ColumnIndex(vIndex)].ToolTip = std::move(sTips);
}

int16_t clsGrid::InputCase(const Variant& vIndex) const {
  RequireGrid();
  return ColInfo[ColumnIndex(vIndex)].InputCase;
}

void clsGrid::SetInputCase(const Variant& vIndex, int16_t iInputCase) {
  RequireGrid();
  ColInfo[ColumnIndex(vIndex)].InputCase = iInputCase;
}

void clsGrid::SetShowMessage(const Variant& vIndex, int16_t ShowMsg) {
  RequireGrid();
  ColInfo[ColumnIndex(vIndex)].ShowMessage = ShowMsg;
}

Variant clsGrid::DefaultValue(const Variant& vIndex) const {
  RequireGrid();
  return ColInfo[ColumnIndex(vIndex)].DefaultValue;
}

void clsGrid::SetDefaultValue(const Variant& vIndex, const Variant& Default) {
  RequireGrid();
  int16_t col = ColumnIndex(vIndex);
  Variant value = Default.Deref();
  // Starts as refused, so the default is stored only if CheckFieldValue clears the flag. The check
  // works on the local copy, which it may convert.
  bool failed = true;
  CheckFieldValue(col, value, true, failed);
  if (failed) Raise(binderr::kBadDefault, u"欄位預設值設定錯誤!!");
  ColInfo[col].DefaultValue = std::move(value);
}

bool clsGrid::AllowZeroLength(const Variant& vIndex) const {
  RequireGrid();
  return ColInfo[ColumnIndex(vIndex)].AllowZeroLength;
}

void clsGrid::SetAllowZeroLength(const Variant& vIndex, bool Allow) {
  RequireGrid();
  ColInfo[ColumnIndex(vIndex)].AllowZeroLength = Allow;
}

}  // namespace nubra
