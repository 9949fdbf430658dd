#pragma once
// Names and texts the binder's source files share.

#include <string_view>

namespace nubra::binder_internal {

// The grid column and record-set field that number the rows.
inline constexpr std::u16string_view kRowIDField = u"RowID";
// A row that needs a RowID when every number from 1 to 32767 is taken.
inline constexpr std::u16string_view kNoRowIDLeft = u"[RowID] 欄位已沒有可用的編號。";

}  // namespace nubra::binder_internal
