// Reading the EC store for the tools: its tables and its check.
#include <set>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/SqliteDb.h"

namespace nubra::ec {
namespace fs = std::filesystem;

namespace {

// The record set's field name for a listing column, else the column's own name.
std::string Heading(const std::string& column) {
  for (int i = 0; i < kListingFieldCount; ++i) {
    if (column == kUploadFields[i].column) return kUploadFields[i].name;
  }
  return column;
}

StoreTable Query(SqliteDb& db, const std::string& sql) {
  Statement stmt(db, sql);
  StoreTable table;
  for (int i = 0; i < stmt.ColumnCount(); ++i) table.columns.push_back(Heading(stmt.ColumnName(i)));
  while (stmt.Step()) {
    auto& row = table.rows.emplace_back();
    for (int i = 0; i < stmt.ColumnCount(); ++i) row.push_back(stmt.Column(i));
  }
  return table;
}

std::string FieldList() {
  std::string out;
  for (int i = 0; i < kListingFieldCount; ++i) out += std::string(", ") + kUploadFields[i].column;
  return out;
}

std::string Text(const StoreValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  return {};
}

}  // namespace

StoreTable EcStore::Products() const {
  return Query(*db_, "SELECT kind" + FieldList() +
                         ", large_size, small_size, upload_id, arrived FROM products "
                         "ORDER BY kind, product");
}

StoreTable EcStore::Uploads() const {
  return Query(*db_, "SELECT id, kind, arrived, row_count FROM uploads ORDER BY id");
}

StoreTable EcStore::UploadRows() const {
  return Query(*db_, "SELECT upload_id, seq, action, kind" + FieldList() +
                         ", large_size, small_size FROM upload_rows ORDER BY upload_id, seq");
}

StoreTable EcStore::BillStatuses() const {
  return Query(*db_, "SELECT id, kind, bill, code, arrived FROM bill_statuses ORDER BY id");
}

std::vector<std::string> EcStore::Check() const {
  std::vector<std::string> problems;
  {
    Statement integrity(*db_, "PRAGMA integrity_check");
    while (integrity.Step()) {
      std::string line = Text(integrity.Column(0));
      if (line != "ok") problems.push_back("database: " + line);
    }
  }
  {
    Statement counts(*db_,
                     "SELECT u.id, u.row_count, (SELECT count(*) FROM upload_rows r "
                     "WHERE r.upload_id = u.id) FROM uploads u");
    while (counts.Step()) {
      if (counts.Column(1) != counts.Column(2)) {
        problems.push_back("upload " + Text(counts.Column(0)) + ": " + Text(counts.Column(1)) +
                           " rows announced, " + Text(counts.Column(2)) + " stored");
      }
    }
  }
  std::set<fs::path> referenced;
  Statement products(*db_,
                     "SELECT kind, product, large_picture, large_size, small_picture, small_size "
                     "FROM products");
  while (products.Step()) {
    const auto kind = static_cast<int16_t>(std::get<int64_t>(products.Column(0)));
    const std::string product = Text(products.Column(1));
    for (int which = 0; which < 2; ++which) {
      const StoreValue name = products.Column(2 + 2 * which);
      const StoreValue size = products.Column(3 + 2 * which);
      const std::string what = "kind " + std::to_string(kind) + " product \"" + product + "\": " +
                               (which == 0 ? "large" : "small") + " picture";
      if (std::holds_alternative<std::monostate>(name)) {
        if (!std::holds_alternative<std::monostate>(size)) problems.push_back(what + " has a size but no name");
        continue;
      }
      const fs::path path = PicturePath(kind, product, which, Text(name));
      referenced.insert(path);
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) {
        problems.push_back(what + " \"" + Text(name) + "\" is missing: " + path.string());
      } else if (const auto* bytes = std::get_if<int64_t>(&size);
                 !bytes || static_cast<int64_t>(fs::file_size(path, ec)) != *bytes) {
        problems.push_back(what + " \"" + Text(name) + "\" has " +
                           std::to_string(fs::file_size(path, ec)) + " bytes, " + Text(size) +
                           " were received: " + path.string());
      }
    }
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(PicturesFolder(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (it.depth() == 0 && path.filename().string().rfind(".incoming-", 0) == 0) {
      problems.push_back("staging folder left by an interrupted upload: " + path.string());
      it.disable_recursion_pending();
    } else if (!it->is_directory() && !referenced.count(path)) {
      problems.push_back("file no listed product refers to: " + path.string());
    }
  }
  return problems;
}

}  // namespace nubra::ec
