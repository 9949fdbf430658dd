// The listing window's product selection through the host's selection window,
// the description picker and the one-letter description codes.

#include <gtest/gtest.h>

#include "gridbinder/clsGridEvents.h"
#include "listing/ListingRows.h"
#include "listing/UploadFixture_test.h"
#include "listing/frmProdOutPut.h"
#include "platform/core/DateTime.h"
#include "platform/grid/GridTesting.h"

namespace nubra {
namespace {

using namespace listfield;
using gridtesting::GridDriver;
using nubra::testing::CellActionOn;
using nubra::testing::PutCell;
using nubra::testing::StandOn;
using nubra::testing::SelectionOf;
using nubra::testing::UploadFixture;

// The product numbers of the listing's rows, in order.
std::vector<std::u16string> ListedNumbers(frmProdOutPut& w) {
  std::vector<std::u16string> out;
  ADODB::Recordset& rs = *w.mrsList;
  if (rs.RecordCount() == 0) return out;
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) out.push_back(CStr(rs.FieldValue(2)));
  return out;
}

// Selections as a table: the listing they start from, where the grid stands,
// what the host's window returns, and the listing afterwards.
TEST(ListingSelection, ChosenProductsAreAddedOrReplaceTheCurrentRow) {
  struct Case {
    const char* name;
    bool stored;          // the three stored rows (A001, B100, C210) first
    int32_t currentRow;   // grid row to stand on; -1 the new-row line
    std::vector<std::u16string> chosen;
    bool nothing;         // the host returns Nothing instead
    std::vector<std::u16string> expected;
    bool pending;         // the listing has changes to confirm afterwards
  };
  const Case cases[] = {
      {"three on the new-row line", false, -1, {u"A001", u"B100", u"C210"}, false,
       {u"A001", u"B100", u"C210"}, true},
      {"three while a row is current", true, 1, {u"A002", u"B101", u"C211"}, false,
       {u"A001", u"A002", u"C210", u"B101", u"C211"}, true},
      {"one already listed", true, -1, {u"B100", u"A002"}, false,
       {u"A001", u"B100", u"C210", u"A002"}, true},
      {"an empty selection", true, 0, {}, false, {u"A001", u"B100", u"C210"}, false},
      {"no selection at all", true, 0, {}, true, {u"A001", u"B100", u"C210"}, false},
      {"a product the database lacks", false, -1, {u"A001", u"ZZ99", u"B101"}, false,
       {u"A001", u"B101"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFixture f;
    ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
    if (c.stored) f.StoreListing();
    f.host->selections.push_back(c.nothing ? Variant(ObjectRef()) : SelectionOf(c.chosen));
    f.InWindow([&](frmProdOutPut& w) {
      GridDriver d(w.dbgData);
      int32_t row = c.currentRow < 0 ? static_cast<int32_t>(w.mrsList->RecordCount()) : c.currentRow;
      d.Click(row, 1);
      CellActionOn(w, kProductNo);
      EXPECT_EQ(ListedNumbers(w), c.expected);
      ASSERT_EQ(f.host->CallsOf(u"GetSelView").size(), 1u);
      const auto call = f.host->CallsOf(u"GetSelView")[0];
      EXPECT_EQ(call.args[0], Variant(u"ComProduct"));
      EXPECT_TRUE(call.byRef[1] && call.args[1].IsEmpty());
      EXPECT_EQ(call.args[2], Variant(u""));
      EXPECT_EQ(call.args[3], Variant(int16_t{1}));
      EXPECT_TRUE(f.host->Messages().empty()) << "no message, also for a listed product";
      // Every row filled from the database is complete and stamped; none is half made.
      ADODB::Recordset& rs = *w.mrsList;
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        EXPECT_FALSE(rs.FieldValue(3).IsNull()) << ToUtf8(CStr(rs.FieldValue(2)));
        EXPECT_FALSE(rs.FieldValue(14).IsNull());
      }
      EXPECT_EQ(w.cmdSure.Enabled(), c.pending);
    });
  }
}

TEST(ListingSelection, AChosenProductIsFilledFromTheDatabase) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.host->selections.push_back(SelectionOf({u"C210"}));
  f.InWindow([&](frmProdOutPut& w) {
    StandOn(w, 0);
    CellActionOn(w, kProductNo);
    ADODB::Recordset& rs = *w.mrsList;
    ASSERT_EQ(rs.RecordCount(), 1);
    rs.MoveFirst();
    EXPECT_EQ(rs.FieldValue(0), Variant(true));
    EXPECT_EQ(rs.FieldValue(3), Variant(u"烏龍茶葉 150g"));
    for (int32_t price : {5, 6, 10}) EXPECT_EQ(rs.FieldValue(price), Variant(350.0)) << price;
    EXPECT_EQ(rs.FieldValue(7), Variant(u"台灣高山烏龍，清香回甘。")) << "the code ProdDescription names";
    EXPECT_EQ(rs.FieldValue(8), Variant(u""));
    EXPECT_EQ(rs.FieldValue(9), Variant(u""));
    EXPECT_EQ(rs.FieldValue(13), Variant(42.0));
    EXPECT_EQ(rs.FieldValue(14), Variant(u"王小明"));
    EXPECT_EQ(rs.FieldValue(1).VarType(), vbDate);
    EXPECT_EQ(rs.Status() & ADODB::adRecNew, ADODB::adRecNew) << "pending until confirmed";
    // The panel shows the chosen row and follows the grid again afterwards.
    EXPECT_EQ(w.numPrice.Value(), 350);
    EXPECT_FALSE(w.mbFillingPanel);
  });
}

// The current row's unsaved edit is written before the selection re-reads the
// grid; a refused edit opens no selection.
TEST(ListingSelection, TheCurrentRowsEditIsWrittenFirst) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  f.host->selections.push_back(SelectionOf({u"A002"}));
  f.InWindow([&](frmProdOutPut& w) {
    GridDriver d(w.dbgData);
    d.Click(0, 1);
    w.datEnd.SetValue(u"20281231");
    ASSERT_TRUE(w.dbgData.DataChanged());
    CellActionOn(w, kProductNo);
    // A002 replaced the current row's product; the delisting date typed before stays.
    ADODB::Recordset& rs = *w.mrsList;
    rs.MoveFirst();
    EXPECT_EQ(rs.FieldValue(2), Variant(u"A002"));
    EXPECT_EQ(rs.FieldValue(4), Variant::Date(DateSerial(2028, 12, 31)));

    // An edit the row check refuses (no delisting date) stops the selection.
    d.Click(1, 1);
    PutCell(w, kDelisting, Variant::Null());
    ASSERT_TRUE(w.dbgData.DataChanged());
    f.host->ClearCalls();
    CellActionOn(w, kProductNo);
    EXPECT_TRUE(f.host->CallsOf(u"GetSelView").empty());
    EXPECT_EQ(f.host->Messages(), (std::vector<std::u16string>{u"請輸入下架日期!"}));
  });
}

