// A clerk's round by keyboard only, as a person works it: the real nubra-host under Xvfb
// with a window manager and LANG=zh_TW.UTF-8, its own data folder, registry and EC
// store, driven by real key presses (xdotool). The deployment check, the listing window,
// two products chosen, a delisting date for each (one typed, one from the date picker)
// and both pictures through the file dialog by typed paths (after a file that is no
// picture, refused in Chinese), then 確定; opened again, the window leaves by Esc. What
// the windows show comes from the widget probe (tests/probe) loaded into the unchanged
// host; what arrived comes from nubra-ec on the EC store.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <fstream>
#include <sstream>

#include "host/tests/XSession_test.h"
#include "platform/testing/TestSupport.h"

namespace nubra::host::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One window of the probe's report: "window <id> <class> <name> modal=.. active=..
// title=..", then its texts, "  <kind> <class> <name> = <text>".
struct ShownWindow {
  QString id, className, title;
  bool active = false;
  QStringList texts;      // labels, buttons, tool tips and headings
  QStringList multiline;  // multi-line text boxes (the host's log)
};

struct Shown {
  std::vector<ShownWindow> windows;
  QString focusClass, focusName, focusWindow;

  const ShownWindow* Find(const QString& classOrTitle) const {
    for (const ShownWindow& w : windows)
      if (w.className == classOrTitle || w.title == classOrTitle) return &w;
    return nullptr;
  }
};

Shown Parse(const std::string& report) {
  Shown s;
  const QStringList lines = QString::fromStdString(report).split(QLatin1Char('\n'));
  static const QRegularExpression window(
      QStringLiteral("^window (\\S+) (\\S+) (\\S*) modal=\\d active=(\\d) title=(.*)$"));
  static const QRegularExpression text(QStringLiteral("^  (\\S+) \\S+ \\S* = (.*)$"));
  static const QRegularExpression focus(QStringLiteral("^focus (\\S+) (\\S*) in (\\S+) "));
  for (const QString& line : lines) {
    if (auto m = window.match(line); m.hasMatch()) {
      s.windows.push_back({m.captured(1),
                           m.captured(2),
                           m.captured(5),
                           m.captured(4) == QLatin1String("1"),
                           {},
                           {}});
    } else if (auto t = text.match(line); t.hasMatch() && !s.windows.empty()) {
      (t.captured(1) == QLatin1String("multiline") ? s.windows.back().multiline
                                                   : s.windows.back().texts)
          .append(t.captured(2));
    } else if (auto f = focus.match(line); f.hasMatch()) {
      s.focusClass = f.captured(1);
      s.focusName = f.captured(2);
      s.focusWindow = f.captured(3);
    }
  }
  return s;
}

