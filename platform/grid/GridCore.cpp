#include "platform/grid/GridCore.h"

#include <algorithm>
#include <cmath>

#include "platform/core/ComError.h"
#include "platform/grid/GridFormat_internal.h"

namespace nubra {

using grid_internal::FormatCell;
using grid_internal::PlainText;

namespace {

bool IsIndexKind(const Variant& v) {
  switch (v.VarType()) {
    case vbInteger:
    case vbLong:
    case vbSingle:
    case vbDouble:
    case vbByte:
    case vbCurrency:
      return true;
    default:
      return false;
  }
}

int32_t IndexOfVariant(const Variant& v) {
  switch (v.VarType()) {
    case vbInteger:
      return v.AsInteger();
    case vbLong:
      return v.AsLong();
    case vbByte:
      return v.AsByte();
    case vbSingle:
      return static_cast<int32_t>(std::nearbyint(v.AsSingle()));
    case vbDouble:
      return static_cast<int32_t>(std::nearbyint(v.AsDouble()));
    case vbCurrency:
      return static_cast<int32_t>(
          std::nearbyint(static_cast<double>(v.AsCurrency().scaled) / Currency::kScale));
    default:
      return -1;
  }
}

char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool NoBookmark(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

}  // namespace

// ---------------------------------------------------------------- Column

void Column::SetCaption(std::u16string caption) {
  caption_ = std::move(caption);
  grid_->Invalidate();
}

void Column::SetVisible(bool visible) {
  visible_ = visible;
  grid_->Invalidate();
}

void Column::SetWidth(float twips) {
  if (twips < 0) Raise(griderr::kInvalidPropertyValue);
  width_ = twips;
  grid_->Invalidate();
}

void Column::SetAlignment(int16_t alignment) {
  if (alignment < 0 || alignment > 3) Raise(griderr::kInvalidPropertyValue);
  alignment_ = alignment;
  grid_->Invalidate();
}

void Column::SetNumberFormat(std::u16string format) {
  numberFormat_ = std::move(format);
  grid_->Invalidate();
}

int16_t Column::ColIndex() const { return grid_->columns_.IndexOf(this); }

float Column::Left() const {
  const Columns& cols = grid_->columns_;
  int16_t me = ColIndex();
  int16_t left = grid_->leftCol_;
  float x = GridCore::kSelectorWidth;
  if (me >= left) {
    for (int16_t i = left; i < me; ++i)
      if (cols[i].Visible()) x += cols[i].Width();
  } else {
    for (int16_t i = me; i < left; ++i)
      if (cols[i].Visible()) x -= cols[i].Width();
  }
  return x;
}

Variant Column::Value() const { return grid_->CellValue(ColIndex()); }

void Column::SetValue(Variant value) {
  grid_->SetCellFromCode(ColIndex(), grid_internal::OwnValue(std::move(value)));
}

std::u16string Column::Text() const {
  int16_t c = ColIndex();
  if (grid_->editing_ && c == grid_->col_) return grid_->editText_;
  return grid_->DisplayOf(grid_->CellValue(c), c);
}

bool Column::DataChanged() const {
  int16_t c = ColIndex();
  if (grid_->editing_ && c == grid_->col_ && grid_->editChanged_) return true;
  const auto& ch = grid_->cur_.changed;
  return static_cast<size_t>(c) < ch.size() && ch[static_cast<size_t>(c)];
}

// --------------------------------------------------------------- Columns

Column& Columns::Add(int16_t index) {
  if (index < 0 || index > Count()) Raise(griderr::kBadColumnIndex);
  auto it = items_.insert(items_.begin() + index, std::make_unique<Column>(grid_));
  grid_->ColumnsChanged();
  return **it;
}

void Columns::Remove(int16_t index) {
  if (index < 0 || index >= Count()) Raise(griderr::kBadColumnIndex);
  items_.erase(items_.begin() + index);
  grid_->ColumnsChanged();
}

Column& Columns::operator[](int16_t index) {
  if (index < 0 || index >= Count()) Raise(griderr::kBadColumnIndex);
  return *items_[static_cast<size_t>(index)];
}

const Column& Columns::operator[](int16_t index) const {
  if (index < 0 || index >= Count()) Raise(griderr::kBadColumnIndex);
  return *items_[static_cast<size_t>(index)];
}

Column& Columns::Item(const Variant& indexOrName) {
  const Variant& v = indexOrName.Deref();
  if (IsIndexKind(v)) {
    int32_t i = IndexOfVariant(v);
    if (i < 0 || i >= Count()) Raise(griderr::kBadColumnIndex);
    return *items_[static_cast<size_t>(i)];
  }
  if (v.VarType() != vbString) Raise(griderr::kColumnNotFound);
  const std::u16string& name = v.AsString();
  for (auto& c : items_)
    if (SameName(c->DataField(), name)) return *c;
  for (auto& c : items_)
    if (SameName(c->Caption(), name)) return *c;
  Raise(griderr::kColumnNotFound);
}

int16_t Columns::IndexOf(const Column* c) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == c) return static_cast<int16_t>(i);
  return -1;
}

