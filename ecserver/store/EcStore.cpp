#include "ecserver/store/EcStore.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/PgDb.h"
#include "ecserver/store/PictureChanges.h"
#include "ecserver/store/PictureJournal.h"
#include "ecserver/store/PictureLock.h"
#include "ecserver/store/PictureName.h"
#include "ecserver/store/PictureTable.h"
#include "ecserver/store/SqliteDb.h"
#include "ecserver/store/StoreFiles.h"
#include "ecserver/store/StoreSchema.h"
#include "ecserver/store/StoreTime.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/Settings.h"

namespace nubra::ec {
namespace fs = std::filesystem;

enum class RowAction { kAdded, kModified, kUnchanged, kDeleted };

// What one row of an upload does to the listing.
struct RowOutcome {
  RowAction action;
  std::vector<StoreValue> next;  // the listed product's fields and picture sizes
};

namespace {

const char* const kRoleFolders[2] = {"large", "small"};

// The distinct products of an upload, in chunks of at most kInListLimit.
std::vector<std::vector<std::string>> ProductChunks(const std::vector<UploadRow>& rows) {
  std::set<std::string> seen;
  std::vector<std::vector<std::string>> chunks;
  for (const UploadRow& row : rows) {
    if (!seen.insert(row.Product()).second) continue;
    if (chunks.empty() || chunks.back().size() == size_t{kInListLimit}) chunks.emplace_back();
    chunks.back().push_back(row.Product());
  }
  return chunks;
}

std::string ActionText(RowAction action) {
  switch (action) {
    case RowAction::kAdded:
      return "added";
    case RowAction::kModified:
      return "modified";
    case RowAction::kUnchanged:
      return "unchanged";
    case RowAction::kDeleted:
      break;
  }
  return "deleted";
}

StoreValue SizeOf(const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes) return std::monostate{};
  return static_cast<int64_t>(bytes->size());
}

// The picture folder's side of an upload: a plan of staged files (PictureJournal.h).
class FolderPictures : public PictureChanges {
 public:
  FolderPictures(const EcStore& store, PicturePlan& plan) : store_(store), plan_(plan) {}
  void Put(int16_t kind, const std::string& product, int which, const std::string& name,
           const std::vector<uint8_t>& bytes) override {
    plan_.Put(store_.PicturePath(kind, product, which, name), bytes);
  }
  void RemovePicture(int16_t kind, const std::string& product, int which,
                     const std::string& name) override {
    plan_.Remove(store_.PicturePath(kind, product, which, name));
  }
  void RemoveProduct(int16_t kind, const std::string& product) override {
    plan_.Remove(store_.ProductFolder(kind, product));
  }
  bool WillHold(int16_t kind, const std::string& product, int which, const std::string& name,
                const std::vector<uint8_t>& bytes) override {
    return plan_.WillHold(store_.PicturePath(kind, product, which, name), bytes);
  }

 private:
  const EcStore& store_;
  PicturePlan& plan_;
};

}  // namespace

StoreAddress EcStore::ConfiguredAddress() {
  const Settings settings;
  StoreAddress address;
  address.connection = ToUtf8(settings.Value("EC/Connection"));
  if (address.connection.empty()) {
    address.folder = DefaultFolder();
  } else {
    address.password = ToUtf8(settings.Secret("EC/ConnectionPassword"));
  }
  return address;
}

fs::path EcStore::DefaultFolder() {
  std::u16string dir = Settings().Value("EC/DataDir");
  if (!dir.empty()) return fs::path(ToUtf8(dir));
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return fs::path(data) / "nubra" / "ec";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".local" / "share" / "nubra" / "ec";
}

EcStore::EcStore(fs::path folder, bool create) : folder_(std::move(folder)) { OpenSqlite(create); }

