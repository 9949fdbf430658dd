// The host outside offscreen: this test program runs itself again under a real X server
// (Xvfb) with Qt's X platform, shows the main window and the listing window, grabs the X
// screen and checks the picture, so the host is known to draw on a real display.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <thread>

#include "host/HostRegistry.h"
#include "host/MainWindow.h"
#include "host/tests/HostFixture_test.h"
#include "platform/forms/FormsTesting.h"
#include "platform/grid/DBGrid.h"

namespace nubra::host::testing {
namespace {

namespace fs = std::filesystem;
constexpr int kScreenW = 1280, kScreenH = 1024;

bool IsChild() { return getenv("NUBRA_XVFB_CHILD") != nullptr; }

// Lets the X server draw: events until the window is exposed and a little after.
void Settle(QWidget& w) {
  for (int i = 0; i < 200 && !(w.windowHandle() && w.windowHandle()->isExposed()); ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Only meaningful as the child under Xvfb: draws the windows and grabs the screen.
TEST(XvfbChild, DrawsTheMainWindowAndTheListingWindow) {
  if (!IsChild()) GTEST_SKIP() << "runs under Xvfb from Xvfb.HostDrawsOnARealXServer";
  TestApp();
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  const fs::path dir = getenv("NUBRA_XVFB_DIR");
  setenv("NUBRA_EC_DATADIR", (dir / "ec").c_str(), 1);
  UsePrivateRegistry(dir / "registry", LibraryBesideProgram());
  MainWindowSetup setup;
  setup.data = OpenHostData(dir / "data", std::nullopt, false);
  setup.componentSource = LibraryBesideProgram().parent_path() / "ec";
  setup.componentDest = dir / "components";
  setup.ecFolder = dir / "ec";
  MainWindow w(std::move(setup));
  w.move(0, 0);
  w.show();
  Settle(w);
  QImage main = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  main.save(QString::fromStdString((dir / "main.png").string()));
  bool listingSeen = false;
  ModalDriver driver;
  driver.Expect([&](Form& form) {
    QWidget* top = form.Controls()(u"cmdSure").Widget()->window();
    top->move(300, 200);
    Settle(*top);
    QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    screen.save(QString::fromStdString((dir / "listing.png").string()));
    // Inside the listing window, its background is drawn (not the black root window).
    const QRect r = top->frameGeometry();
    const QColor inside = screen.pixelColor(r.center().x(), r.bottom() - 10);
    EXPECT_GT(inside.lightness(), 100) << "listing window drawn at " << r.x() << "," << r.y();
    listingSeen = true;
    // An unknown product number typed into the new-row line and entered gives one
    // message: a real message box, transient for the listing window, wide enough for its
    // title.
    QWindow* transient = nullptr;
    int boxWidth = 0, titleWidth = 0, boxes = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      ++boxes;
      transient = box->windowHandle()->transientParent();
      boxWidth = box->width();
      titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
      Settle(*box);
      QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
          QString::fromStdString((dir / "message.png").string()));
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(box, &enter);
    });
    watch.start();
    // Sent to the grid itself: without a window manager no window is made active.
    QWidget* grid = dynamic_cast<DBGrid&>(form.Controls()(u"dbgData")).InputWidget();
    auto press = [grid](Qt::Key key, const QString& text) {
      QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
      QApplication::sendEvent(grid, &down);
      QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
      QApplication::sendEvent(grid, &up);
    };
    press(Qt::Key_Right, QString());
    press(Qt::Key_Z, QStringLiteral("Z"));
    press(Qt::Key_Return, QStringLiteral("\r"));
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    watch.stop();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(transient, top->windowHandle());
    EXPECT_GT(boxWidth, titleWidth + 100);
    ClickControl(form.Controls()(u"cmdAbort"));
  });
  ASSERT_TRUE(w.OpenListing()) << w.LogText().toStdString();
  EXPECT_TRUE(listingSeen);
  EXPECT_EQ(main.size(), QSize(kScreenW, kScreenH));
  // The main window covers the screen's top left corner; the far corner is the root
  // window's black.
  EXPECT_GT(main.pixelColor(w.width() / 2, w.height() - 5).lightness(), 100);
  EXPECT_EQ(main.pixelColor(kScreenW - 2, kScreenH - 2), QColor(Qt::black));
}

TEST(Xvfb, HostDrawsOnARealXServer) {
  if (IsChild()) GTEST_SKIP();
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  TestApp();
  nubra::testing::TempDir dir;
  const std::string screen = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
  // Xvfb picks a free display itself and writes its number into the pipe once it is ready.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t server = fork();
  if (server == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
    close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
          "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  ASSERT_GT(server, 0);
  std::string number;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty()) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    FAIL() << "Xvfb did not start";
  }
  const int display = std::stoi(number);

  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string cmd = "env NUBRA_XVFB_CHILD=1 NUBRA_XVFB_DIR='" + dir.Path().string() +
                          "' DISPLAY=:" + std::to_string(display) +
                          " QT_QPA_PLATFORM=xcb '" + self +
                          "' --gtest_filter=XvfbChild.* >'" + (dir / "child.log").string() +
                          "' 2>&1";
  const int status = std::system(cmd.c_str());
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::ifstream log(dir / "child.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
  for (const char* png : {"main.png", "listing.png", "message.png"}) {
    QImage image(QString::fromStdString((dir / png).string()));
    EXPECT_EQ(image.size(), QSize(kScreenW, kScreenH)) << png;
  }
  if (const char* keep = getenv("NUBRA_DRAW_DIR"))
    for (const char* png : {"main.png", "listing.png", "message.png"})
      fs::copy_file(dir / png, fs::path(keep) / (std::string("xvfb-") + png),
                    fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace nubra::host::testing
