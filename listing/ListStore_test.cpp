#include "listing/ListStore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "listing/ListingFixture_test.h"
#include "platform/ado/Field.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

namespace fs = std::filesystem;
using namespace ADODB;
using nubra::testing::FileContents;
using nubra::testing::TempDir;

std::u16string U(const fs::path& p) { return FromUtf8(p.string()); }
std::u16string Dir(const TempDir& d) { return U(d.Path()) + u"/"; }

struct Layout {
  const char* name;
  DataTypeEnum type;
  int32_t size;
  bool nullable;
};

const Layout kListing[] = {
    {"上架", adBoolean, 2, false},      {"異動日期", adDate, 8, false},
    {"產品編號", adVarChar, 20, false}, {"品名規格", adVarChar, 40, false},
    {"下架日期", adDate, 8, false},     {"售價", adDouble, 8, false},
    {"特價", adDouble, 8, false},       {"產品描述", adVarChar, 4000, false},
    {"大圖示", adVarChar, 128, true},   {"小圖示", adVarChar, 128, true},
    {"促銷價格", adDouble, 8, false},   {"促銷起始", adDate, 8, true},
    {"促銷終止", adDate, 8, true},      {"上架數量", adDouble, 8, false},
    {"異動人員", adVarChar, 10, false},
};

void ExpectLayout(Recordset& rs, bool withPicture) {
  ASSERT_EQ(rs.FieldCount(), withPicture ? 17 : 15);
  auto fields = rs.Fields();
  for (int i = 0; i < 15; ++i) {
    auto f = fields->Item(Variant(int32_t{i}));
    EXPECT_EQ(ToUtf8(f->Name()), kListing[i].name) << i;
    EXPECT_EQ(f->Type(), kListing[i].type) << i;
    EXPECT_EQ(f->DefinedSize(), kListing[i].size) << i;
    EXPECT_EQ((f->Attributes() & adFldIsNullable) != 0, kListing[i].nullable) << i;
  }
  if (withPicture) {
    const char16_t* names[] = {u"Graphic1", u"Grpahic2"};
    for (int i = 0; i < 2; ++i) {
      auto f = fields->Item(Variant(int32_t{15 + i}));
      EXPECT_EQ(f->Name(), names[i]);
      EXPECT_EQ(f->Type(), adLongVarBinary);
      EXPECT_EQ(f->DefinedSize(), -1);
      EXPECT_TRUE(f->Attributes() & adFldIsNullable);
    }
  }
}

// One committed row, as the confirm step leaves the listing.
void AddRow(Recordset& rs, const std::u16string& id) {
  rs.AddNew();
  rs.SetFieldValue(0, Variant(true));
  rs.SetFieldValue(1, Variant::Date(45300.5));
  rs.SetFieldValue(2, Variant(id));
  rs.SetFieldValue(3, Variant(U8("品名")));
  rs.SetFieldValue(7, Variant(std::u16string(300, u'述')));
  rs.SetFieldValue(8, Variant(u"/pics/large.jpg"));
  rs.SetFieldValue(9, Variant::Null());
  rs.SetFieldValue(13, Variant(12.0));
  rs.SetFieldValue(14, Variant(U8("王小明")));
  rs.Update();
}

TEST(ListStore, NoStoreGivesAnEmptyListingWithTheFifteenFields) {
  TempDir dir;
  auto rs = OpenListRecordset(Dir(dir), false);
  ExpectLayout(*rs, false);
  EXPECT_EQ(rs->State(), adStateOpen);
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_EQ(rs->LockType(), adLockBatchOptimistic);
  EXPECT_EQ(rs->CursorType(), adOpenStatic);
  EXPECT_FALSE(fs::exists(dir / "ProdList.dat"));
}

TEST(ListStore, TheUploadSetHasSeventeenFieldsAndNeverReadsTheStore) {
  TempDir dir;
  auto listing = OpenListRecordset(Dir(dir), false);
  AddRow(*listing, u"P1");
  listing->UpdateBatch(adAffectAllChapters);
  listing->Save(Variant(ListStorePath(Dir(dir))), adPersistADTG);
  auto upload = OpenListRecordset(Dir(dir), true);
  ExpectLayout(*upload, true);
  EXPECT_EQ(upload->RecordCount(), 0);
  EXPECT_EQ(upload->LockType(), adLockOptimistic);
  // Immediate mode: a row with values is posted at once.
  std::vector<Variant> idx;
  for (int i = 0; i < 17; ++i) idx.emplace_back(int16_t(i));
  std::vector<Variant> vals = {
      Variant(false),        Variant::Date(45300),
      Variant(u"P1"),        Variant(u"品名"),
      Variant::Date(45400),  Variant(10.0),
      Variant(8.0),          Variant(u"描述"),
      Variant(u"large.jpg"), Variant::Null(),
      Variant(0.0),          Variant::Null(),
      Variant::Null(),       Variant(3.0),
      Variant(u"王"),        Variant(SafeArray({Variant(uint8_t{0x89}), Variant(uint8_t{0x50})})),
      Variant::Null()};
  upload->AddNew(Variant(SafeArray(idx)), Variant(SafeArray(vals)));
  EXPECT_EQ(upload->EditMode(), adEditNone);
  EXPECT_EQ(upload->RecordCount(), 1);
}

