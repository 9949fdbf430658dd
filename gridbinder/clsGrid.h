#pragma once
// clsGrid: binds one DBGrid, running in unbound mode, to one ADO record set.
// The grid never talks to the record set: it asks the binder for rows through
// its unbound notifications, and the binder keeps the column model (ColumnInfo),
// checks typed values against the fields, writes changed rows back, resolves
// write conflicts with other users, and tells the host form everything through
// clsGridEvents (clsGridEvents.h).
//
//   clsGrid binder;
//   binder.SetOwner(&form);             // a clsGridEvents, optional
//   binder.SetGrid(&form.dbgData);      // 11000 for a grid in bound mode
//   binder.SetRecordset(rs);            // 10002 without bookmarks
//   binder.SetColToolTip(Variant(int16_t{1}), u"...");
//
// Columns are addressed by a variant: a 16-bit integer is the grid column index
// itself; anything else (a Long, a name) goes through the grid's Columns and
// that column's ColIndex is used. An index outside the model raises 9; the
// per-column members raise 11003 while no grid is set.
//
// The binder neither owns nor closes the grid or the record set. It detaches
// itself from both when it goes (the grid's owner, the record set's listeners),
// so the grid must outlive the binder or be detached first (SetGrid(nullptr)):
// a form declares its grid before its binder. Everything runs on the UI thread.
//
// The source is split by concern: clsGrid.cpp (state and configuration),
// clsGrid_open.cpp (opening, column set-up, fetch events), clsGrid_position.cpp
// (positioning and redrawing), clsGrid_check.cpp (field checks, RowIDs),
// clsGrid_write.cpp (Update), clsGrid_conflict.cpp (conflicts), clsGrid_data.cpp
// (the unbound data notifications), clsGrid_rowedit.cpp (the row-edit
// notifications that the write path rests on).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gridbinder/ColumnInfo.h"
#include "gridbinder/clsGridEvents.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetEvents.h"
#include "platform/core/DispatchObject.h"
#include "platform/core/Variant.h"
#include "platform/grid/GridEvents.h"

namespace nubra {

class DBGrid;
class PictureBox;

// Error numbers the binder raises.
namespace binderr {
inline constexpr int32_t kNoBookmark = 10002;     // the record set cannot use bookmarks
inline constexpr int32_t kGridBoundMode = 11000;  // the grid is in bound mode
inline constexpr int32_t kReadOnly = 11001;       // read-only record set, or a TimeStamp field
inline constexpr int32_t kNoGrid = 11003;         // no grid set yet
inline constexpr int32_t kBadDefault = 11004;     // the field refuses the default value
}  // namespace binderr

class clsGrid : private DBGridEvents, private ADODB::RecordsetEvents {
 public:
  clsGrid();
  ~clsGrid() override;
  clsGrid(const clsGrid&) = delete;
  clsGrid& operator=(const clsGrid&) = delete;

  // ---- Public variables ----
  // Once a column model exists, later set-ups keep the grid's columns.
  bool KeepCol = false;
  // Columns built from the fields show a key field's caption with "$".
  bool ShowKeyColumn = false;

  // ---- The host and the bound objects ----
  // The receiver of the binder's events (not owned; nullptr for none).
  void SetOwner(clsGridEvents* owner) noexcept { owner_ = owner; }
  clsGridEvents* Owner() const noexcept { return owner_; }

  // Drops a pending row edit, attaches the record set (its fetch events come to
  // the binder), checks bookmarks (10002) and the kind of database of an open
  // one, then sets up the columns. A null record set unbinds.
  void SetRecordset(const Ref<ADODB::Recordset>& arsSource);
  Ref<ADODB::Recordset> Recordset() const { return arsUse; }
  // Attaches the grid (11000 for one in bound mode, nothing changed), sets its
  // HeadLines and TabAction, then sets up the columns. nullptr detaches.
  void SetGrid(DBGrid* dbgShow);
  DBGrid* Grid() const noexcept { return dbgUse; }

  // The grid's AllowUpdate; true on a bound read-only record set raises 11001.
  bool AllowModify() const;
  void SetAllowModify(bool bModify);