TEST(ListingDescriptions, APickedOneLetterCodeBecomesItsDetailText) {
  struct Case {
    const char* name;
    std::u16string picked;
    Variant expected;
  };
  const Case cases[] = {
      {"lower-case code", u"b", Variant(u"筆身透明，可看見墨水存量。")},
      {"capital code", u"A", Variant(u"書寫流暢，適合辦公與學生使用。")},
      {"two letters stay", u"AB", Variant(u"AB")},
      {"a code without a description", u"Q", Variant(u"")},
      {"free text stays", u"自訂描述", Variant(u"自訂描述")},
  };
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();  // A001 is the first row
  f.InWindow([&](frmProdOutPut& w) {
    StandOn(w, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      f.host->ClearCalls();
      PutCell(w, kDescription, Variant(u"舊描述"));
      f.host->descriptions.push_back(c.picked);
      CellActionOn(w, kDescription);
      EXPECT_EQ(CellValue(w.dbgData, kDescription), c.expected);
      ASSERT_EQ(f.host->CallsOf(u"GetProdDescription").size(), 1u);
      const auto call = f.host->CallsOf(u"GetProdDescription")[0];
      EXPECT_EQ(call.args, (std::vector<Variant>{Variant(u"A001"), Variant(u"原子筆 0.5mm 藍色"),
                                                 Variant(u"舊描述")}));
      EXPECT_EQ(call.byRef, (std::vector<bool>{true, true, true}));
    }
    EXPECT_TRUE(w.cmdSure.Enabled());
  });
}

}  // namespace
}  // namespace nubra
