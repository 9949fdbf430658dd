#pragma once
// Test support for the grid and its owners: an owner that serves rows from
// memory and records every notification with its arguments, and a driver that
// types, clicks and scrolls through the same entry points as the widget.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/grid/GridCore.h"

namespace nubra {
class DBGrid;
}

namespace nubra::gridtesting {

// A value as the notification log writes it: Null, Empty, 12, 1.5, "text", True.
std::string Show(const Variant& v);

// Rows in memory, bookmarks are Doubles (1, 2, 3, ... as rows are added).
class MemoryOwner : public DBGridEvents {
 public:
  // Column names (DataFields) in grid order and the rows' values in that order.
  MemoryOwner() = default;
  void AddRow(std::vector<Variant> values);
  int32_t Size() const noexcept { return static_cast<int32_t>(rows_.size()); }
  const std::vector<Variant>& RowValues(int32_t position) const { return rows_[position].values; }
  // Bookmark of the row at a position (0-based).
  Variant BookmarkAt(int32_t position) const { return Variant(rows_[position].bookmark); }
  // Whether UnboundGetRelativeBookmark is answered.
  bool answerRelative = true;
  // How many rows were read and how many read requests came.
  int64_t rowsRead = 0;
  int64_t readCalls = 0;

  void UnboundReadData(RowBuffer& rowBuf, Variant& startLocation, bool readPriorRows) override;
  void UnboundWriteData(RowBuffer& rowBuf, Variant& writeLocation) override;
  void UnboundAddData(RowBuffer& rowBuf, Variant& newRowBookmark) override;
  void UnboundDeleteRow(Variant& bookmark) override;
  void UnboundGetRelativeBookmark(Variant& startLocation, int32_t offset, Variant& newLocation,
                                  int32_t& approximatePosition) override;

 protected:
  struct Stored {
    double bookmark;
    std::vector<Variant> values;
  };
  // Position of a bookmark, -1 when there is none.
  int32_t Find(const Variant& bookmark) const;
  void Reindex();
  std::vector<Stored> rows_;
  std::unordered_map<double, int32_t> index_;
  double nextBookmark_ = 1;
};

// A MemoryOwner that records every notification and answers as scripted.
class RecordingOwner : public MemoryOwner {
 public:
  // The notifications, e.g. "KeyPress(97)", "BeforeColUpdate(1,\"ab\")",
  // "RowColChange(2,0)", "UnboundWriteData(2)"; reads go to `reads` instead,
  // mouse moves are left out.
  std::vector<std::string> log;
  std::vector<std::string> reads;
  void Clear() {
    log.clear();
    reads.clear();
  }
  // Cancel value the owner leaves in the named notification ("BeforeUpdate", ...).
  std::map<std::string, int16_t> cancel;
  // KeyAscii the owner leaves in KeyPress (unset: unchanged).
  std::function<void(int16_t&)> onKeyPress;
  // Code run inside a notification, by name ("OnAddNew", "BeforeColUpdate", ...).
  std::map<std::string, std::function<void()>> run;
  // Refusals: the write answers RowCount 0, the add leaves the bookmark Null, the
  // delete sets it Null. addBookmark: the bookmark an accepted add answers
  // instead of the stored row's (e.g. -1).
  bool refuseWrite = false;
  bool refuseAdd = false;
  bool refuseDelete = false;
  std::optional<double> addBookmark;