  // ---- Per-column configuration (11003 without a grid, 9 for a bad column) ----
  std::u16string ColToolTip(const Variant& vIndex) const;
  void SetColToolTip(const Variant& vIndex, std::u16string sTips);
  int16_t InputCase(const Variant& vIndex) const;
  void SetInputCase(const Variant& vIndex, int16_t iInputCase);
  void SetShowMessage(const Variant& vIndex, int16_t ShowMsg);
  // A copy of the column's default. Setting checks and converts it for the
  // field (11004 when refused, the reason in LastError) and keeps the old one
  // on failure.
  Variant DefaultValue(const Variant& vIndex) const;
  void SetDefaultValue(const Variant& vIndex, const Variant& Default);
  bool AllowZeroLength(const Variant& vIndex) const;
  void SetAllowZeroLength(const Variant& vIndex, bool Allow);

  // ---- Opening and column set-up ----
  // Opens the binder's record set (creating one when there is none) on sSource
  // through objUse (a connection or a connection string) and sets up the
  // columns. vColumns, when given, is Array(Array(DataField...), Array(Caption...))
  // and rebuilds the grid's columns first (a caption starting "-" stays hidden).
  // A failing Open is raised again with its number and description.
  void OpenRecordset(std::u16string_view sSource, const Variant& objUse, int32_t iCursorType,
                     int32_t iLockType, int32_t iOption, int16_t CatchSize, bool bRefresh,
                     const Variant& vColumns = Variant::Missing(), std::u16string_view sFilter = {},
                     std::u16string_view sSort = {});
  // Redraws the rows (edits of the current row dropped) and sets ApproxCount.
  void ReShowGrid();
  // Fits every visible column's width to its field.
  void FitColWith();

  // ---- Positioning and redrawing ----
  // Moves the record set to the grid's current row (failures ignored).
  void RecordsetToGrid();
  // Moves the grid to the record set's current record, inside the visible rows
  // where it can.
  void GridToRecordset();
  // Redraws keeping the record set's current record.
  void ReBind();
  // Redraws keeping the grid's top row, row and column; drawing is frozen meanwhile.
  void Refresh();
  // Re-reads values from the database, then Refresh.
  void ReSync(int32_t AffectedRecords, int32_t ResyncValues);
  // Searches from the grid's current row; true when a record was found and shown.
  bool Find(std::u16string_view Criteria, int32_t SkipRecords, int32_t SerachDirection,
            const Variant& start = Variant::Missing());

  // ---- Writing back ----
  // Writes the grid's current row into the record set: true when written or
  // when nothing needed writing. Failures are reported through ErrorOccur 24.
  bool Update();

  // ---- Read-only views of the binder's state ----
  const std::u16string& LastError() const noexcept { return sLastError; }
  bool Bound() const noexcept { return bBound; }
  const std::vector<ColumnInfo>& ColumnModel() const noexcept { return ColInfo; }
  int16_t MaxCol() const noexcept { return iMaxCol; }
  int16_t AppendCount() const noexcept { return iAppendCount; }
  const std::vector<std::u16string>& AppendFields() const noexcept { return sAppendField; }
  const std::vector<int16_t>& AppendCols() const noexcept { return iAppendCol; }
  // -1 without a "RowID" column, else the highest RowID handed out.
  int16_t RowIDCounter() const noexcept { return iRowID; }
  // Kind of database behind the record set (GetDBMSType).
  int16_t DBMS() const noexcept { return iDBMS; }
  // True when write conflicts are classified: SQL Server, or a connection
  // carrying the "Conflict Native Errors" property.
  bool HandlesConflicts() const noexcept { return bConflicts; }

  // ---- The message tip window and the editing state (read-only views) ----
  // This binder's tip window on the grid's form, looked up by its name each
  // time (the form may unload it); nullptr while there is none.
  PictureBox* TipWindow() const;
  // The tip's control name: "picShowMsg" followed by the grid's name (and
  // control-array index), so that binders on one form never share a tip.
  std::u16string TipWindowName() const;
  // Highlighted tip line, -1 for none; the line values the host gave.
  int16_t TipLine() const noexcept { return iTipLine; }
  const Variant& TipData() const noexcept { return vTipData; }
  float TipLineHeight() const noexcept { return sngTipLineHeight; }

