// The listing window with its binder and a stored listing: rows in the grid,
// the side panel following the current row and writing back, the row check
// and stamp, the typed product number, and drawing the window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "gridbinder/clsGridEvents.h"
#include "listing/ListingFixture_test.h"
#include "listing/ListingRows.h"
#include "listing/frmProdOutPut.h"
#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/forms/App.h"
#include "platform/forms/FormsTesting.h"
#include "platform/grid/GridTesting.h"

namespace nubra {
namespace {

using namespace listfield;
using gridtesting::GridDriver;
using nubra::testing::Backend;
using nubra::testing::ListingFixture;

// Real key events on the grid's widget, as the window system delivers them.
class QWidgetKeys {
 public:
  explicit QWidgetKeys(DBGrid& grid) : grid_(grid) {}
  void Type(std::u16string_view text) { TypeText(grid_, text); }
  void Enter() { TypeText(grid_, u"\r"); }

 private:
  DBGrid& grid_;
};

// Runs `script` inside the shown window, woken with the fixture's objects.
void InWindow(ListingFixture& f, const std::function<void(frmProdOutPut&)>& script,
              const std::u16string& description = u"A") {
  ModalDriver driver;
  frmProdOutPut w;
  bool ran = false;
  driver.Expect([&](Form&) {
    ran = true;
    script(w);
    if (w.Visible()) ClickControl(w.cmdAbort);
  });
  w.Wakeup(ObjectRef(f.host), ObjectRef(f.conn), f.DataPath(), u"王小明", 127, u"ecserver",
           description, 0);
  EXPECT_TRUE(ran);
}

// The current cell moved: what the binder reports as GridAction 20.
void CellMoved(frmProdOutPut& w) {
  int16_t cancel = 0;
  w.GridAction(gridaction::kRowColChange, Variant::Null(), cancel);
}

TEST(ListingWindowRows, StoredRowsShowTheirListedMarkNumberAndName) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  InWindow(f, [](frmProdOutPut& w) {
    const auto& rows = nubra::testing::StoredRows();
    ASSERT_GE(w.dbgData.LineCount(), static_cast<int32_t>(rows.size()));
    for (int32_t i = 0; i < static_cast<int32_t>(rows.size()); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(w.dbgData.CellText(i, 0), rows[i].listed ? u"○" : u" ");
      EXPECT_EQ(w.dbgData.CellText(i, 1), rows[i].number);
      EXPECT_EQ(w.dbgData.CellText(i, 2), rows[i].nameSpec);
    }
    EXPECT_FALSE(w.cmdSure.Enabled()) << "nothing pending yet";
  });
}

TEST(ListingWindowRows, ThePanelFollowsTheCurrentRowWithItsPictures) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  InWindow(f, [&](frmProdOutPut& w) {
    GridDriver d(w.dbgData);
    CellMoved(w);  // the first row shown
    EXPECT_EQ(w.datModify.Value(), u"20261201");
    EXPECT_EQ(w.datEnd.Value(), u"20270630");
    EXPECT_EQ(w.numPrice.Value(), 25);
    EXPECT_DOUBLE_EQ(w.numSpecPrice.Value(), 22.5);
    EXPECT_EQ(w.numQty.Value(), 10);
    EXPECT_DOUBLE_EQ(w.numPromotion.Value(), 20);
    EXPECT_EQ(w.txtProdDetail.Text(), u"原子筆 0.5mm 藍色，品質保證。");
    EXPECT_EQ(w.datPromotion0.Value(), u"20270101");
    EXPECT_EQ(w.datPromotion1.Value(), u"20270131");
    EXPECT_EQ(w.lblPrompt(11).Caption(), u"王小明");
    EXPECT_TRUE(w.imgPic0.Picture());
    EXPECT_TRUE(w.imgPic1.Picture());
    EXPECT_EQ(w.lblGraphic0.Caption(), u"large0.bmp\r\r[211, 158]");
    EXPECT_EQ(w.lblGraphic1.Caption(), u"small0.jpg\r\r[70, 70]");
    EXPECT_FALSE(w.mbFillingPanel);
    EXPECT_FALSE(w.dbgData.DataChanged()) << "filling the panel writes nothing back";

    // Another column of the same row: the panel is not filled again.
    w.txtProdDetail.SetText(u"只在面板上", Notify::No);
    d.Right();
    CellMoved(w);
    EXPECT_EQ(w.txtProdDetail.Text(), u"只在面板上");

    // Another row: it is.
    d.Down();
    CellMoved(w);
    EXPECT_EQ(w.numPrice.Value(), 399);
    EXPECT_EQ(w.txtProdDetail.Text(), u"保溫杯 500ml 不鏽鋼，品質保證。");
    EXPECT_EQ(w.lblGraphic0.Caption(), u"large1.bmp\r\r[211, 158]");

    // The new-row line clears the panel but keeps the pictures.
    d.Down();
    d.Down();
    ASSERT_EQ(w.dbgData.AddNewMode(), 1);
    CellMoved(w);
    EXPECT_TRUE(w.mvShownRow.IsNull());
    EXPECT_EQ(w.datEnd.Value(), u"");
    EXPECT_EQ(w.numPrice.Value(), 0);
    EXPECT_EQ(w.txtProdDetail.Text(), u"");
    EXPECT_EQ(w.lblPrompt(11).Caption(), u"");
    EXPECT_TRUE(w.imgPic0.Picture());
    // The binder reported the move onto the third row too: its pictures stay.
    EXPECT_EQ(w.lblGraphic0.Caption(), u"large2.bmp\r\r[211, 158]") << "of the row last shown";
  });
}

