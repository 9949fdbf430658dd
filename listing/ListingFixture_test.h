#pragma once
// Test support for the listing window: a data folder, the host's sample
// database, the scripted host main window, and a stored listing of a few
// Chinese rows with their picture files.

#include <filesystem>
#include <string>
#include <vector>

#include "listing/ListStore.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/core/DateTime.h"
#include "platform/core/Text.h"
#include "platform/testing/SampleDatabase.h"
#include "platform/testing/ScriptedMainForm.h"
#include "platform/testing/TestPictures.h"
#include "platform/testing/TestSupport.h"

namespace nubra::testing {

struct StoredRow {
  std::u16string number;
  std::u16string nameSpec;
  double price;
  bool listed;
};

inline const std::vector<StoredRow>& StoredRows() {
  static const std::vector<StoredRow> rows = {
      {u"A001", u"原子筆 0.5mm 藍色", 25, true},
      {u"B100", u"保溫杯 500ml 不鏽鋼", 399, false},
      {u"C210", u"烏龍茶葉 150g", 350, true},
  };
  return rows;
}

class ListingFixture {
 public:
  explicit ListingFixture(Backend backend = Backend::SQLite) {
    db_ = MakeFreshDatabase(backend);
    if (db_.connectionString.empty()) return;
    conn = MakeRef<ADODB::Connection>();
    conn->Open(db_.connectionString);
    CreateSampleTables(*conn);
  }
  bool HasDatabase() const { return static_cast<bool>(conn); }
  const std::string& SkipReason() const { return db_.skipReason; }

  // The host's data folder, with its separator.
  std::u16string DataPath() const { return FromUtf8(dir.Path().string()) + u"/"; }
  std::filesystem::path StorePath() const { return dir / "ProdList.dat"; }
  std::u16string PicturePath(const std::string& name) const {
    return FromUtf8((dir / name).string());
  }

  // Saves a committed listing of StoredRows(), each with a large and a small
  // picture file written beside the store.
  void StoreListing() {
    auto rs = OpenListRecordset(DataPath(), false);
    int n = 0;
    for (const StoredRow& r : StoredRows()) {
      std::string large = "large" + std::to_string(n) + ".bmp";
      std::string small = "small" + std::to_string(n) + ".jpg";
      WriteTestPicture(dir / large, 120, 90, 0x2060a0 + 0x302000 * static_cast<uint32_t>(n));
      WriteTestPicture(dir / small, 40, 40, 0xc04020, "JPEG");
      rs->AddNew();
      rs->SetFieldValue(0, Variant(r.listed));
      rs->SetFieldValue(1, Variant::Date(DateSerial(2026, 12, 1 + n)));
      rs->SetFieldValue(2, Variant(r.number));
      rs->SetFieldValue(3, Variant(r.nameSpec));
      rs->SetFieldValue(4, Variant::Date(DateSerial(2027, 6, 30)));
      rs->SetFieldValue(5, Variant(r.price));
      rs->SetFieldValue(6, Variant(r.price * 0.9));
      rs->SetFieldValue(7, Variant(r.nameSpec + u"，品質保證。"));
      rs->SetFieldValue(8, Variant(PicturePath(large)));
      rs->SetFieldValue(9, Variant(PicturePath(small)));
      rs->SetFieldValue(10, Variant(r.price * 0.8));
      rs->SetFieldValue(11, Variant::Date(DateSerial(2027, 1, 1)));
      rs->SetFieldValue(12, Variant::Date(DateSerial(2027, 1, 31)));
      rs->SetFieldValue(13, Variant(10.0 * (n + 1)));
      rs->SetFieldValue(14, Variant(u"王小明"));
      rs->Update();
      ++n;
    }
    rs->UpdateBatch(ADODB::adAffectAllChapters);
    rs->Save(Variant(ListStorePath(DataPath())), ADODB::adPersistADTG);
    rs->Close();
  }

  TempDir dir;
  Ref<ADODB::Connection> conn;
  Ref<ScriptedMainForm> host = MakeRef<ScriptedMainForm>();

 private:
  FreshDatabase db_;
};

}  // namespace nubra::testing
