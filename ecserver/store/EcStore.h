#pragma once
// The EC side's own store: what the EC server components received.
//
// Layout of the data folder (setting "EC/DataDir"; empty: $XDG_DATA_HOME/nubra/ec, default
// ~/.local/share/nubra/ec):
//   ec.sqlite                       the database
//   pictures/<kind>/<product>/large/<name>   the listed product's large picture
//   pictures/<kind>/<product>/small/<name>   its small picture
// <product> is the product number as a folder name (PictureName.h: FolderNameFor), <name>
// the uploaded file name. Tables:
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
// Times are UTC, "yyyy-mm-ddThh:mm:ss.mmmZ"; dates of the listing "yyyy-mm-dd hh:mm:ss".
//
// An upload is stored in one transaction: all its rows or none. Its pictures are written
// into a staging folder first and moved into place once the transaction has committed;
// pictures that a row replaces, and those of a delisted product, are removed then.
// Failures raise kStoreFailed (EcErrors.h) naming the file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ecserver/store/UploadRows.h"

namespace nubra::ec {

class SqliteDb;

// Rows of one of the store's tables as the tools show them.
struct StoreTable {
  std::vector<std::string> columns;
  std::vector<std::vector<StoreValue>> rows;
};

class EcStore {
 public:
  // The data folder the settings name.
  static std::filesystem::path DefaultFolder();

  // Opens the store in `folder`. With `create`, the folder and the database are created
  // when absent and the schema brought up to date; without, a missing store raises.
  explicit EcStore(std::filesystem::path folder, bool create = true);
  ~EcStore();
  EcStore(const EcStore&) = delete;
  EcStore& operator=(const EcStore&) = delete;

  // Stores one upload of EC kind `kind`; returns the upload's id.
  int64_t StoreUpload(int16_t kind, const std::vector<UploadRow>& rows);
  // Records one bill status; returns its id.
  int64_t StoreBillStatus(int16_t kind, const std::string& bill, const std::string& code);

  StoreTable Products() const;  // the listing, with the pictures' sizes
  StoreTable Uploads() const;
  StoreTable UploadRows() const;
  StoreTable BillStatuses() const;

  // What is wrong with the store: the database's integrity, listed pictures that are
  // missing or of another size than received, files no product refers to, staging
  // folders left behind. Empty when the store is sound.
  std::vector<std::string> Check() const;

  const std::filesystem::path& Folder() const noexcept { return folder_; }
  std::filesystem::path DatabaseFile() const { return folder_ / "ec.sqlite"; }
  std::filesystem::path PicturesFolder() const { return folder_ / "pictures"; }
  // Where a product's picture (0 large, 1 small) named `name` lives.
  std::filesystem::path PicturePath(int16_t kind, const std::string& product, int which,
                                    const std::string& name) const;
  std::filesystem::path ProductFolder(int16_t kind, const std::string& product) const;

 private:
  std::filesystem::path folder_;
  std::unique_ptr<SqliteDb> db_;
};

}  // namespace nubra::ec
