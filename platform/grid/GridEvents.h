#pragma once
// The owner side of the unbound grid: the row buffer handed over with the data
// notifications, and the notification interface the grid's owner implements.
// By-reference arguments are C++ references; the grid reads them back after the
// owner returns.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Variant.h"

namespace nubra {

// Error numbers of the grid and its row buffer.
namespace griderr {
inline constexpr int32_t kInvalidPropertyValue = 4098;
inline constexpr int32_t kBadColumnIndex = 6145;
inline constexpr int32_t kColumnNotFound = 6147;
inline constexpr int32_t kBadRowNumber = 6148;
inline constexpr int32_t kUpdateFailed = 6153;
inline constexpr int32_t kAddFailed = 6154;
inline constexpr int32_t kDeleteFailed = 6155;
}  // namespace griderr

// Rows exchanged between the grid and its owner. Rows and columns count from 0.
// Columns are all the grid's columns (hidden ones included) in grid order.
class RowBuffer {
 public:
  RowBuffer(int32_t rows, std::vector<std::u16string> columnNames);
  // The same, its rows made from `recycled` row vectors where there are any
  // (a page read while another scrolls away: no allocation for each row).
  RowBuffer(int32_t rows, std::vector<std::u16string> columnNames,
            std::vector<std::vector<Variant>> recycled);

  // Read: rows asked for (or handed over). Write: rows delivered or accepted;
  // 0..the number asked for, else 4098.
  int32_t RowCount() const noexcept { return rowCount_; }
  void SetRowCount(int32_t count);
  int16_t ColumnCount() const noexcept { return static_cast<int16_t>(names_.size()); }
  // The column's DataField.
  const std::u16string& ColumnName(int16_t col) const;

  const Variant& Bookmark(int32_t row) const {
    CheckRow(row);
    return bookmarks_[static_cast<size_t>(row)];
  }
  void SetBookmark(int32_t row, Variant bookmark);
  const Variant& Value(int32_t row, int16_t col) const;
  // Raises 4098 for a value the grid cannot hold: Decimal, objects, arrays.
  void SetValue(int32_t row, int16_t col, Variant value);

  // True when the buffer accepts values of this kind.
  static bool Accepts(const Variant& value) noexcept;

  // The values of one row without the type check: the grid's own access, and
  // an owner's that stores only values of kinds Accepts takes.
  std::vector<Variant>& RowValues(int32_t row) {
    CheckRow(row);
    return values_[static_cast<size_t>(row)];
  }
  int32_t Capacity() const noexcept { return static_cast<int32_t>(bookmarks_.size()); }
  // Moves a row's bookmark out (the grid taking the rows it was given).
  Variant TakeBookmark(int32_t row) {
    CheckRow(row);
    return std::move(bookmarks_[static_cast<size_t>(row)]);
  }

 private:
  // 6148 for a row outside the buffer, 6145 for a column outside it. Inline:
  // the grid and its owner reach every row of every page through them.
  void CheckRow(int32_t row) const {
    if (row < 0 || row >= Capacity()) RaiseBadRow();
  }
  void CheckCol(int16_t col) const {
    if (col < 0 || col >= ColumnCount()) RaiseBadColumn();
  }
  [[noreturn]] static void RaiseBadRow();
  [[noreturn]] static void RaiseBadColumn();

  std::vector<std::u16string> names_;
  std::vector<Variant> bookmarks_;
  std::vector<std::vector<Variant>> values_;
  int32_t rowCount_;
};

// What the grid tells its owner. Every member has a default that accepts the
// action, so an owner overrides only what it handles. Cancel arguments arrive
// as 0; any non-zero value left in them cancels.
class DBGridEvents {
 public:
  virtual ~DBGridEvents() = default;

