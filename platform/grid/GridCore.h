#pragma once
// The unbound grid without a window: columns, the rows on screen, the current
// row and its edits, and the row-edit life cycle that turns input into the
// owner's notifications. The Qt widget (DBGrid) draws this and feeds it input;
// tests drive it directly or through GridDriver.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/grid/GridEvents.h"

namespace nubra {

class GridCore;

// One grid column. Value, Text and DataChanged are those of the current row.
class Column {
 public:
  explicit Column(GridCore* grid) : grid_(grid) {}
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  const std::u16string& Caption() const noexcept { return caption_; }
  void SetCaption(std::u16string caption);
  const std::u16string& DataField() const noexcept { return dataField_; }
  void SetDataField(std::u16string field) { dataField_ = std::move(field); }
  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool visible);
  bool AllowSizing() const noexcept { return allowSizing_; }
  void SetAllowSizing(bool allow) { allowSizing_ = allow; }
  // Twips.
  float Width() const noexcept { return width_; }
  void SetWidth(float twips);
  // Twips from the grid's left edge (negative when scrolled out on the left).
  float Left() const;
  // 0 left, 1 right, 2 centre, 3 general (numbers right, text left).
  int16_t Alignment() const noexcept { return alignment_; }
  void SetAlignment(int16_t alignment);
  const std::u16string& NumberFormat() const noexcept { return numberFormat_; }
  void SetNumberFormat(std::u16string format);
  bool Locked() const noexcept { return locked_; }
  void SetLocked(bool locked) { locked_ = locked; }
  int16_t ColIndex() const;

  // The current row's cell: the value as delivered (the editor's text while this
  // cell is edited). Setting it from code marks the cell changed and fires nothing.
  Variant Value() const;
  void SetValue(Variant value);
  // The display text (NumberFormat applied), or the editor's text.
  std::u16string Text() const;
  void SetText(std::u16string text) { SetValue(Variant(std::move(text))); }
  bool DataChanged() const;

 private:
  GridCore* grid_;
  std::u16string caption_;
  std::u16string dataField_;
  bool visible_ = false;
  bool allowSizing_ = true;
  float width_ = 1215.0f;
  int16_t alignment_ = 3;
  std::u16string numberFormat_;
  bool locked_ = false;
};

class Columns {
 public:
  explicit Columns(GridCore* grid) : grid_(grid) {}
  int16_t Count() const noexcept { return static_cast<int16_t>(items_.size()); }
  // Inserts a hidden column at index (0..Count), 6145 outside.
  Column& Add(int16_t index);
  void Remove(int16_t index);
  // By index (a number) or by name (text: DataField first, then Caption, ignoring
  // ASCII letter case); 6145 for a bad index, 6147 for an unknown name.
  Column& Item(const Variant& indexOrName);
  Column& operator[](int16_t index);
  const Column& operator[](int16_t index) const;
  int16_t IndexOf(const Column* c) const noexcept;

 private:
  GridCore* grid_;
  std::vector<std::unique_ptr<Column>> items_;
};

// Bookmarks of the selected rows.
class SelBookmarks {
 public:
  explicit SelBookmarks(GridCore* grid) : grid_(grid) {}
  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  const Variant& Item(int32_t index) const;
  void Add(Variant bookmark);
  void Remove(int32_t index);
  void Clear();
  bool Contains(const Variant& bookmark) const;
  const std::vector<Variant>& Items() const noexcept { return items_; }

 private:
  friend class GridCore;
  GridCore* grid_;
  std::vector<Variant> items_;
};

class GridCore {
 public:
  GridCore();
  virtual ~GridCore();
  GridCore(const GridCore&) = delete;
  GridCore& operator=(const GridCore&) = delete;

  // The owner receiving the notifications (not owned).
  // Rows read while there was no owner are read again from the new owner.
  void SetOwner(DBGridEvents* owner);
  DBGridEvents* Owner() const noexcept { return owner_; }

  // 1 unbound, the mode this grid works in (the default); 0 bound, which this
  // grid does not implement: it then shows no rows, so that owners can refuse it.
  int16_t DataMode() const noexcept { return dataMode_; }
  void SetDataMode(int16_t mode);

  Columns& GetColumns() noexcept { return columns_; }
  const Columns& GetColumns() const noexcept { return columns_; }