EcStore::EcStore(const StoreAddress& address, bool create) : folder_(address.folder) {
  if (address.connection.empty()) {
    OpenSqlite(create);
    return;
  }
  db_ = std::make_unique<PgDb>(address.connection, address.password, create);
  if (create) {
    BringSchemaUpToDate(*db_);
    return;
  }
  const int version = SchemaVersion(*db_);
  if (version == 0) {
    Raise(kStoreFailed,
          u"There is no EC store in the database \"" + FromUtf8(address.connection) + u"\"");
  }
  RefuseNewerSchema(*db_, version);
}

void EcStore::OpenSqlite(bool create) {
  std::error_code ec;
  if (create) {
    fs::create_directories(PicturesFolder(), ec);
    if (ec || !fs::is_directory(PicturesFolder(), ec)) {
      FailAt(PicturesFolder(), u"The EC store's folder cannot be made:", ec);
    }
  } else {
    const fs::file_status status = fs::status(DatabaseFile(), ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      FailAt(DatabaseFile(), u"The EC store cannot be reached:", ec);
    }
    if (!fs::is_regular_file(status)) FailAt(DatabaseFile(), u"There is no EC store at");
  }
  auto db = std::make_unique<SqliteDb>(DatabaseFile(), create);
  SqliteDb& sqlite = *db;
  db_ = std::move(db);
  if (!create) {
    RefuseNewerSchema(sqlite, SchemaVersion(sqlite));
    return;
  }
  BringSchemaUpToDate(sqlite);
  if (PicturesAwaitRecovery(sqlite, PicturesFolder())) {
    // A holder of the lock is an upload, which recovers before it stages anything.
    PictureLock lock(PicturesFolder(), PictureLock::Mode::kExclusive, 0);
    if (lock.Held()) RecoverPictures(sqlite, PicturesFolder());
  }
}

EcStore::~EcStore() = default;

std::string EcStore::Describe() const { return db_->Describe(); }

bool EcStore::PicturesInDatabase() const noexcept {
  return db_->Engine() == StoreEngine::kPostgres;
}

fs::path EcStore::ProductFolder(int16_t kind, const std::string& product) const {
  return PicturesFolder() / std::to_string(kind) / FolderNameFor(product);
}

fs::path EcStore::PicturePath(int16_t kind, const std::string& product, int which,
                              const std::string& name) const {
  return ProductFolder(kind, product) / kRoleFolders[which] / name;
}

int64_t EcStore::StoreUpload(int16_t kind, const std::vector<UploadRow>& rows) {
  return PicturesInDatabase() ? StoreUploadInDatabase(kind, rows) : StoreUploadInFolder(kind, rows);
}

int64_t EcStore::StoreUploadInDatabase(int16_t kind, const std::vector<UploadRow>& rows) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMs);
  for (int attempt = 1;; ++attempt) {
    try {
      // The lock on the kind comes first, so the listing read below is the one this
      // upload changes.
      Transaction transaction(*db_, WriteLock::kUploads, kind);
      PictureTable pictures(*db_);
      // Read ahead, a few round trips for the whole upload rather than some per row.
      const std::vector<std::vector<std::string>> chunks = ProductChunks(rows);
      for (const auto& chunk : chunks) pictures.ReadAhead(kind, chunk);
      const std::vector<RowOutcome> outcomes = ClassifyUpload(kind, rows, pictures, &chunks);
      const int64_t uploadId = WriteRows(kind, rows, outcomes);
      pictures.Write();
      transaction.Commit();
      return uploadId;
    } catch (const ComError&) {
      if (!db_->LastFailureRetryable() || std::chrono::steady_clock::now() >= until) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 50)));
    }
  }
}