TEST(ListStore, ASavedListingComesBackUnchanged) {
  TempDir dir;
  auto rs = OpenListRecordset(Dir(dir), false);
  AddRow(*rs, u"P1");
  AddRow(*rs, u"P2");
  rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  EXPECT_EQ(rs->RecordCount(), 2);
  rs->SetFilter(Variant(int32_t{adFilterNone}));
  rs->UpdateBatch(adAffectAllChapters);
  rs->Save(Variant(ListStorePath(Dir(dir))), adPersistADTG);

  auto back = OpenListRecordset(Dir(dir), false);
  ExpectLayout(*back, false);
  ASSERT_EQ(back->RecordCount(), 2);
  rs->MoveFirst();
  for (back->MoveFirst(); !back->IsEOF(); back->MoveNext(), rs->MoveNext()) {
    EXPECT_EQ(back->Status(), adRecUnmodified);
    for (int f = 0; f < 15; ++f) EXPECT_EQ(back->FieldValue(f), rs->FieldValue(f)) << f;
  }
  back->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  EXPECT_EQ(back->RecordCount(), 0);
  // Saving again over the existing store replaces it.
  back->SetFilter(Variant(int32_t{adFilterNone}));
  back->MoveFirst();
  back->Delete();
  back->UpdateBatch(adAffectAllChapters);
  back->Save(Variant(ListStorePath(Dir(dir))), adPersistADTG);
  EXPECT_EQ(OpenListRecordset(Dir(dir), false)->RecordCount(), 1);
}

TEST(ListStore, ADataPathWithoutSeparatorIsUsedAsItStands) {
  TempDir dir;
  fs::create_directory(dir / "Data");
  auto rs = OpenListRecordset(Dir(dir), false);
  AddRow(*rs, u"BESIDE");
  rs->UpdateBatch(adAffectAllChapters);
  rs->Save(Variant(U(dir / "DataProdList.dat")), adPersistADTG);
  EXPECT_EQ(ListStorePath(U(dir / "Data")), U(dir / "DataProdList.dat"));
  auto back = OpenListRecordset(U(dir / "Data"), false);
  ASSERT_EQ(back->RecordCount(), 1);
  EXPECT_EQ(back->FieldValue(2).AsString(), u"BESIDE");
  EXPECT_EQ(OpenListRecordset(U(dir / "Data") + u"/", false)->RecordCount(), 0);
}

TEST(ListStore, AForeignStoreIsUsedAsItIs) {
  TempDir dir;
  auto other = MakeRef<Recordset>();
  other->AppendField(u"別的", adInteger);
  other->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  other->AddNew(Variant(u"別的"), Variant(int32_t{7}));
  other->Save(Variant(ListStorePath(Dir(dir))));
  auto rs = OpenListRecordset(Dir(dir), false);
  ASSERT_EQ(rs->FieldCount(), 1);
  EXPECT_EQ(rs->Fields()->Item(Variant(int32_t{0}))->Name(), u"別的");
  EXPECT_EQ(rs->FieldValue(0).AsLong(), 7);
  EXPECT_EQ(rs->Status(), adRecNew);  // pending state comes back too
}

TEST(ListStore, AnUnreadableStoreIsKeptAsideAndTheListingStartsEmpty) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"foreign bytes", "this is not a listing"},
      {"empty file", ""},
      {"a cut-off store", std::string("NubraRS\x1A\x01\x00", 10)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    {
      std::ofstream out(dir / "ProdList.dat", std::ios::binary);
      out << c.bytes;
    }
    auto rs = OpenListRecordset(Dir(dir), false);
    ExpectLayout(*rs, false);
    EXPECT_EQ(rs->RecordCount(), 0) << c.what;
    EXPECT_FALSE(fs::exists(dir / "ProdList.dat")) << c.what;
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(dir.Path()))
      if (e.path().filename().string().rfind("ProdList.dat.damaged-", 0) == 0)
        kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u) << c.what;
    EXPECT_EQ(FileContents(kept[0]), c.bytes) << c.what;
    // The next confirmation writes a new store; the kept bytes stay.
    AddRow(*rs, u"NEW");
    rs->UpdateBatch(adAffectAllChapters);
    rs->Save(Variant(ListStorePath(Dir(dir))), adPersistADTG);
    EXPECT_EQ(FileContents(kept[0]), c.bytes) << c.what;
    EXPECT_EQ(OpenListRecordset(Dir(dir), false)->RecordCount(), 1) << c.what;
  }
}

TEST(ListStore, TwoDamagedStoresInTheSameSecondAreBothKept) {
  TempDir dir;
  for (const char* bytes : {"first", "second"}) {
    {
      std::ofstream out(dir / "ProdList.dat", std::ios::binary);
      out << bytes;
    }
    (void)OpenListRecordset(Dir(dir), false);
  }
  std::set<std::string> contents;
  for (const auto& e : fs::directory_iterator(dir.Path())) contents.insert(FileContents(e.path()));
  EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
}

// Opening the store removes what saves killed part way left beside it.
TEST(ListStore, OpeningRemovesTemporaryFilesOfDeadSaves) {
  TempDir dir;
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  const fs::path left = dir.Path() / ("ProdList.dat.tmp-" + std::to_string(child) + "-0");
  const fs::path mine = dir.Path() / ("ProdList.dat.tmp-" + std::to_string(getpid()) + "-0");
  std::ofstream(left) << "partial";
  std::ofstream(mine) << "partial";
  auto rs = OpenListRecordset(Dir(dir), false);
  EXPECT_EQ(rs->State(), adStateOpen);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(mine));
}

}  // namespace
}  // namespace nubra