// ---------------------------------------------------------- SelBookmarks

const Variant& SelBookmarks::Item(int32_t index) const {
  if (index < 0 || index >= Count()) Raise(errc::kSubscriptOutOfRange);
  return items_[static_cast<size_t>(index)];
}

void SelBookmarks::Add(Variant bookmark) {
  if (!Contains(bookmark)) items_.push_back(grid_internal::OwnValue(std::move(bookmark)));
  grid_->selStartCol_ = grid_->selEndCol_ = -1;
  grid_->Invalidate();
}

void SelBookmarks::Remove(int32_t index) {
  if (index < 0 || index >= Count()) Raise(errc::kSubscriptOutOfRange);
  items_.erase(items_.begin() + index);
  grid_->Invalidate();
}

void SelBookmarks::Clear() {
  items_.clear();
  grid_->Invalidate();
}

bool SelBookmarks::Contains(const Variant& bookmark) const {
  return std::find(items_.begin(), items_.end(), bookmark.Deref()) != items_.end();
}

// -------------------------------------------------------------- GridCore

GridCore::GridCore() = default;
GridCore::~GridCore() = default;

void GridCore::SetOwner(DBGridEvents* owner) {
  if (owner == owner_) return;
  owner_ = owner;
  if (owner_ && loaded_ && readWithoutOwner_ && !DataChanged()) {
    loaded_ = false;  // the next member that needs rows reads them from this owner
    readWithoutOwner_ = false;
    Invalidate();
  }
}

void GridCore::SetDataMode(int16_t mode) {
  if (mode != 0 && mode != 1) Raise(griderr::kInvalidPropertyValue);
  dataMode_ = mode;
}

void GridCore::SetHeadLines(double lines) {
  if (lines < 0 || lines > 10) Raise(griderr::kInvalidPropertyValue);
  headLines_ = static_cast<float>(lines);
  AdjustToCapacity();
}

void GridCore::SetRowHeight(float twips) {
  if (twips <= 0) Raise(griderr::kInvalidPropertyValue);
  rowHeight_ = twips;
  AdjustToCapacity();
}

void GridCore::SetViewSize(float widthTwips, float heightTwips) {
  viewWidth_ = std::max(0.0f, widthTwips);
  viewHeight_ = std::max(0.0f, heightTwips);
  AdjustToCapacity();
}

void GridCore::SetAllowAddNew(bool allow) {
  if (allow == allowAddNew_) return;
  allowAddNew_ = allow;
  if (!allow && (cur_.kind == Kind::kAddNew || cur_.kind == Kind::kPending)) {
    editing_ = false;
    if (atEnd_ && !rows_.empty()) {
      PlaceCurrentAt(static_cast<int32_t>(rows_.size()) - 1);
    } else {
      cur_ = Current{};
    }
  }
  if (allow && loaded_ && cur_.kind == Kind::kNone && LineCount() > 0) PlaceCurrentAt(0);
  Invalidate();
}

void GridCore::SetApproxCount(int32_t count) {
  approxCount_ = std::max(0, count);
  Invalidate();
}

std::vector<std::u16string> GridCore::ColumnNames() const {
  std::vector<std::u16string> names;
  for (int16_t i = 0; i < columns_.Count(); ++i) names.push_back(columns_[i].DataField());
  return names;
}

