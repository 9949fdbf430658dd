// ToggleBoolCell through Space, F4 and double-click on a real grid, with the
// host's answers, locked columns, empty and Null cells, and a double-click
// whose move onto the cell was refused.

#include <gtest/gtest.h>

#include "gridbinder/EventsFixture_test.h"

namespace nubra {
namespace {

using bindertesting::BoundForm;

constexpr int16_t kFlag = 3;  // the Boolean column 上架

TEST(clsGridToggle, SpaceF4AndDoubleClickFlipTheBooleanCell) {
  struct Case {
    const char* name;
    std::function<void(BoundForm&)> act;
    std::vector<std::string> codes;  // GridAction 15 and 9 with Indentify
    std::string row0;                // 上架 of the first and second rows afterwards
    std::string row1;
  };
  auto onFlag = [](BoundForm& f) { f.form.dbg.SetCol(kFlag); };
  const Case cases[] = {
      {"Space", [&](BoundForm& f) { onFlag(f); f.drive.Key(vbkey::kSpace); },
       {"15:True", "9:True"}, "False", "False"},
      {"Space by a real key press (Qt)",
       [&](BoundForm& f) { onFlag(f); f.input.Key(vbkey::kSpace, 0, u" "); },
       {"15:True", "9:True"}, "False", "False"},
      {"F4", [&](BoundForm& f) { onFlag(f); f.drive.Key(vbkey::kF4); }, {"15:True", "9:True"},
       "False", "False"},
      {"a double-click on the second row's cell (Qt)",
       [&](BoundForm& f) { f.input.DoubleClick(1, kFlag); },
       {"15:False", "15:True", "9:False", "15:False"}, "True", "True"},
      {"the host cancels 15: nothing flips",
       [&](BoundForm& f) {
         f.host.cancel[15] = 1;
         onFlag(f);
         f.drive.Key(vbkey::kSpace);
         f.drive.Key(vbkey::kF4);
         f.drive.DoubleClick(0, kFlag);
       },
       {"15:True", "15:True", "15:False", "15:True", "15:False"}, "True", "False"},
      {"the host cancels 9: the old value comes back",
       [&](BoundForm& f) {
         f.host.cancel[9] = 1;
         onFlag(f);
         f.drive.Key(vbkey::kSpace);
       },
       {"15:True", "9:True"}, "True", "False"},
      {"a locked column: Space raises nothing, F4 raises 15 and flips nothing",
       [&](BoundForm& f) {
         f.Col(kFlag).SetLocked(true);
         onFlag(f);
         f.drive.Key(vbkey::kSpace);
         f.drive.Key(vbkey::kF4);
       },
       {"15:True"}, "True", "False"},
      {"a grid that allows no updates flips nothing",
       [&](BoundForm& f) {
         f.form.dbg.SetAllowUpdate(false);
         onFlag(f);
         f.drive.Key(vbkey::kSpace);
         f.drive.Key(vbkey::kF4);
       },
       {"15:True"}, "True", "False"},
      {"Space and F4 on a text column flip nothing",
       [&](BoundForm& f) {
         f.form.dbg.SetCol(4);
         f.drive.Key(vbkey::kF4);
       },
       {"15:True"}, "True", "False"},
      {"a Null cell counts as False",
       [&](BoundForm& f) {
         f.rs->MoveFirst();
         f.rs->SetFieldValue(3, Variant::Null());
         f.rs->Update();
         f.binder.Refresh();
         onFlag(f);
         f.drive.Key(vbkey::kSpace);
       },
       {"15:True", "9:Null"}, "True", "False"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoundForm f;
    c.act(f);
    EXPECT_EQ(f.host.Codes({9, 15}), c.codes);
    f.form.dbg.SetEditActive(false);
    f.form.dbg.SetRow(0);
    EXPECT_EQ(bindertesting::Text(f.Col(kFlag).Value()), c.row0);
    f.form.dbg.SetRow(1);
    EXPECT_EQ(bindertesting::Text(f.Col(kFlag).Value()), c.row1);
  }
}

TEST(clsGridToggle, AnEmptyCellOfTheNewRowTakesTheDefault) {
  for (bool withDefault : {false, true}) {
    SCOPED_TRACE(withDefault);
    BoundForm f;
    if (withDefault) f.binder.SetDefaultValue(Variant(int16_t{kFlag}), Variant(true));
    while (f.form.dbg.AddNewMode() != 1) f.drive.Down();
    f.form.dbg.SetCol(kFlag);
    f.drive.Key(vbkey::kSpace);
    EXPECT_EQ(f.form.dbg.AddNewMode(), 2);
    EXPECT_EQ(bindertesting::Text(f.Col(kFlag).Value()), withDefault ? "True" : "False");
    EXPECT_EQ(f.host.Codes({9}), std::vector<std::string>{"9:Empty"});
  }
}

// A double-click whose move onto the Boolean cell was refused leaves the grid
// on another row: nothing there may flip, nor the text cell being edited.
TEST(clsGridToggle, ADoubleClickWhoseMoveWasRefusedFlipsNothing) {
  for (int16_t currentCol : {kFlag, int16_t{1}}) {
    SCOPED_TRACE(currentCol);
    BoundForm f;
    f.form.dbg.SetCol(1);
    f.drive.Type(u"zz");
    f.form.dbg.SetCol(currentCol);
    f.host.cancel[12] = 1;  // the row cannot be left
    f.host.Clear();
    f.drive.DoubleClick(2, kFlag);
    // No 9 with a Boolean: the text cell's own commit is the only 9.
    std::vector<std::string> expected = {"12:Null", "15:False", "15:True", "15:False"};
    if (currentCol == 1) expected.insert(expected.begin(), "9:\"n1\"");
    EXPECT_EQ(f.host.Codes({9, 12, 15}), expected);
    EXPECT_EQ(f.form.dbg.Row(), 0) << "the move was refused";
    f.host.cancel.clear();
    f.form.dbg.SetCol(1);
    EXPECT_EQ(f.form.dbg.Text(), u"zz");
    f.form.dbg.SetRow(1);  // the row is written now
    f.rs->MoveFirst();
    EXPECT_EQ(f.rs->FieldValue(3).AsBoolean(), true);
    f.rs->MoveNext();
    f.rs->MoveNext();
    EXPECT_EQ(f.rs->FieldValue(3).AsBoolean(), true);
  }
}

}  // namespace
}  // namespace nubra
