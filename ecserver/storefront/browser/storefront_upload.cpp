// storefront_upload: the browser test's clerk. It uploads a small tea shop through the EC
// server component StdEC.dll (kind 127), loaded through the registry as the library loads
// it, so the storefront shows what the real upload path stored.
//
//   storefront_upload COMPONENT_DIR list      the products, with pictures
//   storefront_upload COMPONENT_DIR delist    T003 leaves the shop
//
// The registry (NUBRA_REGISTRY), the settings (NUBRA_SETTINGS_DIR) and the store
// (NUBRA_EC_DATADIR) are the caller's. Pictures are written beside the registry. Exit 0
// when the upload succeeded, else 1 with the error.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "ecserver/store/UploadFixture_test.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/InProcServer.h"
#include "platform/core/ComError.h"
#include "platform/core/DateTime.h"
#include "platform/core/Text.h"
#include "platform/testing/TestPictures.h"

namespace {

namespace fs = std::filesystem;
using nubra::Variant;
using nubra::ec::testing::Picture;
using nubra::ec::testing::Row;

// A row of the upload and the prices it gets afterwards: main writes special and promo into the
// finished record set, and the promotion dates only when promoRuns is set.
struct Product {
  Row row;
  double special;
  double promo;
  bool promoRuns;
};

// Writes a test picture and reads the file back in binary, so the row carries the encoded file's
// exact bytes. The folder must exist already. A picture that cannot be written throws, which main
// turns into exit code 1.
std::string PictureBytes(const fs::path& folder, const std::string& name, int width, int height,
                         uint32_t rgb, const char* format) {
  const fs::path file = folder / name;
  if (!nubra::testing::WriteTestPicture(file, width, height, rgb, format)) {
    throw std::runtime_error("cannot write " + file.string());
  }
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each product is a case of its own. T001 and T005 have a special price below the price (599 under
// 680, 399 under 450), T002 has a running promotion at 999 under 1200, T003 is the one that delist
// takes out, and T004 carries markup that the pages must show as plain text.
std::vector<Product> TeaShop(const fs::path& pictures) {
  // Makes the large and the small picture of a product in one colour and one shape: 480 by 360 and
  // 160 by 120 are both 4:3. The product number begins the file name, as in T001-large.jpg, so
  // products do not overwrite each other's files.
  auto pics = [&](const std::string& n, uint32_t rgb, const char* format, const char* ext) {
    return std::pair{Picture{n + "-large." + ext,
                             PictureBytes(pictures, n + "-large." + ext, 480, 360, rgb, format)},
                     Picture{n + "-small." + ext,
                             PictureBytes(pictures, n + "-small." + ext, 160, 120, rgb, format)}};
  };
  auto [l1, s1] = pics("T001", 0x3f7f3a, "JPEG", "jpg");
  auto [l2, s2] = pics("T002", 0x8a5a2b, "JPEG", "jpg");
  auto [l3, s3] = pics("T003", 0xb03a48, "BMP", "bmp");
  auto [l4, s4] = pics("T004", 0x444444, "BMP", "bmp");
  auto [l5, s5] = pics("T005", 0xa0522d, "JPEG", "jpg");
  return {
      {{.product = "T001",
        .name = "阿里山高山茶 150g",
        .price = 680,
        .description = "海拔一千五百公尺的茶園，清香回甘。",
        .large = l1,
        .small = s1},
       599,
       680,
       false},
      {{.product = "T002",
        .name = "凍頂烏龍茶 300g",
        .price = 1200,
        .description = "傳統焙火，韻味濃厚。",
        .large = l2,
        .small = s2},
       1200,
       999,
       true},
      {{.product = "T003",
        .name = "東方美人茶禮盒",
        .price = 2400,
        .description = "即將下架的禮盒。",
        .large = l3,
        .small = s3},
       2400,
       2400,
       false},
      {{.product = "T004",
        .name = "<script>window.pwned=1</script>",
        .price = 1,
        .description = "<img src=x onerror=\"window.pwned=2\">",
        .large = l4,
        .small = s4},
       1,
       1,
       false},
      {{.product = "T005",
        .name = "日月潭紅茶 75g",
        .price = 450,
        .description = "台茶十八號，帶有肉桂與薄荷香。",
        .large = l5,
        .small = s5},
       399,
       450,
       false},
  };
}

// Sets the upload field `name` of the record set's current row.
void Put(ADODB::Recordset& rs, const char* name, Variant value) {
  // The value is a pending edit of the current row until main calls Update.
  rs.SetFieldValue(rs.FieldIndex(Variant(nubra::FromUtf8(name))), std::move(value));
}

// Hands the record set to the component by late binding. The component is found through its
// registered name, so RegisterServerFile must have run first. The record set sits in a named
// Variant because the call takes it by reference.
void Upload(nubra::Ref<ADODB::Recordset> upload) {
  Variant rs{upload};
  Variant component{nubra::CreateObject(u"prjStdEC.ECObject")};
  nubra::CallMethod(component, u"OnTable", Variant::ByRef(rs));
}

}  // namespace

int main(int argc, char** argv) {
  // argc is tested first, so argv[2] is not read when it is missing. A wrong call exits with 2,
  // apart from the 1 of a failed upload.
  if (argc != 3 || (std::string(argv[2]) != "list" && std::string(argv[2]) != "delist")) {
    std::cerr << "usage: storefront_upload COMPONENT_DIR list|delist\n";
    return 2;
  }
  try {
    const char* registry = std::getenv("NUBRA_REGISTRY");
    // Checked before anything is registered or written; the picture folder is derived from this
    // path too.
    if (!registry) throw std::runtime_error("NUBRA_REGISTRY is not set");
    nubra::RegisterServerFile((fs::path(argv[1]) / "StdEC.dll").string());
    if (std::string(argv[2]) == "delist") {
      // The upload is a single row with listed off, and no pictures are made for it.
      Upload(nubra::ec::testing::MakeUpload({{.listed = false, .product = "T003"}}));
      return 0;
    }
    const fs::path pictures = fs::path(registry).parent_path() / "pictures";
    fs::create_directories(pictures);
    const std::vector<Product> shop = TeaShop(pictures);
    std::vector<Row> rows;
    for (const Product& p : shop) rows.push_back(p.row);
    auto upload = nubra::ec::testing::MakeUpload(rows);
    // The whole part of a date is its day, so floor gives midnight today. With three days on
    // either side, the promotion still runs when the test passes midnight.
    const double today = std::floor(nubra::Now());
    upload->MoveFirst();
    // The products and the record set are walked in step, so the rows must stand in the order of
    // shop, or prices land on the wrong product.
    for (const Product& p : shop) {
      Put(*upload, "特價", Variant(p.special));
      Put(*upload, "促銷價格", Variant(p.promo));
      if (p.promoRuns) {
        Put(*upload, "促銷起始", Variant::Date(today - 3));
        Put(*upload, "促銷終止", Variant::Date(today + 3));
      }
      Put(*upload, "下架日期", Variant::Date(today + 90));
      // Commits the row's edits before the cursor leaves it.
      upload->Update();
      upload->MoveNext();
    }
    Upload(upload);
    return 0;
  } catch (const nubra::ComError& e) {
    std::cerr << "storefront_upload: error " << e.Number() << ": " << nubra::ToUtf8(e.Description())
              << "\n";
  } catch (const std::exception& e) {
    std::cerr << "storefront_upload: " << e.what() << "\n";
  }
  // Both handlers end here after printing their error.
  return 1;
}