void GridCore::ColumnsChanged() {
  rows_.clear();
  spareRows_.clear();
  atEnd_ = false;
  loaded_ = false;
  cur_ = Current{};
  editing_ = false;
  editChanged_ = false;
  selBookmarks_.items_.clear();
  selStartCol_ = selEndCol_ = -1;
  if (col_ >= columns_.Count()) col_ = 0;
  if (leftCol_ >= columns_.Count()) leftCol_ = 0;
  Invalidate();
}

// ------------------------------------------------------------- reading

std::vector<GridCore::RowData> GridCore::Read(const Variant& start, bool prior, int32_t count) {
  std::vector<RowData> out;
  if (count <= 0 || dataMode_ != 1 || columns_.Count() == 0) return out;
  std::vector<std::vector<Variant>> recycled;
  const size_t reuse = std::min(spareRows_.size(), static_cast<size_t>(count));
  recycled.reserve(reuse);
  for (size_t i = 0; i < reuse; ++i) {
    recycled.push_back(std::move(spareRows_.back()));
    spareRows_.pop_back();
  }
  RowBuffer buf(count, ColumnNames(), std::move(recycled));
  Variant startLocation = start;
  int32_t delivered = 0;
  if (!owner_) readWithoutOwner_ = true;
  try {
    O().UnboundReadData(buf, startLocation, prior);
    delivered = buf.RowCount();
  } catch (const ComError&) {
    delivered = buf.Capacity();  // keep the rows completed before the failure
  }
  out.reserve(static_cast<size_t>(std::max(delivered, 0)));
  for (int32_t i = 0; i < delivered; ++i) {
    if (NoBookmark(buf.Bookmark(i))) break;
    out.push_back(RowData{buf.TakeBookmark(i), std::move(buf.RowValues(i))});
  }
  return out;
}

int32_t GridCore::Capacity() const {
  float avail = viewHeight_ - HeaderHeight();
  if (avail <= 0) return 1;
  return std::max(1, static_cast<int32_t>(std::ceil(avail / rowHeight_ - 1e-4f)));
}

int32_t GridCore::PageRows() const {
  float avail = viewHeight_ - HeaderHeight();
  if (avail <= 0) return 1;
  return std::max(1, static_cast<int32_t>(std::floor(avail / rowHeight_ + 1e-4f)));
}

int32_t GridCore::TrailingLines() const {
  if (!atEnd_) return 0;
  return (cur_.kind == Kind::kPending ? 1 : 0) + (allowAddNew_ ? 1 : 0);
}

int32_t GridCore::TotalLines() const {
  return static_cast<int32_t>(rows_.size()) + TrailingLines();
}

int32_t GridCore::LineCount() {
  EnsureLoaded();
  return std::min(TotalLines(), Capacity());
}

GridCore::Line GridCore::LineAt(int32_t i) {
  int32_t n = static_cast<int32_t>(rows_.size());
  if (i < n) return Line{Line::kData, i};
  if (cur_.kind == Kind::kPending && i == n) return Line{Line::kPending, -1};
  return Line{Line::kAddNew, -1};
}

int32_t GridCore::FindRow(const Variant& bookmark) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].bookmark == bookmark) return static_cast<int32_t>(i);
  return -1;
}

void GridCore::EnsureLoaded() {
  if (loaded_) return;
  loaded_ = true;
  FillFromStart();
  ResetCurrentAfterRead();
}

