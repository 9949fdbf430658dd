#pragma once
// What the EC side holds, as the host shows it: the EC store's tables (ecserver/store,
// the data folder of the setting EC/DataDir) with the columns shop staff read, headed in
// Chinese, values as text.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <vector>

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
// Raises what the store raises for a store that cannot be read.
std::vector<EcTable> ReadEcTables(const std::filesystem::path& folder);

// The tables as aligned plain text, for a terminal (wide characters count two).
QString EcTablesText(const std::vector<EcTable>& tables);

}  // namespace nubra::host
