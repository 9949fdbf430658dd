#pragma once
// Pictures kept in the database (table pictures(kind, product, role, name, bytes), one
// row per product and role), for a store every server of a site reaches (PostgreSQL).
// An upload's picture changes are written in the upload's own transaction, so they are
// all or nothing with its rows, as the database makes them.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ecserver/store/PictureChanges.h"

namespace nubra::ec {

class StoreDb;

// A stored picture of a product: its name and bytes, when there is one.
struct StoredPicture {
  std::string name;
  std::vector<uint8_t> bytes;
};

// "large" or "small".
const char* RoleName(int which);

class PictureTable : public PictureChanges {
 public:
  explicit PictureTable(StoreDb& db) : db_(db) {}

  void Put(int16_t kind, const std::string& product, int which, const std::string& name,
           const std::vector<uint8_t>& bytes) override;
  void RemovePicture(int16_t kind, const std::string& product, int which,
                     const std::string& name) override;
  void RemoveProduct(int16_t kind, const std::string& product) override;
  bool WillHold(int16_t kind, const std::string& product, int which, const std::string& name,
                const std::vector<uint8_t>& bytes) override;

  // Reads the stored pictures of these products at once (at most kInListLimit), so that
  // WillHold asks nothing more of the database for them.
  void ReadAhead(int16_t kind, const std::vector<std::string>& products);

  // Inside the upload's transaction: makes the planned changes, in their order.
  void Write();

 private:
  struct Change {
    enum class Op : uint8_t { kPut, kRemovePicture, kRemoveProduct } op;
    int16_t kind;
    std::string product;
    int which;
    std::string name;
    const std::vector<uint8_t>* bytes;
  };
  // A picture as the planned changes leave it: nullopt when removed.
  using Key = std::tuple<int16_t, std::string, int>;
  struct Planned {
    std::string name;
    const std::vector<uint8_t>* bytes;
  };

  StoreDb& db_;
  std::vector<Change> changes_;
  std::map<Key, std::optional<Planned>> planned_;
  std::map<Key, StoredPicture> stored_;  // read ahead
  std::set<std::pair<int16_t, std::string>> readAhead_;
};

std::optional<StoredPicture> ReadPicture(StoreDb& db, int16_t kind, const std::string& product,
                                         int which);

}  // namespace nubra::ec