class KeyboardRound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XSession::HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string missing = XSession::MissingTools();
    ASSERT_EQ(missing, "") << "missing: run scripts/install-deps.sh";
    x_ = std::make_unique<XSession>(dir_.Path());
    ASSERT_TRUE(x_->Started()) << x_->Problem();
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "shots");
    const std::string home = (dir_ / "home").string();
    host_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{NUBRA_HOST_PATH, "--window", "--data", (dir_ / "data").string(),
                                 "--registry-dir", (dir_ / "registry").string()},
        std::map<std::string, std::string>{{"DISPLAY", x_->Display()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"HOME", home},
                                           {"XDG_CONFIG_HOME", home + "/.config"},
                                           {"XDG_DATA_HOME", home + "/.local/share"},
                                           {"LANG", "zh_TW.UTF-8"},
                                           {"LC_ALL", ""},
                                           {"LC_MESSAGES", ""},
                                           {"LANGUAGE", ""},
                                           {"NUBRA_UI_LANGUAGE", ""},
                                           {"NUBRA_SETTINGS_DIR", ""},
                                           {"NUBRA_EC_DATADIR", (dir_ / "ec").string()},
                                           {"QT_PLUGIN_PATH", NUBRA_PROBE_PLUGINS},
                                           {"QT_QPA_GENERIC_PLUGINS", "nubraprobe"},
                                           {"NUBRA_PROBE_FILE", (dir_ / "probe.txt").string()},
                                           {"NUBRA_PROBE_SHOTS", (dir_ / "shots").string()}},
        dir_ / "host.log");
  }

  void TearDown() override {
    host_.reset();
    if (const char* keep = getenv("NUBRA_DRAW_DIR"); keep && fs::exists(dir_ / "shots"))
      for (const auto& shot : fs::directory_iterator(dir_ / "shots"))
        fs::copy_file(shot.path(), fs::path(keep) / ("round-" + shot.path().filename().string()),
                      fs::copy_options::overwrite_existing);
  }

  Shown Now() const { return Parse(ReadFile(dir_ / "probe.txt")); }
  // Gives the probe the moment it takes to save a picture of a window of `className`
  // that closes at the next key (the pictures are for people to look at, not checked).
  void AwaitShot(const char* className) {
    WaitUntil(
        [&] {
          for (const auto& shot : fs::directory_iterator(dir_ / "shots"))
            if (shot.path().filename().string().find(className) != std::string::npos) return true;
          return false;
        },
        std::chrono::seconds(5));
  }

  // Waits until the probe shows what `ready` asks for; on failure the test says `what`
  // with the last report and the host's output.
  ::testing::AssertionResult WaitFor(const char* what,
                                     const std::function<bool(const Shown&)>& ready) {
    if (WaitUntil([&] { return host_->Running() && ready(Now()); }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "waited in vain for " << what << (host_->Running() ? "" : " (the host ended)")
           << "\n--- probe:\n"
           << ReadFile(dir_ / "probe.txt") << "--- host:\n"
           << ReadFile(dir_ / "host.log");
  }
  // The X window of the active window of class or title `name`, once it is shown.
  std::string Active(const char* name) {
    std::string id;
    EXPECT_TRUE(WaitFor(name, [&](const Shown& s) {
      const ShownWindow* w = s.Find(QString::fromUtf8(name));
      if (w && w->active && s.focusWindow == w->id) id = w->id.toStdString();
      return !id.empty();
    }));
    return id;
  }
  ::testing::AssertionResult Gone(const std::string& id) {
    return WaitFor("the window to close", [&](const Shown& s) {
      for (const ShownWindow& w : s.windows)
        if (w.id.toStdString() == id) return false;
      return true;
    });
  }
  ::testing::AssertionResult LogSays(const char* text) {
    return WaitFor(text, [&](const Shown& s) {
      const ShownWindow* main = s.Find(QStringLiteral("nubra::host::MainWindow"));
      return main && main->multiline.join(QLatin1Char('\n')).contains(QString::fromUtf8(text));
    });
  }

  // The file dialog opened from the focused picture box: transient for the listing
  // window, every text of it in Chinese; the picture's path typed and entered.
  void ChoosePicture(const std::string& listing, const fs::path& picture) {
    const std::string dialog = Active("QFileDialog");
    ASSERT_FALSE(dialog.empty());
    EXPECT_EQ(x_->TransientFor(dialog), listing);
    const Shown now = Now();
    const ShownWindow* shown = now.Find(QStringLiteral("QFileDialog"));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->texts.isEmpty());
    static const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    for (const QString& text : shown->texts)
      EXPECT_FALSE(text.contains(english)) << "English in the file dialog: " << text.toStdString();
    ASSERT_TRUE(x_->Type(picture.string()));
    ASSERT_TRUE(x_->Keys({"Return"}));
    ASSERT_TRUE(Gone(dialog));
  }
  // The next keys go to the listing window only once it has the focus again.
  void BackIn(const std::string& listing) { ASSERT_EQ(Active("產品上架作業"), listing); }

  // Both pictures of the current row: the large box has the focus.
  void ChoosePictures(const std::string& listing, const std::string& product) {
    const fs::path pictures = dir_ / "data" / "pictures";
    ASSERT_TRUE(x_->Keys({"Return"}));
    ASSERT_NO_FATAL_FAILURE(ChoosePicture(listing, pictures / (product + "-large.jpg")));
    ASSERT_NO_FATAL_FAILURE(BackIn(listing));
    ASSERT_TRUE(x_->Keys({"Tab", "space"}));
    ASSERT_NO_FATAL_FAILURE(ChoosePicture(listing, pictures / (product + "-small.bmp")));
    ASSERT_NO_FATAL_FAILURE(BackIn(listing));
  }

  // A file that is no picture, chosen for the focused picture box: one message box,
  // transient for the listing window, with its reason in Chinese; Enter closes it.
  void RefusedPicture(const std::string& listing) {
    std::ofstream(dir_ / "notes.jpg") << "no picture\n";
    ASSERT_TRUE(x_->Keys({"Return"}));
    ASSERT_NO_FATAL_FAILURE(ChoosePicture(listing, dir_ / "notes.jpg"));
    const std::string box = Active("QMessageBox");
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(x_->TransientFor(box), listing);
    const Shown now = Now();
    const QString texts = now.Find(QStringLiteral("QMessageBox"))->texts.join(QLatin1Char('|'));
    EXPECT_TRUE(texts.contains(QStringLiteral("因為: 圖片不正確"))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Invalid"))) << texts.toStdString();
    AwaitShot("QMessageBox");
    ASSERT_TRUE(x_->Keys({"Return"}));
    ASSERT_TRUE(Gone(box));
    ASSERT_NO_FATAL_FAILURE(BackIn(listing));
    EXPECT_FALSE(Now().Find(QStringLiteral("QMessageBox"))) << "a second message";
  }

  ::testing::AssertionResult DateHasFocus() {
    return WaitFor("the date's focus", [](const Shown& s) {
      const ShownWindow* w = s.Find(QStringLiteral("產品上架作業"));
      return w && w->active && s.focusWindow == w->id &&
             s.focusClass == QLatin1String("QLineEdit") && s.focusName == QLatin1String("date");
    });
  }

  nubra::testing::TempDir dir_;
  std::unique_ptr<XSession> x_;
  std::unique_ptr<ChildProcess> host_;
};

TEST_F(KeyboardRound, TwoProductsListedWithTheirPicturesByKeyboardOnlyInChinese) {
  const std::string main = Active("nubra::host::MainWindow");
  ASSERT_FALSE(main.empty());
  // Kind 127 (kind 0 needs the shop's credentials), then the deployment check.
  ASSERT_TRUE(x_->Keys({"alt+k", "Down", "alt+1"}));
  ASSERT_TRUE(LogSays("部署檢查完成 (類型 127)"));
  EXPECT_TRUE(LogSays("成功"));
  ASSERT_TRUE(x_->Keys({"alt+2"}));
  const std::string listing = Active("產品上架作業");
  ASSERT_FALSE(listing.empty());

  // The product selection from the grid's product number: "B00", then B002 and B003.
  ASSERT_TRUE(x_->Keys({"Right", "F4"}));
  const std::string select = Active("nubra::host::ProductSelectDialog");
  ASSERT_FALSE(select.empty());
  EXPECT_EQ(x_->TransientFor(select), listing);
  ASSERT_TRUE(x_->Type("B00"));
  ASSERT_TRUE(x_->Keys({"Tab", "Down", "shift+Down", "KP_Enter"}));
  ASSERT_TRUE(Gone(select));
  ASSERT_FALSE(Active("產品上架作業").empty());

  // B002 (the first row): the delisting date from the date picker, a week on from today.
  ASSERT_TRUE(x_->Keys({"Up", "ctrl+Tab", "Tab", "Tab"}));
  ASSERT_TRUE(DateHasFocus());
  ASSERT_TRUE(x_->Keys({"F4"}));
  const std::string picker = Active("nubra::host::DateDialog");
  ASSERT_FALSE(picker.empty());
  EXPECT_EQ(x_->TransientFor(picker), listing);
  AwaitShot("DateDialog");
  ASSERT_TRUE(x_->Keys({"Down", "Return"}));
  ASSERT_TRUE(Gone(picker));
  ASSERT_TRUE(DateHasFocus());
  // Four Tabs on: 售價, 特價, 上架數量, the large picture.
  ASSERT_TRUE(x_->Keys({"Tab", "Tab", "Tab", "Tab"}));
  ASSERT_NO_FATAL_FAILURE(RefusedPicture(listing));
  ASSERT_NO_FATAL_FAILURE(ChoosePictures(listing, "B002"));

  // B003: back to the grid (the small picture's five Tabs round), the date typed.
  ASSERT_TRUE(x_->Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Down", "ctrl+Tab", "Tab", "Tab"}));
  ASSERT_TRUE(DateHasFocus());
  ASSERT_TRUE(x_->Type("20271231"));
  ASSERT_TRUE(x_->Keys({"Tab", "Tab", "Tab", "Tab"}));
  ASSERT_NO_FATAL_FAILURE(ChoosePictures(listing, "B003"));

  // 確定: the window closes, and the host's log says what the EC side received.
  ASSERT_TRUE(x_->Keys({"alt+y"}));
  ASSERT_TRUE(Gone(listing));
  EXPECT_TRUE(LogSays("EC 端收到: 已上架 2 項"));
  const Shown after = Now();
  for (const ShownWindow& w : after.windows)
    EXPECT_NE(w.className, QStringLiteral("QMessageBox")) << w.texts.join(' ').toStdString();
  // Opened again, the listing window leaves by Esc, its 取消's key.
  ASSERT_TRUE(x_->Keys({"alt+2"}));
  const std::string again = Active("產品上架作業");
  ASSERT_FALSE(again.empty());
  ASSERT_TRUE(x_->Keys({"Escape"}));
  EXPECT_TRUE(Gone(again));

  // The EC store holds both products with their pictures as they are on disk.
  auto json = RunFor({NUBRA_EC_TOOL, "show", "--json", "--data-dir", (dir_ / "ec").string()},
                     {{"NUBRA_UI_LANGUAGE", "C"}});
  ASSERT_TRUE(json);
  const QJsonArray products =
      QJsonDocument::fromJson(QByteArray::fromStdString(*json)).object()[u"products"].toArray();
  ASSERT_EQ(products.size(), 2) << *json;
  const QString week = QDate::currentDate().addDays(7).toString(u"yyyy-MM-dd 00:00:00");
  const struct {
    const char* product;
    QString delisted;
  } expected[] = {{"B002", week}, {"B003", QStringLiteral("2027-12-31 00:00:00")}};
  for (int i = 0; i < 2; ++i) {
    const QJsonObject p = products[i].toObject();
    const std::string product = expected[i].product;
    SCOPED_TRACE(product);
    EXPECT_EQ(p[u"產品編號"].toString().toStdString(), product);
    EXPECT_EQ(p[u"下架日期"].toString(), expected[i].delisted);
    EXPECT_EQ(p[u"大圖示"].toString().toStdString(), product + "-large.jpg");
    EXPECT_EQ(p[u"小圖示"].toString().toStdString(), product + "-small.bmp");
    const auto pictures = dir_ / "data" / "pictures";
    EXPECT_EQ(p[u"large_size"].toInteger(),
              static_cast<qint64>(fs::file_size(pictures / (product + "-large.jpg"))));
    EXPECT_EQ(p[u"small_size"].toInteger(),
              static_cast<qint64>(fs::file_size(pictures / (product + "-small.bmp"))));
  }
  auto check = RunFor({NUBRA_EC_TOOL, "check", "--data-dir", (dir_ / "ec").string()}, {});
  ASSERT_TRUE(check);
  EXPECT_NE(check->find("sound, 2 listed products"), std::string::npos) << *check;
}

}  // namespace
}  // namespace nubra::host::testing
