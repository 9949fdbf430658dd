// draw-grid OUT.png: draws two listing grids on a form to a PNG file, the left
// one with a row being edited, the right one with the add-new row current. The
// columns are set up as the listing window sets them up.

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "common/ECUse_grid.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridTesting.h"

namespace {

using nubra::Variant;

const char16_t* const kFields[] = {u"上架",     u"產品編號", u"品名規格", u"異動日期", u"下架日期",
                                   u"售價",     u"特價",     u"產品描述", u"大圖示",   u"小圖示",
                                   u"促銷價格", u"促銷起始", u"促銷終止", u"上架數量", u"異動人員"};
const int16_t kWidths[] = {5, 10, 12, 8, 8, 6, 6, 10, 10, 10, 6, 10, 10, 8, 8};

struct Listing : nubra::Form {
  Listing() : Form(u"frmProdOutPut") {
    nubra::EnsureGuiApplication();
    SetCaption(u"產品上架");
    SetClientSize(8520, 3000);
    left.Move(60, 60, 4110, 2880);
    right.Move(4350, 60, 4110, 2880);
  }
  nubra::DBGrid left{*this, u"dbgEdit"};
  nubra::DBGrid right{*this, u"dbgNew"};
};

void Fill(nubra::gridtesting::MemoryOwner& owner) {
  struct Row {
    bool listed;
    const char16_t* id;
    const char16_t* name;
  };
  const Row rows[] = {{true, u"A001", u"無線滑鼠 黑色"},
                      {false, u"A002", u"機械鍵盤 青軸"},
                      {true, u"B105", u"液晶螢幕 24吋"},
                      {true, u"C220", u"隨身碟 64GB"}};
  for (const Row& r : rows) {
    std::vector<Variant> values(15, Variant::Null());
    values[0] = Variant(r.listed);
    values[1] = Variant(r.id);
    values[2] = Variant(r.name);
    owner.AddRow(std::move(values));
  }
}

void SetUp(Listing& form, nubra::DBGrid& grid, nubra::DBGridEvents& owner) {
  std::vector<Variant> specs, widths, visible;
  for (int i = 0; i < 15; ++i) {
    specs.emplace_back(kFields[i]);
    widths.emplace_back(kWidths[i]);
    visible.emplace_back(i < 3);
  }
  visible.emplace_back(false);
  nubra::InitGrid(form, grid, Variant(false), nubra::MakeArray(visible), nubra::MakeArray(widths),
                  nubra::MakeArray(specs), 0, 0);
  grid.GetColumns()[0].SetNumberFormat(u" ;○;");
  grid.GetColumns()[0].SetAlignment(2);
  grid.SetHeadLines(1.4);
  grid.SetTabAction(2);
  grid.SetAllowAddNew(true);
  grid.SetOwner(&owner);
  grid.SetApproxCount(4);
  grid.Refresh();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string arg = argc == 2 ? argv[1] : "";
  if (arg == "--help" || arg == "-h") {
    std::printf(
        "usage: draw-grid OUT.png\n"
        "Draws the listing grid on a form (a row being edited on the left, the add-new\n"
        "row current on the right) to OUT.png and prints its size.\n");
    return 0;
  }
  if (arg.empty() || arg[0] == '-') {
    std::fprintf(stderr, "usage: draw-grid OUT.png\n");
    return 2;
  }
  Listing form;
  nubra::gridtesting::MemoryOwner editOwner, newOwner;
  Fill(editOwner);
  Fill(newOwner);
  SetUp(form, form.left, editOwner);
  SetUp(form, form.right, newOwner);
  form.Show();
  nubra::DoEvents();

  // Right: the current cell on the add-new row's product number.
  form.right.SetRow(form.right.VisibleRows() - 1);
  form.right.SetCol(1);
  // Left (with the focus): the second row's name being edited.
  form.left.SetFocus();
  nubra::DoEvents();
  nubra::gridtesting::GridDriver edit(form.left);
  form.left.SetRow(1);
  form.left.SetCol(2);
  edit.Key(nubra::vbkey::kF2);
  edit.Key(nubra::vbkey::kBack);
  edit.Key(nubra::vbkey::kBack);
  edit.Commit(u"紅軸");
  nubra::DoEvents();

  QPixmap picture = form.Window()->grab();
  if (!picture.save(QString::fromUtf8(argv[1]), "PNG")) {
    std::fprintf(stderr, "draw-grid: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %dx%d\n", argv[1], picture.width(), picture.height());
  return 0;
}
