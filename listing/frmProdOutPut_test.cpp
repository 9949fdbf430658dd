// The listing window: its fixed layout, start-up from the host's formats and
// the store, cancel, and the refusals and failures of Wakeup.

#include "listing/frmProdOutPut.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "listing/ListingFixture_test.h"
#include "listing/ListingRows.h"
#include "platform/core/Conversions.h"
#include "platform/forms/App.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Screen.h"

namespace nubra {
namespace {

using nubra::testing::ErrorOf;
using nubra::testing::ListingFixture;

std::string FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wakes `w` with the fixture's host objects; the script runs inside the modal display.
void WakeWith(frmProdOutPut& w, ListingFixture& f, const std::u16string& user = u"王小明",
              int16_t kind = 127, const std::u16string& description = u"A",
              int16_t layout = 0) {
  w.Wakeup(ObjectRef(f.host), ObjectRef(f.conn), f.DataPath(), user, kind, u"ecserver",
           description, layout);
}

TEST(ListingWindow, EveryControlAtItsPlaceWithItsNameIndexAndKind) {
  EnsureGuiApplication();
  frmProdOutPut w;
  struct Case {
    const char16_t* name;
    int16_t index;
    const char16_t* kind;
    int32_t left, top, width, height;  // width -1: not checked (labels)
  };
  const Case cases[] = {
      {u"dbgData", -1, u"DBGrid", 60, 60, 4110, 5310},
      {u"cmdSure", -1, u"CommandButton", 6660, 5010, 1275, 345},
      {u"cmdAbort", -1, u"CommandButton", 7950, 5010, 1275, 345},
      {u"datModify", -1, u"TzDate", 5040, 90, 1575, 300},
      {u"datEnd", -1, u"TzDate", 7680, 90, 1575, 300},
      {u"numPrice", -1, u"TzNumber", 5040, 450, 1575, 300},
      {u"numSpecPrice", -1, u"TzNumber", 7680, 450, 1575, 300},
      {u"numQty", -1, u"TzNumber", 5040, 810, 1605, 300},
      {u"imgPic", 0, u"Image", 5040, 1170, 1815, 1710},
      {u"imgPic", 1, u"Image", 6900, 2010, 885, 870},
      {u"lblGraphic", 0, u"Label", 6960, 1260, -1, -1},
      {u"lblGraphic", 1, u"Label", 7830, 2010, -1, -1},
      {u"txtProdDetail", -1, u"TextBox", 5040, 2940, 4215, 1275},
      {u"datPromotion", 0, u"TzDate", 5040, 4260, 1575, 300},
      {u"datPromotion", 1, u"TzDate", 7680, 4290, 1575, 300},
      {u"numPromotion", -1, u"TzNumber", 5040, 4590, 1575, 300},
      {u"lblPrompt", 11, u"Label", 5040, 4920, 1560, 300},
      {u"lblPrompt", 0, u"Label", 4260, 150, -1, -1},
      {u"lblPrompt", 1, u"Label", 6900, 150, -1, -1},
      {u"lblPrompt", 2, u"Label", 4620, 510, -1, -1},
      {u"lblPrompt", 3, u"Label", 7260, 510, -1, -1},
      {u"lblPrompt", 4, u"Label", 4260, 3000, -1, -1},
      {u"lblPrompt", 5, u"Label", 4260, 4320, -1, -1},
      {u"lblPrompt", 6, u"Label", 6900, 4350, -1, -1},
      {u"lblPrompt", 7, u"Label", 4260, 4620, -1, -1},
      {u"lblPrompt", 8, u"Label", 4260, 870, -1, -1},
      {u"lblPrompt", 9, u"Label", 4620, 1200, -1, -1},
      {u"lblPrompt", 10, u"Label", 4260, 4980, -1, -1},
  };
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const auto& c : cases) {
      SCOPED_TRACE(ToUtf8(c.name) + "(" + std::to_string(c.index) + ")");
      Control* ctl = w.Controls().Find(c.name, c.index);
      ASSERT_NE(ctl, nullptr);
      EXPECT_EQ(ctl->TypeName(), c.kind);
      EXPECT_EQ(ctl->Left(), c.left);
      EXPECT_EQ(ctl->Top(), c.top);
      if (c.width >= 0) {
        EXPECT_EQ(ctl->Width(), c.width);
        EXPECT_EQ(ctl->Height(), c.height);
      }
    }
  };
  check("as designed");
  EXPECT_EQ(w.Caption(), u"產品上架作業");
  EXPECT_EQ(w.ScaleWidth(), 9330);
  EXPECT_EQ(w.ScaleHeight(), 5445);
  EXPECT_EQ(w.Font().Name, u"新細明體");
  const std::pair<int16_t, const char16_t*> prompts[] = {
      {0, u"異動日期"}, {1, u"下架日期"}, {2, u"售價"},     {3, u"特價"},
      {4, u"產品描述"}, {5, u"促銷起始"}, {6, u"促銷終止"}, {7, u"促銷價格"},
      {8, u"上架數量"}, {9, u"圖示"},     {10, u"異動人員"}};
  for (const auto& [i, caption] : prompts) EXPECT_EQ(w.lblPrompt(i).Caption(), caption) << i;
  EXPECT_EQ(w.lblPrompt(11).BorderStyle(), 1);
  EXPECT_EQ(w.cmdSure.Caption(), u"確定 (&Y)");
  EXPECT_EQ(w.cmdAbort.Caption(), u"取消 (&C)");
  EXPECT_FALSE(w.cmdSure.Enabled());
  EXPECT_TRUE(w.txtProdDetail.MultiLine());
  EXPECT_TRUE(w.imgPic0.Stretch() && w.imgPic1.Stretch()) << "pictures are scaled into their boxes";
  EXPECT_EQ(w.dbgData.TabIndex(), 0);
  EXPECT_EQ(w.cmdSure.TabIndex(), 1);
  EXPECT_EQ(w.cmdAbort.TabIndex(), 2);
  EXPECT_EQ(w.txtProdDetail.TabIndex(), 11);
  w.SetClientSize(12000, 8000);
  w.SetClientSize(6000, 3000);
  check("after resizing");
}

