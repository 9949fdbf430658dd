// The listing window driven through real window-system input: mouse presses,
// double-clicks and key presses sent to the grid's widget reach the window's
// GridAction through the binder (a cell edit starting, the cell action, the
// current cell moving, the row check at leaving a row).

#include <gtest/gtest.h>

#include <optional>

#include "gridbinder/clsGridEvents.h"
#include "listing/ListingPictures.h"
#include "listing/ListingRows.h"
#include "listing/UploadFixture_test.h"
#include "listing/frmProdOutPut.h"
#include "platform/core/Conversions.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Picture.h"
#include "platform/grid/GridTesting.h"

namespace nubra {
namespace {

using namespace listfield;
using gridtesting::WidgetInput;
using nubra::testing::ListedNumbers;
using nubra::testing::SelectionOf;
using nubra::testing::StoredRows;
using nubra::testing::UploadFixture;

int16_t ColOf(frmProdOutPut& w, std::u16string_view field) {
  return w.dbgData.GetColumns().Item(Variant(field)).ColIndex();
}

int32_t NewRowLine(frmProdOutPut& w) { return static_cast<int32_t>(w.mrsList->RecordCount()); }

// What the cell action (a double-click, F4) on a cell opens, as a table: the host's selection window,
// its description picker, the picture dialog, or nothing. The description and
// picture columns are hidden in the window; a case that needs one shows it, so
// that the pointer can reach it.
TEST(ListingInput, TheMouseOnACellOpensWhatTheColumnOffers) {
  enum class Opens { Nothing, Selection, Picker, PictureDialog };
  enum class Input { Click, DoubleClick, F4 };  // F4 after a click on the cell
  struct Case {
    const char* name;
    bool newRowLine;  // the new-row line, else the first stored row (A001)
    std::u16string_view field;
    Input input;
    Opens opens;
    std::vector<std::u16string> listed;  // the listing's numbers afterwards
    Variant cell;                        // the cell's value afterwards (Empty: unchanged)
  };
  const std::vector<std::u16string> stored = {u"A001", u"B100", u"C210"};
  const std::vector<std::u16string> added = {u"A001", u"B100", u"C210", u"A002", u"B101"};
  const std::u16string chosen = u"/pictures/chosen.jpg";
  const Case cases[] = {
      {"double-click on the new row's product number", true, kProductNo, Input::DoubleClick,
       Opens::Selection, added, Variant()},
      {"double-click on a stored row's product number", false, kProductNo, Input::DoubleClick,
       Opens::Selection, {u"A002", u"B100", u"C210", u"B101"}, Variant()},
      {"F4 on the new row's product number", true, kProductNo, Input::F4, Opens::Selection,
       added, Variant()},
      {"a single click on the product number", true, kProductNo, Input::Click, Opens::Nothing,
       stored, Variant()},
      {"double-click on the name", false, kNameSpec, Input::DoubleClick, Opens::Nothing, stored,
       Variant()},
      {"double-click on the description", false, kDescription, Input::DoubleClick,
       Opens::Picker, stored, Variant(u"筆身透明，可看見墨水存量。")},
      {"F4 on the description", false, kDescription, Input::F4, Opens::Picker, stored,
       Variant(u"筆身透明，可看見墨水存量。")},
      {"double-click on the large picture", false, kLargePicture, Input::DoubleClick,
       Opens::PictureDialog, stored, Variant(chosen)},
      {"double-click on the small picture", false, kSmallPicture, Input::DoubleClick,
       Opens::PictureDialog, stored, Variant(chosen)},
      {"F4 on the small picture", false, kSmallPicture, Input::F4, Opens::PictureDialog, stored,
       Variant(chosen)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFixture f;
    ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
    f.StoreListing();
    f.host->selections.push_back(SelectionOf({u"A002", u"B101"}));
    f.host->descriptions.push_back(u"b");
    ScriptedFileDialog dialog({chosen});
    f.InWindow([&](frmProdOutPut& w) {
      Column& column = w.dbgData.GetColumns().Item(Variant(c.field));
      column.SetVisible(true);
      const int32_t row = c.newRowLine ? NewRowLine(w) : 0;
      WidgetInput in(w.dbgData);
      switch (c.input) {
        case Input::Click: in.Click(row, column.ColIndex()); break;
        case Input::DoubleClick: in.DoubleClick(row, column.ColIndex()); break;
        case Input::F4:
          in.Click(row, column.ColIndex());
          in.Key(vbkey::kF4);
          break;
      }
      EXPECT_EQ(f.host->CallsOf(u"GetSelView").size(), c.opens == Opens::Selection ? 1u : 0u);
      EXPECT_EQ(f.host->CallsOf(u"GetProdDescription").size(), c.opens == Opens::Picker ? 1u : 0u);
      EXPECT_EQ(dialog.Shown().size(), c.opens == Opens::PictureDialog ? 1u : 0u);
      EXPECT_TRUE(f.host->Messages().empty());
      if (!c.cell.IsEmpty()) {
        EXPECT_EQ(CellValue(w.dbgData, c.field), c.cell);
      }
      // Chosen products are written into the listing at once; a cell's new
      // value when the user leaves the row.
      w.dbgData.SetFocus();
      in.Key(vbkey::kDown);
      EXPECT_EQ(ListedNumbers(w), c.listed);
      if (!c.cell.IsEmpty()) {
        w.mrsList->MoveFirst();
        EXPECT_EQ(w.mrsList->FieldValue(w.mrsList->FieldIndex(Variant(c.field))), c.cell);
      }
      EXPECT_TRUE(f.host->Messages().empty());
      EXPECT_EQ(w.cmdSure.Enabled(), c.opens != Opens::Nothing);
    });
  }
}

// A double-click, Space or F4 on the listed flag flips it (the binder's toggle),
// the row is written when left and the confirm button wakes up.
TEST(ListingInput, TheListedFlagFlipsByDoubleClickSpaceAndF4) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  f.InWindow([&](frmProdOutPut& w) {
    WidgetInput in(w.dbgData);
    ASSERT_FALSE(w.cmdSure.Enabled());
    in.DoubleClick(1, ColOf(w, kListed));  // B100, stored unlisted
    EXPECT_EQ(CellValue(w.dbgData, kListed), Variant(true)) << "double-click";
    in.Key(vbkey::kSpace, 0, u" ");
    EXPECT_EQ(CellValue(w.dbgData, kListed), Variant(false)) << "Space";
    in.Key(vbkey::kF4);
    EXPECT_EQ(CellValue(w.dbgData, kListed), Variant(true)) << "F4";
    in.Click(0, ColOf(w, kProductNo));
    w.mrsList->MoveFirst();
    w.mrsList->Move(1);
    EXPECT_EQ(w.mrsList->FieldValue(0), Variant(true));
    EXPECT_TRUE(w.cmdSure.Enabled());
    EXPECT_TRUE(f.host->Messages().empty());
  });
}

// The side panel follows the current row however the user moves onto it: a
// click, the arrow keys, the new-row line.
TEST(ListingInput, TheSidePanelFollowsTheRowTheUserMovesTo) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  enum class Move { ClickRow, Down, Up };
  struct Step {
    const char* name;
    Move move;
    int32_t row;  // the row clicked (ClickRow)
    int32_t shows;  // the stored row the panel shows afterwards, -1: the new-row line
  };
  const Step steps[] = {
      {"click the third row", Move::ClickRow, 2, 2}, {"arrow up", Move::Up, 0, 1},
      {"arrow up again", Move::Up, 0, 0},            {"arrow down", Move::Down, 0, 1},
      {"click the new-row line", Move::ClickRow, 3, -1}, {"arrow up from it", Move::Up, 0, 2},
      {"click the first row", Move::ClickRow, 0, 0},
  };
  f.InWindow([&](frmProdOutPut& w) {
    WidgetInput in(w.dbgData);
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      const Ref<Picture> before = w.imgPic0.Picture();
      switch (s.move) {
        case Move::ClickRow: in.Click(s.row, ColOf(w, kProductNo)); break;
        case Move::Down: in.Key(vbkey::kDown); break;
        case Move::Up: in.Key(vbkey::kUp); break;
      }
      if (s.shows < 0) {
        EXPECT_NE(w.dbgData.AddNewMode(), 0);
        EXPECT_EQ(w.numPrice.Value(), 0);
        EXPECT_EQ(w.txtProdDetail.Text(), u"");
        EXPECT_EQ(w.datEnd.Value(), u"");
        EXPECT_EQ(w.imgPic0.Picture(), before) << "the pictures keep what they showed";
        continue;
      }
      const auto& r = StoredRows()[s.shows];
      const std::string n = std::to_string(s.shows);
      EXPECT_EQ(CellValue(w.dbgData, kProductNo), Variant(r.number));
      EXPECT_EQ(w.numPrice.Value(), r.price);
      EXPECT_EQ(w.numQty.Value(), 10.0 * (s.shows + 1));
      EXPECT_EQ(w.txtProdDetail.Text(), r.nameSpec + u"，品質保證。");
      EXPECT_EQ(w.datEnd.Value(), u"20270630");
      EXPECT_EQ(w.lblPrompt(11).Caption(), u"王小明");
      for (int16_t i : {int16_t{0}, int16_t{1}}) {
        const std::string file = (i == 0 ? "large" : "small") + n + (i == 0 ? ".bmp" : ".jpg");
        const Ref<Picture> shown = w.imgPic(i).Picture();
        ASSERT_TRUE(shown) << file;
        const Ref<Picture> expected = LoadPicture(f.PicturePath(file));
        EXPECT_EQ(shown->Width(), expected->Width()) << file;
        EXPECT_EQ(shown->Height(), expected->Height()) << file;
        EXPECT_EQ(w.lblGraphic(i).Caption(),
                  FromUtf8(file) + u"\r\r" + PictureSizeText(expected));
      }
    }
    EXPECT_TRUE(f.host->Messages().empty());
  });
}