  void UnboundReadData(RowBuffer& rowBuf, Variant& startLocation, bool readPriorRows) override;
  void UnboundWriteData(RowBuffer& rowBuf, Variant& writeLocation) override;
  void UnboundAddData(RowBuffer& rowBuf, Variant& newRowBookmark) override;
  void UnboundDeleteRow(Variant& bookmark) override;
  void BeforeColEdit(int16_t colIndex, int16_t keyAscii, int16_t& cancel) override;
  void ColEdit(int16_t colIndex) override;
  void Change() override;
  void BeforeColUpdate(int16_t colIndex, Variant& oldValue, int16_t& cancel) override;
  void AfterColUpdate(int16_t colIndex) override;
  void AfterColEdit(int16_t colIndex) override;
  void BeforeUpdate(int16_t& cancel) override;
  void AfterUpdate() override;
  void BeforeInsert(int16_t& cancel) override;
  void OnAddNew() override;
  void AfterInsert() override;
  void BeforeDelete(int16_t& cancel) override;
  void AfterDelete() override;
  void Error(int16_t dataError, int16_t& response) override;
  void RowColChange(Variant& lastRow, int16_t lastCol) override;
  void Scroll(int16_t& cancel) override;
  void SelChange(int16_t& cancel) override;
  void HeadClick(int16_t colIndex) override;
  void ColResize(int16_t colIndex, int16_t& cancel) override;
  void GotFocus() override;
  void LostFocus() override;
  void KeyDown(int16_t& keyCode, int16_t& shift) override;
  void KeyPress(int16_t& keyAscii) override;
  void KeyUp(int16_t& keyCode, int16_t& shift) override;
  void MouseDown(int16_t button, int16_t shift, float x, float y) override;
  void MouseUp(int16_t button, int16_t shift, float x, float y) override;
  void Click() override;
  void DblClick() override;

 private:
  void Note(std::string entry, const std::string& name);
  int16_t CancelFor(const std::string& name) const;
};

// Performs the user's actions on a grid through its input entry points.
class GridDriver {
 public:
  explicit GridDriver(GridCore& grid) : g_(grid) {}
  // Types text: ASCII characters as key strokes (key down, character, key up),
  // others as input-method commits.
  void Type(std::u16string_view text);
  // Presses and releases a key; Esc, Backspace, Enter and Tab carry their character.
  void Key(int16_t keyCode, int16_t shift = 0);
  void Esc() { Key(vbkey::kEscape); }
  void Delete() { Key(vbkey::kDelete); }
  void Tab(int16_t shift = 0) { Key(vbkey::kTab, shift); }
  void Enter() { Key(vbkey::kReturn); }
  void Down() { Key(vbkey::kDown); }
  void Up() { Key(vbkey::kUp); }
  void Left() { Key(vbkey::kLeft); }
  void Right() { Key(vbkey::kRight); }
  void Commit(std::u16string_view text) { g_.InputCommit(text); }
  // Mouse on a cell (row on screen, ColIndex), a record selector, a heading.
  void Click(int32_t row, int16_t col, int16_t shift = 0);
  void DoubleClick(int32_t row, int16_t col);
  void ClickRecordSelector(int32_t row, int16_t shift = 0);
  void ClickHeading(int16_t col);
  void Wheel(int32_t rows) { g_.InputScrollBy(rows); }
  void ScrollTo(int32_t position) { g_.InputScrollTo(position); }
  void FocusIn() { g_.InputFocusIn(); }
  void FocusOut() { g_.InputFocusOut(); }
  // The point (twips) inside a cell that the clicks use.
  float CellX(int16_t col) const;
  float CellY(int32_t row) const;

 private:
  GridCore& g_;
};

// Performs the user's actions on a DBGrid through its widget: real window-system
// events (key presses, input-method commits, mouse presses, double-clicks and
// moves) sent to the grid's input widget, for tests that must go through Qt.
class WidgetInput {
 public:
  explicit WidgetInput(DBGrid& grid) : g_(grid) {}
  // Presses and releases a key (virtual key code, shift state) with the text it types.
  void Key(int16_t keyCode, int16_t shift = 0, std::u16string_view text = {});
  // ASCII characters as key presses of their keys.
  void Type(std::u16string_view text);
  // An input method commits `text`.
  void Commit(std::u16string_view text);
  // Mouse on a cell (row on screen, ColIndex): press and release, a double-click
  // (press, release, double-click press, release), a move without buttons.
  void Click(int32_t row, int16_t col);
  void DoubleClick(int32_t row, int16_t col);
  void MoveTo(int32_t row, int16_t col);

 private:
  DBGrid& g_;
};

// The key code a character's key reports, 0 for characters without a key of their own.
int16_t KeyCodeOfChar(char16_t ch);

}  // namespace nubra::gridtesting
