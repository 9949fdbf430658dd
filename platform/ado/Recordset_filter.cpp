// Which rows a record set shows, and in which order: Filter and Sort.
#include <algorithm>

#include "platform/ado/Recordset.h"
#include "platform/ado/detail/Criteria.h"
#include "platform/core/ComError.h"

namespace ADODB {

using nubra::Raise;
using nubra::Variant;
namespace errc = nubra::errc;

namespace {
constexpr uint32_t kPendingBits = adRecNew | adRecModified | adRecDeleted;
constexpr uint32_t kConflictBits = adRecConcurrencyViolation | adRecIntegrityViolation |
                                   adRecDBDeleted | adRecCanceled | adRecPermissionDenied |
                                   adRecSchemaViolation | adRecCantRelease | adRecInvalid;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
}  // namespace

bool Recordset::MatchesFilter(uint32_t slot) const {
  uint32_t st = status_[slot];
  if (st & kGone) return false;
  switch (filterGroup_) {
    case adFilterPendingRecords:
      return (st & kPendingBits) != 0;
    case adFilterAffectedRecords:
      return (st & kAffected) != 0;
    case adFilterConflictingRecords:
      return (st & kConflictBits) != 0;
    default:
      break;
  }
  if (filterByBookmarks_) return slot < filterMark_.size() && filterMark_[slot];
  if (criteria_) return criteria_->Match(cols_, slot);
  return true;
}

bool Recordset::Visible(uint32_t slot) const {
  uint32_t st = status_[slot];
  if (st & kGone) return false;
  bool groupShowsDeleted = filterGroup_ == adFilterPendingRecords ||
                           filterGroup_ == adFilterAffectedRecords ||
                           filterGroup_ == adFilterConflictingRecords;
  if ((st & adRecDeleted) && !groupShowsDeleted) return false;
  return MatchesFilter(slot);
}

// Starts on a cache line: the pending rows' scan below ran a third slower when
// unrelated code elsewhere in the library moved it within a line.
__attribute__((aligned(64))) void Recordset::RebuildView() {
  bool plain = filterGroup_ == adFilterNone || filterGroup_ == adFilterFetchedRecords;
  plain = plain && !criteria_ && !filterByBookmarks_;
  posValid_ = false;
  if (plain && sortKeys_.empty() && baseCacheVersion_ == orderVersion_) {
    // Back to the view kept when the filter was set.
    view_.swap(baseCache_);
    baseCache_.clear();
    baseCacheVersion_ = 0;
    return;
  }
  view_.clear();
  if (plain && baseCacheVersion_ != 0) {
    std::vector<uint32_t>().swap(baseCache_);  // kept view out of date
    baseCacheVersion_ = 0;
  }
  if (plain && deletedInOrder_ == 0) {
    view_ = order_;
  } else if (plain) {
    view_.reserve(order_.size() - std::min(deletedInOrder_, order_.size()));
    for (uint32_t s : order_)
      if (!(status_[s] & adRecDeleted)) view_.push_back(s);
  } else if (filterGroup_ == adFilterPendingRecords) {
    // Rows keep their arrival order in slot order, so the row states can be
    // scanned as they lie, eight at a time.
    const uint32_t* st = status_.data();
    const size_t n = status_.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint32_t any = 0;
      for (size_t k = 0; k < 8; ++k) any |= st[i + k];
      if (!(any & kPendingBits)) continue;
      for (size_t k = 0; k < 8; ++k)
        if ((st[i + k] & kPendingBits) && !(st[i + k] & kGone))
          view_.push_back(static_cast<uint32_t>(i + k));
    }
    for (; i < n; ++i)
      if ((st[i] & kPendingBits) && !(st[i] & kGone)) view_.push_back(static_cast<uint32_t>(i));
  } else {
    for (uint32_t s : order_)
      if (Visible(s)) view_.push_back(s);
  }
  if (!sortKeys_.empty()) SortView(view_);
}