// Typing into a cell starts an edit, which the window allows on the new-row
// line only in the product number; the row check refuses an incomplete row
// when the user leaves it, one message at a time, and writes it once complete.
TEST(ListingInput, TypingStartsAnEditAndLeavingTheRowChecksIt) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  nubra::testing::WriteTestPicture(f.dir / "new-large.bmp", 60, 40);
  nubra::testing::WriteTestPicture(f.dir / "new-small.jpg", 20, 20, 0x336699, "JPEG");
  ScriptedFileDialog dialog;
  f.InWindow([&](frmProdOutPut& w) {
    WidgetInput in(w.dbgData);
    const int32_t line = NewRowLine(w);

    // The name first on the new-row line: refused, the product number made current.
    in.Click(line, ColOf(w, kNameSpec));
    in.Type(u"x");
    EXPECT_EQ(f.host->Messages(), (std::vector<std::u16string>{u"請先輸入產品編號"}));
    EXPECT_EQ(w.dbgData.Col(), ColOf(w, kProductNo));
    EXPECT_FALSE(w.dbgData.EditActive());

    // The product number typed and entered fills the row from the database.
    f.host->ClearCalls();
    in.Type(u"A002");
    EXPECT_TRUE(w.dbgData.EditActive());
    in.Key(vbkey::kReturn);
    EXPECT_TRUE(f.host->Messages().empty());
    EXPECT_EQ(CellValue(w.dbgData, kProductNo), Variant(u"A002"));
    EXPECT_EQ(CellValue(w.dbgData, kNameSpec), Variant(u"自動鉛筆 0.3mm"));

    // Leaving the row: each missing cell in turn, the grid kept on the row.
    struct Attempt {
      const char* name;
      std::function<void()> complete;  // what the user gives before leaving
      std::vector<std::u16string> message;
    };
    // A new row is first checked by the binder against the store's fields, where
    // the delisting date may not be empty; the window's own checks follow.
    const Attempt attempts[] = {
        {"no delisting date", [] {}, {u"[下架日期] 欄位值不得為 NULL。"}},
        {"no description (A002 has none under code A)",
         [&] { w.datEnd.SetValue(u"20271231"); }, {u"請輸入產品描述!"}},
        {"no large picture", [&] { TypeText(w.txtProdDetail, u"Pencil"); },
         {u"請輸入大圖示的圖檔的路徑!"}},
        {"no small picture",
         [&] {
           dialog.Choose(f.PicturePath("new-large.bmp"));
           DoubleClickControl(w.imgPic0);
         },
         {u"請輸入小圖示的圖檔的路徑!"}},
    };
    for (const Attempt& a : attempts) {
      SCOPED_TRACE(a.name);
      a.complete();
      f.host->ClearCalls();
      w.dbgData.SetFocus();
      in.Key(vbkey::kUp);
      EXPECT_EQ(f.host->Messages(), a.message);
      EXPECT_EQ(ListedNumbers(w), (std::vector<std::u16string>{u"A001", u"B100", u"C210"}));
      EXPECT_EQ(CellValue(w.dbgData, kProductNo), Variant(u"A002")) << "still on the row";
    }

    // Complete: written into the listing, stamped, pending.
    dialog.Choose(f.PicturePath("new-small.jpg"));
    DoubleClickControl(w.imgPic1);
    f.host->ClearCalls();
    w.dbgData.SetFocus();
    in.Click(0, ColOf(w, kProductNo));
    EXPECT_TRUE(f.host->Messages().empty());
    EXPECT_EQ(ListedNumbers(w),
              (std::vector<std::u16string>{u"A001", u"B100", u"C210", u"A002"}));
    ADODB::Recordset& rs = *w.mrsList;
    rs.MoveLast();
    EXPECT_EQ(rs.FieldValue(14), Variant(u"王小明"));
    EXPECT_EQ(rs.FieldValue(8), Variant(f.PicturePath("new-large.bmp")));
    EXPECT_EQ(rs.FieldValue(9), Variant(f.PicturePath("new-small.jpg")));
    EXPECT_EQ(rs.Status() & ADODB::adRecNew, ADODB::adRecNew);
    EXPECT_EQ(rs.FieldValue(7), Variant(u"Pencil"));
    EXPECT_EQ(CellValue(w.dbgData, kProductNo), Variant(u"A001")) << "the move went through";
    EXPECT_TRUE(w.cmdSure.Enabled());

    // A stored row whose delisting date the user clears gets the window's message.
    in.Click(1, ColOf(w, kProductNo));
    w.datEnd.SetValue(u"");
    f.host->ClearCalls();
    in.Key(vbkey::kDown);
    EXPECT_EQ(f.host->Messages(), (std::vector<std::u16string>{u"請輸入下架日期!"}));
    EXPECT_EQ(CellValue(w.dbgData, kProductNo), Variant(u"B100")) << "still on the row";
    w.datEnd.SetValue(u"20280101");
    in.Key(vbkey::kDown);
    EXPECT_EQ(CellValue(w.dbgData, kProductNo), Variant(u"C210"));
    f.host->ClearCalls();

    // Typing into a stored row's name starts an edit there.
    in.Click(0, ColOf(w, kNameSpec));
    in.Type(u"z");
    EXPECT_TRUE(w.dbgData.EditActive());
    EXPECT_EQ(f.host->Messages(), std::vector<std::u16string>{});
  });
}

}  // namespace
}  // namespace nubra