TEST(ListingWindowRows, EachPanelEditLandsInItsHiddenCellAndTheRowIsStampedWhenLeft) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  f.host->pickedDates = {{u"20280115"}, {u"20270201", u"20270228"}};
  InWindow(f, [&](frmProdOutPut& w) {
    GridDriver d(w.dbgData);
    CellMoved(w);
    struct Case {
      const char* name;
      std::function<void()> edit;
      std::u16string_view field;
      Variant expected;
    };
    const Case cases[] = {
        {"price", [&] { w.numPrice.SetValue(30); }, kPrice, Variant(30.0)},
        {"special price", [&] { w.numSpecPrice.SetValue(27.5); }, kSpecialPrice, Variant(27.5)},
        {"quantity", [&] { w.numQty.SetValue(12); }, kQuantity, Variant(12.0)},
        {"promotion price", [&] { w.numPromotion.SetValue(19); }, kPromotionPrice, Variant(19.0)},
        {"description", [&] { w.txtProdDetail.SetText(u"新的描述"); }, kDescription,
         Variant(u"新的描述")},
        {"delisting date typed", [&] { w.datEnd.SetValue(u"20001231"); }, kDelisting,
         Variant::Date(DateSerial(2000, 12, 31))},
        {"delisting date picked", [&] { w.datEnd.OnSelectDate(); }, kDelisting,
         Variant::Date(DateSerial(2028, 1, 15))},
        {"promotion start", [&] { w.datPromotion0.SetValue(u"20270105"); }, kPromotionStart,
         Variant::Date(DateSerial(2027, 1, 5))},
        {"promotion end emptied", [&] { w.datPromotion1.SetValue(u""); }, kPromotionEnd, Variant()},
        {"promotion picked (start)", [&] { w.datPromotion1.OnSelectDate(); }, kPromotionStart,
         Variant::Date(DateSerial(2027, 2, 1))},
        {"promotion picked (end)", [] {}, kPromotionEnd, Variant::Date(DateSerial(2027, 2, 28))},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      c.edit();
      EXPECT_EQ(CellValue(w.dbgData, c.field), c.expected);
    }
    auto pickers = f.host->CallsOf(u"TziSelectDate");
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_EQ(pickers[0].args, std::vector<Variant>{Variant(u"[TzDate]")});
    EXPECT_EQ(pickers[1].args, (std::vector<Variant>{Variant(u"[TzDate]"), Variant(u"[TzDate]")}))
        << "both promotion dates go to one picker";
    EXPECT_TRUE(w.dbgData.DataChanged());

    // While the window fills the panel, control changes do not write.
    w.mbFillingPanel = true;
    w.numPrice.SetValue(77);
    w.mbFillingPanel = false;
    EXPECT_EQ(CellValue(w.dbgData, kPrice), Variant(30.0));

    // Leaving the row: checked, stamped and written into the listing.
    w.UpdateSureButton();
    EXPECT_TRUE(w.cmdSure.Enabled()) << "an unsaved edit can be confirmed";
    d.Down();
    EXPECT_TRUE(f.host->Messages().empty());
    ADODB::Recordset& rs = *w.mrsList;
    rs.MoveFirst();
    EXPECT_EQ(rs.FieldValue(5), Variant(30.0));
    EXPECT_EQ(rs.FieldValue(7), Variant(u"新的描述"));
    EXPECT_EQ(rs.FieldValue(4), Variant::Date(DateSerial(2028, 1, 15)));
    EXPECT_EQ(rs.FieldValue(1), Variant::Date(Date())) << "stamped with today";
    EXPECT_EQ(rs.FieldValue(14), Variant(u"王小明"));
    EXPECT_TRUE(w.cmdSure.Enabled()) << "the written row is pending";
  });
}