  // Data. ReadData: fill rows 0..n-1 and set RowCount to n (fewer = end, 0 = none).
  virtual void UnboundReadData(RowBuffer& rowBuf, Variant& startLocation, bool readPriorRows);
  // RowCount 0 refuses the write.
  virtual void UnboundWriteData(RowBuffer& rowBuf, Variant& writeLocation);
  // newRowBookmark arrives Null; leaving it Null (or RowCount 0) refuses the add.
  virtual void UnboundAddData(RowBuffer& rowBuf, Variant& newRowBookmark);
  // Setting bookmark to Null refuses the delete.
  virtual void UnboundDeleteRow(Variant& bookmark);
  // newLocation arrives Empty: left Empty means "not answered" (the grid then
  // reads rows instead); Null means past either end.
  virtual void UnboundGetRelativeBookmark(Variant& startLocation, int32_t offset,
                                          Variant& newLocation, int32_t& approximatePosition);

  // Editing.
  virtual void BeforeColEdit(int16_t colIndex, int16_t keyAscii, int16_t& cancel);
  virtual void ColEdit(int16_t colIndex);
  virtual void Change();
  virtual void BeforeColUpdate(int16_t colIndex, Variant& oldValue, int16_t& cancel);
  virtual void AfterColUpdate(int16_t colIndex);
  virtual void AfterColEdit(int16_t colIndex);
  virtual void BeforeUpdate(int16_t& cancel);
  virtual void AfterUpdate();
  virtual void BeforeInsert(int16_t& cancel);
  virtual void OnAddNew();
  virtual void AfterInsert();
  virtual void BeforeDelete(int16_t& cancel);
  virtual void AfterDelete();
  virtual void Error(int16_t dataError, int16_t& response);

  // Navigation and layout.
  virtual void RowColChange(Variant& lastRow, int16_t lastCol);
  virtual void Scroll(int16_t& cancel);
  virtual void SelChange(int16_t& cancel);
  virtual void HeadClick(int16_t colIndex);
  virtual void ColResize(int16_t colIndex, int16_t& cancel);
  virtual void RowResize(int16_t& cancel);

  // Focus, keys and mouse. X and Y are twips from the grid's top-left corner.
  virtual void GotFocus();
  virtual void LostFocus();
  virtual void KeyDown(int16_t& keyCode, int16_t& shift);
  virtual void KeyPress(int16_t& keyAscii);
  virtual void KeyUp(int16_t& keyCode, int16_t& shift);
  virtual void MouseDown(int16_t button, int16_t shift, float x, float y);
  virtual void MouseUp(int16_t button, int16_t shift, float x, float y);
  virtual void MouseMove(int16_t button, int16_t shift, float x, float y);
  virtual void Click();
  virtual void DblClick();
};

// Key codes as the key notifications carry them.
namespace vbkey {
inline constexpr int16_t kBack = 8;
inline constexpr int16_t kTab = 9;
inline constexpr int16_t kReturn = 13;
inline constexpr int16_t kShift = 16;
inline constexpr int16_t kControl = 17;
inline constexpr int16_t kMenu = 18;
inline constexpr int16_t kEscape = 27;
inline constexpr int16_t kSpace = 32;
inline constexpr int16_t kPageUp = 33;
inline constexpr int16_t kPageDown = 34;
inline constexpr int16_t kEnd = 35;
inline constexpr int16_t kHome = 36;
inline constexpr int16_t kLeft = 37;
inline constexpr int16_t kUp = 38;
inline constexpr int16_t kRight = 39;
inline constexpr int16_t kDown = 40;
inline constexpr int16_t kInsert = 45;
inline constexpr int16_t kDelete = 46;
inline constexpr int16_t kF2 = 113;
inline constexpr int16_t kF4 = 115;
// What a key processed by an input method reports.
inline constexpr int16_t kProcessKey = 229;
inline constexpr int16_t kShiftMask = 1;
inline constexpr int16_t kCtrlMask = 2;
inline constexpr int16_t kAltMask = 4;
}  // namespace vbkey

}  // namespace nubra