void GridCore::FillFromStart() {
  int32_t cap = Capacity();
  auto got = Read(Variant::Null(), false, cap);
  rows_.assign(std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
  atEnd_ = static_cast<int32_t>(rows_.size()) < cap;
  topPos_ = 0;
  SyncCurrentFromRows();
}

void GridCore::FillFromEnd() {
  int32_t trailing = (cur_.kind == Kind::kPending ? 1 : 0) + (allowAddNew_ ? 1 : 0);
  int32_t want = std::max(1, PageRows() - trailing);
  auto got = Read(Variant::Null(), true, want);
  rows_.clear();
  for (auto& r : got) rows_.push_front(std::move(r));
  atEnd_ = true;
  topPos_ = std::max(0, approxCount_ - static_cast<int32_t>(rows_.size()));
  SyncCurrentFromRows();
}

void GridCore::FillFrom(const Variant& topBookmark) {
  if (NoBookmark(topBookmark)) return FillFromStart();
  auto prior = Read(topBookmark, true, 1);
  if (prior.empty()) return FillFromStart();
  int32_t cap = Capacity();
  auto got = Read(prior.front().bookmark, false, cap);
  rows_.assign(std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
  atEnd_ = static_cast<int32_t>(rows_.size()) < cap;
  // Where the top row stands, for the scroll bar, when the owner can tell.
  Variant start = topBookmark, where;
  int32_t approx = 0;
  O().UnboundGetRelativeBookmark(start, 0, where, approx);
  if (!where.IsEmpty() && approx > 0) topPos_ = approx - 1;
  SyncCurrentFromRows();
}

void GridCore::TrimBottom() {
  int32_t cap = Capacity();
  while (static_cast<int32_t>(rows_.size()) > cap) {
    rows_.pop_back();
    atEnd_ = false;
  }
}

void GridCore::AdjustToCapacity() {
  if (loaded_) {
    TrimBottom();
    int32_t cap = Capacity();
    int32_t n = static_cast<int32_t>(rows_.size());
    if (!atEnd_ && n < cap) {
      auto got =
          n == 0 ? Read(Variant::Null(), false, cap) : Read(rows_.back().bookmark, false, cap - n);
      if (static_cast<int32_t>(got.size()) < cap - n) atEnd_ = true;
      for (auto& r : got) rows_.push_back(std::move(r));
      SyncCurrentFromRows();
      if (cur_.kind == Kind::kNone && LineCount() > 0) PlaceCurrentAt(0);
    }
  }
  Invalidate();
}

void GridCore::ScrollRows(int32_t delta) {
  EnsureLoaded();
  int32_t cap = Capacity();
  while (delta > 0) {
    int32_t step = std::min(delta, cap);
    int32_t below = TotalLines() - PageRows();
    if (below < step && !atEnd_) {
      int32_t need = step - std::max(below, 0);
      if (rows_.empty()) {
        FillFromStart();
      } else {
        auto got = Read(rows_.back().bookmark, false, need);
        if (static_cast<int32_t>(got.size()) < need) atEnd_ = true;
        for (auto& r : got) rows_.push_back(std::move(r));
      }
    }
    int32_t drop = std::min(
        {step, std::max(0, TotalLines() - PageRows()), static_cast<int32_t>(rows_.size())});
    for (int32_t i = 0; i < drop; ++i) {
      if (spareRows_.size() < static_cast<size_t>(cap))
        spareRows_.push_back(std::move(rows_.front().values));
      rows_.pop_front();
    }
    topPos_ += drop;
    delta -= step;
    if (drop == 0) break;
  }
  while (delta < 0) {
    int32_t step = std::min(-delta, cap);
    if (rows_.empty() && !atEnd_) break;
    Variant start = rows_.empty() ? Variant::Null() : rows_.front().bookmark;
    auto got = Read(start, true, step);
    for (auto& r : got) rows_.push_front(std::move(r));
    topPos_ = std::max(0, topPos_ - static_cast<int32_t>(got.size()));
    TrimBottom();
    delta += step;
    if (got.empty()) {
      topPos_ = 0;
      break;
    }
  }
  SyncCurrentFromRows();
  Invalidate();
}

int32_t GridCore::ScrollMaximum() {
  EnsureLoaded();
  int32_t lastLine;
  if (atEnd_) {
    lastLine = topPos_ + TotalLines();
  } else {
    int32_t trailing = (allowAddNew_ ? 1 : 0) + (cur_.kind == Kind::kPending ? 1 : 0);
    lastLine = std::max(approxCount_ + trailing, topPos_ + TotalLines() + 1);
  }
  return std::max(0, lastLine - PageRows());
}

bool GridCore::JumpTo(int32_t position) {
  EnsureLoaded();
  int32_t maxPos = ScrollMaximum();
  position = std::clamp(position, 0, maxPos);
  int32_t delta = position - topPos_;
  if (delta == 0) return true;
  int32_t cap = Capacity();
  if (std::abs(delta) <= 2 * cap) {
    ScrollRows(delta);
  } else if (position == 0) {
    FillFromStart();
  } else if (position >= maxPos) {
    FillFromEnd();
  } else if (rows_.empty()) {
    ScrollRows(delta);
  } else {
    Variant start = rows_.front().bookmark, target;
    int32_t approx = 0;
    O().UnboundGetRelativeBookmark(start, delta - 1, target, approx);
    if (target.IsEmpty()) {
      ScrollRows(delta);  // the owner does not answer: read our way there
    } else if (target.IsNull()) {
      if (delta > 0) {
        FillFromEnd();
      } else {
        FillFromStart();
      }
    } else {
      auto got = Read(target, false, cap);
      if (got.empty()) {
        FillFromEnd();
      } else {
        rows_.assign(std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
        atEnd_ = static_cast<int32_t>(rows_.size()) < cap;
        topPos_ = position;
      }
    }
    SyncCurrentFromRows();
  }
  Invalidate();
  return true;
}

void GridCore::SyncCurrentFromRows() {
  if (cur_.kind != Kind::kData) return;
  if (std::find(cur_.changed.begin(), cur_.changed.end(), true) != cur_.changed.end()) return;
  int32_t i = FindRow(cur_.bookmark);
  if (i >= 0) cur_.values = cur_.original = rows_[static_cast<size_t>(i)].values;
}

void GridCore::PlaceCurrentAt(int32_t line) {
  size_t n = static_cast<size_t>(columns_.Count());
  Line ln = LineAt(line);
  if (ln.kind == Line::kPending) return;  // the pending row is the current row already
  Current c;
  if (ln.kind == Line::kData) {
    c.kind = Kind::kData;
    c.bookmark = rows_[static_cast<size_t>(ln.index)].bookmark;
    c.values = rows_[static_cast<size_t>(ln.index)].values;
  } else {
    c.kind = Kind::kAddNew;
    c.values.assign(n, Variant());
  }
  c.values.resize(n);
  c.changed.assign(n, false);
  c.original = c.values;
  cur_ = std::move(c);
}

int16_t GridCore::FirstVisibleCol() const {
  for (int16_t i = 0; i < columns_.Count(); ++i)
    if (columns_[i].Visible()) return i;
  return 0;
}

void GridCore::ResetCurrentAfterRead() {
  if (col_ >= columns_.Count() || (columns_.Count() > 0 && !columns_[col_].Visible()))
    col_ = FirstVisibleCol();
  if (LineCount() > 0) {
    PlaceCurrentAt(0);
  } else {
    cur_ = Current{};
  }
}

// --------------------------------------------------------- state access

int16_t GridCore::AddNewMode() const {
  if (!allowAddNew_) return 0;
  if (cur_.kind == Kind::kPending) return 2;
  if (cur_.kind == Kind::kAddNew) return 1;
  return 0;
}

bool GridCore::DataChanged() const {
  if (cur_.kind == Kind::kPending) return true;
  if (editing_ && editChanged_) return true;
  return std::find(cur_.changed.begin(), cur_.changed.end(), true) != cur_.changed.end();
}

void GridCore::SetDataChanged(bool changed) {
  if (changed) return;
  editing_ = false;
  editChanged_ = false;
  if (cur_.kind == Kind::kPending) {
    DropRow();
  } else if (cur_.kind == Kind::kData) {
    if (cur_.original.size() == cur_.values.size()) cur_.values = cur_.original;
    cur_.changed.assign(cur_.changed.size(), false);
  }
  Invalidate();
}

void GridCore::SetEditActive(bool active) {
  EnsureLoaded();
  if (active && !editing_) {
    StartEdit(0);
  } else if (!active && editing_) {
    CommitCell();
  }
  Invalidate();
}

Variant GridCore::Bookmark() const {
  return cur_.kind == Kind::kData ? cur_.bookmark : Variant::Null();
}

void GridCore::SetBookmark(const Variant& bookmark) {
  EnsureLoaded();
  const Variant& bm = bookmark.Deref();
  if (NoBookmark(bm)) return;
  if (cur_.kind == Kind::kData && cur_.bookmark == bm) {
    // Setting the current bookmark again writes the row.
    if (CommitCell() && CommitRow()) Invalidate();
    return;
  }
  MoveTo(Target{Kind::kData, bm}, col_);
}

Variant GridCore::FirstRow() {
  EnsureLoaded();
  if (rows_.empty()) return Variant::Null();
  return rows_.front().bookmark;
}

void GridCore::SetFirstRow(const Variant& bookmark) {
  EnsureLoaded();
  if (NoBookmark(bookmark.Deref())) return;
  if (!rows_.empty() && rows_.front().bookmark == bookmark.Deref()) return;
  FillFrom(bookmark.Deref());
  Invalidate();
}

int32_t GridCore::CurrentLine() {
  EnsureLoaded();
  int32_t lines = LineCount();
  int32_t n = static_cast<int32_t>(rows_.size());
  int32_t line = -1;
  switch (cur_.kind) {
    case Kind::kNone:
      return -1;
    case Kind::kData:
      line = FindRow(cur_.bookmark);
      break;
    case Kind::kPending:
      line = atEnd_ ? n : -1;
      break;
    case Kind::kAddNew:
      line = atEnd_ ? n + (0) : -1;
      break;
  }
  return line < lines ? line : -1;
}

int32_t GridCore::Row() { return CurrentLine(); }

void GridCore::SetRow(int32_t row) {
  EnsureLoaded();
  if (row < 0 || row >= LineCount()) Raise(griderr::kBadRowNumber);
  MoveToLine(row, col_);
}

void GridCore::SetCol(int16_t col) {
  EnsureLoaded();
  if (col < 0 || col >= columns_.Count()) Raise(griderr::kBadColumnIndex);
  if (cur_.kind == Kind::kNone) {
    col_ = col;
    EnsureColVisible();
    Invalidate();
    return;
  }
  MoveTo(CurrentTarget(), col);
}

void GridCore::SetLeftCol(int16_t col) {
  if (col < 0 || col >= columns_.Count()) Raise(griderr::kBadColumnIndex);
  leftCol_ = col;
  Invalidate();
}

int32_t GridCore::VisibleRows() { return LineCount(); }

int16_t GridCore::VisibleCols() const {
  int16_t last = -1;
  for (int16_t i = leftCol_; i < columns_.Count(); ++i) {
    if (!columns_[i].Visible()) continue;
    if (columns_[i].Left() >= viewWidth_) break;
    last = i;
  }
  return last < 0 ? 0 : static_cast<int16_t>(last - leftCol_ + 1);
}

void GridCore::ClearSelCols() {
  selStartCol_ = selEndCol_ = -1;
  Invalidate();
}

Variant GridCore::CellValue(int16_t col) const {
  if (col < 0 || col >= columns_.Count()) Raise(griderr::kBadColumnIndex);
  if (editing_ && col == col_) return editValue_;
  if (cur_.kind == Kind::kNone) return Variant::Null();
  size_t c = static_cast<size_t>(col);
  return c < cur_.values.size() ? cur_.values[c] : Variant();
}

std::u16string GridCore::DisplayOf(const Variant& v, int16_t col) const {
  return FormatCell(v, columns_[col].NumberFormat());
}

void GridCore::SetCellFromCode(int16_t col, Variant value) {
  if (col < 0 || col >= columns_.Count()) Raise(griderr::kBadColumnIndex);
  EnsureLoaded();
  if (cur_.kind == Kind::kNone) Raise(griderr::kBadRowNumber);
  // Data entered from code on the add-new row starts a new row: the value is
  // stored first, then OnAddNew (no BeforeInsert: code cannot be refused).
  bool starts = cur_.kind == Kind::kAddNew;
  if (starts) {
    cur_.kind = Kind::kPending;
    while (TotalLines() > PageRows() && !rows_.empty()) {
      rows_.pop_front();
      ++topPos_;
    }
  }
  if (editing_ && col == col_) {
    editValue_ = value;
    editText_ = PlainText(value);
    if (editText_ != editOrigText_) editChanged_ = true;
    selStart_ = static_cast<int32_t>(editText_.size());
    selLength_ = 0;
  } else {
    cur_.values[static_cast<size_t>(col)] = std::move(value);
    cur_.changed[static_cast<size_t>(col)] = true;
  }
  Invalidate();
  if (starts) O().OnAddNew();
}

std::u16string GridCore::Text() const {
  if (editing_) return editText_;
  if (cur_.kind == Kind::kNone || col_ >= columns_.Count()) return {};
  return DisplayOf(CellValue(col_), col_);
}

void GridCore::SetText(std::u16string text) {
  if (editing_) {
    editText_ = std::move(text);
    editValue_ = editText_;
    if (editText_ != editOrigText_) editChanged_ = true;
    selStart_ = std::min<int32_t>(selStart_, static_cast<int32_t>(editText_.size()));
    selLength_ = 0;
    Invalidate();
    return;
  }
  SetCellFromCode(col_, Variant(std::move(text)));
}

int32_t GridCore::SelStart() const { return editing_ ? selStart_ : 0; }

void GridCore::SetSelStart(int32_t start) {
  if (!editing_) return;
  selStart_ = std::clamp<int32_t>(start, 0, static_cast<int32_t>(editText_.size()));
  selLength_ = 0;
  Invalidate();
}

int32_t GridCore::SelLength() const {
  return editing_ ? selLength_ : static_cast<int32_t>(Text().size());
}

void GridCore::SetSelLength(int32_t length) {
  if (!editing_) return;
  selLength_ = std::clamp<int32_t>(length, 0, static_cast<int32_t>(editText_.size()) - selStart_);
  Invalidate();
}

// -------------------------------------------------------------- geometry

int32_t GridCore::RowContaining(float y) {
  if (y < HeaderHeight()) return -1;
  int32_t r = static_cast<int32_t>(std::floor((y - HeaderHeight()) / rowHeight_));
  return r < LineCount() ? r : -1;
}

int16_t GridCore::ColContaining(float x) const {
  if (x < kSelectorWidth) return -1;
  for (int16_t i = leftCol_; i < columns_.Count(); ++i) {
    const Column& c = columns_[i];
    if (!c.Visible()) continue;
    float left = c.Left();
    if (left >= viewWidth_) break;
    if (x >= left && x < left + c.Width()) return i;
  }
  return -1;
}

float GridCore::RowTop(int32_t row) const { return HeaderHeight() + row * rowHeight_; }

void GridCore::EnsureColVisible() {
  if (columns_.Count() == 0) return;
  if (col_ < leftCol_) {
    leftCol_ = col_;
    return;
  }
  const Column& c = columns_[col_];
  while (leftCol_ < col_ && c.Left() + c.Width() > viewWidth_) {
    int16_t next = NextVisibleCol(leftCol_, +1);
    if (next < 0 || next > col_) break;
    leftCol_ = next;
  }
}

int16_t GridCore::NextVisibleCol(int16_t from, int dir) const {
  for (int16_t i = static_cast<int16_t>(from + dir); i >= 0 && i < columns_.Count();
       i = static_cast<int16_t>(i + dir))
    if (columns_[i].Visible()) return i;
  return -1;
}

// ---------------------------------------------------------- rows on screen

std::u16string GridCore::CellText(int32_t line, int16_t col) {
  if (LineIsCurrent(line)) {
    if (editing_ && col == col_) return editText_;
    return DisplayOf(CellValue(col), col);
  }
  Line ln = LineAt(line);
  if (ln.kind != Line::kData) return {};
  const RowData& r = rows_[static_cast<size_t>(ln.index)];
  return DisplayOf(r.values[static_cast<size_t>(col)], col);
}

Variant GridCore::CellValueAt(int32_t line, int16_t col) {
  if (col < 0 || col >= columns_.Count()) Raise(griderr::kBadColumnIndex);
  if (LineIsCurrent(line)) return CellValue(col);
  Line ln = LineAt(line);
  if (ln.kind != Line::kData) return Variant();
  return rows_[static_cast<size_t>(ln.index)].values[static_cast<size_t>(col)];
}

bool GridCore::LineSelected(int32_t line) {
  Line ln = LineAt(line);
  return ln.kind == Line::kData &&
         selBookmarks_.Contains(rows_[static_cast<size_t>(ln.index)].bookmark);
}

bool GridCore::LineIsCurrent(int32_t line) { return line >= 0 && CurrentLine() == line; }

GridCore::Target GridCore::LineTarget(int32_t line) {
  Line ln = LineAt(line);
  switch (ln.kind) {
    case Line::kData:
      return Target{Kind::kData, rows_[static_cast<size_t>(ln.index)].bookmark};
    case Line::kPending:
      return Target{Kind::kPending, Variant::Null()};
    case Line::kAddNew:
      return Target{Kind::kAddNew, Variant::Null()};
  }
  return Target{Kind::kNone, Variant::Null()};
}

GridCore::Target GridCore::CurrentTarget() const { return Target{cur_.kind, cur_.bookmark}; }

bool GridCore::SameRow(const Target& t) const {
  if (t.kind != cur_.kind) return false;
  return t.kind != Kind::kData || t.bookmark == cur_.bookmark;
}

}  // namespace nubra
