// The whole listing round through the real host window, offscreen: the deployment check,
// the listing window opened from the main window, products chosen in the host's
// selection window, pictures given, confirm; then what the EC side holds. Once on the
// SQLite sample and once on PostgreSQL with the password from the host's settings file.

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <fstream>
#include <map>

#include "ecserver/store/EcStore.h"
#include "host/EcView.h"
#include "host/HostRegistry.h"
#include "host/ListingUser.h"
#include "host/MainFormObject.h"
#include "host/MainWindow.h"
#include "host/SampleData.h"
#include "host/tests/HostFixture_test.h"
#include "platform/core/Text.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/TzDate.h"
#include "platform/forms/TzNumber.h"
#include "platform/testing/PgServer.h"

namespace nubra::host::testing {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The EC side's listing: product number -> (name, price, large name, small name).
struct Listed {
  std::string name;
  double price;
  std::string large, small;
  std::string delist;  // "yyyy-mm-dd hh:mm:ss"
};
std::map<std::string, Listed> EcListing(const fs::path& folder) {
  ec::EcStore store(folder, false);
  ec::StoreTable t = store.Products();
  auto col = [&](const std::string& name) {
    for (size_t i = 0; i < t.columns.size(); ++i)
      if (t.columns[i] == name) return i;
    ADD_FAILURE() << "no column " << name;
    return size_t{0};
  };
  auto text = [](const ec::StoreValue& v) {
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
  };
  std::map<std::string, Listed> out;
  for (const auto& r : t.rows) {
    const auto& price = r[col("售價")];
    out[text(r[col("產品編號")])] = {text(r[col("品名規格")]),
                                   std::holds_alternative<double>(price) ? std::get<double>(price)
                                   : std::holds_alternative<int64_t>(price)
                                       ? static_cast<double>(std::get<int64_t>(price))
                                       : -1,
                                   text(r[col("大圖示")]), text(r[col("小圖示")]),
                                   text(r[col("下架日期")])};
  }
  return out;
}

class ListingRoundTest : public MainWindowTest {
 protected:
  std::unique_ptr<MainWindow> Window(HostData data) {
    auto w = MainWindowOn(std::move(data));
    w->UserBox()->setText(QString::fromUtf8("王小明"));
    return w;
  }

  // One listing window session played by `play`; true when it closed by itself.
  bool InListing(MainWindow& w, const std::function<void(ListingUser&)>& play) {
    ModalDriver driver;
    driver.Expect([&](Form& form) {
      ListingUser user(form);
      play(user);
    });
    EXPECT_TRUE(w.OpenListing()) << w.LogText().toStdString();
    return driver.LeftOpen().empty() && driver.Pending() == 0;
  }

