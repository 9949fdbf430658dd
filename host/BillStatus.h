#pragma once
// The host's bill statuses and what the status codes the EC side receives mean.
//
// The host's statuses are 0 已接單, 1 已出貨, 2 已取消, 3 已退貨. The library sends kind 0
// the code its table maps a status to ("2", "6", "9", "8"), every other kind the status
// number itself as decimal text.

#include <QString>
#include <cstdint>
#include <string>

namespace nubra::host {

// The name of a host bill status 0..3 ("已出貨" for 1); empty for another number.
QString BillStatusName(int status);

// A received code with its meaning for `kind`: "6 (已出貨)" for kind 0's "6", "1 (已出貨)"
// for kind 127's "1"; a code that stands for no status is shown as it is.
QString BillCodeText(int64_t kind, const std::string& code);

}  // namespace nubra::host
