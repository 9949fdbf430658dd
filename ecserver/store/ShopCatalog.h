#pragma once
// The EC store as a shop shows it: the kinds that list products, the listed products of
// a kind, one product, where its pictures are, and the bill statuses. Reads only.
//
// A catalog is a short-lived view: open one per request (each has its own read-only
// connection, so catalogs on different threads do not share anything). A folder without
// a store yet, or a PostgreSQL database without its tables, is an empty shop. A store
// on PostgreSQL keeps its pictures in the database: PictureInDatabase gives them. Other failures
// raise kStoreFailed (EcErrors.h) naming the file. Texts are UTF-8 as stored; dates "yyyy-mm-dd
// hh:mm:ss".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ecserver/store/PictureLock.h"

namespace nubra::ec {

class EcStore;
class StoreDb;
struct StoreAddress;

// One listed product; an absent value is nullopt or "".
struct ShopProduct {
  int16_t kind = 0;
  std::string product;  // "產品編號"
  std::string name;     // "品名規格"
  std::optional<double> price, specialPrice, promoPrice, quantity;
  std::string promoStart, promoEnd, delistDate, changedOn;
  std::string description;
  std::string largePicture, smallPicture;  // the stored file names
  std::string arrived;                     // when the upload that last changed it came (UTC)
};

struct ShopBillStatus {
  int64_t id = 0;
  int16_t kind = 0;
  std::string bill, code, arrived;
};

enum class PictureRole : uint8_t { kLarge = 0, kSmall = 1 };

// A listed product's picture kept in the database.
struct ShopPicture {
  std::string bytes;
  std::string arrived;  // when the upload that last changed the product came (UTC)
};

class ShopCatalog {
 public:
  explicit ShopCatalog(const std::filesystem::path& storeFolder);
  explicit ShopCatalog(const StoreAddress& address);
  ~ShopCatalog();
  ShopCatalog(const ShopCatalog&) = delete;
  ShopCatalog& operator=(const ShopCatalog&) = delete;

  // The kinds with at least one listed product, ascending, each with its number of them.
  std::vector<std::pair<int16_t, size_t>> Kinds() const;
  // The listed products of `kind`, by product number.
  std::vector<ShopProduct> Products(int16_t kind) const;
  std::optional<ShopProduct> Product(int16_t kind, const std::string& product) const;
  // The stored file of a listed product's picture, found through the product's row; nothing
  // when the product is not listed, has no such picture, or its file is missing. From the
  // first call on, the catalogue holds the picture folder's lock shared (waiting up to
  // kBusyWaitMs for an upload to put its pictures in place) until it is destroyed, so a
  // file read before then is the one of the row it was found by.
  std::optional<std::filesystem::path> PictureFile(int16_t kind, const std::string& product,
                                                   PictureRole role) const;
  // Whether the pictures are in the database rather than files.
  bool PicturesInDatabase() const noexcept;
  // A listed product's picture from the database; nothing when the product is not
  // listed or has no such picture, or the store keeps pictures as files.
  std::optional<ShopPicture> PictureInDatabase(int16_t kind, const std::string& product,
                                               PictureRole role) const;
  // Every bill status, oldest first.
  std::vector<ShopBillStatus> BillStatuses() const;

 private:
  void OpenFolder(const std::filesystem::path& storeFolder);
  std::vector<ShopProduct> Select(const std::string& where, int16_t kind,
                                  const std::string* product) const;

  std::unique_ptr<EcStore> store_;  // null: no store yet
  std::unique_ptr<StoreDb> db_;
  mutable std::optional<PictureLock> pictureLock_;
};

}  // namespace nubra::ec