int64_t EcStore::StoreUploadInFolder(int16_t kind, const std::vector<UploadRow>& rows) {
  PictureLock lock(PicturesFolder(), PictureLock::Mode::kExclusive, kBusyWaitMs);
  if (!lock.Held()) {
    FailAt(PicturesFolder(), u"Another upload has held the EC store's pictures for " +
                                 FromUtf8(std::to_string(kBusyWaitMs / 1000)) + u" s:");
  }
  RecoverPictures(*db_, PicturesFolder());
  PicturePlan pictures(PicturesFolder());
  FolderPictures changes(*this, pictures);
  const std::vector<RowOutcome> outcomes = ClassifyUpload(kind, rows, changes);
  pictures.Stage();
  int64_t uploadId = 0;
  {
    Transaction transaction(*db_);
    uploadId = WriteRows(kind, rows, outcomes);
    pictures.Record(*db_, uploadId);
    transaction.Commit();
  }
  pictures.Apply(*db_, uploadId);
  return uploadId;
}

std::vector<RowOutcome> EcStore::ClassifyUpload(
    int16_t kind, const std::vector<UploadRow>& rows, PictureChanges& pictures,
    const std::vector<std::vector<std::string>>* readAhead) const {
  const std::string select = "SELECT " + FieldColumns() + ", large_size, small_size";
  Statement find(*db_, select + " FROM products WHERE kind = ?1 AND product = ?2");
  // The listing as the upload's earlier rows leave it: nothing for a delisted product.
  std::map<std::string, std::optional<std::vector<StoreValue>>> planned;
  for (const std::vector<std::string>& chunk :
       readAhead ? *readAhead : std::vector<std::vector<std::string>>{}) {
    for (const std::string& product : chunk) planned[product] = std::nullopt;
    Statement listed(*db_, select + ", product FROM products WHERE kind = ?1 AND product IN (" +
                               Placeholders(2, static_cast<int>(chunk.size())) + ")");
    listed.Bind(1, int64_t{kind});
    for (size_t i = 0; i < chunk.size(); ++i) listed.Bind(static_cast<int>(i) + 2, chunk[i]);
    while (listed.Step()) {
      std::vector<StoreValue> values;
      for (int i = 0; i < kListingFieldCount + 2; ++i) values.push_back(listed.Column(i));
      planned[std::get<std::string>(listed.Column(kListingFieldCount + 2))] = std::move(values);
    }
  }
  auto current = [&](const std::string& product) -> std::optional<std::vector<StoreValue>> {
    if (auto it = planned.find(product); it != planned.end()) return it->second;
    find.Reset();
    find.Bind(1, int64_t{kind}).Bind(2, product);
    if (!find.Step()) return std::nullopt;
    std::vector<StoreValue> values;
    for (int i = 0; i < kListingFieldCount + 2; ++i) values.push_back(find.Column(i));
    return values;
  };

  std::vector<RowOutcome> outcomes;
  for (const UploadRow& row : rows) {
    const std::optional<std::vector<StoreValue>> existing = current(row.Product());
    if (!row.Listed()) {
      if (existing) pictures.RemoveProduct(kind, row.Product());
      planned[row.Product()] = std::nullopt;
      outcomes.push_back({RowAction::kDeleted, {}});
      continue;
    }
    std::vector<StoreValue> next(row.values.begin(), row.values.end());
    next.push_back(SizeOf(row.pictures[0]));
    next.push_back(SizeOf(row.pictures[1]));
    bool writes = false;
    for (int which = 0; which < 2; ++which) {
      const int nameAt = which == 0 ? kLargeNameField : kSmallNameField;
      const int sizeAt = kListingFieldCount + which;
      const std::optional<std::string> name = row.PictureName(which);
      const std::string* oldName =
          existing ? std::get_if<std::string>(&(*existing)[nameAt]) : nullptr;
      if (!name) {  // Null keeps the picture the product has
        if (existing) {
          next[nameAt] = (*existing)[nameAt];
          next[sizeAt] = (*existing)[sizeAt];
        }
        continue;
      }
      if (!pictures.WillHold(kind, row.Product(), which, *name, *row.pictures[which])) {
        pictures.Put(kind, row.Product(), which, *name, *row.pictures[which]);
        writes = true;
      }
      if (oldName && *oldName != *name) {
        pictures.RemovePicture(kind, row.Product(), which, *oldName);
      }
    }
    const RowAction action = !existing                       ? RowAction::kAdded
                             : (writes || next != *existing) ? RowAction::kModified
                                                             : RowAction::kUnchanged;
    planned[row.Product()] = next;
    outcomes.push_back({action, std::move(next)});
  }
  return outcomes;
}

