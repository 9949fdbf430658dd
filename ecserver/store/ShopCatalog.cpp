/*
 * Reads the shop's products, pictures and bill statuses from a store opened for reading, either a
 * folder with a SQLite file or a PostgreSQL database. The constructors decide which; when neither
 * has what is needed, db_ stays null and the queries return empty results. Products and Product
 * both go through Select, and the two picture lookups start from the product's row, whose picture
 * name decides what may be returned. PictureFile serves the folder store, PictureInDatabase the
 * PostgreSQL one.
 */
#include "ecserver/store/ShopCatalog.h"

#include "ecserver/store/EcStore.h"
#include "ecserver/store/PgDb.h"
#include "ecserver/store/PictureTable.h"
#include "ecserver/store/SqliteDb.h"

namespace nubra::ec {
namespace fs = std::filesystem;

namespace {

std::string Text(const StoreValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Whole numbers may come back as integers, so 5 becomes 5.0. Anything else, NULL included, gives
// nullopt, which keeps a missing price apart from a price of 0.
std::optional<double> Amount(const StoreValue& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

// A value that is not an integer counts as kind 0.
int16_t Kind(const StoreValue& v) {
  const auto* i = std::get_if<int64_t>(&v);
  return static_cast<int16_t>(i ? *i : 0);
}

}  // namespace

ShopCatalog::ShopCatalog(const fs::path& storeFolder) { OpenFolder(storeFolder); }

void ShopCatalog::OpenFolder(const fs::path& storeFolder) {
  std::error_code ec;
  // Without the database file both store_ and db_ stay null, which makes an empty catalogue rather
  // than an error. The error_code overload keeps an unreadable path from throwing.
  if (!fs::is_regular_file(storeFolder / "ec.sqlite", ec)) return;
  store_ = std::make_unique<EcStore>(storeFolder, false);
  db_ = std::make_unique<SqliteDb>(store_->DatabaseFile(), false);
}

ShopCatalog::ShopCatalog(const StoreAddress& address) {
  if (address.connection.empty()) {
    OpenFolder(address.folder);
    return;
  }
  auto db = std::make_unique<PgDb>(address.connection, address.password, false);
  // Both tables must exist before the connection is kept, since later queries name them without
  // checking. If one is missing, the local connection is dropped and the catalogue is empty.
  if (db->HasTable("products") && db->HasTable("pictures")) db_ = std::move(db);
}

ShopCatalog::~ShopCatalog() = default;

bool ShopCatalog::PicturesInDatabase() const noexcept {
  return db_ && db_->Engine() == StoreEngine::kPostgres;
}

std::optional<ShopPicture> ShopCatalog::PictureInDatabase(int16_t kind, const std::string& product,
                                                          PictureRole role) const {
  if (!PicturesInDatabase()) return std::nullopt;
  const std::optional<ShopProduct> p = Product(kind, product);
  if (!p) return std::nullopt;
  const int which = static_cast<int>(role);
  const std::string& name = which == 0 ? p->largePicture : p->smallPicture;
  std::optional<StoredPicture> stored = ReadPicture(*db_, kind, p->product, which);
  // The row and the picture are read by separate statements, so an upload may commit between them.
  // Comparing names catches a picture that was renamed meanwhile: a row naming "a.jpg" beside a
  // stored "b.jpg" gives nullopt.
  if (name.empty() || !stored || stored->name != name) return std::nullopt;
  return ShopPicture{std::string(stored->bytes.begin(), stored->bytes.end()), p->arrived};
}

std::vector<std::pair<int16_t, size_t>> ShopCatalog::Kinds() const {
  std::vector<std::pair<int16_t, size_t>> kinds;
  if (!db_) return kinds;
  // A kind without products has no group and so does not appear, not even with a count of 0.
  Statement stmt(*db_, "SELECT kind, count(*) FROM products GROUP BY kind ORDER BY kind");
  while (stmt.Step()) {
    const StoreValue count = stmt.Column(1);
    const auto* n = std::get_if<int64_t>(&count);
    kinds.emplace_back(Kind(stmt.Column(0)), n ? static_cast<size_t>(*n) : 0);
  }
  return kinds;
}

// `where` is pasted into the SQL text, so it must be fixed text from this class; outside values go
// in as ?1 (kind) and ?2 (product). `product` is null exactly when `where` has no ?2.
std::vector<ShopProduct> ShopCatalog::Select(const std::string& where, int16_t kind,
                                             const std::string* product) const {
  std::vector<ShopProduct> out;
  if (!db_) return out;
  Statement stmt(*db_,
                 "SELECT kind, product, name, price, special_price, promo_price, quantity, "
                 "promo_start, promo_end, delist_date, changed_on, description, large_picture, "
                 "small_picture, arrived FROM products WHERE " +
                     where + " ORDER BY product");
  stmt.Bind(1, int64_t{kind});
  if (product) stmt.Bind(2, *product);
  while (stmt.Step()) {
    ShopProduct p;
    // The column numbers follow the SELECT list above, so a column added in the middle shifts
    // every number after it.
    p.kind = Kind(stmt.Column(0));
    p.product = Text(stmt.Column(1));
    p.name = Text(stmt.Column(2));
    p.price = Amount(stmt.Column(3));
    p.specialPrice = Amount(stmt.Column(4));
    p.promoPrice = Amount(stmt.Column(5));
    p.quantity = Amount(stmt.Column(6));
    p.promoStart = Text(stmt.Column(7));
    p.promoEnd = Text(stmt.Column(8));
    p.delistDate = Text(stmt.Column(9));
    p.changedOn = Text(stmt.Column(10));
    p.description = Text(stmt.Column(11));
    p.largePicture = Text(stmt.Column(12));
    p.smallPicture = Text(stmt.Column(13));
    p.arrived = Text(stmt.Column(14));
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<ShopProduct> ShopCatalog::Products(int16_t kind) const {
  return Select("kind = ?1", kind, nullptr);
}

std::optional<ShopProduct> ShopCatalog::Product(int16_t kind, const std::string& product) const {
  // No PostgreSQL text holds a NUL, so no such product is listed there.
  if (PicturesInDatabase() && product.find('\0') != std::string::npos) return std::nullopt;
  // The product number is compared as the database compares text, and the first match is taken.
  std::vector<ShopProduct> found = Select("kind = ?1 AND product = ?2", kind, &product);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::optional<fs::path> ShopCatalog::PictureFile(int16_t kind, const std::string& product,
                                                 PictureRole role) const {
  if (!store_) return std::nullopt;
  // Between an upload's commit and its pictures being in place, a row may name a file
  // that is not yet there or still the earlier upload's; the upload holds the lock
  // exclusively over that time.
  std::error_code ec;
  // The lock is asked for before the row is read; asked for afterwards, the row could already be
  // out of step with the files. It stays in pictureLock_, so later calls do not wait again. The
  // folder is checked first because PictureLock raises when it cannot open it.
  if (!pictureLock_ && fs::is_directory(store_->PicturesFolder(), ec)) {
    pictureLock_.emplace(store_->PicturesFolder(), PictureLock::Mode::kShared, kBusyWaitMs);
  }
  const std::optional<ShopProduct> p = Product(kind, product);
  if (!p) return std::nullopt;
  const int which = static_cast<int>(role);
  const std::string& name = which == 0 ? p->largePicture : p->smallPicture;
  if (name.empty()) return std::nullopt;
  fs::path file = store_->PicturePath(kind, p->product, which, name);
  // A row can name a picture whose file is not there; the caller then gets nullopt, as for a
  // product without a picture.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::vector<ShopBillStatus> ShopCatalog::BillStatuses() const {
  std::vector<ShopBillStatus> out;
  if (!db_) return out;
  Statement stmt(*db_, "SELECT id, kind, bill, code, arrived FROM bill_statuses ORDER BY id");
  while (stmt.Step()) {
    const StoreValue id = stmt.Column(0);
    const auto* number = std::get_if<int64_t>(&id);
    // An id that is not an integer is reported as 0, and the row is still listed.
    out.push_back({number ? *number : 0, Kind(stmt.Column(1)), Text(stmt.Column(2)),
                   Text(stmt.Column(3)), Text(stmt.Column(4))});
  }
  return out;
}

}  // namespace nubra::ec
