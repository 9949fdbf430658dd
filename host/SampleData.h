#pragma once
// The host's sample data: a shop's products and their detail descriptions, and pictures
// drawn by the host. Everything is generated from fixed word lists, so every start makes
// the same sample.
//   comProduct    (產品編號 key, 品名規格, 建議售價, 類別編號, 現有數量)
//   comProdDetail (產品編號 + 描述編號 key, 描述內容), codes "A" to "E" for every product
// Pictures: pictures/<number>-large.jpg (480 x 360 JPEG) and pictures/<number>-small.bmp
// (160 x 120 BMP) for the first products of each category.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ADODB {
class Connection;
}

namespace nubra::host {

struct SampleProduct {
  std::u16string number;    // 產品編號, e.g. "A001"
  std::u16string nameSpec;  // 品名規格
  double price;             // 建議售價
  std::u16string category;  // 類別編號
  int32_t quantity;         // 現有數量
};

// The sample's products, in product-number order (a few hundred).
const std::vector<SampleProduct>& SampleProducts();
// The detail description of a product for a code "A" to "E".
std::u16string SampleDescription(const SampleProduct& product, char16_t code);

// True when the connection's database has both tables.
bool HasSampleTables(ADODB::Connection& conn);
// Creates both tables and fills them, in one transaction; raises what the database raises
// (for instance when a table exists already).
void CreateSampleTables(ADODB::Connection& conn);

// Draws the sample pictures into `folder` (created when absent); files already there are
// kept. Returns the paths of the pictures, large ones first. Error 75 naming the file when
// one cannot be written.
std::vector<std::filesystem::path> DrawSamplePictures(const std::filesystem::path& folder);

}  // namespace nubra::host