int64_t EcStore::WriteRows(int16_t kind, const std::vector<UploadRow>& rows,
                           const std::vector<RowOutcome>& outcomes) {
  const std::string columns = FieldColumns();
  const std::string arrived = UtcNow();
  Statement upload(*db_,
                   "INSERT INTO uploads(kind, arrived, row_count) VALUES(?1, ?2, ?3) RETURNING id");
  upload.Bind(1, int64_t{kind}).Bind(2, arrived).Bind(3, static_cast<int64_t>(rows.size()));
  const int64_t uploadId = upload.Step() ? std::get<int64_t>(upload.Column(0)) : 0;
  upload.Reset();  // done before the commit
  db_->BeginWrites();

  Statement remove(*db_, "DELETE FROM products WHERE kind = ?1 AND product = ?2");
  std::string updates;
  for (int i = 0; i < kListingFieldCount; ++i) {
    if (i == kProductField) continue;
    updates +=
        std::string(kUploadFields[i].column) + " = excluded." + kUploadFields[i].column + ", ";
  }
  Statement put(*db_, "INSERT INTO products(kind, " + columns +
                          ", large_size, small_size, upload_id, arrived) VALUES(?1, " +
                          Placeholders(2, kListingFieldCount + 4) +
                          ") ON CONFLICT(kind, product) DO UPDATE SET " + updates +
                          "large_size = excluded.large_size, small_size = excluded.small_size, "
                          "upload_id = excluded.upload_id, arrived = excluded.arrived");
  Statement history(*db_, "INSERT INTO upload_rows(upload_id, seq, action, kind, " + columns +
                              ", large_size, small_size) VALUES(?1, ?2, ?3, ?4, " +
                              Placeholders(5, kListingFieldCount + 2) + ")");
  for (size_t at = 0; at < rows.size(); ++at) {
    const UploadRow& row = rows[at];
    const RowOutcome& outcome = outcomes[at];
    if (outcome.action == RowAction::kDeleted) {
      remove.Reset();
      remove.Bind(1, int64_t{kind}).Bind(2, row.Product()).Step();
    } else if (outcome.action != RowAction::kUnchanged) {
      put.Reset();
      put.Bind(1, int64_t{kind});
      const int count = static_cast<int>(outcome.next.size());
      for (int i = 0; i < count; ++i) put.Bind(i + 2, outcome.next[i]);
      put.Bind(count + 2, uploadId).Bind(count + 3, arrived).Step();
    }
    history.Reset();
    history.Bind(1, uploadId)
        .Bind(2, static_cast<int64_t>(at) + 1)
        .Bind(3, ActionText(outcome.action))
        .Bind(4, int64_t{kind});
    for (int i = 0; i < kListingFieldCount; ++i) history.Bind(5 + i, row.values[i]);
    history.Bind(5 + kListingFieldCount, SizeOf(row.pictures[0]));
    history.Bind(6 + kListingFieldCount, SizeOf(row.pictures[1]));
    history.Step();
  }
  db_->EndWrites();
  return uploadId;
}

int64_t EcStore::StoreBillStatus(int16_t kind, const std::string& bill, const std::string& code) {
  Transaction transaction(*db_);
  Statement insert(*db_,
                   "INSERT INTO bill_statuses(kind, bill, code, arrived) VALUES(?1, ?2, ?3, ?4) "
                   "RETURNING id");
  insert.Bind(1, int64_t{kind}).Bind(2, bill).Bind(3, code).Bind(4, UtcNow());
  const int64_t id = insert.Step() ? std::get<int64_t>(insert.Column(0)) : 0;
  insert.Reset();  // done before the commit
  transaction.Commit();
  return id;
}

}  // namespace nubra::ec
