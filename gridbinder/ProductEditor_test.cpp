// A second user of the binder: a small product editor form that owns a grid
// and a binder over a query on the sample comProduct table, with a computed
// column of its own. It shows, edits, adds and deletes products on both
// providers. With NUBRA_DRAW_DIR set, it is drawn to a PNG file there.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdlib>

#include "gridbinder/BinderFixture_test.h"
#include "gridbinder/clsGrid.h"
#include "platform/ado/Connection.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/MsgBox.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridTesting.h"
#include "platform/testing/SampleDatabase.h"

namespace nubra {
namespace {

using nubra::testing::Backend;

// The example form: its grid's columns are designed here, the binder maps them
// onto the query's fields, and "含稅價" (price with tax) is the form's own.
class frmProductEditor : public Form, private clsGridEvents {
 public:
  frmProductEditor() : Form(u"frmProductEditor") {
    EnsureGuiApplication();
    SetCaption(u"產品資料維護");
    SetClientSize(7800, 3300);
    dbgProduct.Move(60, 60, 7680, 3180);
    const std::pair<const char16_t*, float> columns[] = {{u"產品編號", 1300},
                                                         {u"品名規格", 2600},
                                                         {u"建議售價", 1100},
                                                         {u"含稅價", 1100},
                                                         {u"現有數量", 1000}};
    for (int16_t i = 0; i < 5; ++i) {
      Column& c = dbgProduct.GetColumns().Add(i);
      c.SetDataField(columns[i].first);
      c.SetCaption(columns[i].first);
      c.SetWidth(columns[i].second);
      c.SetVisible(true);
    }
    dbgProduct.GetColumns()[3].SetLocked(true);
    dbgProduct.GetColumns()[3].SetAlignment(1);
    dbgProduct.SetAllowAddNew(true);
    dbgProduct.SetAllowDelete(true);
    mclsGrid.SetOwner(this);
    mclsGrid.SetGrid(&dbgProduct);
  }

  void OpenProducts(const Ref<ADODB::Connection>& conn) {
    mclsGrid.OpenRecordset(
        U8("SELECT 產品編號, 品名規格, 建議售價, 現有數量 FROM comProduct ORDER BY 產品編號"),
        Variant(conn), ADODB::adOpenStatic, ADODB::adLockOptimistic, ADODB::adCmdText, 1, false);
    mclsGrid.SetColToolTip(Variant(int16_t{1}), u"品名與規格");
    mclsGrid.SetDefaultValue(Variant(u"現有數量"), Variant(int32_t{0}));
  }

  DBGrid dbgProduct{*this, u"dbgProduct"};
  clsGrid mclsGrid;

 private:
  void GridAction(int32_t ACTION, const Variant&, int16_t& Cancel) override {
    // A row needs its product number before it is written.
    if (ACTION == gridaction::kBeforeUpdate &&
        Trim(CStr(dbgProduct.GetColumns()[0].Value())).empty()) {
      MsgBox(u"請輸入產品編號", vbExclamation);
      Cancel = 1;
    }
  }
  void ErrorOccur(int32_t, int16_t, std::u16string& sErrMsg) override {
    if (!sErrMsg.empty()) MsgBox(sErrMsg, vbCritical);
  }
  void GetAppendData(int16_t, std::vector<std::u16string>&, std::vector<Variant>& Datas) override {
    Variant price = mclsGrid.Recordset()->FieldValue(2);
    Datas[0] = price.IsNull() ? Variant::Null() : Variant(Round(CDbl(price) * 1.05, 0));
  }
};

class ProductEditorOnBackend : public bindertesting::OnBackend {
 protected:
  void SetUp() override {
    OnBackend::SetUp();
    if (IsSkipped()) return;
    nubra::testing::CreateSampleTables(*conn_);
  }
  std::string Product(const std::u16string& number) {
    auto rs = conn_->Execute(
        U8("SELECT 品名規格, 建議售價, 現有數量 FROM comProduct WHERE 產品編號 = '") + number +
        u"'");
    if (rs->IsEOF()) return "none";
    return ToUtf8(CStr(rs->FieldValue(0))) + "|" + ToUtf8(CStr(rs->FieldValue(1))) + "|" +
           ToUtf8(CStr(rs->FieldValue(2)));
  }
};

TEST_P(ProductEditorOnBackend, ShowsEditsAddsAndDeletesProducts) {
  ScriptedMsgBox boxes;
  frmProductEditor form;
  form.Show();
  form.OpenProducts(conn_);
  DBGrid& g = form.dbgProduct;
  gridtesting::GridDriver drive(g);
  ASSERT_TRUE(form.mclsGrid.Bound());
  EXPECT_EQ(form.mclsGrid.AppendFields(), std::vector<std::u16string>{u"含稅價"});

  std::vector<nubra::testing::SampleProduct> products = nubra::testing::SampleProducts();
  std::sort(products.begin(), products.end(),
            [](const auto& a, const auto& b) { return a.number < b.number; });
  ASSERT_GE(products.size(), 3u);
  EXPECT_EQ(g.CellText(0, 0), products[0].number);
  EXPECT_EQ(g.CellText(0, 3), CStr(Variant(Round(products[0].price * 1.05, 0))));

  // Change a price.
  drive.Click(0, 2);
  drive.Type(u"200");
  drive.Down();
  auto fields = Split(FromUtf8(Product(products[0].number)), u"|");
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1], u"200");
  form.mclsGrid.ReBind();
  EXPECT_EQ(g.CellText(0, 3), u"210");  // the form's own column follows when redrawn

  // A name longer than the field is refused with the binder's message.
  drive.Click(1, 1);
  drive.Type(std::u16string(61, u'x'));
  drive.Down();
  ASSERT_FALSE(boxes.Shown().empty());
  EXPECT_EQ(boxes.Shown().back().prompt, u"[品名規格] 欄位字串長度超過欄位限制。");
  drive.Esc();
  drive.Esc();
  EXPECT_FALSE(g.DataChanged());

  // Add a product; one without a number is vetoed by the form.
  while (g.AddNewMode() != 1) drive.Down();
  g.SetCol(1);
  drive.Type(u"NoNumber");
  drive.Up();
  EXPECT_EQ(boxes.Shown().back().prompt, u"請輸入產品編號");
  EXPECT_EQ(g.AddNewMode(), 2);
  g.SetCol(0);
  drive.Type(u"Z-NEW");
  drive.Up();
  EXPECT_EQ(Product(u"Z-NEW"), "NoNumber|0|0");  // the empty price cell is stored as Empty

  // Delete the second product.
  drive.ClickRecordSelector(1);
  drive.Delete();
  EXPECT_EQ(Product(products[1].number), "none");

  if (const char* dir = std::getenv("NUBRA_DRAW_DIR")) {
    drive.Click(0, 1);
    DoEvents();
    std::filesystem::path png =
        std::filesystem::path(dir) /
        ("product-editor-" + nubra::testing::BackendName(GetParam()) + ".png");
    ASSERT_TRUE(SaveFormImage(form, png));
    QImage img(QString::fromStdString(png.string()));
    EXPECT_FALSE(img.isNull());
  }
}

INSTANTIATE_TEST_SUITE_P(Providers, ProductEditorOnBackend,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         bindertesting::BackendTestName);

}  // namespace
}  // namespace nubra