TEST(ListingWindowRows, AnIncompleteRowIsRefusedWithTheWindowsMessages) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  InWindow(f, [&](frmProdOutPut& w) {
    GridDriver d(w.dbgData);
    CellMoved(w);
    w.txtProdDetail.SetText(u"   ");
    d.Down();
    EXPECT_EQ(f.host->Messages(), std::vector<std::u16string>{u"請輸入產品描述!"});
    auto shown = f.host->CallsOf(u"ShowErrMsg");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].args[1], Variant(uint8_t{2}));
    EXPECT_EQ(shown[0].args[2], Variant(u""));
    EXPECT_EQ(shown[0].args[3], Variant(false));
    EXPECT_EQ(shown[0].byRef, (std::vector<bool>{true, true, true, true}));
    ADODB::Recordset& rs = *w.mrsList;
    rs.MoveFirst();
    EXPECT_EQ(rs.FieldValue(7), Variant(u"原子筆 0.5mm 藍色，品質保證。")) << "not written";
    EXPECT_EQ(rs.FieldValue(1), Variant::Date(DateSerial(2026, 12, 1))) << "not stamped";
  });
}

// On the new-row line an edit must start with the product number (GridAction 8,
// as the binder reports the start of a cell edit).
TEST(ListingWindowRows, TheNewRowLineStartsWithTheProductNumber) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  InWindow(f, [&](frmProdOutPut& w) {
    GridDriver d(w.dbgData);
    d.Click(0, 2);
    ASSERT_EQ(w.dbgData.AddNewMode(), 1);
    int16_t cancel = 0;
    w.GridAction(gridaction::kBeforeColEdit, Variant(int16_t{65}), cancel);
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(f.host->Messages(), std::vector<std::u16string>{u"請先輸入產品編號"});
    EXPECT_EQ(w.dbgData.Col(), 1) << "the product number column is made current";
    cancel = 0;
    w.GridAction(gridaction::kBeforeColEdit, Variant(int16_t{65}), cancel);
    EXPECT_EQ(cancel, 0) << "the product number itself may be edited";
    EXPECT_EQ(f.host->Messages().size(), 1u);
  });
}

// After a delete the confirm button follows the listing's pending changes; the
// deleted stored row is one of them.
TEST(ListingWindowRows, DeletingARowLeavesSomethingToConfirm) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  InWindow(f, [&](frmProdOutPut& w) {
    GridDriver d(w.dbgData);
    EXPECT_FALSE(w.cmdSure.Enabled());
    d.ClickRecordSelector(1);
    d.Delete();
    EXPECT_TRUE(f.host->Messages().empty());
    EXPECT_EQ(w.mrsList->RecordCount(), 2);
    EXPECT_TRUE(w.cmdSure.Enabled());
    EXPECT_EQ(w.mrsList->Filter(), Variant(int32_t{0})) << "the filter is put back";
    // Code 15 with the user's request (double-click, F4) only updates the button.
    w.cmdSure.SetEnabled(false);
    int16_t cancel = 0;
    w.GridAction(gridaction::kCellAction, Variant(false), cancel);
    EXPECT_FALSE(w.cmdSure.Enabled()) << "a plain click does nothing";
    w.GridAction(gridaction::kCellAction, Variant(true), cancel);
    EXPECT_TRUE(w.cmdSure.Enabled());
  });
}