TEST(ListingWindow, StartsEmptyWithoutAStoreAndCancelWritesNothing) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.host->dateA = 1;
  f.host->dateB = 0;
  f.host->dateFormat = u"yyy/mm/dd";
  PointerRecorder pointers;
  ModalDriver driver;
  frmProdOutPut w;
  bool checked = false;
  driver.Expect([&](Form&) {
    checked = true;
    Columns& cols = w.dbgData.GetColumns();
    ASSERT_EQ(cols.Count(), 15);
    std::vector<std::u16string> visible;
    for (int16_t i = 0; i < cols.Count(); ++i) {
      EXPECT_EQ(cols[i].DataField(), cols[i].Caption());
      if (cols[i].Visible()) visible.push_back(cols[i].Caption());
    }
    EXPECT_EQ(visible, (std::vector<std::u16string>{u"上架", u"產品編號", u"品名規格"}));
    EXPECT_EQ(cols.Item(Variant(u"上架")).NumberFormat(), u" ;○;");
    EXPECT_EQ(cols[7].DataField(), u"產品描述") << "the grid's own column order";
    EXPECT_FALSE(w.cmdSure.Enabled());
    // The side panel is empty.
    EXPECT_EQ(w.datEnd.Value(), u"");
    EXPECT_EQ(w.datModify.Value(), u"");
    EXPECT_EQ(w.numPrice.Value(), 0);
    EXPECT_EQ(w.txtProdDetail.Text(), u"");
    EXPECT_EQ(w.lblPrompt(11).Caption(), u"");
    EXPECT_FALSE(w.imgPic0.Picture());
    // The host's formats.
    for (TzNumber* n : {&w.numPrice, &w.numSpecPrice, &w.numPromotion})
      EXPECT_EQ(n->Format(), u"#,##0.00") << ToUtf8(n->Name());
    EXPECT_EQ(w.numQty.Format(), u"#,##0");
    for (TzDate* d : {&w.datModify, &w.datEnd, &w.datPromotion0, &w.datPromotion1}) {
      EXPECT_EQ(d->CalendarType(), 1);
      EXPECT_EQ(d->ButtonStyle(), 0);
      EXPECT_EQ(d->DateFormat(), u"yyy/mm/dd");
    }
    // The binder's defaults and tool tips.
    clsGrid& g = *w.mclsGrid;
    EXPECT_EQ(g.Grid(), &w.dbgData);
    EXPECT_EQ(g.Recordset().Get(), w.mrsList.Get());
    EXPECT_EQ(g.DefaultValue(Variant(u"上架")), Variant(true));
    EXPECT_EQ(g.DefaultValue(Variant(u"產品描述")), Variant(u"A"));
    EXPECT_EQ(g.DefaultValue(Variant(u"大圖示")), Variant(u""));
    for (const char16_t* field : {u"售價", u"特價", u"促銷價格", u"上架數量"})
      EXPECT_EQ(CDbl(g.DefaultValue(Variant(field))), 0.0) << ToUtf8(field);
    EXPECT_EQ(g.ColToolTip(Variant(u"產品編號")), u"按左鍵兩下或(F4)鍵,可拉出產品選擇視窗");
    EXPECT_EQ(g.ColToolTip(Variant(u"產品描述")), u"按左鍵兩下或(F4)鍵,可拉出細項描述選擇視窗");
    EXPECT_EQ(g.ColToolTip(Variant(u"品名規格")), u"");
    // The user types, then cancels.
    w.txtProdDetail.SetFocus();
    TypeText(w.txtProdDetail, u"改了");
    ClickControl(w.cmdAbort);
  });
  WakeWith(w, f);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(driver.LeftOpen().empty()) << "the cancel button closed the window";
  EXPECT_FALSE(w.IsLoaded()) << "Wakeup unloads the window";
  EXPECT_FALSE(w.mclsGrid);
  EXPECT_FALSE(w.mrsList);
  EXPECT_FALSE(std::filesystem::exists(f.StorePath())) << "cancel writes nothing";
  // The hourglass during start-up, the default pointer after it.
  const auto& p = pointers.Applied();
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p.front(), vbHourglass);
  EXPECT_EQ(p.back(), vbDefault);
  // The host's members, as the window called them.
  auto formats = f.host->CallsOf(u"GetNumberFormat");
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].args[0], Variant(int16_t{2}));
  EXPECT_EQ(formats[1].args[0], Variant(int16_t{1}));
  auto dates = f.host->CallsOf(u"GetDateFormat");
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_EQ(dates[0].byRef, (std::vector<bool>{true, true, true}));
}

