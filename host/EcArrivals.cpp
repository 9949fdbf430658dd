/*
 * Reads the EC store in a data folder to tell what a listing session delivered. LastUploadId gives
 * the highest upload id before a session; passing it to NewUploadsText afterwards counts the rows
 * with a higher id by action. Both look for the store file first, so a folder without one gives a
 * plain answer.
 */
#include "host/EcArrivals.h"

#include <QStringList>
#include <map>
#include <string>
#include <variant>

#include "ecserver/store/EcStore.h"

namespace nubra::host {

namespace {

// The error_code overload keeps a folder that cannot be examined from throwing; it counts as
// having no store.
bool HasStore(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::exists(folder / "ec.sqlite", ec);
}

// A missing column gives the column count, an index past the row's end that the bounds checks on
// each row turn into "no value".
size_t ColumnOf(const ec::StoreTable& t, const char* name) {
  for (size_t i = 0; i < t.columns.size(); ++i)
    if (t.columns[i] == name) return i;
  return t.columns.size();
}

int64_t IntAt(const std::vector<ec::StoreValue>& row, size_t at) {
  const auto* v = at < row.size() ? std::get_if<int64_t>(&row[at]) : nullptr;
  return v ? *v : 0;
}

}  // namespace

int64_t LastUploadId(const std::filesystem::path& folder) {
  if (!HasStore(folder)) return 0;
  ec::EcStore store(folder, false);
  const ec::StoreTable uploads = store.Uploads();
  const size_t id = ColumnOf(uploads, "id");
  int64_t last = 0;
  for (const auto& row : uploads.rows) last = std::max(last, IntAt(row, id));
  return last;
}

QString NewUploadsText(const std::filesystem::path& folder, int64_t afterId) {
  const QString none = QStringLiteral("EC 端沒有收到新的上傳");
  if (!HasStore(folder)) return none;
  ec::EcStore store(folder, false);
  const ec::StoreTable rows = store.UploadRows();
  const size_t upload = ColumnOf(rows, "upload_id"), action = ColumnOf(rows, "action");
  std::map<std::string, int> counts;
  bool arrived = false;
  for (const auto& row : rows.rows) {
    // With afterId 7, rows of uploads 8 and 9 count and those of 7 are skipped.
    if (IntAt(row, upload) <= afterId) continue;
    arrived = true;
    const auto* a = action < row.size() ? std::get_if<std::string>(&row[action]) : nullptr;
    ++counts[a ? *a : std::string()];
  }
  if (!arrived) return none;
  // Added and changed products are both on the shelf now.
  const int listed = counts["added"] + counts["modified"];
  // Indexing a missing action yields 0, so its part is left out: 2 added, 1 modified and 1 deleted
  // give "已上架 3 項，已下架 1 項".
  QStringList parts;
  if (listed > 0) parts << QStringLiteral("已上架 %1 項").arg(listed);
  if (counts["deleted"] > 0) parts << QStringLiteral("已下架 %1 項").arg(counts["deleted"]);
  if (counts["unchanged"] > 0) parts << QStringLiteral("未變更 %1 項").arg(counts["unchanged"]);
  // Reached when rows arrived but none carried one of the four known actions.
  if (parts.isEmpty()) parts << QStringLiteral("沒有產品");
  return QStringLiteral("EC 端收到: ") + parts.join(QStringLiteral("，"));
}

}  // namespace nubra::host