 private:
  // ---- clsGrid.cpp ----
  void RequireGrid() const;
  int16_t ColumnIndex(const Variant& vIndex) const;
  void FocusGrid();
  void DetachRecordset();
  void DetectDBMS();
  void RaiseGridAction(int32_t action, const Variant& indentify, int16_t& cancel);
  void RaiseGridAction(int32_t action, const Variant& indentify);
  void RaiseErrorOccur(int32_t action, int16_t errNo, std::u16string& message);

  // ---- clsGrid_open.cpp ----
  void SetupColumns();
  void SetColumns(DBGrid& grid, const Variant& vColumns);
  void CheckBookmark();
  float GetColWidth(int16_t c) const;
  void BuildColumnsFromFields();
  void MapColumnsToFields();
  void ClearAppendColumns();
  void FillFieldInfo(ColumnInfo& info, int16_t fieldIndex);
  void FetchProgress(int32_t progress, int32_t maxProgress, ADODB::EventStatusEnum& adStatus,
                     ADODB::Recordset& pRecordset) override;
  void FetchComplete(const ComError* pError, ADODB::EventStatusEnum& adStatus,
                     ADODB::Recordset& pRecordset) override;
  void BindAfterFetch();

  // ---- clsGrid_check.cpp ----
  void CheckFieldValue(int16_t col, Variant& value, bool checkEmpty, bool& failed);
  void CheckNewRow(bool& ok);
  void NextRowID(bool advance, int16_t& newId);
  std::vector<int16_t> ReadRowIDs();

  // ---- clsGrid_write.cpp ----
  bool EditPending() const;
  // Puts the record set on the grid's current row: empty, or why it cannot.
  std::u16string MoveToGridRow();
  void CancelOwnEdit();
  bool RowIDNeeded(bool adding);
  void StoreField(const std::u16string& name, const Variant& value);

  // ---- clsGrid_conflict.cpp ----
  // mode: 1 add, 2 delete, 3 change; caughtNumber: the error the write raised.
  void HandleConflict(int16_t mode, int32_t caughtNumber, bool& handled);
  void ForceUpdate(ADODB::Recordset& rs);
  int32_t ConflictCode(int32_t caughtNumber) const;

  // ---- clsGrid_data.cpp: the unbound data notifications ----
  void UnboundReadData(RowBuffer& rowBuf, Variant& startLocation, bool readPriorRows) override;
  void UnboundGetRelativeBookmark(Variant& startLocation, int32_t offset, Variant& newLocation,
                                  int32_t& approximatePosition) override;
  void UnboundWriteData(RowBuffer& rowBuf, Variant& writeLocation) override;
  void UnboundAddData(RowBuffer& rowBuf, Variant& newRowBookmark) override;
  void UnboundDeleteRow(Variant& bookmark) override;
  // Reads up to `wanted` rows from the current record on; `i` counts the rows completed.
  void ReadRows(RowBuffer& rowBuf, int32_t wanted, bool readPriorRows, int32_t& i);
  void StoreCell(RowBuffer& rowBuf, int32_t row, int16_t col, Variant value);
  void FetchAppendData();
  bool WrittenFromGrid(int16_t col) const;

  // ---- clsGrid_rowedit.cpp: row-edit notifications of the write path ----
  void BeforeColUpdate(int16_t colIndex, Variant& oldValue, int16_t& cancel) override;
  void AfterColUpdate(int16_t colIndex) override;
  void BeforeUpdate(int16_t& cancel) override;
  void AfterUpdate() override;
  void BeforeInsert(int16_t& cancel) override;
  void OnAddNew() override;
  void BeforeDelete(int16_t& cancel) override;
  void AfterDelete() override;
  void RaiseVetoable(int32_t action, const Variant& indentify, int16_t& cancel);

  clsGridEvents* owner_ = nullptr;

  // The bound objects.
  Ref<ADODB::Recordset> arsUse;
  DBGrid* dbgUse = nullptr;