// A panel that cannot be filled (a Null price) reports the error and leaves
// the panel writing back afterwards.
TEST(ListingWindowRows, AFailedPanelFillClearsTheFillingFlag) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  InWindow(f, [&](frmProdOutPut& w) {
    GridDriver d(w.dbgData);
    SetCellValue(w.dbgData, kPrice, Variant::Null());
    EXPECT_EQ(nubra::testing::ErrorOf([&] { w.ShowRowInPanel(); }), errc::kInvalidUseOfNull);
    EXPECT_FALSE(w.mbFillingPanel);
    w.numQty.SetValue(55);
    EXPECT_EQ(CellValue(w.dbgData, kQuantity), Variant(55.0)) << "edits still write back";
  });
}

class TypedProductNumber : public ::testing::TestWithParam<Backend> {};

TEST_P(TypedProductNumber, FoundFillsTheRowNotFoundKeepsTheOldNumber) {
  ListingFixture f(GetParam());
  if (!f.HasDatabase()) GTEST_SKIP() << f.SkipReason();
  f.StoreListing();
  InWindow(f, [&](frmProdOutPut& w) {
    GridDriver d(w.dbgData);
    CellMoved(w);
    // An existing row gets another product.
    d.Click(0, 1);
    d.Type(u"c211");
    d.Enter();
    EXPECT_EQ(f.host->Messages(), std::vector<std::u16string>{u"產品編號不正確"})
        << "numbers are not case-folded";
    EXPECT_TRUE(w.dbgData.EditActive()) << "the typed number is not stored";
    d.Esc();
    EXPECT_EQ(CellText(w.dbgData, kProductNo), u"A001") << "the old value is kept";
    f.host->ClearCalls();

    d.Type(u" B100 ");  // the current cell, not being edited: typing replaces it
    d.Enter();
    EXPECT_TRUE(f.host->Messages().empty());
    EXPECT_EQ(CellValue(w.dbgData, kProductNo), Variant(u"B100"));
    EXPECT_EQ(CellValue(w.dbgData, kNameSpec), Variant(u"保溫杯 500ml 不鏽鋼"));
    for (auto field : {kPrice, kSpecialPrice, kPromotionPrice})
      EXPECT_EQ(CDbl(CellValue(w.dbgData, field)), 399.0);
    EXPECT_EQ(CDbl(CellValue(w.dbgData, kQuantity)), 15.0);
    EXPECT_EQ(CellValue(w.dbgData, kDescription), Variant(u"雙層真空保溫，六小時保冷保熱。"));
    EXPECT_EQ(w.numPrice.Value(), 399) << "the panel shows the filled row";
    EXPECT_EQ(w.txtProdDetail.Text(), u"雙層真空保溫，六小時保冷保熱。");
  });
}

// The binder's refusals reach the user through the host's message display,
// with the binder's text unchanged.
TEST(ListingWindowRows, TheBindersRefusalsGoToTheHostsMessageDisplay) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  InWindow(f, [&](frmProdOutPut& w) {
    GridDriver d(w.dbgData);
    d.Click(0, 1);
    // 21 bytes; the field holds 20: the binder refuses the last character as
    // it is typed, with a text of its own.
    d.Type(u"ABCDEFGHIJKLMNOPQRSTU");
    ASSERT_EQ(f.host->Messages().size(), 1u);
    EXPECT_EQ(f.host->Messages()[0], u"[產品編號] 欄位字串長度超過欄位限制。");
    EXPECT_EQ(w.dbgData.Text(), u"ABCDEFGHIJKLMNOPQRST");
  });
}

