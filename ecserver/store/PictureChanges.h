#pragma once
// What an upload does to the listed products' pictures, whichever keeps them: the
// picture folder (PictureJournal.h, SQLite) or the pictures table (PictureTable.h,
// PostgreSQL). `which` is 0 for the large picture, 1 for the small one.

#include <cstdint>
#include <string>
#include <vector>

namespace nubra::ec {

class PictureChanges {
 public:
  virtual ~PictureChanges() = default;
  // `bytes` must outlive the changes.
  virtual void Put(int16_t kind, const std::string& product, int which, const std::string& name,
                   const std::vector<uint8_t>& bytes) = 0;
  // Removes the picture when it is still named `name`.
  virtual void RemovePicture(int16_t kind, const std::string& product, int which,
                             const std::string& name) = 0;
  // Removes every picture of a delisted product.
  virtual void RemoveProduct(int16_t kind, const std::string& product) = 0;
  // Whether the picture is named `name` and holds exactly `bytes` once the changes
  // planned so far are made.
  virtual bool WillHold(int16_t kind, const std::string& product, int which,
                        const std::string& name, const std::vector<uint8_t>& bytes) = 0;
};

}  // namespace nubra::ec
