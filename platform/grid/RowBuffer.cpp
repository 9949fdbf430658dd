#include <algorithm>
#include <new>

#include "platform/core/ComError.h"
#include "platform/grid/GridEvents.h"
#include "platform/grid/GridFormat_internal.h"

namespace nubra {

RowBuffer::RowBuffer(int32_t rows, std::vector<std::u16string> columnNames)
    : RowBuffer(rows, std::move(columnNames), {}) {}

RowBuffer::RowBuffer(int32_t rows, std::vector<std::u16string> columnNames,
                     std::vector<std::vector<Variant>> recycled)
    : names_(std::move(columnNames)), values_(std::move(recycled)), rowCount_(rows < 0 ? 0 : rows) {
  // Every cell and bookmark starts Null, each made in place (a buffer is made
  // for every page the grid reads).
  const size_t count = static_cast<size_t>(rowCount_), n = names_.size();
  bookmarks_.assign(count, Variant::Null());
  if (values_.size() > count) values_.resize(count);
  for (auto& row : values_) {
    row.resize(std::min(row.size(), n));
    // Remade in place rather than assigned: an assignment would build a Null,
    // move it in and destroy it again, for every cell of every page.
    for (auto& cell : row) {
      cell.~Variant();
      new (&cell) Variant(Variant::Null());
    }
    while (row.size() < n) row.push_back(Variant::Null());
  }
  values_.reserve(count);
  while (values_.size() < count) {
    auto& row = values_.emplace_back();
    row.reserve(n);
    for (size_t c = 0; c < n; ++c) row.push_back(Variant::Null());
  }
}

void RowBuffer::SetRowCount(int32_t count) {
  if (count < 0 || count > Capacity()) Raise(griderr::kInvalidPropertyValue);
  rowCount_ = count;
}

void RowBuffer::RaiseBadRow() { Raise(griderr::kBadRowNumber); }

void RowBuffer::RaiseBadColumn() { Raise(griderr::kBadColumnIndex); }

const std::u16string& RowBuffer::ColumnName(int16_t col) const {
  CheckCol(col);
  return names_[static_cast<size_t>(col)];
}

void RowBuffer::SetBookmark(int32_t row, Variant bookmark) {
  CheckRow(row);
  if (!Accepts(bookmark)) Raise(griderr::kInvalidPropertyValue);
  bookmarks_[static_cast<size_t>(row)] = grid_internal::OwnValue(std::move(bookmark));
}

const Variant& RowBuffer::Value(int32_t row, int16_t col) const {
  CheckRow(row);
  CheckCol(col);
  return values_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void RowBuffer::SetValue(int32_t row, int16_t col, Variant value) {
  CheckRow(row);
  CheckCol(col);
  if (!Accepts(value)) Raise(griderr::kInvalidPropertyValue);
  values_[static_cast<size_t>(row)][static_cast<size_t>(col)] =
      grid_internal::OwnValue(std::move(value));
}

bool RowBuffer::Accepts(const Variant& value) noexcept {
  switch (value.VarType()) {
    case vbEmpty:
    case vbNull:
    case vbInteger:
    case vbLong:
    case vbSingle:
    case vbDouble:
    case vbCurrency:
    case vbDate:
    case vbString:
    case vbError:
    case vbBoolean:
    case vbByte:
      return true;
    default:
      return false;  // Decimal, objects, arrays
  }
}

// The defaults accept everything and deliver no rows.
void DBGridEvents::UnboundReadData(RowBuffer& rowBuf, Variant&, bool) { rowBuf.SetRowCount(0); }
void DBGridEvents::UnboundWriteData(RowBuffer&, Variant&) {}
void DBGridEvents::UnboundAddData(RowBuffer&, Variant&) {}
void DBGridEvents::UnboundDeleteRow(Variant&) {}
void DBGridEvents::UnboundGetRelativeBookmark(Variant&, int32_t, Variant&, int32_t&) {}
void DBGridEvents::BeforeColEdit(int16_t, int16_t, int16_t&) {}
void DBGridEvents::ColEdit(int16_t) {}
void DBGridEvents::Change() {}
void DBGridEvents::BeforeColUpdate(int16_t, Variant&, int16_t&) {}
void DBGridEvents::AfterColUpdate(int16_t) {}
void DBGridEvents::AfterColEdit(int16_t) {}
void DBGridEvents::BeforeUpdate(int16_t&) {}
void DBGridEvents::AfterUpdate() {}
void DBGridEvents::BeforeInsert(int16_t&) {}
void DBGridEvents::OnAddNew() {}
void DBGridEvents::AfterInsert() {}
void DBGridEvents::BeforeDelete(int16_t&) {}
void DBGridEvents::AfterDelete() {}
void DBGridEvents::Error(int16_t, int16_t&) {}
void DBGridEvents::RowColChange(Variant&, int16_t) {}
void DBGridEvents::Scroll(int16_t&) {}
void DBGridEvents::SelChange(int16_t&) {}
void DBGridEvents::HeadClick(int16_t) {}
void DBGridEvents::ColResize(int16_t, int16_t&) {}
void DBGridEvents::RowResize(int16_t&) {}
void DBGridEvents::GotFocus() {}
void DBGridEvents::LostFocus() {}
void DBGridEvents::KeyDown(int16_t&, int16_t&) {}
void DBGridEvents::KeyPress(int16_t&) {}
void DBGridEvents::KeyUp(int16_t&, int16_t&) {}
void DBGridEvents::MouseDown(int16_t, int16_t, float, float) {}
void DBGridEvents::MouseUp(int16_t, int16_t, float, float) {}
void DBGridEvents::MouseMove(int16_t, int16_t, float, float) {}
void DBGridEvents::Click() {}
void DBGridEvents::DblClick() {}

}  // namespace nubra