INSTANTIATE_TEST_SUITE_P(Backends, TypedProductNumber,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) { return nubra::testing::BackendName(info.param); });

// A product added by typing its number on the new-row line, completed in the
// panel, and written when the row is left.
TEST(ListingWindowRows, AProductAddedByItsNumberIsCheckedStampedAndWritten) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  InWindow(f, [&](frmProdOutPut& w) {
    GridDriver d(w.dbgData);
    d.Click(0, 1);
    d.Type(u"C210");
    d.Enter();
    ASSERT_EQ(w.dbgData.AddNewMode(), 2);
    EXPECT_EQ(CellValue(w.dbgData, kListed), Variant(true)) << "the binder's default";
    EXPECT_EQ(CellValue(w.dbgData, kChangedBy), Variant(u"王小明")) << "a new row is stamped";
    EXPECT_EQ(CellValue(w.dbgData, kDescription), Variant(u"台灣高山烏龍，清香回甘。"));
    EXPECT_EQ(w.numPrice.Value(), 350);
    w.datEnd.SetValue(u"20271231");
    SetCellValue(w.dbgData, kLargePicture, Variant(f.PicturePath("big.bmp")));
    SetCellValue(w.dbgData, kSmallPicture, Variant(f.PicturePath("small.jpg")));
    d.Down();
    EXPECT_TRUE(f.host->Messages().empty());
    ADODB::Recordset& rs = *w.mrsList;
    ASSERT_EQ(rs.RecordCount(), 1);
    rs.MoveFirst();
    EXPECT_EQ(rs.FieldValue(2), Variant(u"C210"));
    EXPECT_EQ(rs.FieldValue(3), Variant(u"烏龍茶葉 150g"));
    EXPECT_EQ(rs.FieldValue(4), Variant::Date(DateSerial(2027, 12, 31)));
    EXPECT_EQ(rs.FieldValue(1), Variant::Date(Date()));
    EXPECT_EQ(rs.FieldValue(14), Variant(u"王小明"));
    EXPECT_TRUE(w.cmdSure.Enabled());
  });
  EXPECT_FALSE(std::filesystem::exists(f.StorePath())) << "cancel saves nothing";
}

// A handler failing on real input (the host's message display breaks while a
// typed product number is refused): the error stops at the event's edge with
// a message box, and the window stays usable and closes with its button.
TEST(ListingWindowRows, AnErrorFromRealInputIsShownAndTheWindowStaysUsable) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  f.host->failWith[u"ShowErrMsg"] = 438;
  ScriptedMsgBox boxes;
  bool stillShown = false;
  InWindow(f, [&](frmProdOutPut& w) {
    GridDriver(w.dbgData).Click(0, 1);
    QWidgetKeys keys(w.dbgData);
    keys.Type(u"ZZZ");
    keys.Enter();  // the cell is committed: GridAction 9, then the failing host call
    stillShown = w.Visible() && w.IsModal();
    GridDriver(w.dbgData).Esc();
    f.host->failWith.clear();
    w.numQty.SetValue(3);
    EXPECT_EQ(CellValue(w.dbgData, kQuantity), Variant(3.0)) << "the panel still writes back";
  });
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].prompt.substr(0, 22), u"Run-time error '438':\r");
  EXPECT_TRUE(stillShown);
  EXPECT_EQ(f.host->Messages(), std::vector<std::u16string>{u"產品編號不正確"})
      << "the refusal's message was the call that failed";
}

// Draws the window with a stored listing, the panel filled and pictures shown.
// NUBRA_DRAW_DIR names a folder to keep the drawing in.
TEST(ListingWindowRows, DrawnToPng) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  InWindow(f, [&](frmProdOutPut& w) {
    CellMoved(w);
    const char* keep = std::getenv("NUBRA_DRAW_DIR");
    std::filesystem::path png =
        keep ? std::filesystem::path(keep) / "frmProdOutPut.png" : f.dir / "frmProdOutPut.png";
    ASSERT_TRUE(SaveFormImage(w, png));
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
  });
}

}  // namespace
}  // namespace nubra