  float HeadLines() const noexcept { return headLines_; }
  void SetHeadLines(double lines);
  int16_t TabAction() const noexcept { return tabAction_; }
  void SetTabAction(int16_t action) { tabAction_ = action; }
  bool WrapCellPointer() const noexcept { return wrapCellPointer_; }
  void SetWrapCellPointer(bool wrap) { wrapCellPointer_ = wrap; }
  // Twips.
  float RowHeight() const noexcept { return rowHeight_; }
  void SetRowHeight(float twips);
  bool AllowAddNew() const noexcept { return allowAddNew_; }
  void SetAllowAddNew(bool allow);
  bool AllowDelete() const noexcept { return allowDelete_; }
  void SetAllowDelete(bool allow) { allowDelete_ = allow; }
  bool AllowUpdate() const noexcept { return allowUpdate_; }
  void SetAllowUpdate(bool allow) { allowUpdate_ = allow; }
  int32_t ApproxCount() const noexcept { return approxCount_; }
  void SetApproxCount(int32_t count);

  // The current row's state.
  bool DataChanged() const;
  void SetDataChanged(bool changed);
  bool EditActive() const noexcept { return editing_; }
  void SetEditActive(bool active);
  int16_t AddNewMode() const;
  // Bookmark of the current row (Null on the add-new row or with no current row).
  Variant Bookmark() const;
  void SetBookmark(const Variant& bookmark);
  // Bookmark of the top row on screen (Null when none).
  Variant FirstRow();
  void SetFirstRow(const Variant& bookmark);
  // The current row's index among the rows on screen; -1 when it is not on screen.
  int32_t Row();
  void SetRow(int32_t row);
  // The current column's ColIndex.
  int16_t Col() const noexcept { return col_; }
  void SetCol(int16_t col);
  int16_t LeftCol() const noexcept { return leftCol_; }
  void SetLeftCol(int16_t col);
  // Rows on screen, whole or in part (data rows, the pending new row, the add-new row).
  int32_t VisibleRows();
  // ColIndex of the last column on screen - LeftCol + 1.
  int16_t VisibleCols() const;
  SelBookmarks& GetSelBookmarks() noexcept { return selBookmarks_; }
  // Column selection: first and last selected ColIndex, -1 when none.
  int16_t SelStartCol() const noexcept { return selStartCol_; }
  int16_t SelEndCol() const noexcept { return selEndCol_; }
  void ClearSelCols();

  // The current cell's text and the editor's selection (the whole text while not editing).
  std::u16string Text() const;
  void SetText(std::u16string text);
  int32_t SelStart() const;
  void SetSelStart(int32_t start);
  int32_t SelLength() const;
  void SetSelLength(int32_t length);

  // Geometry (twips from the grid's top-left corner).
  int32_t RowContaining(float y);
  int16_t ColContaining(float x) const;
  float RowTop(int32_t row) const;
  float HeaderHeight() const noexcept { return headLines_ * rowHeight_; }
  float RecordSelectorWidth() const noexcept { return kSelectorWidth; }
  void SetViewSize(float widthTwips, float heightTwips);
  float ViewWidth() const noexcept { return viewWidth_; }
  float ViewHeight() const noexcept { return viewHeight_; }

  // Refresh: drop rows and unsaved edits, read from the first row. ReBind: read
  // again and keep the top row, the current row and column. Both end with RowColChange.
  void Refresh();
  void ReBind();

  // Input, in the owner's terms. The widget and GridDriver both come through here.
  void InputKeyDown(int16_t keyCode, int16_t shift, std::u16string_view text);
  void InputKeyUp(int16_t keyCode, int16_t shift);
  void InputCommit(std::u16string_view text);  // text committed by an input method
  void InputMouseDown(int16_t button, int16_t shift, float x, float y);
  void InputMouseUp(int16_t button, int16_t shift, float x, float y);
  void InputMouseMove(int16_t button, int16_t shift, float x, float y);
  void InputDoubleClick(int16_t button, int16_t shift, float x, float y);
  // Scroll bar and wheel: a cancellable Scroll notification, then the scroll.
  void InputScrollBy(int32_t rows);
  void InputScrollTo(int32_t position);
  void InputFocusIn();
  void InputFocusOut();
  // A divider dragged to a new width; ColResize may cancel it.
  void InputColumnResized(int16_t col, float newWidth);

  // What the widget draws.
  struct Line {
    enum Kind { kData, kPending, kAddNew } kind;
    int32_t index;  // into the rows on screen for kData
  };
  int32_t LineCount();
  Line LineAt(int32_t i);
  // The display text of a cell on screen (editor's text for the edited cell).
  std::u16string CellText(int32_t line, int16_t col);
  // The value behind a cell on screen (Empty on the add-new row).
  Variant CellValueAt(int32_t line, int16_t col);
  bool LineSelected(int32_t line);
  bool LineIsCurrent(int32_t line);
  // Scroll bar: position of the top row and the largest position.
  int32_t ScrollPosition() const noexcept { return topPos_; }
  int32_t ScrollMaximum();
  int32_t PageRows() const;
  // Whole or partial rows that fit under the headings.
  int32_t Capacity() const;
  bool RowsLoaded() const noexcept { return loaded_; }
  // Called when something on screen changed.
  virtual void Invalidate() {}

