/*
 * Collects an upload's picture changes in memory and later replays them as SQL. Each change goes
 * into two records: an ordered list that Write turns into statements, and a map of how the changes
 * so far leave each picture. WillHold asks that map first, then the rows ReadAhead fetched, and
 * only then the database. Put keeps pointers to the bytes, so the caller's buffers must live until
 * Write is done.
 */
#include "ecserver/store/PictureTable.h"

#include "ecserver/store/StoreDb.h"

namespace nubra::ec {

const char* RoleName(int which) { return which == 0 ? "large" : "small"; }

void PictureTable::Put(int16_t kind, const std::string& product, int which, const std::string& name,
                       const std::vector<uint8_t>& bytes) {
  changes_.push_back({Change::Op::kPut, kind, product, which, name, &bytes});
  planned_[{kind, product, which}] = Planned{name, &bytes};
}

void PictureTable::RemovePicture(int16_t kind, const std::string& product, int which,
                                 const std::string& name) {
  changes_.push_back({Change::Op::kRemovePicture, kind, product, which, name, nullptr});
  auto it = planned_.find({kind, product, which});
  // A removal by name leaves a planned picture of another name alone, as the DELETE in Write does:
  // after a Put of "b.jpg", removing "a.jpg" keeps "b.jpg". With nothing planned yet, the picture
  // is noted as removed without asking the database.
  if (it == planned_.end() || (it->second && it->second->name == name)) {
    planned_[{kind, product, which}] = std::nullopt;
  }
}

void PictureTable::RemoveProduct(int16_t kind, const std::string& product) {
  changes_.push_back({Change::Op::kRemoveProduct, kind, product, 0, {}, nullptr});
  // Both roles are marked removed, since the DELETE for a product names no role; the 0 in the
  // change is just a filler.
  for (int which = 0; which < 2; ++which) planned_[{kind, product, which}] = std::nullopt;
}

bool PictureTable::WillHold(int16_t kind, const std::string& product, int which,
                            const std::string& name, const std::vector<uint8_t>& bytes) {
  // A planned entry settles the answer alone, even a nullopt one, because the stored row will have
  // been replaced or deleted by then.
  if (auto it = planned_.find({kind, product, which}); it != planned_.end()) {
    return it->second && it->second->name == name && *it->second->bytes == bytes;
  }
  // For a product read ahead, no entry in stored_ means it has no such picture, so no query is
  // needed.
  if (readAhead_.count({kind, product})) {
    auto it = stored_.find({kind, product, which});
    return it != stored_.end() && it->second.name == name && it->second.bytes == bytes;
  }
  const std::optional<StoredPicture> stored = ReadPicture(db_, kind, product, which);
  return stored && stored->name == name && stored->bytes == bytes;
}

void PictureTable::ReadAhead(int16_t kind, const std::vector<std::string>& products) {
  if (products.empty()) return;
  Statement read(
      db_, "SELECT product, role, name, bytes FROM pictures WHERE kind = ?1 AND product IN (" +
               Placeholders(2, static_cast<int>(products.size())) + ")");
  read.Bind(1, int64_t{kind});
  // ?1 is the kind, so products start at ?2: three of them take ?2 to ?4.
  for (size_t i = 0; i < products.size(); ++i) read.Bind(static_cast<int>(i) + 2, products[i]);
  while (read.Step()) {
    const StoreValue product = read.Column(0), role = read.Column(1), name = read.Column(2);
    const int which = role == StoreValue(std::string(RoleName(0))) ? 0 : 1;
    stored_[{kind, std::get<std::string>(product), which}] =
        StoredPicture{std::get<std::string>(name), read.ColumnBytes(3)};
  }
  // Products without a single row are marked too; otherwise WillHold would query for each of them
  // again.
  for (const std::string& product : products) readAhead_.insert({kind, product});
}

void PictureTable::Write() {
  Statement put(db_,
                "INSERT INTO pictures(kind, product, role, name, bytes) VALUES(?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(kind, product, role) DO UPDATE SET name = excluded.name, "
                "bytes = excluded.bytes");
  Statement removePicture(
      db_, "DELETE FROM pictures WHERE kind = ?1 AND product = ?2 AND role = ?3 AND name = ?4");
  Statement removeProduct(db_, "DELETE FROM pictures WHERE kind = ?1 AND product = ?2");
  db_.BeginWrites();
  // The order matters: a RemoveProduct followed by a Put for the same product must leave the new
  // picture in the table.
  for (const Change& c : changes_) {
    switch (c.op) {
      case Change::Op::kPut:
        put.Reset();
        put.Bind(1, int64_t{c.kind}).Bind(2, c.product).Bind(3, std::string(RoleName(c.which)));
        put.Bind(4, c.name).BindBytes(5, *c.bytes).Step();
        break;
      case Change::Op::kRemovePicture:
        removePicture.Reset();
        removePicture.Bind(1, int64_t{c.kind}).Bind(2, c.product);
        removePicture.Bind(3, std::string(RoleName(c.which))).Bind(4, c.name).Step();
        break;
      case Change::Op::kRemoveProduct:
        removeProduct.Reset();
        removeProduct.Bind(1, int64_t{c.kind}).Bind(2, c.product).Step();
        break;
    }
  }
  db_.EndWrites();
}

std::optional<StoredPicture> ReadPicture(StoreDb& db, int16_t kind, const std::string& product,
                                         int which) {
  Statement find(db,
                 "SELECT name, bytes FROM pictures WHERE kind = ?1 AND product = ?2 AND role = ?3");
  find.Bind(1, int64_t{kind}).Bind(2, product).Bind(3, std::string(RoleName(which)));
  if (!find.Step()) return std::nullopt;
  const StoreValue name = find.Column(0);
  // A name that is not text is returned as an empty string; nullopt is kept for a missing row.
  const auto* text = std::get_if<std::string>(&name);
  return StoredPicture{text ? *text : std::string(), find.ColumnBytes(1)};
}

}  // namespace nubra::ec
