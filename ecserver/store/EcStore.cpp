#include "ecserver/store/EcStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/PictureName.h"
#include "ecserver/store/SqliteDb.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/Settings.h"

namespace nubra::ec {
namespace fs = std::filesystem;

namespace {

const char* const kRoleFolders[2] = {"large", "small"};
constexpr int kSchemaVersion = 1;

[[noreturn]] void FailAt(const fs::path& path, std::u16string_view what) {
  Raise(kStoreFailed, std::u16string(what) + u" \"" + FromUtf8(path.string()) + u"\"");
}

std::string UtcNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// "listed, changed_on, ..." for the listing's fields.
std::string FieldColumns() {
  std::string out;
  for (int i = 0; i < kListingFieldCount; ++i) {
    if (i) out += ", ";
    out += kUploadFields[i].column;
  }
  return out;
}

std::string FieldColumnDefinitions() {
  std::string out;
  for (int i = 0; i < kListingFieldCount; ++i) {
    out += kUploadFields[i].column;
    switch (kUploadFields[i].family) {
      case FieldFamily::kBoolean: out += " INTEGER, "; break;
      case FieldFamily::kNumber: out += " REAL, "; break;
      default: out += " TEXT, "; break;
    }
  }
  return out;
}

std::string Placeholders(int from, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += "?" + std::to_string(from + i);
  }
  return out;
}

std::string Schema() {
  const std::string fields = FieldColumnDefinitions();
  return "CREATE TABLE IF NOT EXISTS uploads(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, "
         "arrived TEXT NOT NULL, row_count INTEGER NOT NULL);"
         "CREATE TABLE IF NOT EXISTS products(kind INTEGER NOT NULL, " +
         fields +
         "large_size INTEGER, small_size INTEGER, "
         "upload_id INTEGER NOT NULL REFERENCES uploads(id), arrived TEXT NOT NULL, "
         "PRIMARY KEY(kind, product));"
         "CREATE TABLE IF NOT EXISTS upload_rows(upload_id INTEGER NOT NULL REFERENCES uploads(id), "
         "seq INTEGER NOT NULL, action TEXT NOT NULL, kind INTEGER NOT NULL, " +
         fields +
         "large_size INTEGER, small_size INTEGER, PRIMARY KEY(upload_id, seq));"
         "CREATE TABLE IF NOT EXISTS bill_statuses(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, "
         "bill TEXT NOT NULL, code TEXT NOT NULL, arrived TEXT NOT NULL);"
         "PRAGMA user_version = " +
         std::to_string(kSchemaVersion) + ";";
}

bool SameBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) != bytes.size() || ec) return false;
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), {});
  return old == bytes;
}

void WriteDurably(const fs::path& file, const std::vector<uint8_t>& bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) FailAt(file, u"The picture cannot be written:");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      FailAt(file, u"The picture cannot be written:");
    }
    done += static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  if (::close(fd) != 0 || !synced) FailAt(file, u"The picture cannot be written:");
}

// Picture files an upload writes and removes once its rows are committed.
class PicturePlan {
 public:
  explicit PicturePlan(fs::path pictures) : pictures_(std::move(pictures)) {}
  ~PicturePlan() {
    std::error_code ec;
    if (!staging_.empty()) fs::remove_all(staging_, ec);
  }
  // Writes `bytes` into the staging folder, to be moved to `final`.
  // The picture's folder is made now, so that a place that cannot take it fails the
  // upload before anything is committed.
  void Write(const fs::path& final, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(final.parent_path(), ec);
    if (ec || !fs::is_directory(final.parent_path())) {
      FailAt(final.parent_path(), u"The picture folder cannot be made:");
    }
    if (staging_.empty()) {
      std::string pattern = (pictures_ / ".incoming-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) FailAt(pictures_, u"No staging folder can be made in");
      staging_ = pattern;
    }
    fs::path staged = staging_ / std::to_string(moves_.size());
    WriteDurably(staged, bytes);
    moves_.push_back({staged, final});
  }
  void RemoveLater(fs::path path) { removals_.push_back(std::move(path)); }
  // After the commit: the staged pictures into place, the replaced ones away.
  void Apply() {
    for (const auto& [staged, final] : moves_) {
      std::error_code ec;
      fs::create_directories(final.parent_path(), ec);
      fs::rename(staged, final, ec);
      if (ec) FailAt(final, u"The upload was stored, but this picture could not be put in place:");
    }
    for (const fs::path& path : removals_) {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  }

 private:
  fs::path pictures_;
  fs::path staging_;
  std::vector<std::pair<fs::path, fs::path>> moves_;
  std::vector<fs::path> removals_;
};

StoreValue SizeOf(const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes) return std::monostate{};
  return static_cast<int64_t>(bytes->size());
}

}  // namespace

fs::path EcStore::DefaultFolder() {
  std::u16string dir = Settings().Value("EC/DataDir");
  if (!dir.empty()) return fs::path(ToUtf8(dir));
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return fs::path(data) / "nubra" / "ec";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".local" / "share" / "nubra" / "ec";
}

EcStore::EcStore(fs::path folder, bool create) : folder_(std::move(folder)) {
  if (create) {
    std::error_code ec;
    fs::create_directories(PicturesFolder(), ec);
    if (ec || !fs::is_directory(PicturesFolder())) {
      FailAt(PicturesFolder(), u"The EC store's folder cannot be made:");
    }
  } else if (!fs::is_regular_file(DatabaseFile())) {
    FailAt(DatabaseFile(), u"There is no EC store at");
  }
  db_ = std::make_unique<SqliteDb>(DatabaseFile(), create);
  if (create) db_->Exec(Schema());
}