 protected:
  // The column header height and selector width are the widget's too.
  static constexpr float kSelectorWidth = 240.0f;

 private:
  friend class Column;
  friend class Columns;
  friend class SelBookmarks;

  struct RowData {
    Variant bookmark;
    std::vector<Variant> values;
  };
  enum class Kind { kNone, kData, kPending, kAddNew };
  struct Current {
    Kind kind = Kind::kNone;
    Variant bookmark = Variant::Null();
    std::vector<Variant> values;
    std::vector<bool> changed;
    // The values as read or last written: what Esc and DataChanged = False restore,
    // also when the row has scrolled out of sight.
    std::vector<Variant> original;
  };
  struct Target {
    Kind kind;
    Variant bookmark;
  };

  // Reading.
  std::vector<RowData> Read(const Variant& start, bool prior, int32_t count);
  std::vector<std::u16string> ColumnNames() const;
  void EnsureLoaded();
  void FillFromStart();
  void FillFromEnd();
  void FillFrom(const Variant& topBookmark);
  void ScrollRows(int32_t delta);
  bool JumpTo(int32_t position);
  void TrimBottom();
  void AdjustToCapacity();
  void MoveLine(int32_t dir);
  void MovePage(int32_t dir);
  int32_t TrailingLines() const;
  int32_t TotalLines() const;
  int32_t FindRow(const Variant& bookmark) const;
  void ColumnsChanged();
  void SyncCurrentFromRows();
  void PlaceCurrentAt(int32_t line);
  void ResetCurrentAfterRead();

  // Life cycle.
  bool StartEdit(int16_t keyAscii);
  bool StartNewRow();
  void TypeChar(char16_t ch);
  void EditDelete(bool backward);
  bool CommitCell();
  void CancelCell();
  bool CommitRow();
  bool MoveTo(const Target& target, int16_t col);
  bool MoveToLine(int32_t line, int16_t col);
  void DropRow();
  void EscapeKey();
  void DeleteSelected();
  void NavigateKey(int16_t keyCode, int16_t shift);
  // A typed character and the code its key press carried.
  void HandleChar(char16_t ch, int16_t code);
  bool ScrollNotify();
  bool SelChangeNotify(const std::vector<Variant>& oldRows, int16_t oldStart, int16_t oldEnd);
  int16_t NextVisibleCol(int16_t from, int dir) const;
  int16_t FirstVisibleCol() const;
  void EnsureColVisible();
  Target LineTarget(int32_t line);
  Target CurrentTarget() const;
  bool SameRow(const Target& t) const;
  int32_t CurrentLine();
  Variant CellValue(int16_t col) const;
  Variant CellValueRaw(int16_t col) const;
  std::u16string DisplayOf(const Variant& v, int16_t col) const;
  void SetCellFromCode(int16_t col, Variant value);
  void Error(int16_t number);
  void ClearSelection();

  DBGridEvents* owner_ = nullptr;
  int16_t dataMode_ = 1;
  DBGridEvents nullOwner_;
  DBGridEvents& O() { return owner_ ? *owner_ : nullOwner_; }

  Columns columns_{this};
  SelBookmarks selBookmarks_{this};
  float headLines_ = 1.0f;
  int16_t tabAction_ = 0;
  bool wrapCellPointer_ = false;
  float rowHeight_ = 225.0f;
  bool allowAddNew_ = false;
  bool allowDelete_ = false;
  bool allowUpdate_ = true;
  int32_t approxCount_ = 0;
  float viewWidth_ = 4800.0f;
  float viewHeight_ = 3000.0f;

  // Rows on screen; atEnd_: the last of them is the last row of the data.
  std::deque<RowData> rows_;
  // Value vectors of rows scrolled away, for the next page read to reuse.
  std::vector<std::vector<Variant>> spareRows_;
  bool atEnd_ = false;
  bool loaded_ = false;
  int32_t topPos_ = 0;

  Current cur_;
  int16_t col_ = 0;
  int16_t leftCol_ = 0;
  int16_t selStartCol_ = -1;
  int16_t selEndCol_ = -1;

  // The cell editor.
  bool editing_ = false;
  bool editChanged_ = false;
  std::u16string editText_;
  std::u16string editOrigText_;
  Variant editValue_;
  int32_t selStart_ = 0;
  int32_t selLength_ = 0;

  bool inDoubleClick_ = false;
  bool readWithoutOwner_ = false;  // the rows on screen came from no owner
  int32_t busy_ = 0;               // depth of notifications in progress
};

}  // namespace nubra
