#include "host/Demo.h"

#include <QApplication>
#include <QComboBox>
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
#include "host/ProductSelectDialog.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/CallByName.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/MsgBox.h"

namespace nubra::host {

namespace fs = std::filesystem;

namespace {

// Message boxes of the demonstration are printed and answered with their default button,
// since no one is there to press it.
class PrintedMsgBox final : public MsgBoxPresenter {
 public:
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

class Demo {
 public:
  Demo(MainWindow& w, fs::path shots, std::ostream& out)
      : w_(w), shots_(std::move(shots)), out_(out), boxes_(out) {}

  int Run() {
    std::error_code ec;
    fs::create_directories(shots_, ec);
    w_.show();
    Settle();
    Shot(w_, "main-window");
    Step("deployment check, kind " + std::to_string(w_.Kind()), w_.RunDeploymentCheck());
    SelectionRound();
    Step("listing window", w_.OpenListing());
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
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  void Shot(QWidget& widget, const std::string& name) {
    fs::path p = shots_ / (std::to_string(++shotCount_) + "-" + name + ".png");
    if (widget.grab().save(QString::fromStdString(p.string()), "PNG")) taken_.push_back(p);
    else out_ << "  could not write " << p.string() << "\n";
  }
  void Step(const std::string& what, bool ok) {
    out_ << (ok ? "ok      " : "FAILED  ") << what << "\n";
    if (!ok) ++failures_;
  }

  // The host's product selection as the listing window calls it: a search by name, three
  // products chosen, the record set of "idvalue" it answers.
  void SelectionRound() {
    std::vector<std::string> chosen;
    DialogHook previous = SetDialogHook([this](QDialog& d) {
      auto* sel = qobject_cast<ProductSelectDialog*>(&d);
      if (!sel) return d.reject();
      sel->SearchBox()->setText(QStringLiteral("保溫杯"));
      QStringList shown = sel->ShownNumbers();
      sel->SelectNumbers(shown.mid(0, 3));
      Settle();
      Shot(d, "product-selection");
      d.accept();
    });
    try {
      Variant index;
      Variant rs = CallMethod(Variant(ObjectRef(w_.MainForm())), u"GetSelView", u"ComProduct",
                              Variant::ByRef(index), u"", int16_t{1});
      auto set = RefCast<ADODB::Recordset>(rs.AsObject());
      for (; set && !set->IsEOF(); set->MoveNext()) chosen.push_back(ToUtf8(CStr(set->FieldValue(0))));
      std::string list;
      for (const auto& c : chosen) list += " " + c;
      Step("product selection by the name 保溫杯 answered idvalue" + list, chosen.size() == 3);
    } catch (const ComError& e) {
      out_ << "  " << e.what() << "\n";
      Step("product selection", false);
    }
    SetDialogHook(std::move(previous));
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

int RunDemo(MainWindow& window, const fs::path& shots, std::ostream& out) {
  return Demo(window, shots, out).Run();
}

}  // namespace nubra::host
