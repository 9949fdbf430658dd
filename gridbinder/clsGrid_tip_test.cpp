// The message tip window on a real form: shown beside the current cell with
// the host's lines, moved into by Shift+Down/Up, highlighted, picked from by
// keys and mouse, keys handed back to the grid, focus going back and forth,
// removal on unload, two binders on one form, and host data it cannot use.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gridbinder/EventsFixture_test.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/Screen.h"
#include "platform/forms/SendKeys.h"

namespace nubra {
namespace {

using bindertesting::BoundForm;
using bindertesting::EventHost;
using bindertesting::Texts;

constexpr int16_t kName = 1;  // 名稱, VarChar 10

// A bound form whose 名稱 column has a tip of `mode` with three lines.
struct TipForm : BoundForm {
  explicit TipForm(int16_t mode = 2) {
    binder.SetShowMessage(Variant(kName), mode);
    host.tips[u"名稱"] = {Texts({u"甲", u"乙乙", u"丙"}), Texts({u"A1", u"B2", u"C3"})};
  }
  PictureBox* Tip() { return binder.TipWindow(); }
  bool TipFocused() { return Tip() && form.ActiveControl() == Tip(); }
  bool GridFocused() { return form.ActiveControl() == &form.dbg; }
  // The colour of the gap between the caption and the value of line k.
  int64_t GapPixel(int32_t k) {
    PictureBox& t = *Tip();
    float capW = 0;
    for (const char16_t* c : {u"甲：", u"乙乙：", u"丙："}) capW = std::max(capW, t.TextWidth(c));
    return t.PixelColor(TwipsToPixelsX(capW + 90),
                        TwipsToPixelsY((k + 0.5) * binder.TipLineHeight()));
  }
  void Keys(std::u16string_view keys) {
    SendKeys(keys, true);
    DoEvents();
  }
  // Onto the tip's column, then Shift+Down (or Shift+Up) in the grid.
  void IntoTip(int16_t key = vbkey::kDown) {
    form.dbg.SetCol(kName);
    drive.Key(key, vbkey::kShiftMask);
    DoEvents();
  }
};

TEST(clsGridTip, ShownBesideTheCurrentCellWithTheHostsLines) {
  TipForm f;
  f.form.dbg.SetCol(kName);
  PictureBox* tip = f.Tip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->Name(), u"picShowMsgdbgData");
  EXPECT_EQ(f.host.tipRequests, std::vector<std::u16string>{u"名稱"});
  EXPECT_TRUE(tip->Visible());
  EXPECT_FALSE(tip->TabStop());
  EXPECT_EQ(tip->Tag(), u"RS(N/A)");
  // Three lines and the margins; beside the cell, under the current row.
  float lineH = tip->TextHeight(u"A") + 60;
  EXPECT_FLOAT_EQ(f.binder.TipLineHeight(), lineH);
  EXPECT_EQ(tip->Height(), std::lround(3 * lineH + 60));
  float capW = tip->TextWidth(u"乙乙：");
  EXPECT_EQ(tip->Width(), std::lround(tip->TextWidth(u"A1") + capW + 180));
  // Positions land on whole pixels.
  const float px = Screen.TwipsPerPixelX();
  EXPECT_NEAR(tip->Left(), f.form.dbg.Left() + f.Col(kName).Left() + 100, px);
  EXPECT_NEAR(tip->Top(), f.form.dbg.Top() + f.form.dbg.RowTop(1) + 30, px);
  // Something is drawn on the info background; no line is highlighted.
  EXPECT_EQ(f.binder.TipLine(), -1);
  EXPECT_EQ(f.GapPixel(0), TranslateColor(vbInfoBackground));
  SaveFormImage(f.form, ::testing::TempDir() + "tip.png");
  // Moving onto column 0 removes it; moving back shows it again.
  f.form.dbg.SetCol(0);
  EXPECT_EQ(f.Tip(), nullptr);
  EXPECT_TRUE(f.binder.TipData().IsEmpty());
  f.form.dbg.SetCol(kName);
  EXPECT_NE(f.Tip(), nullptr);
}

TEST(clsGridTip, PlacedAboveTheLastRowAndLeftOfTheRightEdge) {
  TipForm f;
  const float px = Screen.TwipsPerPixelX();
  // Exactly four whole rows under the headings.
  f.form.dbg.SetRowHeight(600);
  f.form.dbg.SetHeight(static_cast<int32_t>(1.4 * 600 + 4 * 600));
  f.form.dbg.Refresh();
  ASSERT_EQ(f.form.dbg.VisibleRows(), 4);
  f.form.dbg.SetRow(3);
  f.form.dbg.SetCol(kName);
  ASSERT_EQ(f.form.dbg.Row(), 3);
  PictureBox* tip = f.Tip();
  ASSERT_NE(tip, nullptr);
  EXPECT_NEAR(tip->Top(), f.form.dbg.Top() + f.form.dbg.RowTop(3) - tip->Height() - 60, px);
  // A wide first column and long values push the tip past the form's right edge.
  f.host.tips[u"名稱"] = {Texts({u"甲"}), Texts({u"一二三四五六七"})};
  f.Col(0).SetWidth(7200);
  f.form.dbg.SetRow(0);
  f.form.dbg.SetCol(0);
  f.form.dbg.SetCol(kName);
  ASSERT_EQ(f.form.dbg.LeftCol(), 0);
  tip = f.Tip();
  ASSERT_NE(tip, nullptr);
  float x = f.form.dbg.Left() + f.Col(kName).Left() + 100;
  ASSERT_GT(x + tip->Width(), f.form.ScaleWidth());
  EXPECT_NEAR(tip->Left(), x - tip->Width() + f.Col(kName).Width(), px);
}

TEST(clsGridTip, AColumnResizeMovesItAScrollRemovesIt) {
  TipForm f(1);
  const float px = Screen.TwipsPerPixelX();
  f.form.dbg.SetCol(kName);
  ASSERT_NE(f.Tip(), nullptr);
  f.form.dbg.InputColumnResized(0, f.Col(0).Width() + 600);
  ASSERT_NE(f.Tip(), nullptr);
  EXPECT_NEAR(f.Tip()->Left(), f.form.dbg.Left() + f.Col(kName).Left() + 100, px);
  f.drive.Wheel(1);
  EXPECT_EQ(f.Tip(), nullptr);
  EXPECT_EQ(f.binder.TipLine(), -1);
}

TEST(clsGridTip, KeysMoveIntoTheTipHighlightWrapAndPick) {
  TipForm f;
  f.form.dbg.SetCol(kName);
  f.host.Clear();
  f.drive.Key(vbkey::kDown, vbkey::kShiftMask);  // Shift+Down in the grid
  DoEvents();
  ASSERT_TRUE(f.TipFocused());
  EXPECT_EQ(f.binder.TipLine(), 0);
  EXPECT_TRUE(f.host.Codes({0, 19}).empty()) << "no lost focus, no key-up for Shift+Down";
  EXPECT_NE(f.GapPixel(0), TranslateColor(vbInfoBackground)) << "line 0 highlighted";
  struct Step {
    const char16_t* keys;
    int16_t line;
  };
  const Step steps[] = {{u"+{DOWN}", 1}, {u"+{DOWN}", 2}, {u"+{DOWN}", 0},
                        {u"+{UP}", 2},   {u"+{UP}", 1},   {u"+{UP}", 0}, {u"+{UP}", 2}};
  for (const auto& s : steps) {
    SCOPED_TRACE(ToUtf8(s.keys));
    f.Keys(s.keys);
    EXPECT_EQ(f.binder.TipLine(), s.line);
    for (int16_t k = 0; k < 3; ++k)
      EXPECT_EQ(f.GapPixel(k) != TranslateColor(vbInfoBackground), k == s.line) << k;
  }
  // The grid's own Shift+Down moved the current row first: the pick goes there.
  std::u16string before = f.Col(kName).Text();
  f.Keys(u"+{ENTER}");  // picks line 2
  EXPECT_EQ(f.Col(kName).Value().AsString(), u"C3");
  EXPECT_TRUE(f.form.dbg.DataChanged());
  EXPECT_TRUE(f.GridFocused());
  EXPECT_EQ(f.host.Codes({9, 1}),
            (std::vector<std::string>{"9:\"" + ToUtf8(before) + "\"", "1:Null"}));
  // The focus gain after a pick only hides the tip.
  ASSERT_NE(f.Tip(), nullptr);
  EXPECT_FALSE(f.Tip()->Visible());
  EXPECT_EQ(f.binder.TipLine(), -1);
}

TEST(clsGridTip, OneLineWrapsOntoItself) {
  TipForm f;
  f.host.tips[u"名稱"] = {Texts({u"只"}), Texts({u"X"})};
  f.form.dbg.SetCol(kName);
  f.drive.Key(vbkey::kUp, vbkey::kShiftMask);
  DoEvents();
  ASSERT_TRUE(f.TipFocused());
  EXPECT_EQ(f.binder.TipLine(), 0);
  for (const char16_t* k : {u"+{DOWN}", u"+{UP}"}) {
    f.Keys(k);
    EXPECT_EQ(f.binder.TipLine(), 0);
  }
}

TEST(clsGridTip, ACancelledPickKeepsTheCellAndShowsTheTipAgain) {
  TipForm f;
  f.host.cancel[9] = 1;
  f.IntoTip();
  std::u16string before = f.Col(kName).Text();
  f.Keys(u"+{ENTER}");
  EXPECT_EQ(f.Col(kName).Text(), before);
  EXPECT_TRUE(f.GridFocused());
  ASSERT_NE(f.Tip(), nullptr);
  EXPECT_TRUE(f.Tip()->Visible());
}

TEST(clsGridTip, AValueTheFieldRefusesIsDroppedSilently) {
  TipForm f;
  f.host.tips[u"名稱"] = {Texts({u"長"}), Texts({u"一二三四五六"})};  // 12 bytes into 10
  f.IntoTip();
  std::u16string before = f.Col(kName).Text();
  f.Keys(u"+{ENTER}");
  EXPECT_EQ(f.Col(kName).Text(), before);
  EXPECT_FALSE(f.form.dbg.DataChanged());
  EXPECT_TRUE(f.host.Only("ErrorOccur").empty());
  EXPECT_TRUE(f.TipFocused());
}

// Keys the tip does not use go back to the grid as the same keys.
TEST(clsGridTip, KeysHandedBackReachTheGridAsTheSameKeys) {
  struct Case {
    const char16_t* keys;  // pressed in the tip
    std::vector<std::string> grid;  // GridAction 17 entries in the grid afterwards
  };
  const Case cases[] = {
      {u"a", {"17:65%"}},         {u"7", {"17:55%"}},       {u"{DEL}", {"17:46%"}},
      {u"{HOME}", {"17:36%"}},    {u"{PGDN}", {"17:34%"}},  {u"{LEFT}", {"17:37%"}},
      {u"{F12}", {"17:123%"}},    {u"{ENTER}", {}},         {u"{ESC}", {}},
      {u"{CAPSLOCK}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.keys));
    TipForm f;
    f.IntoTip();
    ASSERT_TRUE(f.TipFocused());
    f.host.Clear();
    f.Keys(c.keys);
    EXPECT_TRUE(f.GridFocused());
    EXPECT_EQ(f.host.Codes({17}), c.grid);
  }
  // A letter arrives as the letter typed, not in upper case.
  TipForm f;
  f.IntoTip();
  f.Keys(u"b");
  EXPECT_EQ(f.form.dbg.Text(), u"b");
}

TEST(clsGridTip, TheMousePicksInPickListMode) {
  TipForm f;
  f.form.dbg.SetCol(kName);
  PictureBox* tip = f.Tip();
  ASSERT_NE(tip, nullptr);
  float lineH = f.binder.TipLineHeight();
  // Pointer over line 1, then outside every line (ignored), then a click.
  tip->OnMouseMove(0, 0, 100, 30 + 1.5f * lineH);
  EXPECT_EQ(f.binder.TipLine(), 1);
  tip->OnMouseMove(0, 0, 100, 30 + 7 * lineH);
  tip->OnMouseMove(0, 0, 100, -400);
  EXPECT_EQ(f.binder.TipLine(), 1);
  ClickControl(*tip);
  DoEvents();
  EXPECT_EQ(f.Col(kName).Value().AsString(), u"B2");
  EXPECT_TRUE(f.GridFocused());
}

TEST(clsGridTip, AnInformationTipNeverKeepsTheFocus) {
  TipForm f(1);
  f.form.dbg.SetCol(kName);
  PictureBox* tip = f.Tip();
  ASSERT_NE(tip, nullptr);
  tip->OnMouseMove(0, 0, 100, 30 + 0.5f * f.binder.TipLineHeight());
  EXPECT_EQ(f.binder.TipLine(), -1);
  f.drive.Key(vbkey::kDown, vbkey::kShiftMask);
  DoEvents();
  EXPECT_TRUE(f.GridFocused());
  EXPECT_EQ(f.binder.TipLine(), -1);
  tip = f.Tip();
  ASSERT_NE(tip, nullptr);
  std::u16string before = f.Col(kName).Text();
  ClickControl(*tip);
  DoEvents();
  EXPECT_TRUE(f.GridFocused());
  EXPECT_EQ(f.Col(kName).Text(), before);
}

TEST(clsGridTip, FocusLeavingForAnotherControlRemovesTheTip) {
  TipForm f;
  CommandButton& other = f.form.Controls().Add<CommandButton>(u"cmdOther");
  other.Move(0, 3000, 1000, 300);
  f.form.dbg.SetCol(kName);
  ASSERT_NE(f.Tip(), nullptr);
  f.host.Clear();
  other.SetFocus();
  DoEvents();
  EXPECT_EQ(f.Tip(), nullptr);
  EXPECT_EQ(f.host.Codes({0}), std::vector<std::string>{"0:Null"});
  // From the tip to another control: the tip goes too.
  f.form.dbg.SetFocus();
  DoEvents();
  ASSERT_NE(f.Tip(), nullptr);
  f.drive.Key(vbkey::kDown, vbkey::kShiftMask);
  DoEvents();
  ASSERT_TRUE(f.TipFocused());
  other.SetFocus();
  DoEvents();
  EXPECT_EQ(f.Tip(), nullptr);
}

TEST(clsGridTip, TheFormsUnloadTakesTheTipAlong) {
  auto f = std::make_unique<TipForm>();
  f->form.dbg.SetCol(kName);
  ASSERT_NE(f->Tip(), nullptr);
  f->form.Unload();
  DoEvents();
  EXPECT_EQ(f->Tip(), nullptr);
  // The binder goes on without the removed control, and shows a new tip.
  f->form.Show();
  f->form.dbg.SetFocus();
  DoEvents();
  f->form.dbg.SetCol(0);
  f->form.dbg.SetCol(kName);
  EXPECT_NE(f->Tip(), nullptr);
  f->form.Unload();
  f.reset();  // the binder goes after its tip did
}

// Two grids with a binder each on one form: each binder has a tip of its own.
TEST(clsGridTip, TwoBindersOnOneFormKeepTheirOwnTips) {
  struct TwoGrids : Form {
    TwoGrids() : Form(u"frmTwo") {
      EnsureGuiApplication();
      SetClientSize(9000, 7200);
      a.Move(0, 0, 9000, 3400);
      b.Move(0, 3600, 9000, 3400);
      Show();
      DoEvents();
    }
    DBGrid a{*this, u"dbgA"};
    DBGrid b{*this, u"dbgB"};
  } form;
  EventHost hostA, hostB;
  clsGrid binderA, binderB;
  auto rsA = bindertesting::Items(3), rsB = bindertesting::Items(3);
  hostA.tips[u"名稱"] = {Texts({u"A"}), Texts({u"a"})};
  hostB.tips[u"名稱"] = {Texts({u"B"}), Texts({u"b"})};
  binderA.SetOwner(&hostA);
  binderA.SetGrid(&form.a);
  binderA.SetRecordset(rsA);
  binderB.SetOwner(&hostB);
  binderB.SetGrid(&form.b);
  binderB.SetRecordset(rsB);
  binderA.SetShowMessage(Variant(kName), 2);
  binderB.SetShowMessage(Variant(kName), 2);
  EXPECT_NE(binderA.TipWindowName(), binderB.TipWindowName());

  form.a.SetFocus();
  DoEvents();
  form.a.SetCol(kName);
  ASSERT_NE(binderA.TipWindow(), nullptr);
  form.b.SetFocus();
  DoEvents();
  form.b.SetCol(kName);
  EXPECT_EQ(binderA.TipWindow(), nullptr) << "A's grid lost the focus to B's grid";
  ASSERT_NE(binderB.TipWindow(), nullptr);
  // B's tip takes the focus and picks; A sees nothing of it.
  hostA.Clear();
  gridtesting::GridDriver(form.b).Key(vbkey::kDown, vbkey::kShiftMask);
  DoEvents();
  EXPECT_EQ(form.ActiveControl(), binderB.TipWindow());
  SendKeys(u"+{ENTER}", true);
  DoEvents();
  EXPECT_EQ(form.b.GetColumns()[kName].Value().AsString(), u"b");
  EXPECT_EQ(form.a.GetColumns()[kName].Text(), u"n1");
  EXPECT_TRUE(hostA.actions.empty());
  // Back to A: A shows its own lines, B's tip goes.
  form.a.SetFocus();
  DoEvents();
  ASSERT_NE(binderA.TipWindow(), nullptr);
  EXPECT_EQ(binderB.TipWindow(), nullptr);
  EXPECT_EQ(bindertesting::Shown(binderA.TipData()), "Array(\"a\")");
}

// Host answers the tip cannot use are reported and never read out of range.
TEST(clsGridTip, HostLinesItCannotUseAreReported) {
  struct Case {
    const char* name;
    Variant headLine;
    Variant datas;
    bool reported;
  };
  const Case cases[] = {
      {"no lines: no tip, no error", Variant(), Variant(), false},
      {"Datas shorter than HeadLine", Texts({u"x", u"y"}), Texts({u"1"}), true},
      {"Datas not an array", Texts({u"x"}), Variant(u"1"), true},
      {"HeadLine not an array", Variant(u"x"), Texts({u"1"}), true},
      {"other lower bounds", Variant(SafeArray({Variant(u"x")}, 1)), Texts({u"1"}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TipForm f;
    f.host.tips[u"名稱"] = {c.headLine, c.datas};
    f.form.dbg.SetCol(kName);
    EXPECT_EQ(f.Tip(), nullptr);
    EXPECT_EQ(f.host.Only("ErrorOccur"),
              c.reported ? std::vector<std::string>{"ErrorOccur(27,-1)"} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace nubra