TEST(ListingWindow, CancelLeavesAStoredListingAsItWas) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  std::string before = FileBytes(f.StorePath());
  ModalDriver driver;
  frmProdOutPut w;
  driver.Expect([&](Form&) {
    EXPECT_EQ(w.mrsList->RecordCount(), 3) << "the stored listing is the window's";
    ClickControl(w.cmdAbort);
  });
  WakeWith(w, f);
  EXPECT_TRUE(driver.LeftOpen().empty());
  EXPECT_EQ(FileBytes(f.StorePath()), before);
}

TEST(ListingWindow, WakeupRefusesBeforeStoringAnything) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  ModalDriver driver;
  frmProdOutPut w;
  // "王小明王小明" is 12 bytes in the ANSI code page; the field holds 10.
  EXPECT_EQ(ErrorOf([&] { WakeWith(w, f, u"王小明王小明"); }), kUserNameTooLong);
  EXPECT_TRUE(driver.Shown().empty()) << "the window is not shown";
  EXPECT_EQ(w.UserName, u"");
  EXPECT_FALSE(w.IsLoaded());
  // Ten bytes are fine; a second Wakeup from inside the shown window is refused
  // and changes nothing.
  int32_t second = -1;
  driver.Expect([&](Form&) {
    second = ErrorOf([&] {
      w.Wakeup(ObjectRef(f.host), ObjectRef(f.conn), u"/elsewhere/", u"李四", 0, u"other", u"B", 1);
    });
    EXPECT_EQ(w.UserName, u"王小明王小");
    EXPECT_EQ(w.DataPath, f.DataPath());
    EXPECT_EQ(w.ECKind, 127);
    EXPECT_TRUE(w.Visible());
    ClickControl(w.cmdAbort);
  });
  WakeWith(w, f, u"王小明王小");
  EXPECT_EQ(second, 400);
  EXPECT_TRUE(driver.LeftOpen().empty());

  // Nor may a host callback wake the window while it starts up.
  frmProdOutPut other;
  f.host->failWith.clear();
  int32_t duringStartUp = -1;
  other.OnLoad = [&] {
    duringStartUp = ErrorOf([&] { WakeWith(other, f, u"李四"); });
  };
  driver.Expect([&](Form&) { other.Hide(); });
  WakeWith(other, f);
  EXPECT_EQ(duringStartUp, 400);
  EXPECT_EQ(other.UserName, u"王小明");
}

// A failing start-up: the error reaches the caller, the pointer is back to
// default and the single window is unloaded and let go.
TEST(ListingWindow, AFailedStartUpUnloadsAndReleasesTheWindow) {
  struct Case {
    const char* name;
    std::function<void(ListingFixture&)> breakIt;
    int32_t number;
  };
  const Case cases[] = {
      {"host without number formats",
       [](ListingFixture& f) { f.host->failWith[u"GetNumberFormat"] = 438; }, 438},
      {"host without date formats",
       [](ListingFixture& f) { f.host->failWith[u"GetDateFormat"] = 438; }, 438},
      {"a date format the controls refuse", [](ListingFixture& f) { f.host->dateA = 7; }, 380},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListingFixture f;
    ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
    c.breakIt(f);
    PointerRecorder pointers;
    ModalDriver driver;
    frmProdOutPut& w = frmProdOutPut::Instance();
    EXPECT_EQ(ErrorOf([&] { WakeWith(w, f); }), c.number);
    EXPECT_TRUE(driver.Shown().empty());
    EXPECT_FALSE(frmProdOutPut::HasInstance()) << "the next call loads a fresh window";
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_FALSE(w.mclsGrid);
    EXPECT_EQ(Screen.MousePointer(), vbDefault);
    ASSERT_FALSE(pointers.Applied().empty());
    EXPECT_EQ(pointers.Applied().back(), vbDefault);
    frmProdOutPut::DisposeReleased();
  }
}

TEST(ListingWindow, LayoutTypeChangesNothingOnScreen) {
  ListingFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  std::vector<std::string> images;
  for (int16_t layout : {int16_t{0}, int16_t{3}}) {
    ModalDriver driver;
    frmProdOutPut w;
    driver.Expect([&](Form&) {
      auto png = f.dir / ("layout" + std::to_string(layout) + ".png");
      ASSERT_TRUE(SaveFormImage(w, png));
      images.push_back(FileBytes(png));
      EXPECT_EQ(w.LayoutType, layout);
      ClickControl(w.cmdAbort);
    });
    WakeWith(w, f, u"王小明", 127, u"A", layout);
  }
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0], images[1]);
}

}  // namespace
}  // namespace nubra
