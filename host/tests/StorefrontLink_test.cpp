// The main window's "open the storefront" command: the address it forms from the host's
// setting, handed to the desktop's URL opener (caught here, so no browser starts).

#include "host/StorefrontLink.h"

#include <QDesktopServices>
#include <QPushButton>

#include "host/HostRegistry.h"
#include "host/MainWindow.h"
#include "host/tests/HostFixture_test.h"
#include "platform/core/Text.h"
#include "platform/forms/FormsTesting.h"

namespace nubra::host::testing {

// Takes the URLs QDesktopServices::openUrl would give the browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Qt keeps the receiver and the method name, and calls Open by that name for each URL of this
  // scheme. Other schemes still go to the desktop.
  explicit UrlCatcher(const QString& scheme) : scheme_(scheme) {
    QDesktopServices::setUrlHandler(scheme_, this, "Open");
  }
  // Takes the handler back, since Qt would otherwise keep pointing at a destroyed object.
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(scheme_); }
  // Looked up by name at run time, so it must stay invokable and match the string given to
  // setUrlHandler.
  Q_INVOKABLE void Open(const QUrl& url) { opened.push_back(url); }
  std::vector<QUrl> opened;

 private:
  QString scheme_;
};

namespace {

TEST_F(HostTest, TheStorefrontAddressIsTheSettingFollowedByTheKindsList) {
  struct Case {
    const char* name;
    std::string ini;
    const char* url;  // nullptr: refused
  };
  const Case cases[] = {
      {"default", "", "http://127.0.0.1:8470/kind/127/"},
      {"empty is the default", "[Storefront]\nAddress=\n", "http://127.0.0.1:8470/kind/127/"},
      {"another host and port", "[Storefront]\nAddress=http://ec-server:9000/\n",
       "http://ec-server:9000/kind/127/"},
      {"below a path, without the last slash",
       "[Storefront]\nAddress=https://shop.example.com.tw/nubra\n",
       "https://shop.example.com.tw/nubra/kind/127/"},
      {"not a web address", "[Storefront]\nAddress=file:///etc/passwd\n", nullptr},
      {"no host", "[Storefront]\nAddress=http:///kind\n", nullptr},
      {"not an address", "[Storefront]\nAddress=127.0.0.1 8470\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSettingsFile settings(c.ini);
    if (c.url) {
      EXPECT_EQ(StorefrontUrl(127).toString().toStdString(), c.url);
    } else {
      // A refusal must arrive as a ComError. A plain return reaches ADD_FAILURE, and an exception
      // of another type leaves the test body and fails it.
      try {
        StorefrontUrl(127);
        ADD_FAILURE() << "accepted";
      } catch (const ComError& e) {
        EXPECT_EQ(e.Number(), errc::kInvalidProcedureCall);
        EXPECT_NE(ToUtf8(e.Description()).find("Storefront/Address"), std::string::npos);
      }
    }
  }
}

TEST_F(HostTest, TheMainWindowOpensTheChosenKindsListInTheBrowser) {
  HostSettingsFile settings("[Storefront]\nAddress=http://127.0.0.1:8123/\n");
  UsePrivateRegistry(dir_ / "registry", LibraryBesideProgram());
  MainWindowSetup setup;
  setup.data = OpenSqlite();
  setup.ecFolder = dir_ / "ec";
  MainWindow w(std::move(setup));
  UrlCatcher http(QStringLiteral("http"));
  ScriptedMsgBox boxes;

  // Kind 0 is a kind like the others and must appear in the address as "/kind/0/", not be taken
  // for "none chosen".
  w.SetKind(0);
  auto* button = w.findChild<QPushButton*>(QStringLiteral("storefront"));
  ASSERT_TRUE(button);
  button->click();
  w.SetKind(127);
  // The first opening went through the button, which checks its wiring; this one calls the method
  // itself, for its result.
  EXPECT_TRUE(w.OpenStorefront());
  // Fatal when it fails, because the next lines index both entries.
  ASSERT_EQ(http.opened.size(), 2u);
  EXPECT_EQ(http.opened[0].toString(), QStringLiteral("http://127.0.0.1:8123/kind/0/"));
  EXPECT_EQ(http.opened[1].toString(), QStringLiteral("http://127.0.0.1:8123/kind/127/"));
  EXPECT_TRUE(w.LogText().contains(
      QStringLiteral("已在瀏覽器開啟網路商店: http://127.0.0.1:8123/kind/127/")));
  EXPECT_TRUE(boxes.Shown().empty());

  // A setting that names no web address is shown, and nothing is opened.
  settings.Write("[Storefront]\nAddress=javascript:alert(1)\n");
  // The same window must see the rewritten setting, so the address can't be kept from the earlier
  // openings. The refusal comes back as false and one message box, not as an exception.
  EXPECT_FALSE(w.OpenStorefront());
  EXPECT_EQ(http.opened.size(), 2u);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(ToUtf8(boxes.Shown()[0].prompt).find("開啟網路商店 失敗: 錯誤 5"), std::string::npos)
      << ToUtf8(boxes.Shown()[0].prompt);
  // The environment belongs to the whole process, so a value left here would reach the tests that
  // run after this one.
  unsetenv("NUBRA_REGISTRY");
}

}  // namespace
}  // namespace nubra::host::testing

#include "StorefrontLink_test.moc"
