// ProductOutPut through the automation layer: the host creates
// Nubra.clsECObject by ProgID and calls ProductOutPut late-bound; the listing
// window opens modally with the host's objects, ECKind in fifth place.

#include "component/ProductOutPut.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "gridbinder/clsGridEvents.h"
#include "listing/ListingFixture_test.h"
#include "listing/ListingRows.h"
#include "listing/frmProdOutPut.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/InProcServer.h"
#include "platform/core/DateTime.h"
#include "platform/forms/FormsTesting.h"
#include "platform/grid/GridTesting.h"

namespace nubra {
namespace {

using namespace listfield;
using nubra::testing::ListingFixture;

class ProductOutPutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f_.HasDatabase()) << f_.SkipReason();
    setenv("NUBRA_REGISTRY", (registry_ / "registry").c_str(), 1);
    RegisterServerFile(NUBRA_LIBRARY_PATH);
    ec_ = CreateObject(u"Nubra.clsECObject");
  }
  void TearDown() override { unsetenv("NUBRA_REGISTRY"); }

  void Call(int16_t kind, const std::u16string& user = u"王小明") {
    CallMethod(ec_, u"ProductOutPut", kind, Variant(ObjectRef(f_.host)),
               Variant(ObjectRef(f_.conn)), f_.DataPath(), user, u"ec.example", u"A",
               int16_t{2});
  }

  ListingFixture f_;
  testing::TempDir registry_;
  ObjectRef ec_;
};

// Opens the window, adds a product by typing its number, fills the side
// panel, leaves the row (checked, stamped, written into the listing) and
// cancels; a second call loads a fresh window.
TEST_F(ProductOutPutTest, OpensTheListingWindowWithTheHostsObjectsAndAgainAfterClosing) {
  ModalDriver driver;
  driver.Expect([&](Form& form) {
    auto& w = dynamic_cast<frmProdOutPut&>(form);
    EXPECT_EQ(w.ECKind, 127) << "the kind arrives as Wakeup's fifth argument";
    EXPECT_EQ(w.UserName, u"王小明");
    EXPECT_EQ(w.DataPath, f_.DataPath());
    EXPECT_EQ(w.IIS, u"ec.example");
    EXPECT_EQ(w.ProdDescription, u"A");
    EXPECT_EQ(w.LayoutType, 2);
    EXPECT_EQ(w.MainForm.AsObject().Get(), f_.host.Get()) << "the host's own object, no copy";
    EXPECT_EQ(w.cnSQL.AsObject().Get(), f_.conn.Get());
    EXPECT_TRUE(w.IsModal());

    gridtesting::GridDriver d(w.dbgData);
    d.Click(0, 1);
    d.Type(u"A002");
    d.Enter();
    EXPECT_EQ(CellValue(w.dbgData, kNameSpec), Variant(u"自動鉛筆 0.3mm"));
    EXPECT_EQ(w.numPrice.Value(), 45) << "the panel shows the new row";
    w.datEnd.SetValue(u"20271231");
    w.numPrice.SetValue(42);
    w.txtProdDetail.SetText(u"0.3mm 細字，附橡皮擦。");
    SetCellValue(w.dbgData, kLargePicture, Variant(f_.PicturePath("large.bmp")));
    SetCellValue(w.dbgData, kSmallPicture, Variant(f_.PicturePath("small.jpg")));
    d.Down();
    EXPECT_TRUE(f_.host->Messages().empty());
    ADODB::Recordset& rs = *w.mrsList;
    ASSERT_EQ(rs.RecordCount(), 1);
    rs.MoveFirst();
    EXPECT_EQ(rs.FieldValue(2), Variant(u"A002"));
    EXPECT_EQ(rs.FieldValue(4), Variant::Date(DateSerial(2027, 12, 31)));
    EXPECT_EQ(rs.FieldValue(5), Variant(42.0));
    EXPECT_EQ(rs.FieldValue(7), Variant(u"0.3mm 細字，附橡皮擦。"));
    EXPECT_EQ(rs.FieldValue(1), Variant::Date(Date()));
    EXPECT_EQ(rs.FieldValue(14), Variant(u"王小明"));
    EXPECT_TRUE(w.cmdSure.Enabled());
    ClickControl(w.cmdAbort);
  });
  Call(127);
  EXPECT_TRUE(driver.LeftOpen().empty());
  EXPECT_FALSE(frmProdOutPut::HasInstance()) << "closing released the window";
  EXPECT_FALSE(std::filesystem::exists(f_.StorePath())) << "cancel saved nothing";

  bool fresh = false;
  driver.Expect([&](Form& form) {
    auto& w = dynamic_cast<frmProdOutPut&>(form);
    EXPECT_EQ(w.ECKind, 0);
    EXPECT_EQ(w.mrsList->RecordCount(), 0) << "the unsaved row went with the first window";
    EXPECT_FALSE(w.cmdSure.Enabled());
    EXPECT_EQ(w.txtProdDetail.Text(), u"");
    fresh = true;
    ClickControl(w.cmdAbort);
  });
  Call(0);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(f_.host->CallsOf(u"GetDateFormat").size(), 2u) << "each call starts the window up";
  EXPECT_EQ(driver.Shown(), (std::vector<std::u16string>{u"frmProdOutPut", u"frmProdOutPut"}));
}

// Start-up errors reach the host through the late-bound call.
TEST_F(ProductOutPutTest, StartUpErrorsReachTheHost) {
  ModalDriver driver;
  f_.host->failWith[u"GetNumberFormat"] = 438;
  EXPECT_EQ(testing::ErrorOf([&] { Call(127); }), 438);
  EXPECT_FALSE(frmProdOutPut::HasInstance()) << "the failed window was released";
  EXPECT_EQ(testing::ErrorOf([&] { Call(127, u"一二三四五六"); }), kUserNameTooLong);
  EXPECT_TRUE(driver.Shown().empty());
}

}  // namespace
}  // namespace nubra
