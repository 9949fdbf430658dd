// Reading the EC store for the tools: its tables and its check.
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/PictureJournal.h"
#include "ecserver/store/PictureLock.h"
#include "ecserver/store/PictureTable.h"
#include "ecserver/store/StoreDb.h"
#include "ecserver/store/StoreFiles.h"
#include "platform/core/ComError.h"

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

StoreTable Query(StoreDb& db, const std::string& sql) {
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

// Uploads whose stored rows are not the number they announced.
void CheckRowCounts(StoreDb& db, std::vector<std::string>& problems) {
  Statement counts(db,
                   "SELECT u.id, u.row_count, (SELECT count(*) FROM upload_rows r "
                   "WHERE r.upload_id = u.id) FROM uploads u ORDER BY u.id");
  while (counts.Step()) {
    if (counts.Column(1) != counts.Column(2)) {
      problems.push_back("upload " + Text(counts.Column(0)) + ": " + Text(counts.Column(1)) +
                         " rows announced, " + Text(counts.Column(2)) + " stored");
    }
  }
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

std::optional<std::vector<uint8_t>> EcStore::PictureBytes(int16_t kind, const std::string& product,
                                                          int which,
                                                          const std::string& name) const {
  std::optional<StoredPicture> stored = ReadPicture(*db_, kind, product, which);
  if (!stored || stored->name != name) return std::nullopt;
  return std::move(stored->bytes);
}

// The listed products' pictures against the pictures table.
void EcStore::CheckDatabasePictures(std::vector<std::string>& problems) const {
  Statement listed(*db_,
                   "SELECT p.kind, p.product, p.large_picture, p.large_size, p.small_picture, "
                   "p.small_size, l.name, length(l.bytes), s.name, length(s.bytes) FROM products p "
                   "LEFT JOIN pictures l ON l.kind = p.kind AND l.product = p.product AND "
                   "l.role = 'large' "
                   "LEFT JOIN pictures s ON s.kind = p.kind AND s.product = p.product AND "
                   "s.role = 'small' ORDER BY p.kind, p.product");
  while (listed.Step()) {
    for (int which = 0; which < 2; ++which) {
      const StoreValue name = listed.Column(2 + 2 * which);
      const StoreValue size = listed.Column(3 + 2 * which);
      const StoreValue storedName = listed.Column(6 + 2 * which);
      const StoreValue storedSize = listed.Column(7 + 2 * which);
      const std::string what = "kind " + Text(listed.Column(0)) + " product \"" +
                               Text(listed.Column(1)) + "\": " + RoleName(which) + " picture";
      if (std::holds_alternative<std::monostate>(name)) {
        if (!std::holds_alternative<std::monostate>(storedName))
          problems.push_back(what + " \"" + Text(storedName) + "\" is stored but not listed");
        continue;
      }
      if (storedName != name) {
        problems.push_back(what + " \"" + Text(name) + "\" is missing from the database");
      } else if (storedSize != size) {
        problems.push_back(what + " \"" + Text(name) + "\" has " + Text(storedSize) + " bytes, " +
                           Text(size) + " were received");
      }
    }
  }
  Statement orphans(*db_,
                    "SELECT kind, product, role, name FROM pictures p WHERE NOT EXISTS (SELECT 1 "
                    "FROM products q WHERE q.kind = p.kind AND q.product = p.product)");
  while (orphans.Step()) {
    problems.push_back("picture no listed product refers to: kind " + Text(orphans.Column(0)) +
                       " product \"" + Text(orphans.Column(1)) + "\" " + Text(orphans.Column(2)) +
                       " \"" + Text(orphans.Column(3)) + "\"");
  }
}

std::vector<std::string> EcStore::Check() const {
  std::vector<std::string> problems;
  if (PicturesInDatabase()) {
    CheckRowCounts(*db_, problems);
    CheckDatabasePictures(problems);
    return problems;
  }
  std::error_code ec;
  const bool hasPictures = fs::is_directory(PicturesFolder(), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    problems.push_back("the picture folder cannot be reached: " + PicturesFolder().string() + " (" +
                       ec.message() + ")");
  }
  // Shared: no upload is half done while the database and the files are compared.
  std::optional<PictureLock> lock;
  try {
    if (hasPictures) lock.emplace(PicturesFolder(), PictureLock::Mode::kShared, kBusyWaitMs);
  } catch (const ComError&) {
    // A folder this user may not read: the walk below reports it.
  }
  const bool quiet = lock && lock->Held();
  for (const std::string& line : db_->IntegrityProblems()) problems.push_back("database: " + line);
  CheckRowCounts(*db_, problems);
  // A committed upload whose pictures are not all in place (only a read-only store, or
  // one whose recovery is held off by an upload, shows one): what its steps will leave.
  std::set<fs::path> arriving, leaving;
  std::set<std::string> pendingStaging;
  std::map<int64_t, size_t> pendingUploads;
  for (const PendingStep& step : PendingPictureSteps(*db_, PicturesFolder())) {
    ++pendingUploads[step.uploadId];
    pendingStaging.insert(step.staging);
    (step.put ? arriving : leaving).insert(step.path);
  }
  for (const auto& [uploadId, steps] : pendingUploads) {
    problems.push_back("upload " + std::to_string(uploadId) + " is stored, but " +
                       std::to_string(steps) +
                       " of its picture steps await recovery, which the store's next opening "
                       "for writing does (any call of an EC server component)");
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
      const std::string what = "kind " + std::to_string(kind) + " product \"" + product +
                               "\": " + (which == 0 ? "large" : "small") + " picture";
      if (std::holds_alternative<std::monostate>(name)) {
        if (!std::holds_alternative<std::monostate>(size))
          problems.push_back(what + " has a size but no name");
        continue;
      }
      const fs::path path = PicturePath(kind, product, which, Text(name));
      referenced.insert(path);
      if (arriving.count(path)) continue;  // its recovery puts it in place
      const fs::file_status status = fs::status(path, ec);
      if (!fs::is_regular_file(status)) {
        problems.push_back(
            what + " \"" + Text(name) + "\" is missing: " + path.string() +
            (ec && ec != std::errc::no_such_file_or_directory ? " (" + ec.message() + ")" : ""));
        continue;
      }
      const auto* bytes = std::get_if<int64_t>(&size);
      const uintmax_t onDisk = fs::file_size(path, ec);
      if (ec || !bytes || static_cast<int64_t>(onDisk) != *bytes) {
        problems.push_back(what + " \"" + Text(name) + "\" has " +
                           (ec ? "an unknown number of" : std::to_string(onDisk)) + " bytes, " +
                           Text(size) + " were received: " + path.string());
      }
    }
  }
  if (!hasPictures) return problems;
  auto leaves = [&](const fs::path& path) {
    for (const fs::path& gone : leaving) {
      if (IsWithin(path, gone)) return true;
    }
    return false;
  };
  std::function<void(const fs::path&)> walk = [&](const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      const fs::path& path = it->path();
      const std::string name = path.filename().string();
      if (folder == PicturesFolder() && IsStagingName(name)) {
        if (pendingStaging.count(name)) continue;
        problems.push_back(quiet ? "staging folder left by an interrupted upload (removed by the "
                                   "store's next opening for writing): " +
                                       path.string()
                                 : "staging folder of an upload in progress: " + path.string());
      } else if (fs::is_directory(it->symlink_status(error))) {
        walk(path);
      } else if (!referenced.count(path) && !leaves(path)) {
        problems.push_back("file no listed product refers to: " + path.string());
      }
    }
    if (error) {
      problems.push_back("folder cannot be read: " + folder.string() + " (" + error.message() +
                         ")");
    }
  };
  walk(PicturesFolder());
  return problems;
}

}  // namespace nubra::ec
