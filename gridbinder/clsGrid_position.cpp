// clsGrid: moving between the grid's current row and the record set's current
// record, and redrawing while keeping a position.

#include "gridbinder/clsGrid.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/grid/DBGrid.h"

namespace nubra {
namespace {

// Keeps the grid's drawing frozen and the binder's refreshing flag set for a
// scope, and releases both however the scope ends.
class RefreshScope {
 public:
  // The flag is raised whether or not drawing is frozen. Grid and flag are held by reference and
  // must outlive the scope.
  RefreshScope(DBGrid& grid, bool& refreshing, bool freeze)
      : grid_(grid), refreshing_(refreshing), freeze_(freeze) {
    refreshing_ = true;
    if (freeze_) grid_.LockWindowUpdate(true);
  }
  ~RefreshScope() {
    if (freeze_) grid_.LockWindowUpdate(false);
    refreshing_ = false;
  }
  RefreshScope(const RefreshScope&) = delete;
  RefreshScope& operator=(const RefreshScope&) = delete;

 private:
  DBGrid& grid_;
  bool& refreshing_;
  bool freeze_;
};

// The grid's bookmarks are Doubles; converting the record set's bookmark to the same type lets the
// two be compared and assigned.
Variant AsGridBookmark(const Variant& bookmark) { return Variant(CDbl(bookmark)); }

}  // namespace

// Moves the record set to the grid's row, despite the order of the words in the name. Mode 0 is an
// existing row, mode 1 the blank new-row line, which corresponds to the position after the last
// record. In other modes, and after an error, the position is left as it is.
void clsGrid::RecordsetToGrid() {
  if (!dbgUse || !arsUse) return;
  try {
    switch (dbgUse->AddNewMode()) {
      case 0:
        arsUse->SetBookmark(dbgUse->Bookmark());
        break;
      case 1: {
        bool moved = true;
        try {
          arsUse->MoveLast();
        } catch (const ComError&) {
          moved = false;
        }
        // Skipped when MoveLast failed, as it does on an empty record set, where there is no
        // record to step past.
        if (moved) arsUse->MoveNext();
        break;
      }
      default:
        break;
    }
  } catch (const ComError&) {
  }
}

// The opposite direction: moves the grid to the record set's record. It prefers to shift the
// current line within the visible rows and sets the bookmark when the target is out of view.
void clsGrid::GridToRecordset() {
  if (!bBound) return;
  ADODB::Recordset& rs = *arsUse;
  DBGrid& g = *dbgUse;
  int32_t count = rs.RecordCount();
  if (count == 0) return;
  Variant saved;
  if (!rs.IsEOF() && !rs.IsBOF()) {
    saved = AsGridBookmark(rs.Bookmark());
    // Already on the same record and visible, so the grid need not move.
    if (g.Row() >= 0 && g.Bookmark() == saved) return;
  }
  if (rs.Supports(ADODB::adApproxPosition)) {
    int32_t t = rs.AbsolutePosition();
    bool place = true;
    if (t == ADODB::adPosBOF) {
      rs.MoveFirst();
      t = 1;
    } else if (t == ADODB::adPosEOF) {
      if (!g.AllowAddNew()) {
        rs.MovePrevious();
        t = rs.AbsolutePosition();
      } else if (g.AddNewMode() == 1) {
        // The grid already stands on the new-row line, which is where the end of the data belongs.
        place = false;
      } else {
        // The new-row line counts as the position after the last record: with 5 records it is 6.
        t = count + 1;
      }
    }
    if (!place) return;
    int32_t row = g.Row();
    if (row >= 0) {
      int32_t p;
      if (g.AddNewMode() == 1) {
        p = count + 1;
      } else {
        // The record set visits the grid's record just to learn its position, then goes back.
        rs.SetBookmark(g.Bookmark());
        p = rs.AbsolutePosition();
        if (!saved.IsEmpty()) rs.SetBookmark(saved);
      }
      int32_t r = row + t - p;
      if (r >= 0 && r < g.VisibleRows()) {
        g.SetRow(r);
      } else if (!saved.IsEmpty()) {
        g.SetBookmark(saved);
      }
    } else if (!saved.IsEmpty()) {
      g.SetBookmark(saved);
    }
  } else if (!saved.IsEmpty()) {
    g.SetBookmark(saved);
  }
  // Ends on the record it began with, wherever the grid's own moves left the record set.
  if (!saved.IsEmpty() && !rs.IsEOF()) rs.SetBookmark(saved);
}

// The position is read before the refresh. Without a current record it stays Empty, and the grid
// is then not repositioned.
void clsGrid::ReBind() {
  if (!bBound) return;
  Variant here;
  try {
    if (arsUse->Supports(ADODB::adBookmark) && !arsUse->IsEOF() && !arsUse->IsBOF()) {
      here = arsUse->Bookmark();
    }
  } catch (const ComError&) {
  }
  if (dbgUse->DataChanged()) dbgUse->SetDataChanged(false);
  dbgUse->Refresh();
  if (arsUse->Supports(ADODB::adBookmark)) dbgUse->SetApproxCount(arsUse->RecordCount());
  if (dbgUse->Visible() && !here.IsEmpty()) dbgUse->SetBookmark(AsGridBookmark(here));
}

void clsGrid::Refresh() {
  if (!bBound) return;
  DBGrid& g = *dbgUse;
  if (g.AddNewMode() != 0) {
    RefreshScope scope(g, bRefreshing, true);
    // Taken before the refresh, which can change them. They are put back in the order first row,
    // line, column, because the line number counts from the first row shown.
    Variant firstRow = g.FirstRow();
    int32_t row = g.Row();
    int16_t col = g.Col();
    if (g.DataChanged()) g.SetDataChanged(false);
    g.Refresh();
    if (arsUse->Supports(ADODB::adBookmark)) g.SetApproxCount(arsUse->RecordCount());
    if (!firstRow.IsNull()) g.SetFirstRow(firstRow);
    if (row >= 0) {
      g.SetRow(row);
    } else if (!arsUse->IsEOF() && !arsUse->IsBOF()) {
      // An off-screen new row has no line to come back to: the grid goes to
      // the record set's record (the row just written, after Update).
      GridToRecordset();
    }
    g.SetCol(col);
  } else {
    RefreshScope scope(g, bRefreshing, false);
    // The grid keeps an off-screen current row only by its line: bring the
    // same record back instead, so that the current row does not change.
    Variant current = g.Row() < 0 ? g.Bookmark() : Variant::Null();
    if (g.DataChanged()) g.SetDataChanged(false);
    g.ReBind();
    if (arsUse->Supports(ADODB::adBookmark)) g.SetApproxCount(arsUse->RecordCount());
    // Null means that the row was on screen and the grid kept it itself; setting an equal bookmark
    // again is avoided.
    if (!current.IsNull() && !IsTrue(VarEq(g.Bookmark(), current))) g.SetBookmark(current);
  }
}

// Fetches the values again first, so that the redraw shows the new ones.
void clsGrid::ReSync(int32_t AffectedRecords, int32_t ResyncValues) {
  if (!bBound) return;
  arsUse->Resync(static_cast<ADODB::AffectEnum>(AffectedRecords),
                 static_cast<ADODB::ResyncEnum>(ResyncValues));
  Refresh();
}

// Searches from the grid's row rather than from wherever the record set stands. Without a match
// the record set returns to that row and the grid does not move.
bool clsGrid::Find(std::u16string_view Criteria, int32_t SkipRecords, int32_t SerachDirection,
                   const Variant& start) {
  if (!bBound || arsUse->RecordCount() == 0) return false;
  RecordsetToGrid();
  arsUse->Find(Criteria, SkipRecords, static_cast<ADODB::SearchDirectionEnum>(SerachDirection),
               start);
  if (arsUse->IsBOF() || arsUse->IsEOF()) {
    RecordsetToGrid();
    return false;
  }
  // Gives GridToRecordset a visible line from which to work out the distance.
  if (dbgUse->Row() == -1) dbgUse->SetRow(0);
  GridToRecordset();
  return true;
}

}  // namespace nubra
