#pragma once
// What the EC side holds, as the host shows it: the EC store's tables (ecserver/store,
// the data folder of the setting EC/DataDir) with the columns shop staff read, headed in
// Chinese, values as text: times of arrival in local time and the host's date format
// (Display/DateCalendar, Display/DateFormat), an uploaded row's action in Chinese ("新增",
// "修改", "未變更", "下架"), a bill status code with the status it stands for ("6 (已出貨)").

#include <QString>
#include <QStringList>
#include <filesystem>
#include <string_view>
#include <vector>

#include "host/HostSettings.h"

namespace nubra::host {

struct EcTable {
  QString title;  // "上架商品", "上傳紀錄", "上傳明細", "單據狀態"
  QStringList headers;
  std::vector<QStringList> rows;
  // For the listed products: the stored large and small picture files of each row
  // (empty where none is stored).
  std::vector<QStringList> pictures;
};

// The four tables of the store in `folder`; empty when the folder holds no store yet.
// Raises what the store raises for a store that cannot be read, and what the host's date
// settings raise (DateDisplaySetting) when the dates are not given.
std::vector<EcTable> ReadEcTables(const std::filesystem::path& folder);
std::vector<EcTable> ReadEcTables(const std::filesystem::path& folder, const DateDisplay& dates);

// A UTC time stamp of the store ("2027-01-02T21:30:00.123Z") as local date and time,
// "2027/01/03 05:30:00" under zh-TW's time zone and "yyyy/mm/dd"; a text that is no time
// stamp is shown as it is.
QString LocalTimeText(std::string_view utc, const DateDisplay& dates);

// The tables as aligned plain text, for a terminal (wide characters count two).
QString EcTablesText(const std::vector<EcTable>& tables);

}  // namespace nubra::host
