#include "listing/frmProdOutPut.h"

#include <exception>
#include <utility>

#include "common/ECUse_grid.h"
#include "common/ECUse_sql.h"
#include "listing/HostMainForm.h"
#include "listing/ListStore.h"
#include "listing/ListingRows.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/Screen.h"

namespace nubra {

namespace {

// The single window. Held by plain pointers on purpose: a window still held
// when the process ends is not destroyed after the window system has gone.
frmProdOutPut* gInstance = nullptr;
// A window its unload released, deleted once the call that showed it returns.
frmProdOutPut* gReleased = nullptr;

// The grid's columns: field, width in letters "A", visible.
struct GridColumn {
  const char16_t* field;
  int16_t width;
  bool visible;
};
constexpr GridColumn kGridColumns[] = {
    {u"上架", 5, true},       {u"產品編號", 10, true}, {u"品名規格", 12, true},
    {u"異動日期", 8, false},  {u"下架日期", 8, false}, {u"售價", 6, false},
    {u"特價", 6, false},      {u"產品描述", 10, false}, {u"大圖示", 10, false},
    {u"小圖示", 10, false},   {u"促銷價格", 6, false}, {u"促銷起始", 10, false},
    {u"促銷終止", 10, false}, {u"上架數量", 8, false}, {u"異動人員", 8, false},
};

// The prompts beside the panel's controls: index, caption, left, top.
struct Prompt {
  int16_t index;
  const char16_t* caption;
  int32_t left, top;
};
constexpr Prompt kPrompts[] = {
    {0, u"異動日期", 4260, 150}, {1, u"下架日期", 6900, 150}, {2, u"售價", 4620, 510},
    {3, u"特價", 7260, 510},     {4, u"產品描述", 4260, 3000}, {5, u"促銷起始", 4260, 4320},
    {6, u"促銷終止", 6900, 4350}, {7, u"促銷價格", 4260, 4620}, {8, u"上架數量", 4260, 870},
    {9, u"圖示", 4620, 1200},    {10, u"異動人員", 4260, 4980},
};

const std::u16string kPickerTip = u"按左鍵兩下或(F4)鍵,可拉出";

}  // namespace

frmProdOutPut& frmProdOutPut::Instance() {
  if (!gInstance) gInstance = new frmProdOutPut;
  return *gInstance;
}

bool frmProdOutPut::HasInstance() noexcept { return gInstance != nullptr; }

void frmProdOutPut::DisposeReleased() noexcept { delete std::exchange(gReleased, nullptr); }

frmProdOutPut::frmProdOutPut() : Form(u"frmProdOutPut") {
  SetCaption(u"產品上架作業");
  SetClientSize(9330, 5445);
  // The layout does not follow the window's size: the user cannot change it.
  SetBorderStyle(1);
  for (int16_t i = 0; i < 12; ++i)
    lblPrompt_[static_cast<size_t>(i)] = std::make_unique<Label>(*this, u"lblPrompt", i);
  PlaceControls();
  ConnectPanel();
  ConnectPictures();
  ConnectConfirm();
  OnLoad = [this] { StartUp(); };
  OnUnload = [this](int16_t&) {
    ReleaseAll();
    RetireInstance();
  };
}

// The binder goes before the grid it is attached to.
frmProdOutPut::~frmProdOutPut() { ReleaseAll(); }

void frmProdOutPut::PlaceControls() {
  dbgData.Move(60, 60, 4110, 5310);
  // Rows are added and deleted in the grid itself.
  dbgData.SetAllowAddNew(true);
  dbgData.SetAllowDelete(true);
  cmdSure.Move(6660, 5010, 1275, 345);
  cmdSure.SetCaption(u"確定 (&Y)");
  cmdSure.SetEnabled(false);
  cmdAbort.Move(7950, 5010, 1275, 345);
  cmdAbort.SetCaption(u"取消 (&C)");
  datModify.Move(5040, 90, 1575, 300);
  datModify.SetEnabled(false);  // shows the stamp; the window writes it
  datEnd.Move(7680, 90, 1575, 300);
  numPrice.Move(5040, 450, 1575, 300);
  numSpecPrice.Move(7680, 450, 1575, 300);
  numQty.Move(5040, 810, 1605, 300);
  // The pictures are scaled into their boxes.
  imgPic0.Move(5040, 1170, 1815, 1710);
  imgPic1.Move(6900, 2010, 885, 870);
  for (Image* img : {&imgPic0, &imgPic1}) {
    img->SetStretch(true);
    img->SetBorderStyle(1);
    // In the tab order, so that the keyboard reaches the picture choice.
    img->SetTakesFocus(true);
  }
  lblGraphic0.Move(6960, 1260, 2295, 720);
  lblGraphic1.Move(7830, 2010, 1425, 870);
  txtProdDetail.SetMultiLine(true);
  txtProdDetail.Move(5040, 2940, 4215, 1275);
  txtProdDetail.SetToolTipText(kPickerTip + u"細項描述" + u"選擇視窗");
  datPromotion0.Move(5040, 4260, 1575, 300);
  datPromotion1.Move(7680, 4290, 1575, 300);
  numPromotion.Move(5040, 4590, 1575, 300);
  for (const Prompt& p : kPrompts) {
    Label& l = lblPrompt(p.index);
    l.SetCaption(p.caption);
    // Each prompt ends before the control beside it, so that clicks reach the control.
    bool besideAtHalf = p.left == 4620 || p.left == 7260;
    l.Move(p.left, p.top, besideAtHalf ? 375 : 735, 240);
  }
  lblProgress.Move(4260, 4920, 2340, 435);
  lblProgress.SetBorderStyle(1);
  lblProgress.SetBackStyle(1);
  lblProgress.SetAlignment(vbCenter);
  lblProgress.SetVisible(false);
  Label& changedBy = lblPrompt(11);
  changedBy.Move(5040, 4920, 1560, 300);
  changedBy.SetBorderStyle(1);
  dbgData.SetTabIndex(0);
  cmdSure.SetTabIndex(1);
  cmdAbort.SetTabIndex(2);
  txtProdDetail.SetTabIndex(11);
}

void frmProdOutPut::Wakeup(const ObjectRef& MainForm_, const ObjectRef& cnSQL_,
                           const std::u16string& DataPath_, const std::u16string& UserName_,
                           int16_t ECKind_, const std::u16string& IIS_,
                           const std::u16string& ProdDescription_, int16_t LayoutType_) {
  // Refusals come before anything is stored: a host callback may call again
  // while the window is shown.
  // A loaded window is in use (starting up or shown).
  if (IsLoaded() || Visible()) Raise(400, u"Form already displayed; can't show modally");
  if (AnsiByteLength(UserName_) > 10)
    Raise(kUserNameTooLong, u"使用者名稱「" + UserName_ +
                                u"」超過「異動人員」欄位的長度 (10 位元組), 無法記錄異動人員。");
  MainForm = Variant(MainForm_);
  cnSQL = Variant(cnSQL_);
  DataPath = DataPath_;
  UserName = UserName_;
  ECKind = ECKind_;
  IIS = IIS_;
  ProdDescription = ProdDescription_;
  LayoutType = LayoutType_;
  try {
    Show(vbModal);
  } catch (...) {
    // A failed start-up leaves no half-loaded window and no hourglass behind.
    std::exception_ptr failure = std::current_exception();
    try {
      Unload();
    } catch (const ComError&) {
      // The start-up's error is the one the host gets.
    }
    ReleaseAll();
    RetireInstance();
    Screen.SetMousePointer(vbDefault);
    std::rethrow_exception(failure);
  }
  Unload();
}

void frmProdOutPut::StartUp() {
  Screen.SetMousePointer(vbHourglass);
  std::vector<Variant> visible, widths, specs;
  for (const GridColumn& c : kGridColumns) {
    visible.emplace_back(c.visible);
    widths.emplace_back(c.width);
    specs.emplace_back(c.field);
  }
  visible.emplace_back(false);  // a sixteenth flag, with no column
  InitGrid(*this, dbgData, Variant(false), MakeArray(std::move(visible)),
           MakeArray(std::move(widths)), MakeArray(std::move(specs)), 0, 0);

  std::u16string priceFormat = HostNumberFormat(MainForm, 2);
  for (TzNumber* n : {&numPrice, &numSpecPrice, &numPromotion}) n->SetFormat(priceFormat);
  numQty.SetFormat(HostNumberFormat(MainForm, 1));
  HostDateFormat dates = HostDateFormats(MainForm);
  for (TzDate* d : {&datModify, &datEnd, &datPromotion0, &datPromotion1})
    d->SetDisplayFormat(dates.numberA, dates.numberB, dates.format);

  mclsGrid = std::make_unique<clsGrid>();
  mclsGrid->SetOwner(this);
  mrsList = OpenListRecordset(DataPath, false);
  mclsGrid->SetGrid(&dbgData);
  mclsGrid->SetRecordset(mrsList);
  // A listed row shows "○", an unlisted one a blank. Set once the binder has
  // mapped the columns: its set-up gives every Boolean column a format of its own.
  dbgData.GetColumns().Item(Variant(listfield::kListed)).SetNumberFormat(u" ;○;");

  auto column = [](std::u16string_view field) { return Variant(field); };
  mclsGrid->SetDefaultValue(column(listfield::kListed), Variant(true));
  mclsGrid->SetDefaultValue(column(listfield::kPrice), Variant(0.0));
  mclsGrid->SetDefaultValue(column(listfield::kSpecialPrice), Variant(0.0));
  mclsGrid->SetDefaultValue(column(listfield::kDescription), Variant(ProdDescription));
  mclsGrid->SetColToolTip(column(listfield::kDescription), kPickerTip + u"細項描述" + u"選擇視窗");
  mclsGrid->SetDefaultValue(column(listfield::kLargePicture), Variant(u""));
  mclsGrid->SetDefaultValue(column(listfield::kSmallPicture), Variant(u""));
  mclsGrid->SetDefaultValue(column(listfield::kPromotionPrice), Variant(0.0));
  mclsGrid->SetDefaultValue(column(listfield::kQuantity), Variant(0.0));
  mclsGrid->SetColToolTip(column(listfield::kProductNo), kPickerTip + u"產品" + u"選擇視窗");
  Screen.SetMousePointer(vbDefault);
}

// Unload: the binder, then the listing.
void frmProdOutPut::ReleaseAll() {
  if (mclsGrid) mclsGrid->SetOwner(nullptr);
  mclsGrid.reset();
  CloseObject(mrsList);
  mvShownRow = Variant();
  mbFillingPanel = false;
  mbConfirming = false;
  mbUploadedUnsaved = false;
}

// The single instance is let go so that the next call loads a fresh window.
void frmProdOutPut::RetireInstance() {
  if (gInstance != this) return;
  delete std::exchange(gReleased, nullptr);
  gReleased = std::exchange(gInstance, nullptr);
}

void frmProdOutPut::ShowHostMessage(std::u16string_view text) {
  nubra::ShowHostMessage(MainForm, text);
}

}  // namespace nubra