  // State.
  bool bBound = false;
  bool bNoField = false;
  bool bSetupDone = false;  // the last set-up completed (columns built or mapped)
  std::u16string sLastError;
  int16_t iMaxCol = 0;
  std::vector<ColumnInfo> ColInfo;
  int16_t iAppendCount = 0;
  std::vector<int16_t> iAppendCol;
  std::vector<std::u16string> sAppendField;
  std::vector<Variant> vAppendData;
  int16_t iDBMS = 0;
  bool bConflicts = false;
  bool bRequery = false;
  bool bReShow = false;
  int16_t iRowID = 0;
  bool bRefreshing = false;
  bool bRefuseWrite = false;
  bool bOwnEdit = false;  // the record set's pending edit was opened by this binder
  bool bMDIChild = false;

  // ---- clsGrid_events.cpp: focus, mouse, keys, typing, cell edits, moves ----
  void GotFocus() override;
  void LostFocus() override;
  void MouseDown(int16_t button, int16_t shift, float x, float y) override;
  void MouseUp(int16_t button, int16_t shift, float x, float y) override;
  void MouseMove(int16_t button, int16_t shift, float x, float y) override;
  void DblClick() override;
  void KeyDown(int16_t& keyCode, int16_t& shift) override;
  void KeyPress(int16_t& keyAscii) override;
  void KeyUp(int16_t& keyCode, int16_t& shift) override;
  void Change() override;
  void BeforeColEdit(int16_t colIndex, int16_t keyAscii, int16_t& cancel) override;
  void ColEdit(int16_t colIndex) override;
  void HeadClick(int16_t colIndex) override;
  void RowColChange(Variant& lastRow, int16_t lastCol) override;
  void ColResize(int16_t colIndex, int16_t& cancel) override;
  void RowResize(int16_t& cancel) override;
  void Scroll(int16_t& cancel) override;
  void SelChange(int16_t& cancel) override;
  // The model of the grid's current column; nullptr when there is none.
  const ColumnInfo* CurrentColumnInfo() const;
  bool GridHasFocus() const;
  void TakeSnapshot();
  void RestoreSnapshot();

  // ---- clsGrid_toggle.cpp ----
  void ToggleBoolCell();

  // ---- clsGrid_tip.cpp: the message tip window ----
  void ShowTipWindow();
  void RemoveTipWindow();
  void PlaceTipWindow();
  void InvertTipLine();
  void PickTipValue(const Variant& value);
  void HideTipWindow();
  void MoveTipLine(int16_t line);
  int32_t TipLineCount() const;
  bool TipLinesUsable(const Variant& headLine);
  void DrawTipWindow(PictureBox& tip, const std::vector<std::u16string>& captions,
                     const std::vector<std::u16string>& values, float capW);
  PictureBox& CreateTipWindow(const std::u16string& name);
  void TipGotFocus();
  void TipLostFocus();
  void TipKeyUp(int16_t keyCode, int16_t shift);
  void TipMouseMove(float y);
  void TipClick();
  void PickTipLine();

  // Cell editor snapshot (taken at key-down and at every move onto a column).
  int16_t iSelStart = 0;
  int16_t iSelLength = 0;
  std::u16string sEditText;
  // Grid row and column under the last left-button press, -1 for none.
  int32_t lMouseRow = -1;
  int32_t lMouseCol = -1;
  bool bSetText = false;  // the binder itself is rewriting the cell text
  // The tip window.
  Variant vTipData;
  float sngTipLineHeight = 0;
  int16_t iTipLine = -1;
  bool bTipPicked = false;
  // ReadRows' working lists, kept between pages so that a page allocates none.
  struct ReadPlan {
    std::vector<int32_t> direct;                       // fields read straight into cells
    std::vector<int16_t> directCol;                    // their grid columns
    std::vector<std::pair<int16_t, int32_t>> checked;  // grid column, field
    std::vector<int16_t> binary;                       // columns shown empty
    std::vector<Variant*> cells;
    std::vector<double> bookmarks;
  } readPlan;
};

}  // namespace nubra
