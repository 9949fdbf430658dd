// The listing's row rules on a real grid whose rows come from memory: the row
// check with its messages, the stamp, the date mask and when the panel follows.

#include "listing/ListingRows.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/Conversions.h"
#include "platform/core/DateTime.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridTesting.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

using namespace listfield;

// The window's fifteen columns, in its grid order.
const std::u16string_view kFields[] = {
    kListed,      kProductNo,       kNameSpec,        kModified,     kDelisting,
    kPrice,       kSpecialPrice,    kDescription,     kLargePicture, kSmallPicture,
    kPromotionPrice, kPromotionStart, kPromotionEnd, kQuantity,     kChangedBy};

struct ListingGrid : Form {
  ListingGrid() : Form(u"frmRows") {
    EnsureGuiApplication();
    SetClientSize(6000, 3000);
    dbg.Move(0, 0, 6000, 3000);
    for (int16_t i = 0; i < 15; ++i) {
      Column& c = dbg.GetColumns().Add(i);
      c.SetDataField(std::u16string(kFields[i]));
      c.SetVisible(i < 3);
    }
    // One complete row.
    std::vector<Variant> row(15, Variant::Null());
    auto put = [&](std::u16string_view field, Variant v) {
      for (size_t i = 0; i < 15; ++i)
        if (kFields[i] == field) row[i] = std::move(v);
    };
    put(kListed, Variant(true));
    put(kProductNo, Variant(u"A001"));
    put(kNameSpec, Variant(u"原子筆 0.5mm 藍色"));
    put(kDelisting, Variant::Date(DateSerial(2027, 3, 31)));
    put(kDescription, Variant(u"書寫流暢"));
    put(kLargePicture, Variant(u"/pics/big.bmp"));
    put(kSmallPicture, Variant(u"/pics/small.bmp"));
    owner.AddRow(row);
    owner.AddRow(row);
    dbg.SetOwner(&owner);
    dbg.Refresh();
  }
  gridtesting::MemoryOwner owner;
  DBGrid dbg{*this, u"dbgData"};
};

TEST(RowCheck, EachMissingCellHasItsMessageInOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::u16string_view, Variant>> cells;  // set before the check
    std::vector<std::u16string> messages;
    bool stamp;
  };
  const Case cases[] = {
      {"complete", {}, {}, true},
      {"no product number", {{kProductNo, Variant::Null()}}, {u"請輸入產品編號"}, true},
      {"blank product number", {{kProductNo, Variant(u"   ")}}, {u"請輸入產品編號"}, true},
      {"no delisting date", {{kDelisting, Variant::Null()}}, {u"請輸入下架日期!"}, false},
      {"no description", {{kDescription, Variant(u" ")}}, {u"請輸入產品描述!"}, false},
      {"no large picture", {{kLargePicture, Variant(u"")}}, {u"請輸入大圖示的圖檔的路徑!"}, false},
      {"no small picture", {{kSmallPicture, Variant::Null()}}, {u"請輸入小圖示的圖檔的路徑!"}, false},
      {"the first missing one only",
       {{kDescription, Variant::Null()}, {kSmallPicture, Variant::Null()}},
       {u"請輸入產品描述!"},
       false},
      {"no product number and no delisting date",
       {{kProductNo, Variant()}, {kDelisting, Variant::Null()}},
       {u"請輸入產品編號", u"請輸入下架日期!"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListingGrid g;
    g.dbg.SetCol(0);
    for (const auto& [field, value] : c.cells) SetCellValue(g.dbg, field, value);
    std::vector<std::u16string> shown;
    int16_t cancel = 0;
    bool stamp = CheckListingRow(
        g.dbg, [&](std::u16string_view t) { shown.emplace_back(t); }, cancel);
    EXPECT_EQ(shown, c.messages);
    EXPECT_EQ(stamp, c.stamp);
    EXPECT_EQ(cancel, c.messages.empty() ? 0 : 1) << "every refusal cancels the write";
    bool noNumber = !c.messages.empty() && c.messages[0] == u"請輸入產品編號";
    EXPECT_EQ(g.dbg.Col(), noNumber ? 1 : 0) << "the product number column becomes current";
  }
}

TEST(RowCheck, StampPutsTodayWithoutTimeAndTheUser) {
  ListingGrid g;
  StampRow(g.dbg, u"王小明");
  Variant when = CellValue(g.dbg, kModified);
  ASSERT_EQ(when.VarType(), vbDate);
  EXPECT_EQ(when.AsDate(), Date());
  EXPECT_EQ(when.AsDate(), static_cast<double>(static_cast<int64_t>(when.AsDate())));
  EXPECT_EQ(CellValue(g.dbg, kChangedBy), Variant(u"王小明"));
  EXPECT_TRUE(g.dbg.DataChanged()) << "the stamp is part of the row's edit";
  EXPECT_EQ(CellText(g.dbg, kProductNo), u"A001") << "nothing else changes";
  SetCellValue(g.dbg, kNameSpec, Variant(u"  自動鉛筆  "));
  EXPECT_EQ(CellText(g.dbg, kNameSpec), u"自動鉛筆") << "cell texts are trimmed";
  EXPECT_EQ(nubra::testing::ErrorOf([&] { CellValue(g.dbg, u"無此欄位"); }), 6147);
}

TEST(RowCheck, DateMaskTurnsControlTextIntoDates) {
  struct Case {
    Variant text;
    Variant date;
  };
  const Case cases[] = {
      {Variant(u"20001231"), Variant::Date(DateSerial(2000, 12, 31))},
      {Variant(u"20240229"), Variant::Date(DateSerial(2024, 2, 29))},
      {Variant(u"20230229"), Variant()},  // no such day
      {Variant(u"20001341"), Variant()},
      {Variant(u""), Variant()},
      {Variant::Null(), Variant()},
      {Variant(u"2000"), Variant()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.IsNull() ? std::string("Null") : ToUtf8(CStr(c.text)));
    EXPECT_EQ(MaskedDate(c.text), c.date);
  }
}

TEST(RowCheck, ThePanelFollowsOnlyAnotherRow) {
  struct Case {
    const char* name;
    Variant shown;
    int16_t addNewMode;
    bool currentIsShown;
    bool follows;
    Variant shownAfter;
  };
  const Case cases[] = {
      {"nothing shown yet", Variant(), 0, true, true, Variant()},
      {"the same row", Variant(2.0), 0, true, false, Variant(2.0)},
      {"another row", Variant(2.0), 0, false, true, Variant(2.0)},
      {"from the new-row line to a row", Variant::Null(), 0, true, true, Variant::Null()},
      {"onto the new-row line", Variant(2.0), 1, false, true, Variant::Null()},
      {"along the new-row line", Variant::Null(), 1, false, false, Variant::Null()},
      {"a pending new row shown", Variant::Null(), 2, false, true, Variant::Null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Variant shown = c.shown;
    bool asked = false;
    bool follows = PanelMustFollow(shown, c.addNewMode, [&] {
      asked = true;
      return c.currentIsShown;
    });
    EXPECT_EQ(follows, c.follows);
    EXPECT_EQ(shown, c.shownAfter);
    if (c.shown.IsEmpty() || c.shown.IsNull() || c.addNewMode == 1) {
      EXPECT_FALSE(asked) << "no bookmark comparison is needed";
    }
  }
}

}  // namespace
}  // namespace nubra
