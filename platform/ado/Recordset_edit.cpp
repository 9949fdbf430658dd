// Editing a record set: field values, AddNew, Update, Delete, and the batch
// operations (UpdateBatch, CancelBatch, Resync, Requery).
#include <algorithm>
#include <new>

#include "platform/ado/Recordset.h"
#include "platform/core/ComError.h"

namespace ADODB {

using nubra::Raise;
using nubra::Variant;
namespace errc = nubra::errc;

namespace {
// Row states that hold a change not yet committed. UpdateBatch and CancelBatch pick their rows by
// these bits, and Resync uses them to decide whether the stored values must be kept as the
// original.
constexpr uint32_t kPendingBits = adRecNew | adRecModified | adRecDeleted;
// Outcomes that a refused write can leave on a row. Delete carries them over when it marks a row,
// while UpdateBatch clears them before it stores a newer result.
constexpr uint32_t kConflictBits = adRecConcurrencyViolation | adRecIntegrityViolation |
                                   adRecDBDeleted | adRecCanceled | adRecPermissionDenied |
                                   adRecSchemaViolation | adRecCantRelease | adRecInvalid |
                                   adRecMaxChangesExceeded | adRecOutOfMemory | adRecObjectOpen;

[[noreturn]] void DeletedRow() {
  Raise(adoerr::kDeletedRow, u"A given HROW referred to a hard- or soft-deleted row.");
}
}  // namespace

Variant Recordset::StoredValue(uint32_t slot, int32_t field) const {
  return cols_[static_cast<size_t>(field)].Get(slot);
}

// Reads the columns alone: values waiting in an open edit are not included, so CommitEdit lays
// those over the result itself.
std::vector<Variant> Recordset::StoredRow(uint32_t slot) const {
  std::vector<Variant> row;
  row.reserve(cols_.size());
  for (const auto& c : cols_) row.push_back(c.Get(slot));
  return row;
}

// Stores values by position. With a mask in "only", fields whose flag is 0 keep what they have;
// without one, each field that has a value is written. Empty is stored as Null.
void Recordset::WriteRow(uint32_t slot, const std::vector<Variant>& values,
                         const std::vector<uint8_t>* only) {
  for (size_t f = 0; f < cols_.size() && f < values.size(); ++f) {
    if (only && !(*only)[f]) continue;
    const Variant& v = values[f];
    if (v.IsNull() || v.IsEmpty()) {
      cols_[f].Set(slot, Variant::Null());
    } else {
      // Values checked when assigned, or read from the data source: no size check.
      detail::FieldDef lenient = defs_[f];
      lenient.attributes |= adFldIsNullable;
      cols_[f].Set(slot, detail::CoerceForField(lenient, v, false));
    }
  }
}

// Looks in the edit buffer first, field by field. With an open edit of field 2 from 50 to 55,
// field 2 reads 55 from the buffer while field 1 still comes from the column.
Variant Recordset::FieldValue(int32_t index) const {
  RequireOpen();
  if (index < 0 || index >= FieldCount()) Raise(errc::kAdoItemNotFound);
  uint32_t slot = CurrentSlot();
  if (status_[slot] & adRecDeleted) DeletedRow();
  if (edit_.active && edit_.slot == slot && edit_.changed[static_cast<size_t>(index)])
    return edit_.values[static_cast<size_t>(index)];
  return StoredValue(slot, index);
}

// Reads several fields of the current row with one slot lookup, by the same buffer-first rule as
// FieldValue. "out" may be longer than "fields". An index out of range raises inside the loop, so
// the cells before it have been written by then.
void Recordset::CurrentValues(std::span<const int32_t> fields,
                              std::span<Variant* const> out) const {
  if (out.size() < fields.size()) Raise(errc::kAdoArgumentsWrong);
  uint32_t slot = CurrentSlot();
  if (status_[slot] & adRecDeleted) DeletedRow();
  bool editing = edit_.active && edit_.slot == slot;
  for (size_t k = 0; k < fields.size(); ++k) {
    int32_t index = fields[k];
    if (index < 0 || index >= FieldCount()) Raise(errc::kAdoItemNotFound);
    if (editing && edit_.changed[static_cast<size_t>(index)]) {
      *out[k] = edit_.values[static_cast<size_t>(index)];
    } else {
      *out[k] = StoredValue(slot, index);
    }
  }
}

// Reads up to count records from the current row on and returns how many were read. Cells are laid
// out record by record: field k of record r goes to r * fields.size() + k. Cells beyond the
// records read are left alone.
size_t Recordset::ReadRecords(size_t count, bool backward, std::span<const int32_t> fields,
                              std::span<Variant* const> cells, std::span<double> bookmarks) {
  RequireOpen();
  if (cells.size() < count * fields.size() || bookmarks.size() < count)
    Raise(errc::kAdoArgumentsWrong);
  // The indexes are checked before the first cell is touched, so a bad one leaves the cells and
  // the position unchanged.
  for (int32_t index : fields)
    if (index < 0 || index >= FieldCount()) Raise(errc::kAdoItemNotFound);
  // Zero with no move means nothing was read here. An open edit is one such case, since moving off
  // its row would have to commit it first.
  if (edit_.active || at_ != At::Row || !Supports(adBookmark)) return 0;
  if (backward) RequireBackward();
  size_t read = 0;
  size_t at = index_;
  while (read < count) {
    const uint32_t slot = view_[at];
    // A deleted row has no values to give. The loop stops on it, and the GoTo below makes it the
    // current row.
    if (status_[slot] & adRecDeleted) break;
    // A bookmark is the slot number plus one, so slot 0 has bookmark 1. The rows handed to the
    // provider are numbered the same way.
    bookmarks[read] = double(slot) + 1;
    Variant* const* out = cells.data() + read * fields.size();
    for (size_t k = 0; k < fields.size(); ++k) {
      // The stored value is made in the cell itself: an assignment would make
      // it aside, move it in and destroy the moved-from copy, for every cell.
      Variant& cell = *out[k];
      // The cell's owner will destroy it later, so it must hold a live object whatever happens. If
      // making the value throws, an empty Variant is built in its place before the exception goes
      // on.
      cell.~Variant();
      try {
        new (&cell) Variant(StoredValue(slot, fields[k]));
      } catch (...) {
        new (&cell) Variant();
        throw;
      }
    }
    ++read;
    failedDelete_ = false;
    // The step off either end goes through MoveBy, which starts from the last row read. With 5
    // rows, a start at index 2 and a count of 9, indexes 2, 3 and 4 are read, at + 1 reaches 5,
    // and 3 is returned.
    if (backward ? at == 0 : at + 1 >= view_.size()) {
      MoveBy(backward ? -1 : 1, at);  // past the end
      return read;
    }
    at += backward ? -1 : 1;
  }
  // Reached when count is used up or a deleted row stopped the loop; "at" is then the first record
  // not read.
  GoTo(at);
  return read;
}

// Does nothing when an edit is already open, so several assignments to a row gather in one buffer.
// The changed flags start at 0, and a buffered value counts only once its flag is set.
void Recordset::BeginEdit() {
  if (edit_.active) return;
  uint32_t slot = CurrentSlot();
  edit_.active = true;
  edit_.adding = false;
  edit_.slot = slot;
  edit_.values.assign(defs_.size(), Variant());
  edit_.changed.assign(defs_.size(), 0);
}

void Recordset::SetFieldValue(int32_t index, const Variant& value) {
  RequireOpen();
  if (index < 0 || index >= FieldCount()) Raise(errc::kAdoItemNotFound);
  if (ReadOnly()) Raise(errc::kAdoNotSupported);
  uint32_t slot = CurrentSlot();
  if (status_[slot] & adRecDeleted) DeletedRow();
  if (!(defs_[static_cast<size_t>(index)].attributes & (adFldUpdatable | adFldUnknownUpdatable)))
    Raise(errc::kAdoNotSupported);
  // The edit buffer opens even when the value is refused: CancelUpdate then
  // drops only this edit.
  BeginEdit();
  // Conversion comes before the buffer is written. If it raises, the field keeps its earlier
  // buffered value and flag.
  Variant v = detail::CoerceForField(defs_[static_cast<size_t>(index)], value);
  edit_.values[static_cast<size_t>(index)] = std::move(v);
  edit_.changed[static_cast<size_t>(index)] = 1;
}

// Gives the value from before the first cached change, and Null for a new row. Unlike FieldValue
// it also works on a deleted row, which is found through deletedSlot_ once it has left the view.
Variant Recordset::OriginalValue(int32_t index) const {
  RequireOpen();
  if (index < 0 || index >= FieldCount()) Raise(errc::kAdoItemNotFound);
  uint32_t slot = at_ == At::Deleted ? deletedSlot_ : CurrentSlot();
  if (status_[slot] & adRecNew) return Variant::Null();
  auto it = pending_.find(slot);
  if (it != pending_.end() && !it->second.original.empty())
    return it->second.original[static_cast<size_t>(index)];
  return StoredValue(slot, index);
}

// Prefers the values fetched by Resync, then the original, then the stored ones. If 50 was changed
// to 55 and Resync then fetched 60 as underlying, OriginalValue gives 50, this gives 60 and
// FieldValue 55.
Variant Recordset::UnderlyingValue(int32_t index) const {
  RequireOpen();
  if (index < 0 || index >= FieldCount()) Raise(errc::kAdoItemNotFound);
  uint32_t slot = at_ == At::Deleted ? deletedSlot_ : CurrentSlot();
  auto it = pending_.find(slot);
  if (it != pending_.end()) {
    if (it->second.hasUnderlying) return it->second.underlying[static_cast<size_t>(index)];
    if (!it->second.original.empty()) return it->second.original[static_cast<size_t>(index)];
  }
  if (status_[slot] & adRecNew) return Variant::Null();
  return StoredValue(slot, index);
}

// Takes either one field with one value or two arrays of equal length. The values go through
// SetFieldValue, which opens the edit; committing is left to the caller.
void Recordset::AssignFields(const Variant& fieldListArg, const Variant& valuesArg) {
  const Variant& fl = fieldListArg.Deref();
  const Variant& vals = valuesArg.Deref();
  if (fl.IsArray()) {
    if (!vals.IsArray() || vals.AsArray().Count() != fl.AsArray().Count())
      Raise(errc::kAdoArgumentsWrong);
    const auto& names = fl.AsArray().Items();
    const auto& values = vals.AsArray().Items();
    std::vector<int32_t> idx;
    idx.reserve(names.size());
    // The names are resolved before the first assignment, so an unknown name changes no field. A
    // value refused in the next loop does leave the earlier ones in the open edit.
    for (const auto& n : names) idx.push_back(FieldIndex(n));
    for (size_t i = 0; i < idx.size(); ++i) SetFieldValue(idx[i], values[i]);
  } else {
    if (vals.IsArray() || vals.IsMissing()) Raise(errc::kAdoArgumentsWrong);
    SetFieldValue(FieldIndex(fl), vals);
  }
}

void Recordset::AddNew(const Variant& fieldList, const Variant& values) {
  RequireOpen();
  if (ReadOnly()) Raise(errc::kAdoNotSupported);
  bool withValues = !fieldList.Deref().IsMissing();
  if (!withValues && !values.Deref().IsMissing()) Raise(errc::kAdoArgumentsWrong);
  // Commits the open edit before anything is added. If that raises, no new row has been made.
  if (edit_.active) Update();
  failedDelete_ = false;
  // The old position is taken before GoTo moves to the new row, and goes into the edit so that
  // CancelUpdate can return to it.
  At prevAt = at_;
  size_t prevIndex = index_;
  uint32_t prevSlot = at_ == At::Deleted ? deletedSlot_ : 0;
  uint32_t slot = NewSlot();
  status_[slot] = adRecNew;
  order_.push_back(slot);
  // The new row goes to the end of the view whether or not it matches the filter, and becomes
  // current there.
  view_.push_back(slot);
  posValid_ = false;
  GoTo(view_.size() - 1);
  edit_.active = true;
  edit_.adding = true;
  edit_.slot = slot;
  edit_.values.assign(defs_.size(), Variant::Null());
  edit_.changed.assign(defs_.size(), 0);
  edit_.prevAt = prevAt;
  edit_.prevIndex = prevIndex;
  edit_.prevSlot = prevSlot;
  // With values given, the row is committed at once. If a field or value is refused, the new row
  // stays with its edit open until CancelUpdate removes it.
  if (withValues) {
    AssignFields(fieldList, values);
    CommitEdit();
  }
}

void Recordset::Update(const Variant& fields, const Variant& values) {
  RequireOpen();
  if (!fields.Deref().IsMissing()) {
    if (ReadOnly()) Raise(errc::kAdoNotSupported);
    AssignFields(fields, values);
  }
  if (!edit_.active) return;
  CommitEdit();
}

// Commits in one of three ways: immediate mode with a provider writes to the source first, batch
// mode caches the change, and without either the columns are simply updated. The buffer is cleared
// at the end only, so after an error the edit is still open and can be corrected or cancelled.
void Recordset::CommitEdit() {
  uint32_t slot = edit_.slot;
  bool adding = edit_.adding;
  if (provider_ && !BatchMode()) {
    PendingRow row;
    row.bookmark = double(slot) + 1;
    row.status = adding ? adRecNew : adRecModified;
    // The provider gets the full row: stored values with the changed fields laid over them, plus
    // the flags that tell which ones changed.
    row.values = StoredRow(slot);
    for (size_t f = 0; f < defs_.size(); ++f)
      if (edit_.changed[f]) row.values[f] = edit_.values[f];
    if (adding) {
      row.underlyingValues.assign(defs_.size(), Variant());
    } else {
      auto it = pending_.find(slot);
      row.underlyingValues = it != pending_.end() && it->second.hasUnderlying
                                 ? it->second.underlying
                                 : StoredRow(slot);
    }
    row.changed.assign(edit_.changed.begin(), edit_.changed.end());
    try {
      provider_->WriteChanges(std::span<PendingRow>(&row, 1));
    } catch (...) {
      // The result is kept on the row even when the provider throws, so that Status can report it.
      if (row.result != adRecOK) status_[slot] |= static_cast<uint32_t>(row.result) & kStatusMask;
      throw;
    }
    if (row.result != adRecOK) {
      status_[slot] |= static_cast<uint32_t>(row.result) & kStatusMask;
      Raise(adoerr::kRowNotLocated,
            u"Row cannot be located for updating. Some values may have been changed since it "
            u"was last read.");
    }
    // Stores row.values as the provider left them, since it was given the row itself and not a
    // constant copy.
    WriteRow(slot, row.values);
    status_[slot] = adRecUnmodified;
    pending_.erase(slot);
  } else if (BatchMode()) {
    uint32_t& st = status_[slot];
    // The original is saved at the first change only. Going from 50 to 55 and then to 56 keeps 50,
    // because the second commit finds adRecModified set. A new row has no original to save.
    if (!(st & (adRecNew | adRecModified))) {
      Pending& p = pending_[slot];
      if (p.original.empty()) p.original = StoredRow(slot);
      st = (st & ~static_cast<uint32_t>(adRecUnmodified)) | adRecModified;
    }
    WriteRow(slot, edit_.values, &edit_.changed);
  } else {
    WriteRow(slot, edit_.values, &edit_.changed);
    status_[slot] = adRecUnmodified;
  }
  edit_ = Edit{};
}

// Takes back one layer per call: an open edit first, then the mark of a failed delete, then the
// cached change of the current row.
void Recordset::CancelUpdate() {
  RequireOpen();
  if (edit_.active) {
    Edit e = std::move(edit_);
    edit_ = Edit{};
    if (e.adding) {
      DropFromView(e.slot);
      RemoveSlot(e.slot);
      order_.erase(std::remove(order_.begin(), order_.end(), e.slot), order_.end());
      // DropFromView has just left the position at the removed row, so the one saved by AddNew
      // replaces it. Adding from index 2 of 5 rows and cancelling goes back to index 2.
      at_ = e.prevAt;
      index_ = std::min(e.prevIndex, view_.size());
      deletedSlot_ = e.prevSlot;
      if (at_ == At::Row && index_ >= view_.size()) GoTo(index_);
    }
    return;
  }
  if (failedDelete_) {
    failedDelete_ = false;
    return;
  }
  // In batch mode CancelUpdate also takes back the cached change of the row.
  if (BatchMode() && at_ == At::Row) {
    uint32_t slot = view_[index_];
    if (status_[slot] & (adRecNew | adRecModified)) {
      // Read before RevertRow, which overwrites the status of the slot.
      bool wasNew = status_[slot] & adRecNew;
      RevertRow(slot);
      if (wasNew) {
        size_t at = index_;
        DropFromView(slot);
        order_.erase(std::remove(order_.begin(), order_.end(), slot), order_.end());
        // After the erase the same index holds the following row, so that one becomes current.
        GoTo(at);
      }
    }
  }
}

// Marks the slot as gone and forgets its pending values. It touches neither view_ nor order_: the
// caller must take the slot out of both.
void Recordset::RemoveSlot(uint32_t slot) {
  ++orderVersion_;
  if ((status_[slot] & adRecDeleted) && deletedInOrder_ > 0) --deletedInOrder_;
  status_[slot] = kGone;
  pending_.erase(slot);
  posValid_ = false;
}

// Takes a slot out of the view and keeps the position in step. If the current row goes, the state
// becomes Deleted and index_ stays, now pointing at the following row: dropping index 1 of 5
// leaves index_ at 1, where the third row has moved in. Positions behind the gap shift down by
// one.
void Recordset::DropFromView(uint32_t slot) {
  size_t p = PositionOf(slot);
  if (p == kNoPosition) return;
  view_.erase(view_.begin() + static_cast<ptrdiff_t>(p));
  posValid_ = false;
  if (at_ == At::Row) {
    if (index_ == p) {
      at_ = At::Deleted;
      deletedSlot_ = slot;
    } else if (index_ > p) {
      --index_;
    }
  } else if ((at_ == At::Deleted || at_ == At::Eof) && index_ > p) {
    --index_;
  }
}

void Recordset::Delete(AffectEnum affect) {
  RequireOpen();
  if (ReadOnly()) Raise(errc::kAdoNotSupported);
  if (affect != adAffectCurrent && affect != adAffectGroup) Raise(errc::kAdoArgumentsWrong);
  // Deleting a row that is still being added just cancels it. An open edit of an existing row is
  // thrown away, as its values no longer matter.
  if (edit_.active) {
    if (edit_.adding) {
      CancelUpdate();
      return;
    }
    edit_ = Edit{};
  }
  std::vector<uint32_t> rows;
  if (affect == adAffectCurrent) {
    uint32_t slot = CurrentSlot();
    if (status_[slot] & adRecDeleted) DeletedRow();
    rows.push_back(slot);
  } else {
    for (uint32_t s : view_)
      if (!(status_[s] & adRecDeleted)) rows.push_back(s);
  }
  if (provider_ && !BatchMode()) {
    std::vector<PendingRow> pend;
    for (uint32_t s : rows) {
      PendingRow r;
      r.bookmark = double(s) + 1;
      r.status = adRecDeleted;
      auto it = pending_.find(s);
      r.underlyingValues =
          it != pending_.end() && it->second.hasUnderlying ? it->second.underlying : StoredRow(s);
      // A deletion has no new values, so the underlying ones are repeated and no field is flagged
      // as changed.
      r.values = r.underlyingValues;
      r.changed.assign(defs_.size(), false);
      pend.push_back(std::move(r));
    }
    std::exception_ptr err;
    try {
      provider_->WriteChanges(pend);
    } catch (...) {
      err = std::current_exception();
    }
    bool anyMarked = std::any_of(pend.begin(), pend.end(),
                                 [](const PendingRow& r) { return r.result != adRecOK; });
    for (size_t i = 0; i < pend.size(); ++i) {
      // An unmarked row was deleted if there was no error, or if the error marked other rows. With
      // an error and no marks the whole write failed and the rows stay.
      if (pend[i].result == adRecOK && (!err || anyMarked)) {
        DropFromView(rows[i]);
        RemoveSlot(rows[i]);
      } else if (pend[i].result == adRecOK) {
        continue;
      } else {
        status_[rows[i]] |= static_cast<uint32_t>(pend[i].result) & kStatusMask;
      }
    }
    EraseGoneFromOrder();
    if (err) {
      // Set after the order is cleaned up. EditMode then reports an edit in progress until the
      // flag is cleared, for instance by CancelUpdate.
      failedDelete_ = true;
      std::rethrow_exception(err);
    }
    return;
  }
  for (uint32_t s : rows) {
    // A row the source has not seen, or any row when there is no batch to wait for, goes at once.
    // Others are only marked, and keep their pending entry so that CancelBatch can restore them.
    if (!BatchMode() || (status_[s] & adRecNew)) {
      DropFromView(s);
      RemoveSlot(s);
      continue;
    }
    status_[s] = (status_[s] & kConflictBits) | adRecDeleted;
    // Counts rows marked deleted but still in order_. RemoveSlot, RevertRow and Resync lower it
    // again when such a row goes or comes back.
    ++deletedInOrder_;
    ++orderVersion_;
    if (!Visible(s)) DropFromView(s);
  }
  EraseGoneFromOrder();
}

// Sweeps out in one pass the slots that RemoveSlot marked, so callers run it after their loop and
// not for each row.
void Recordset::EraseGoneFromOrder() {
  order_.erase(std::remove_if(order_.begin(), order_.end(),
                              [&](uint32_t s) { return (status_[s] & kGone) != 0; }),
               order_.end());
}

EditModeEnum Recordset::EditMode() const {
  RequireOpen();
  if (at_ != At::Row) Raise(errc::kAdoBofEof);
  uint32_t slot = view_[index_];
  if (failedDelete_) return adEditInProgress;
  if (edit_.active) return edit_.adding ? adEditAdd : adEditInProgress;
  uint32_t st = status_[slot];
  if (st & adRecDeleted) Raise(errc::kAdoBofEof);
  // In batch mode a committed change still counts as editing until UpdateBatch accepts it or it is
  // taken back.
  if (BatchMode()) {
    if (st & adRecNew) return adEditAdd;
    if (st & adRecModified) return adEditInProgress;
  }
  return adEditNone;
}

int32_t Recordset::Status() const {
  RequireOpen();
  uint32_t slot;
  if (at_ == At::Row)
    slot = view_[index_];
  else if (at_ == At::Deleted)
    slot = deletedSlot_;
  else
    Raise(errc::kAdoBofEof);
  uint32_t st = status_[slot];
  // The current row may be gone altogether, as after a delete in immediate mode; it still reports
  // as deleted.
  if (st & kGone) return adRecDeleted;
  return static_cast<int32_t>(st & kStatusMask);
}

// Lists the slots an operation covers. The group and filtered cases walk order_ and not view_, so
// the filter decides and not what is on view. adAffectAll is narrowed only by a criteria filter
// and otherwise means the whole order.
std::vector<uint32_t> Recordset::ScopeRows(AffectEnum affect, bool) const {
  std::vector<uint32_t> rows;
  switch (affect) {
    case adAffectCurrent: {
      if (at_ == At::Row)
        rows.push_back(view_[index_]);
      else if (at_ == At::Deleted && !(status_[deletedSlot_] & kGone))
        rows.push_back(deletedSlot_);
      else
        Raise(errc::kAdoBofEof);
      break;
    }
    case adAffectGroup:
      for (uint32_t s : order_)
        if (MatchesFilter(s)) rows.push_back(s);
      break;
    case adAffectAll:
      if (criteria_) {
        for (uint32_t s : order_)
          if (MatchesFilter(s)) rows.push_back(s);
        break;
      }
      [[fallthrough]];
    case adAffectAllChapters:
      rows = order_;
      break;
    default:
      Raise(errc::kAdoArgumentsWrong);
  }
  return rows;
}

// Undoes the cached change of a row. A new row is removed, and the caller must still take it out
// of order_ and the view. A row deleted without an earlier edit has no saved original, and needs
// none: marking it left its columns untouched.
void Recordset::RevertRow(uint32_t slot) {
  uint32_t st = status_[slot];
  if (st & adRecNew) {
    RemoveSlot(slot);
    return;
  }
  auto it = pending_.find(slot);
  if (it != pending_.end() && !it->second.original.empty()) WriteRow(slot, it->second.original);
  if (st & adRecDeleted) {
    if (deletedInOrder_ > 0) --deletedInOrder_;
    ++orderVersion_;
  }
  pending_.erase(slot);
  status_[slot] = adRecUnmodified;
}

// Counterpart of RevertRow once a change has been accepted: a deleted row goes for good, any other
// becomes unmodified and its saved values are dropped.
void Recordset::AcceptRow(uint32_t slot) {
  uint32_t st = status_[slot];
  if (st & adRecDeleted) {
    RemoveSlot(slot);
    return;
  }
  pending_.erase(slot);
  status_[slot] = adRecUnmodified;
}

void Recordset::ClearAffected() {
  for (auto& s : status_) s &= ~kAffected;
}

void Recordset::CompactIfWorthIt() {
  size_t garbage = 0;
  for (const auto& c : cols_) garbage += c.Garbage();
  size_t rows = status_.size();
  // Returns only while the garbage is below both limits. With 100 rows the second limit is 1600,
  // so 1599 is left alone and 1600 is compacted; with very many rows the fixed limit of 1048576 is
  // reached first.
  if (garbage < (1u << 20) && garbage < rows * 16) return;
  std::vector<uint8_t> live(rows);
  for (size_t i = 0; i < rows; ++i) live[i] = (status_[i] & kGone) ? 0 : 1;
  for (auto& c : cols_) c.Compact(live);
}

void Recordset::UpdateBatch(AffectEnum affect) {
  RequireOpen();
  if (!BatchMode()) Raise(errc::kAdoNotSupported);
  if (edit_.active) Update();
  if (affect == adAffectGroup && view_.empty()) Raise(errc::kAdoArgumentsWrong);
  std::vector<uint32_t> rows;
  for (uint32_t s : ScopeRows(affect, true))
    if (status_[s] & kPendingBits) rows.push_back(s);
  // Remembers the slot and not the index, because rebuilding the view can shift the rows.
  uint32_t current = at_ == At::Row ? view_[index_] : UINT32_MAX;
  ClearAffected();
  std::exception_ptr err;
  if (provider_ && !rows.empty()) {
    std::vector<PendingRow> pend;
    pend.reserve(rows.size());
    for (uint32_t s : rows) {
      PendingRow r;
      r.bookmark = double(s) + 1;
      uint32_t st = status_[s];
      r.status = (st & adRecDeleted) ? adRecDeleted : (st & adRecNew) ? adRecNew : adRecModified;
      auto it = pending_.find(s);
      std::vector<Variant> under;
      if (it != pending_.end() && it->second.hasUnderlying)
        under = it->second.underlying;
      else if (it != pending_.end() && !it->second.original.empty())
        under = it->second.original;
      else if (r.status == adRecNew)
        under.assign(defs_.size(), Variant());
      else
        under = StoredRow(s);
      r.values = StoredRow(s);
      // A new row has all its fields flagged and a deleted one none. For a modified row the values
      // are compared, so a field changed from 50 to 55 and back to 50 is not flagged.
      r.changed.assign(defs_.size(), r.status == adRecNew);
      if (r.status == adRecModified)
        for (size_t f = 0; f < defs_.size(); ++f) r.changed[f] = !(r.values[f] == under[f]);
      r.underlyingValues = std::move(under);
      pend.push_back(std::move(r));
    }
    try {
      provider_->WriteChanges(pend);
    } catch (...) {
      err = std::current_exception();
    }
    // An error with no row marked: the write failed as a whole, nothing was written.
    bool anyMarked = std::any_of(pend.begin(), pend.end(),
                                 [](const PendingRow& r) { return r.result != adRecOK; });
    if (err && !anyMarked) std::rethrow_exception(err);
    for (size_t i = 0; i < pend.size(); ++i) {
      uint32_t s = rows[i];
      if (pend[i].result == adRecOK) {
        if (pend[i].status != adRecDeleted) WriteRow(s, pend[i].values);
        AcceptRow(s);
      } else {
        // A refused row keeps its pending bits and its saved values, so it can be sent again or
        // cancelled. An older conflict result is replaced by the new one.
        status_[s] =
            (status_[s] & ~kConflictBits) | (static_cast<uint32_t>(pend[i].result) & kStatusMask);
      }
      status_[s] |= kAffected;
    }
  } else {
    for (uint32_t s : rows) {
      AcceptRow(s);
      status_[s] |= kAffected;
    }
  }
  EraseGoneFromOrder();
  RebuildView();
  size_t p = current != UINT32_MAX ? PositionOf(current) : kNoPosition;
  if (p != kNoPosition)
    GoTo(p);
  else
    GoFirst();
  CompactIfWorthIt();
  // Raised last, when the view, the position and the accepted rows are already in order.
  if (err) std::rethrow_exception(err);
}

void Recordset::CancelBatch(AffectEnum affect) {
  RequireOpen();
  if (!BatchMode()) Raise(errc::kAdoNotSupported);
  if (edit_.active) CancelUpdate();
  if (affect == adAffectGroup && view_.empty()) Raise(errc::kAdoArgumentsWrong);
  std::vector<uint32_t> rows;
  for (uint32_t s : ScopeRows(affect, true))
    if (status_[s] & kPendingBits) rows.push_back(s);
  ClearAffected();
  for (uint32_t s : rows) {
    RevertRow(s);
    // Adds the mark without clearing the rest: a new row just removed is still flagged as gone,
    // and the sweep below drops it.
    status_[s] |= kAffected;
  }
  EraseGoneFromOrder();
  RebuildView();
  GoFirst();
}

void Recordset::Resync(AffectEnum affect, ResyncEnum values) {
  RequireOpen();
  if (!provider_ || ReadOnly()) Raise(errc::kAdoNotSupported);
  if (values != adResyncAllValues && values != adResyncUnderlyingValues)
    Raise(errc::kAdoArgumentsWrong);
  if (edit_.active) Raise(errc::kAdoNotAllowedInContext);
  uint32_t current = at_ == At::Row ? view_[index_] : UINT32_MAX;
  std::exception_ptr err;
  bool restored = false;
  for (uint32_t s : ScopeRows(affect, false)) {
    if (status_[s] & adRecNew) continue;
    // An error on one row does not stop the others. The first one is kept and raised at the end.
    try {
      auto it = pending_.find(s);
      std::vector<Variant> under =
          it != pending_.end() && it->second.hasUnderlying       ? it->second.underlying
          : it != pending_.end() && !it->second.original.empty() ? it->second.original
                                                                 : StoredRow(s);
      std::vector<Variant> fresh = provider_->ResyncRow(under);
      if (fresh.size() != defs_.size()) Raise(errc::kAdoArgumentsWrong);
      if (values == adResyncAllValues) {
        // Fresh values bring a deleted row back, so it leaves the deleted count and the view has
        // to be rebuilt afterwards.
        if (status_[s] & adRecDeleted) {
          restored = true;
          if (deletedInOrder_ > 0) --deletedInOrder_;
          ++orderVersion_;
        }
        WriteRow(s, fresh);
        pending_.erase(s);
        status_[s] = adRecUnmodified;
      } else {
        Pending& p = pending_[s];
        // A row deleted without an edit has no saved original yet, so its stored values are kept
        // before the underlying ones are set.
        if (p.original.empty() && (status_[s] & kPendingBits)) p.original = StoredRow(s);
        p.underlying = std::move(fresh);
        p.hasUnderlying = true;
      }
    } catch (...) {
      if (!err) err = std::current_exception();
    }
  }
  if (restored) {
    RebuildView();
    size_t p = current != UINT32_MAX ? PositionOf(current) : kNoPosition;
    if (p != kNoPosition)
      GoTo(p);
    else
      GoFirst();
  }
  if (err) std::rethrow_exception(err);
}

void Recordset::Requery(int32_t options) {
  RequireOpen();
  if (edit_.active) Raise(errc::kAdoNotAllowedInContext);
  // Filter and sort are copied before the rows are read again and applied afterwards, the sort
  // first with no filter in force.
  Variant filter = filter_;
  std::u16string sort = sort_;
  if (provider_) {
    auto source = provider_;
    source->Requery(*this, options);
  } else if (source_.VarType() == nubra::vbString && !source_.AsString().empty()) {
    // Path, cursor type and lock type are copied first, since the reopening works on the same
    // members.
    std::u16string path = source_.AsString();
    CursorTypeEnum ct = cursorType_;
    LockTypeEnum lt = lockType_;
    state_ = adStateClosed;
    OpenFile(path, ct, lt);
  }
  filter_ = Variant(int32_t{adFilterNone});
  if (!sort.empty()) SetSort(sort);
  // An array filter is not set again: bookmarks come from slot numbers, which belong to the rows
  // before the requery.
  if (!(filter.VarType() == nubra::vbLong && filter.AsLong() == adFilterNone) && !filter.IsArray())
    SetFilter(filter);
  GoFirst();
}

}  // namespace ADODB
