/*
 * Turns bill status numbers and received codes into display text. Both tables are indexed by the
 * status number, so their entries must stay in the same order.
 */
#include "host/BillStatus.h"

#include <array>

namespace nubra::host {

namespace {

constexpr std::array<const char*, 4> kNames = {"已接單", "已出貨", "已取消", "已退貨"};
// Kind 0's code of each status, as the library's status code table sends them.
constexpr std::array<const char*, 4> kKind0Codes = {"2", "6", "9", "8"};

}  // namespace

QString BillStatusName(int status) {
  return status >= 0 && status < static_cast<int>(kNames.size()) ? QString::fromUtf8(kNames[status])
                                                                 : QString();
}

QString BillCodeText(int64_t kind, const std::string& code) {
  int status = -1;
  for (size_t i = 0; i < kKind0Codes.size(); ++i) {
    // Kind 0 compares with its table, other kinds with the index as text: "2" is status 0 for kind
    // 0 but status 2 for kind 127.
    const std::string own = kind == 0 ? kKind0Codes[i] : std::to_string(i);
    if (code == own) status = static_cast<int>(i);
  }
  const QString text = QString::fromStdString(code);
  return status < 0 ? text : QStringLiteral("%1 (%2)").arg(text, BillStatusName(status));
}

}  // namespace nubra::host
