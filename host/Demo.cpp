/*
 * Plays a fixed round of work on the main window: deployment check, a listing of three products, a
 * bill status, then the EC view, with pictures taken on the way. Step() prints each outcome and
 * counts the failures, and that count decides the return value; a picture that can't be written is
 * printed but not counted. The listing is played by a callback that must be registered before the
 * listing opens.
 */
#include "host/Demo.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QPixmap>
#include <ostream>
#include <string>
#include <vector>

#include "host/DialogHook.h"
#include "host/EcTables.h"
#include "host/MainFormObject.h"
#include "host/MainWindow.h"
#include "host/ListingUser.h"
#include "host/ProductSelectDialog.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/CallByName.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/MsgBox.h"

namespace nubra::host {

namespace fs = std::filesystem;

namespace {

// Message boxes of the demonstration are printed and answered with their default button,
// since no one is there to press it.
class PrintedMsgBox final : public MsgBoxPresenter {
 public:
  // Installs itself on construction and keeps the presenter it replaces, which the destructor puts
  // back. Such objects must therefore be destroyed in the reverse order of their creation.
  explicit PrintedMsgBox(std::ostream& out) : out_(out), previous_(SetMsgBoxPresenter(this)) {}
  ~PrintedMsgBox() override { SetMsgBoxPresenter(previous_); }
  int32_t Present(const MsgBoxRequest& r) override {
    out_ << "  message box \"" << ToUtf8(r.title) << "\": " << ToUtf8(r.prompt) << "\n";
    ++count_;
    return MsgBoxDefaultAnswer(r.buttons);
  }
  int count_ = 0;

 private:
  std::ostream& out_;
  MsgBoxPresenter* previous_;
};

// Holds the window and the stream by reference, so both must outlive it. Message boxes are
// answered automatically for as long as the object exists, because boxes_ is a member.
class Demo {
 public:
  Demo(MainWindow& w, fs::path shots, std::ostream& out)
      : w_(w), shots_(std::move(shots)), out_(out), boxes_(out) {}

  int Run() {
    std::error_code ec;
    // With an error code passed, a folder that can't be created doesn't throw; the run goes on and
    // the pictures report that they could not be written.
    fs::create_directories(shots_, ec);
    w_.show();
    Settle();
    Shot(w_, "main-window");
    Step("deployment check, kind " + std::to_string(w_.Kind()), w_.RunDeploymentCheck());
    ListingRound();
    w_.BillBox()->setText(QStringLiteral("S0001"));
    w_.BillStatusBox()->setCurrentIndex(1);
    Step("bill status S0001 / 1", w_.PushBillStatus());
    w_.RefreshEcView();
    Settle();
    Shot(w_, "ec-view");
    out_ << "\nWhat the EC side holds (" << w_.Setup().ecFolder.string() << "):\n"
         << EcTablesText(ReadEcTables(w_.Setup().ecFolder)).toStdString();
    out_ << "\nPictures of the windows:\n";
    for (const auto& p : taken_) out_ << "  " << p.string() << "\n";
    out_ << (failures_ ? "demonstration finished with failures\n" : "demonstration finished\n");
    return failures_ ? 1 : 0;
  }

 private:
  void Settle() {
    // Handling one event can post others, such as a repaint after a layout change, so the queue is
    // worked through several times. The fixed count keeps this from looping forever.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  void Shot(QWidget& widget, const std::string& name) {
    // The number is taken before saving and shared with FormShot(), so names follow the order of
    // the work, starting with 1-main-window.png, and a failed save leaves a gap.
    fs::path p = shots_ / (std::to_string(++shotCount_) + "-" + name + ".png");
    if (widget.grab().save(QString::fromStdString(p.string()), "PNG")) taken_.push_back(p);
    else out_ << "  could not write " << p.string() << "\n";
  }
  void Step(const std::string& what, bool ok) {
    out_ << (ok ? "ok      " : "FAILED  ") << what << "\n";
    if (!ok) ++failures_;
  }

  void FormShot(const Form& form, const std::string& name) {
    fs::path p = shots_ / (std::to_string(++shotCount_) + "-" + name + ".png");
    if (SaveFormImage(form, p)) taken_.push_back(p);
    else out_ << "  could not write " << p.string() << "\n";
  }

  // One listing round as a clerk does it: three products chosen by a search for their
  // name, a delisting date and both pictures for each, one price changed, confirm.
  void ListingRound() {
    // Stays false when the callback never runs, so the step can't pass merely because
    // OpenListing() returned true.
    bool played = false;
    ModalDriver driver;
    // The callback captures this function's locals by reference; they are still alive when it runs
    // because OpenListing() is called further down in the same function.
    driver.Expect([&](Form& form) {
      ListingUser user(form, [this](QWidget& d, const std::string& n) { Shot(d, n); });
      FormShot(form, "listing-window");
      const QString search = QStringLiteral("保溫杯");
      const fs::path pictures = w_.Setup().data.picturesFolder;
      std::vector<std::string> filled;
      QStringList chosen = user.AddProducts(
          search, 3,
          [&](int, const QString& number) {
            // One line is added to filled per product, so its size is the index of the current
            // one: 0, 1, then 2.
            const int row = static_cast<int>(filled.size());
            const std::string n = number.toStdString();
            // The first row's date through the calendar, the others typed.
            if (row != 0 || !user.PickDelistDate(QDate(2027, 12, 31)))
              user.SetDelistDate(QStringLiteral("20271231"));
            user.GivePictures(pictures / (n + "-large.jpg"), pictures / (n + "-small.bmp"));
            if (row == 1) user.SetPrice(59);
            filled.push_back("  " + n + ": delisting 2027/12/31, pictures " + n +
                             "-large.jpg, " + n + "-small.bmp" +
                             (row == 1 ? ", price changed to 59" : ""));
          });
      if (chosen.isEmpty())
        out_ << "  a double-click on the product number opened no selection window\n";
      else
        out_ << "  double-clicked the product number; chose in the selection window (search "
             << search.toStdString() << "): " << chosen.join(QStringLiteral(", ")).toStdString()
             << "\n";
      for (const auto& line : filled) out_ << line << "\n";
      Settle();
      FormShot(form, "listing-window-in-use");
      user.GoTo(0);
      // Decided before confirming; fewer than three chosen products fail the step even if the
      // listing itself succeeds.
      played = chosen.size() == 3;
      user.Confirm();
    });
    bool ok = w_.OpenListing();
    Step("listing round: three products, their pictures, one price changed, confirmed",
         ok && played && driver.LeftOpen().empty());
  }

  MainWindow& w_;
  fs::path shots_;
  std::ostream& out_;
  PrintedMsgBox boxes_;
  std::vector<fs::path> taken_;
  int shotCount_ = 0;
  int failures_ = 0;
};

}  // namespace

// The temporary Demo is destroyed before this returns, so the caller gets its own message box
// presenter back.
int RunDemo(MainWindow& window, const fs::path& shots, std::ostream& out) {
  return Demo(window, shots, out).Run();
}

}  // namespace nubra::host
