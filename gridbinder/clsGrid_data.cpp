// clsGrid: the grid's unbound data notifications, answered from the record
// set: reading rows forward and backward (append columns from the host),
// relative bookmarks, writing, adding and deleting a row. The binder keeps no
// rows of its own; bookmarks handed to the grid are the record set's, as Doubles.

#include "gridbinder/clsGrid.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/grid/DBGrid.h"

namespace nubra {
namespace {

// The record set's bookmarks are Doubles already; any other kind is converted.
Variant GridBookmark(Variant bookmark) {
  if (bookmark.VarType() == vbDouble) return bookmark;
  return Variant(CDbl(bookmark));
}

// The value to store into a field of `type` from a grid cell.
Variant ToFieldValue(const Variant& value, int32_t type) {
  if (type == ADODB::adDate) return value.VarType() == vbDate ? value : Variant::Null();
  if (value.IsNull()) return Variant();
  return value;
}

// A value the row buffer refused, as the grid can show it: a Decimal as the
// Double of the same value (as its text when a Double cannot hold all its
// digits), anything else as its text, or nothing.
Variant ShowableValue(const Variant& value) {
  try {
    if (value.VarType() == vbDecimal) {
      const Decimal& d = value.AsDecimal();
      double x = DecimalToDouble(d);
      if (DecimalCompare(DecimalFromDouble(x), d) == 0) return Variant(x);
      return Variant(DecimalToText(d));
    }
    if (value.IsArray() || value.IsObject()) return Variant();
    return Variant(CStr(value));
  } catch (const ComError&) {
    return Variant();
  }
}

// Field types whose values (or Null) the row buffer always takes.
bool AlwaysShowable(int32_t type) {
  switch (type) {
    case ADODB::adSmallInt:
    case ADODB::adInteger:
    case ADODB::adSingle:
    case ADODB::adDouble:
    case ADODB::adCurrency:
    case ADODB::adDate:
    case ADODB::adBoolean:
    case ADODB::adUnsignedTinyInt:
    case ADODB::adChar:
    case ADODB::adWChar:
    case ADODB::adDBDate:
    case ADODB::adDBTime:
    case ADODB::adDBTimeStamp:
    case ADODB::adVarChar:
    case ADODB::adLongVarChar:
    case ADODB::adVarWChar:
    case ADODB::adLongVarWChar:
      return true;
    default:
      return false;
  }
}

}  // namespace

void clsGrid::StoreCell(RowBuffer& rowBuf, int32_t row, int16_t col, Variant value) {
  // A value the buffer would refuse (4098) goes in as the grid can show it.
  if (!RowBuffer::Accepts(value)) value = ShowableValue(value);
  rowBuf.SetValue(row, col, std::move(value));
}

void clsGrid::FetchAppendData() {
  // The host gets copies of the names; what it leaves in Datas is checked.
  std::vector<std::u16string> names = sAppendField;
  if (owner_) owner_->GetAppendData(iAppendCount, names, vAppendData);
  if (static_cast<int16_t>(vAppendData.size()) != iAppendCount) {
    sLastError =
        u"GetAppendData: Datas 的大小必須是 " + CStr(Variant(int32_t{iAppendCount})) + u"。";
    vAppendData.resize(static_cast<size_t>(iAppendCount));
    RaiseErrorOccur(gridaction::kHostDataRefused, -1, sLastError);
  }
}

void clsGrid::UnboundReadData(RowBuffer& rowBuf, Variant& startLocation, bool readPriorRows) {
  if (!bBound) {
    rowBuf.SetRowCount(0);
    return;
  }
  ADODB::Recordset& rs = *arsUse;
  int32_t wanted = rowBuf.RowCount();
  int32_t i = 0;
  try {
    Variant remembered;
    if (!rs.IsBOF() && !rs.IsEOF()) remembered = rs.Bookmark();
    const Variant& start = startLocation.Deref();
    if (start.IsNull()) {
      if (readPriorRows) {
        rs.MoveLast();
      } else {
        rs.MoveFirst();
      }
    } else {
      rs.SetBookmark(start);
      if (readPriorRows) {
        rs.MovePrevious();
      } else {
        rs.MoveNext();
      }
    }
    ReadRows(rowBuf, wanted, readPriorRows, i);
    if (!remembered.IsEmpty()) rs.SetBookmark(remembered);
  } catch (const ComError&) {
    // The rows completed so far are delivered.
  }
  rowBuf.SetRowCount(i);
}

void clsGrid::ReadRows(RowBuffer& rowBuf, int32_t wanted, bool readPriorRows, int32_t& i) {
  ADODB::Recordset& rs = *arsUse;
  // Which cells a record fills, worked out once per read: fields whose values
  // the row buffer always takes go straight into its cells; fields of other
  // kinds (a Decimal, say) go through the check; binary fields show empty.
  int16_t columns = rowBuf.ColumnCount();
  ReadPlan& plan = readPlan;
  std::vector<int32_t>& direct = plan.direct;
  std::vector<int16_t>& directCol = plan.directCol;
  std::vector<std::pair<int16_t, int32_t>>& checked = plan.checked;
  std::vector<int16_t>& binary = plan.binary;
  direct.clear();
  directCol.clear();
  checked.clear();
  binary.clear();
  for (int16_t j = 0; j < columns && j < static_cast<int16_t>(ColInfo.size()); ++j) {
    const ColumnInfo& info = ColInfo[j];
    if (info.FieldIndex < 0) continue;
    if (!WrittenFromGrid(j)) {
      binary.push_back(j);
    } else if (AlwaysShowable(info.FieldType)) {
      direct.push_back(info.FieldIndex);
      directCol.push_back(j);
    } else {
      checked.emplace_back(j, info.FieldIndex);
    }
  }
  // Without append columns and checked fields, nothing needs each record
  // current: the page is read in one pass, straight into the row buffer.
  if (iAppendCount <= 0 && checked.empty() && i < wanted && !rs.IsBOF() && !rs.IsEOF()) {
    const size_t rows = static_cast<size_t>(wanted - i);
    std::vector<Variant*>& pageCells = plan.cells;
    std::vector<double>& bookmarks = plan.bookmarks;
    pageCells.resize(rows * direct.size());
    bookmarks.resize(rows);
    for (size_t r = 0; r < rows; ++r) {
      std::vector<Variant>& row = rowBuf.RowValues(i + static_cast<int32_t>(r));
      for (size_t k = 0; k < directCol.size(); ++k)
        pageCells[r * direct.size() + k] = &row[static_cast<size_t>(directCol[k])];
    }
    const size_t read = rs.ReadRecords(rows, readPriorRows, direct, pageCells, bookmarks);
    for (size_t r = 0; r < read; ++r, ++i) {
      rowBuf.SetBookmark(i, Variant(bookmarks[r]));
      for (int16_t j : binary) rowBuf.SetValue(i, j, Variant());
    }
  }
  std::vector<Variant*> cells(direct.size());
  // Each record is read whole from the record set's storage into the row
  // buffer (it holds its rows in memory: no arrays are built around them, as
  // GetRows would). The record stays current while the host fills the append
  // columns.
  while (i < wanted && !rs.IsBOF() && !rs.IsEOF()) {
    rowBuf.SetBookmark(i, GridBookmark(rs.Bookmark()));
    std::vector<Variant>& row = rowBuf.RowValues(i);
    for (size_t k = 0; k < directCol.size(); ++k) {
      cells[k] = &row[static_cast<size_t>(directCol[k])];
    }
    rs.CurrentValues(direct, cells);
    for (const auto& [j, f] : checked) StoreCell(rowBuf, i, j, rs.FieldValue(f));
    for (int16_t j : binary) rowBuf.SetValue(i, j, Variant());
    if (iAppendCount > 0) {
      FetchAppendData();
      for (int16_t j = static_cast<int16_t>(iAppendCount - 1); j >= 0; --j) {
        if (iAppendCol[j] < columns) StoreCell(rowBuf, i, iAppendCol[j], vAppendData[j]);
      }
    }
    if (readPriorRows) {
      rs.MovePrevious();
    } else {
      rs.MoveNext();
    }
    ++i;
  }
}

void clsGrid::UnboundGetRelativeBookmark(Variant& startLocation, int32_t offset,
                                         Variant& newLocation, int32_t& approximatePosition) {
  if (!bBound) {
    newLocation = Variant::Null();
    return;
  }
  ADODB::Recordset& rs = *arsUse;
  try {
    Variant remembered;
    if (!rs.IsBOF() && !rs.IsEOF()) remembered = rs.Bookmark();
    rs.SetBookmark(startLocation.Deref());
    rs.Move(offset);
    if (rs.IsBOF() || rs.IsEOF()) {
      newLocation = Variant::Null();
    } else {
      newLocation = GridBookmark(rs.Bookmark());
      if (rs.Supports(ADODB::adApproxPosition)) approximatePosition = rs.AbsolutePosition();
    }
    if (!remembered.IsEmpty()) rs.SetBookmark(remembered);
  } catch (const ComError&) {
    newLocation = Variant::Null();
  }
}

void clsGrid::UnboundWriteData(RowBuffer& rowBuf, Variant& writeLocation) {
  RaiseGridAction(gridaction::kWriteData, Variant::Null());
  if (bRefuseWrite) {
    rowBuf.SetRowCount(0);
    bRefuseWrite = false;
    FocusGrid();
    return;
  }
  ADODB::Recordset& rs = *arsUse;
  bOwnEdit = false;
  // Where the copy stands: a column, -1 once every column is copied, -2 before
  // the row is found.
  int16_t j = -2;
  try {
    rs.SetBookmark(writeLocation.Deref());
    for (j = static_cast<int16_t>(rowBuf.ColumnCount() - 1); j >= 0; --j) {
      const Variant& v = rowBuf.Value(0, j);
      if (!WrittenFromGrid(j) || v.IsNull()) continue;
      StoreField(rowBuf.ColumnName(j), ToFieldValue(v, ColInfo[j].FieldType));
    }
    rs.Update();
    bOwnEdit = false;
    sLastError.clear();
  } catch (const ComError& e) {
    if (j == -1) {
      sLastError = e.Description();
      bool handled = false;
      HandleConflict(3, e.Number(), handled);
      if (handled) return;
    } else if (j >= 0) {
      sLastError = u"[" + rowBuf.ColumnName(j) + u"] 欄位" + e.Description();
    } else {
      sLastError = e.Description();
    }
    CancelOwnEdit();
    if (!sLastError.empty()) RaiseErrorOccur(gridaction::kWriteData, 1, sLastError);
    rowBuf.SetRowCount(0);
    FocusGrid();
  }
}

void clsGrid::UnboundAddData(RowBuffer& rowBuf, Variant& newRowBookmark) {
  if (bRefuseWrite) {
    newRowBookmark = Variant::Null();
    bRefuseWrite = false;
    FocusGrid();
    return;
  }
  ADODB::Recordset& rs = *arsUse;
  int16_t j = -2;
  try {
    rs.AddNew();
    bOwnEdit = true;
    for (j = static_cast<int16_t>(rowBuf.ColumnCount() - 1); j >= 0; --j) {
      if (!WrittenFromGrid(j)) continue;
      StoreField(rowBuf.ColumnName(j), ToFieldValue(rowBuf.Value(0, j), ColInfo[j].FieldType));
    }
    rs.Update();
    bOwnEdit = false;
  } catch (const ComError& e) {
    if (j == -1) {
      sLastError = e.Description();
      bool handled = false;
      HandleConflict(1, e.Number(), handled);
      if (handled) {
        newRowBookmark = Variant(-1.0);  // matches no record until the rows are read again
        return;
      }
    } else if (j >= 0) {
      sLastError = u"[" + rowBuf.ColumnName(j) + u"] 欄位" + e.Description();
    } else {
      sLastError = e.Description();
    }
    CancelOwnEdit();
    RaiseErrorOccur(gridaction::kWriteData, 1, sLastError);
    newRowBookmark = Variant::Null();
    FocusGrid();
    return;
  }
  // The added record stays current after Update, wherever a sort puts it.
  newRowBookmark = GridBookmark(rs.Bookmark());
  sLastError.clear();
}

void clsGrid::UnboundDeleteRow(Variant& bookmark) {
  ADODB::Recordset& rs = *arsUse;
  try {
    rs.SetBookmark(bookmark.Deref());
    bOwnEdit = true;
    rs.Delete(ADODB::adAffectCurrent);
    bOwnEdit = false;
    rs.MoveNext();
    sLastError.clear();
  } catch (const ComError& e) {
    bool handled = false;
    HandleConflict(2, e.Number(), handled);
    if (handled) return;
    CancelOwnEdit();
    std::u16string message = e.Description();
    RaiseErrorOccur(gridaction::kDeleteFailed, 1, message);
    bookmark = Variant::Null();
  }
}

}  // namespace nubra
