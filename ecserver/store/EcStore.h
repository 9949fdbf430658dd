#pragma once
// The EC side's own store: what the EC server components received.
//
// Layout of the data folder (setting "EC/DataDir"; empty: $XDG_DATA_HOME/nubra/ec, default
// ~/.local/share/nubra/ec):
//   ec.sqlite, ec.sqlite-wal, ec.sqlite-shm  the database (WAL mode, SqliteDb.h)
//   pictures/<kind>/<product>/large/<name>   the listed product's large picture
//   pictures/<kind>/<product>/small/<name>   its small picture
//   pictures/.incoming-XXXXXX/               an upload's staging folder (PictureJournal.h)
// <product> is the product number as a folder name (PictureName.h: FolderNameFor), <name>
// the uploaded file name. Tables (schema versions in StoreSchema.h):
//   uploads(id, kind, arrived, row_count)                  one row per upload
//   products(kind, product, <the listing's fields>, large_size, small_size, upload_id,
//            arrived)                                      the shop's listing, one row per
//                                                          listed product; arrived is when
//                                                          the upload that last changed it came
//   upload_rows(upload_id, seq, action, kind, <fields>, large_size, small_size)
//                                                          every row of every upload as it
//                                                          arrived; action is added, modified,
//                                                          unchanged or deleted
//   bill_statuses(id, kind, bill, code, arrived)           every bill status
//   pending_pictures(upload_id, seq, staging, op, path)    picture steps of a committed
//                                                          upload not yet finished
//   pictures(kind, product, role, name, bytes)             the pictures, on PostgreSQL only
//                                                          (empty in an SQLite store)
// Times are UTC, "yyyy-mm-ddThh:mm:ss.mmmZ"; dates of the listing "yyyy-mm-dd hh:mm:ss".
//
// An upload is all or nothing, its pictures included, also when its process is killed:
// the pictures are staged, the rows and the upload's picture steps commit in one
// transaction, then the steps are applied. Opening the store for writing finishes the
// steps of a committed upload and removes what an uncommitted one staged (a recovery);
// uploads are serialised by the picture lock (PictureLock.h), and only uploads change
// products. A read-only store reads without writing anything and its check says what
// awaits recovery. Failures raise kStoreFailed (EcErrors.h) naming the file.
//
// On PostgreSQL (setting EC/Connection, StoreAddress) the same tables hold the store and
// the pictures are rows of the table pictures (PictureTable.h), written in the upload's
// transaction: the database makes the upload all or nothing, and every server sharing
// the database sees the same pictures. Uploads of one kind take turns (PgDb.h); an upload
// that meets a serialisation failure is tried again, within kBusyWaitMs.
//
// Rows reach StoreUpload checked (UploadRows.h: ReadUploadRows); the store checks
// nothing of their contents.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ecserver/store/UploadRows.h"

namespace nubra::ec {

class PictureChanges;
class StoreDb;
struct RowOutcome;

// Rows of one of the store's tables as the tools show them.
struct StoreTable {
  std::vector<std::string> columns;
  std::vector<std::vector<StoreValue>> rows;
};

// Where a store is: a data folder (SQLite and picture files), or, when `connection` is
// set, a PostgreSQL database (a libpq connection string without password; the password
// apart).
struct StoreAddress {
  std::filesystem::path folder;
  std::string connection;
  std::string password;
};

class EcStore {
 public:
  // The data folder the settings name.
  static std::filesystem::path DefaultFolder();
  // The store the settings name: EC/Connection (PostgreSQL; its password the secret
  // EC/ConnectionPassword), else the folder EC/DataDir.
  static StoreAddress ConfiguredAddress();

  // Opens the store in `folder`. With `create`, for writing: the folder and the database
  // are created when absent, the schema brought up to date and an interrupted upload
  // recovered. Without, read-only: a missing store raises, and nothing is written.
  explicit EcStore(std::filesystem::path folder, bool create = true);
  // The store at `address`; a PostgreSQL store without a schema yet counts as missing
  // when read-only.
  explicit EcStore(const StoreAddress& address, bool create = true);
  ~EcStore();
  EcStore(const EcStore&) = delete;
  EcStore& operator=(const EcStore&) = delete;

  // Stores one upload of EC kind `kind`; returns the upload's id. Waits up to
  // kBusyWaitMs (SqliteDb.h) for another upload.
  int64_t StoreUpload(int16_t kind, const std::vector<UploadRow>& rows);
  // Records one bill status; returns its id.
  int64_t StoreBillStatus(int16_t kind, const std::string& bill, const std::string& code);

  StoreTable Products() const;  // the listing, with the pictures' sizes
  StoreTable Uploads() const;
  StoreTable UploadRows() const;
  StoreTable BillStatuses() const;

  // What is wrong with the store: the database's integrity, listed pictures that are
  // missing or of another size than received, files no product refers to, staging
  // folders left behind, uploads whose pictures await recovery. Waits up to kBusyWaitMs
  // for an upload in progress. Empty when the store is sound.
  std::vector<std::string> Check() const;

  const std::filesystem::path& Folder() const noexcept { return folder_; }
  // The store as messages name it: the folder, or the connection string.
  std::string Describe() const;
  // Whether the pictures are in the database (PostgreSQL) rather than files.
  bool PicturesInDatabase() const noexcept;
  // A product's stored picture (0 large, 1 small) of a store that keeps pictures in the
  // database: its bytes when the product lists one named `name`.
  std::optional<std::vector<uint8_t>> PictureBytes(int16_t kind, const std::string& product,
                                                   int which, const std::string& name) const;
  std::filesystem::path DatabaseFile() const { return folder_ / "ec.sqlite"; }
  std::filesystem::path PicturesFolder() const { return folder_ / "pictures"; }
  // Where a product's picture (0 large, 1 small) named `name` lives.
  std::filesystem::path PicturePath(int16_t kind, const std::string& product, int which,
                                    const std::string& name) const;
  std::filesystem::path ProductFolder(int16_t kind, const std::string& product) const;

 private:
  // The steps of StoreUpload: what each row does (reading the listing, staging nothing
  // yet), then its rows and picture steps in one transaction.
  // `readAhead`: the upload's products, read together first rather than one by one.
  std::vector<RowOutcome> ClassifyUpload(
      int16_t kind, const std::vector<UploadRow>& rows, PictureChanges& pictures,
      const std::vector<std::vector<std::string>>* readAhead = nullptr) const;
  int64_t WriteRows(int16_t kind, const std::vector<UploadRow>& rows,
                    const std::vector<RowOutcome>& outcomes);
  int64_t StoreUploadInFolder(int16_t kind, const std::vector<UploadRow>& rows);
  int64_t StoreUploadInDatabase(int16_t kind, const std::vector<UploadRow>& rows);
  void OpenSqlite(bool create);
  void CheckDatabasePictures(std::vector<std::string>& problems) const;

  std::filesystem::path folder_;
  std::unique_ptr<StoreDb> db_;
};

}  // namespace nubra::ec