void Recordset::SetFilter(const Variant& filterArg) {
  const Variant& f = filterArg.Deref();
  // Work out the new filter before changing anything.
  int32_t group = adFilterNone;
  std::shared_ptr<detail::Criteria> criteria;
  bool byBookmarks = false;
  std::vector<uint8_t> marks;
  Variant stored;
  switch (f.VarType()) {
    case nubra::vbString:
      stored = f;
      if (!f.AsString().empty()) {
        bool blank = std::all_of(f.AsString().begin(), f.AsString().end(), IsBlank);
        if (!blank) {
          if (!(state_ & adStateOpen)) {
            filter_ = stored;  // checked when the record set opens
            return;
          }
          criteria = detail::Criteria::Parse(f.AsString(), defs_, false);
        }
      }
      break;
    case nubra::vbInteger:
    case nubra::vbLong:
    case nubra::vbByte:
    case nubra::vbDouble: {
      double d = f.VarType() == nubra::vbDouble    ? f.AsDouble()
                 : f.VarType() == nubra::vbInteger ? f.AsInteger()
                 : f.VarType() == nubra::vbByte    ? f.AsByte()
                                                   : f.AsLong();
      int32_t g = static_cast<int32_t>(d);
      if (d != g ||
          !(g == adFilterNone || g == adFilterPendingRecords || g == adFilterAffectedRecords ||
            g == adFilterFetchedRecords || g == adFilterConflictingRecords))
        Raise(errc::kAdoArgumentsWrong);
      group = g;
      stored = Variant(g);
      break;
    }
    case nubra::vbEmpty:
      stored = Variant(int32_t{adFilterNone});
      break;
    default:
      if (!f.IsArray()) Raise(errc::kAdoArgumentsWrong);
      RequireOpen();
      byBookmarks = true;
      marks.assign(status_.size(), 0);
      for (const auto& b : f.AsArray().Items()) marks[SlotOfBookmark(b)] = 1;
      stored = f;
      break;
  }
  if (!(state_ & adStateOpen)) {
    filter_ = stored;
    return;
  }
  LeaveRow();
  // Keep the unfiltered view for when this filter goes.
  bool wasPlain = (filterGroup_ == adFilterNone || filterGroup_ == adFilterFetchedRecords) &&
                  !criteria_ && !filterByBookmarks_ && sortKeys_.empty();
  bool willBePlain =
      (group == adFilterNone || group == adFilterFetchedRecords) && !criteria && !byBookmarks;
  if (wasPlain && !willBePlain) {
    baseCache_.swap(view_);
    baseCacheVersion_ = orderVersion_;
  }
  filter_ = stored;
  filterGroup_ = group;
  criteria_ = std::move(criteria);
  filterByBookmarks_ = byBookmarks;
  filterMark_ = std::move(marks);
  RebuildView();
  GoFirst();
}

void Recordset::SetSort(std::u16string_view sort) {
  if (!(state_ & adStateOpen)) {
    sort_ = std::u16string(sort);
    return;
  }
  if (cursorLocation_ != adUseClient) Raise(errc::kAdoNotSupported);
  std::vector<SortKey> keys;
  size_t p = 0;
  while (p < sort.size()) {
    while (p < sort.size() && IsBlank(sort[p])) ++p;
    if (p >= sort.size()) break;
    size_t e = sort.find(u',', p);
    if (e == std::u16string_view::npos) e = sort.size();
    std::u16string_view part = sort.substr(p, e - p);
    p = e + 1;
    while (!part.empty() && IsBlank(part.back())) part.remove_suffix(1);
    if (part.empty()) Raise(errc::kAdoArgumentsWrong);
    bool desc = false;
    std::u16string_view name = part;
    if (part.front() == u'[') {
      size_t close = part.find(u']');
      if (close == std::u16string_view::npos) Raise(errc::kAdoArgumentsWrong);
      name = part.substr(1, close - 1);
      part.remove_prefix(close + 1);
    } else {
      size_t b = part.find_first_of(u" \t");
      name = part.substr(0, b);
      part = b == std::u16string_view::npos ? std::u16string_view() : part.substr(b);
    }
    while (!part.empty() && IsBlank(part.front())) part.remove_prefix(1);
    if (!part.empty()) {
      std::u16string dir(part);
      for (auto& c : dir)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if (dir == u"DESC")
        desc = true;
      else if (dir != u"ASC")
        Raise(errc::kAdoArgumentsWrong);
    }
    keys.push_back(SortKey{FieldIndex(Variant(std::u16string(name))), desc});
  }
  LeaveRow();
  sort_ = std::u16string(sort);
  sortKeys_ = std::move(keys);
  RebuildView();
  GoFirst();
}

int Recordset::CompareCells(uint32_t a, uint32_t b, int32_t field) const {
  const detail::Column& c = cols_[static_cast<size_t>(field)];
  bool na = c.IsNull(a), nb = c.IsNull(b);
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  switch (c.Kind()) {
    case detail::StoreKind::Text:
      return detail::CompareFolded(c.TextAt(a), c.TextAt(b));
    case detail::StoreKind::Bytes: {
      auto x = c.BytesAt(a), y = c.BytesAt(b);
      return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end()) < 0
                 ? -1
                 : (std::equal(x.begin(), x.end(), y.begin(), y.end()) ? 0 : 1);
    }
    case detail::StoreKind::Any: {
      Variant x = c.Get(a), y = c.Get(b);
      try {
        double dx = detail::ToDouble(x), dy = detail::ToDouble(y);
        return dx < dy ? -1 : (dx > dy ? 1 : 0);
      } catch (const nubra::ComError&) {
        return detail::CompareFolded(detail::ToText(x), detail::ToText(y));
      }
    }
    case detail::StoreKind::Bool: {
      // True (-1) sorts before False (0), as the numbers do.
      double x = c.DoubleAt(a), y = c.DoubleAt(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
      double x = c.DoubleAt(a), y = c.DoubleAt(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
  }
}

void Recordset::SortView(std::vector<uint32_t>& rows) const {
  std::stable_sort(rows.begin(), rows.end(), [this](uint32_t a, uint32_t b) {
    for (const auto& k : sortKeys_) {
      int c = CompareCells(a, b, k.field);
      if (c != 0) return k.descending ? c > 0 : c < 0;
    }
    return false;
  });
}

}  // namespace ADODB