EcStore::~EcStore() = default;

fs::path EcStore::ProductFolder(int16_t kind, const std::string& product) const {
  return PicturesFolder() / std::to_string(kind) / FolderNameFor(product);
}

fs::path EcStore::PicturePath(int16_t kind, const std::string& product, int which,
                              const std::string& name) const {
  return ProductFolder(kind, product) / kRoleFolders[which] / name;
}

int64_t EcStore::StoreUpload(int16_t kind, const std::vector<UploadRow>& rows) {
  const std::string columns = FieldColumns();
  const std::string arrived = UtcNow();
  PicturePlan pictures(PicturesFolder());
  Transaction transaction(*db_);

  Statement upload(*db_, "INSERT INTO uploads(kind, arrived, row_count) VALUES(?1, ?2, ?3)");
  upload.Bind(1, int64_t{kind}).Bind(2, arrived).Bind(3, static_cast<int64_t>(rows.size())).Step();
  const int64_t uploadId = db_->LastInsertRowId();

  Statement find(*db_, "SELECT " + columns +
                           ", large_size, small_size FROM products WHERE kind = ?1 AND product = ?2");
  Statement remove(*db_, "DELETE FROM products WHERE kind = ?1 AND product = ?2");
  Statement put(*db_, "INSERT OR REPLACE INTO products(kind, " + columns +
                          ", large_size, small_size, upload_id, arrived) VALUES(?1, " +
                          Placeholders(2, kListingFieldCount + 4) + ")");
  Statement history(*db_, "INSERT INTO upload_rows(upload_id, seq, action, kind, " + columns +
                              ", large_size, small_size) VALUES(?1, ?2, ?3, ?4, " +
                              Placeholders(5, kListingFieldCount + 2) + ")");

  int64_t seq = 0;
  for (const UploadRow& row : rows) {
    find.Reset();
    find.Bind(1, int64_t{kind}).Bind(2, row.Product());
    std::optional<std::vector<StoreValue>> existing;
    if (find.Step()) {
      existing.emplace();
      for (int i = 0; i < kListingFieldCount + 2; ++i) existing->push_back(find.Column(i));
    }
    const char* action = "deleted";
    if (!row.Listed()) {
      if (existing) {
        remove.Reset();
        remove.Bind(1, int64_t{kind}).Bind(2, row.Product()).Step();
        pictures.RemoveLater(ProductFolder(kind, row.Product()));
      }
    } else {
      std::vector<StoreValue> next(row.values.begin(), row.values.end());
      next.push_back(SizeOf(row.pictures[0]));
      next.push_back(SizeOf(row.pictures[1]));
      bool writes = false;
      for (int which = 0; which < 2; ++which) {
        const int nameAt = which == 0 ? kLargeNameField : kSmallNameField;
        const int sizeAt = kListingFieldCount + which;
        std::optional<std::string> name = row.PictureName(which);
        const std::string* oldName =
            existing ? std::get_if<std::string>(&(*existing)[nameAt]) : nullptr;
        if (!name) {  // Null keeps the picture the product has
          if (existing) {
            next[nameAt] = (*existing)[nameAt];
            next[sizeAt] = (*existing)[sizeAt];
          }
          continue;
        }
        const fs::path target = PicturePath(kind, row.Product(), which, *name);
        if (!SameBytes(target, *row.pictures[which])) {
          pictures.Write(target, *row.pictures[which]);
          writes = true;
        }
        if (oldName && *oldName != *name) {
          pictures.RemoveLater(PicturePath(kind, row.Product(), which, *oldName));
        }
      }
      action = !existing ? "added" : (writes || next != *existing) ? "modified" : "unchanged";
      if (std::strcmp(action, "unchanged") != 0) {
        put.Reset();
        put.Bind(1, int64_t{kind});
        for (size_t i = 0; i < next.size(); ++i) put.Bind(static_cast<int>(i) + 2, next[i]);
        put.Bind(static_cast<int>(next.size()) + 2, uploadId);
        put.Bind(static_cast<int>(next.size()) + 3, arrived);
        put.Step();
      }
    }
    history.Reset();
    history.Bind(1, uploadId).Bind(2, ++seq).Bind(3, std::string(action)).Bind(4, int64_t{kind});
    for (int i = 0; i < kListingFieldCount; ++i) history.Bind(5 + i, row.values[i]);
    history.Bind(5 + kListingFieldCount, SizeOf(row.pictures[0]));
    history.Bind(6 + kListingFieldCount, SizeOf(row.pictures[1]));
    history.Step();
  }
  transaction.Commit();
  pictures.Apply();
  return uploadId;
}

int64_t EcStore::StoreBillStatus(int16_t kind, const std::string& bill, const std::string& code) {
  Statement insert(*db_,
                   "INSERT INTO bill_statuses(kind, bill, code, arrived) VALUES(?1, ?2, ?3, ?4)");
  insert.Bind(1, int64_t{kind}).Bind(2, bill).Bind(3, code).Bind(4, UtcNow()).Step();
  return db_->LastInsertRowId();
}

}  // namespace nubra::ec