  void RunRounds(HostData data, const std::string& secret = {}) {
    ScriptedMsgBox boxes;
    auto w = Window(std::move(data));
    const fs::path pictures = w->Setup().data.picturesFolder;
    ASSERT_TRUE(w->RunDeploymentCheck()) << w->LogText().toStdString();

    QStringList chosen;
    EXPECT_TRUE(InListing(*w, [&](ListingUser& u) {
      // Through the selection window a real double-click on the product number opens.
      chosen = u.AddProducts(
          QString::fromUtf8("保溫杯"), 3,
          [&](int row, const QString& number) {
            const std::string n = number.toStdString();
            // One date through the field's picker button and the host's calendar.
            if (row == 1) EXPECT_TRUE(u.PickDelistDate(QDate(2028, 2, 29)));
            else u.SetDelistDate(QStringLiteral("20271231"));
            u.GivePictures(pictures / (n + "-large.jpg"), pictures / (n + "-small.bmp"));
          });
      u.GoTo(0);
      u.Confirm();
    })) << "confirm closes the window";
    ASSERT_EQ(chosen, QStringList({"B001", "B002", "B003"}));
    for (const auto& b : boxes.Shown()) ADD_FAILURE() << ToUtf8(b.prompt);

    const fs::path ecFolder = dir_ / "ec";
    auto listed = EcListing(ecFolder);
    ASSERT_EQ(listed.size(), 3u);
    ec::EcStore store(ecFolder, false);
    for (int i = 0; i < 3; ++i) {
      const SampleProduct& p = SampleProducts().at(60 + i);
      const std::string n = ToUtf8(p.number);
      const Listed& l = listed.at(n);
      EXPECT_EQ(l.name, ToUtf8(p.nameSpec));
      EXPECT_EQ(l.price, p.price);
      EXPECT_EQ(l.large, n + "-large.jpg");
      EXPECT_EQ(l.small, n + "-small.bmp");
      EXPECT_EQ(l.delist, i == 1 ? "2028-02-29 00:00:00" : "2027-12-31 00:00:00") << n;
      EXPECT_EQ(Bytes(store.PicturePath(127, n, 0, l.large)), Bytes(pictures / l.large));
      EXPECT_EQ(Bytes(store.PicturePath(127, n, 1, l.small)), Bytes(pictures / l.small));
    }
    // The main window's view of the EC side shows the same three products.
    QTableWidget* view = w->EcSide()->TableOf(QString::fromUtf8("上架商品"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->rowCount(), 3);
    // The log says what arrived.
    EXPECT_TRUE(w->LogText().endsWith(QStringLiteral("EC 端收到: 已上架 3 項")))
        << w->LogText().toStdString();

    // Start again: the stored listing comes back; change one, delete one, confirm.
    EXPECT_TRUE(InListing(*w, [&](ListingUser& u) {
      u.GoTo(0);
      u.SetPrice(123);
      u.GoTo(1);
      u.DeleteRow(2);
      u.GoTo(0);
      u.Confirm();
    }));
    listed = EcListing(ecFolder);
    ASSERT_EQ(listed.size(), 2u) << "B003 left the shop";
    EXPECT_EQ(listed.at("B001").price, 123);
    EXPECT_EQ(listed.at("B002").price, SampleProducts().at(61).price);
    EXPECT_EQ(listed.at("B001").large, "B001-large.jpg") << "pictures kept";
    EXPECT_TRUE(w->LogText().endsWith(QStringLiteral("EC 端收到: 已上架 1 項，已下架 1 項")))
        << w->LogText().toStdString();
    // A session that confirms nothing delivers nothing.
    EXPECT_TRUE(InListing(*w, [&](ListingUser& u) { u.Cancel(); }));
    EXPECT_TRUE(w->LogText().endsWith(QStringLiteral("EC 端沒有收到新的上傳")));
    for (const auto& b : boxes.Shown()) ADD_FAILURE() << ToUtf8(b.prompt);
    if (!secret.empty()) {
      EXPECT_EQ(w->LogText().toStdString().find(secret), std::string::npos);
      for (const QLabel* label : w->findChildren<QLabel*>())
        EXPECT_EQ(label->text().toStdString().find(secret), std::string::npos);
    }
  }
};

TEST_F(ListingRoundTest, OnTheSqliteSample) { RunRounds(OpenSqlite()); }

TEST_F(ListingRoundTest, OnPostgresqlWithThePasswordFromTheSettingsFile) {
  auto& pg = nubra::testing::PgServer::Shared();
  if (!pg.Available()) GTEST_SKIP() << pg.Reason();
  const std::string db = pg.CreateDatabase();
  HostSettingsFile settings("[Database]\nPassword=" + pg.Password() + "\n");
  const std::u16string cs = FromUtf8("Provider=PostgreSQL;Host=" + pg.SocketDir() +
                                     ";Port=" + std::to_string(pg.Port()) + ";Database=" + db +
                                     ";User ID=nubra");
  RunRounds(OpenHostData(dir_ / "data", cs, true), pg.Password());
}

// The EC side refuses a row no shop would list: the clerk reads why, the listing keeps the
// row pending and the store holds nothing of that upload; corrected, it goes through.
TEST_F(ListingRoundTest, ANegativePriceIsRefusedByTheEcSideAndStaysPending) {
  ScriptedMsgBox boxes;
  auto w = Window(OpenSqlite());
  const fs::path pictures = w->Setup().data.picturesFolder;
  const fs::path ecFolder = dir_ / "ec";
  auto uploads = [&] {
    return fs::exists(ecFolder / "ec.sqlite") ? ec::EcStore(ecFolder, false).Uploads().rows.size()
                                              : size_t{0};
  };
  ASSERT_TRUE(w->RunDeploymentCheck()) << w->LogText().toStdString();
  EXPECT_TRUE(InListing(*w, [&](ListingUser& u) {
    const QStringList chosen =
        u.AddProducts(QString::fromUtf8("保溫杯"), 1, [&](int, const QString& number) {
          const std::string n = number.toStdString();
          u.SetDelistDate(QStringLiteral("20271231"));
          u.GivePictures(pictures / (n + "-large.jpg"), pictures / (n + "-small.bmp"));
          u.SetPrice(-5);
        });
    ASSERT_EQ(chosen.size(), 1);
    u.GoTo(0);
    u.Confirm();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].prompt,
              u"無法上傳資料! 因為: \r\rUpload row 1, field \"售價\": the value -5 is negative.");
    EXPECT_TRUE(u.Window().Visible()) << "the window stays open";
    EXPECT_EQ(uploads(), 0u) << "nothing of the refused upload is stored";
    u.SetPrice(26);
    u.Confirm();
  })) << "the corrected listing is confirmed";
  EXPECT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(uploads(), 1u);
  const auto listed = EcListing(ecFolder);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.begin()->second.price, 26);
}

// The host's display settings reach the listing window's number and date controls.
TEST_F(ListingRoundTest, TheHostsDisplaySettingsReachTheListingWindowsControls) {
  HostSettingsFile settings(
      "[Display]\nPriceFormat=\"#,##0.0\"\nQuantityFormat=0\nDateCalendar=1\nDateButton=0\n"
      "DateFormat=yyy-mm-dd\n");
  auto w = Window(OpenSqlite());
  bool seen = false;
  EXPECT_TRUE(InListing(*w, [&](ListingUser& u) {
    Form& f = u.Window();
    for (const char16_t* name : {u"numPrice", u"numSpecPrice", u"numPromotion"})
      EXPECT_EQ(dynamic_cast<TzNumber&>(f.Controls()(name)).Format(), u"#,##0.0") << ToUtf8(name);
    EXPECT_EQ(dynamic_cast<TzNumber&>(f.Controls()(u"numQty")).Format(), u"0");
    std::vector<Control*> dates = {&f.Controls()(u"datModify"), &f.Controls()(u"datEnd"),
                                   &f.Controls()(u"datPromotion", 0),
                                   &f.Controls()(u"datPromotion", 1)};
    for (Control* c : dates) {
      auto& d = dynamic_cast<TzDate&>(*c);
      EXPECT_EQ(d.CalendarType(), 1) << ToUtf8(c->Name());
      EXPECT_EQ(d.ButtonStyle(), 0);
      EXPECT_EQ(d.DateFormat(), u"yyy-mm-dd");
    }
    auto& end = dynamic_cast<TzDate&>(f.Controls()(u"datEnd"));
    end.SetValue(u"20271231");
    EXPECT_EQ(end.Text(), u"116-12-31") << "Republic era year 116";
    seen = true;
    u.Cancel();
  }));
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace nubra::host::testing
