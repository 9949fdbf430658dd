#pragma once
// Names and texts the binder's source files share.

#include <string_view>

#include "platform/core/Variant.h"

namespace nubra::binder_internal {

// The grid column and record-set field that number the rows.
inline constexpr std::u16string_view kRowIDField = u"RowID";
// A row that needs a RowID when every number from 1 to 32767 is taken.
inline constexpr std::u16string_view kNoRowIDLeft = u"[RowID] 欄位已沒有可用的編號。";

// True when a value is the number 0 (numeric text included); Null, Empty and
// other text are not.
bool IsNumberZero(const Variant& v);

// True for a RowID cell that has no number yet: empty, Null, "" or 0.
inline bool RowIDUnset(const Variant& v) {
  return v.IsEmpty() || v.IsNull() || (v.VarType() == vbString && v.AsString().empty()) ||
         IsNumberZero(v);
}

}  // namespace nubra::binder_internal
