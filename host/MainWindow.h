#pragma once
// The host's main window: the EC kinds with their functions, and the commands in the order
// of the work: 1 the deployment check (CheckECWork), 2 the product listing
// (ProductOutPut), 3 a bill status (SetBillStatus), 4 what the EC side holds, 5 the
// storefront in the browser (StorefrontLink.h, through QDesktopServices). It is also
// the MainForm the listing window calls back (MainFormObject). Every call goes late-bound
// to Nubra.clsECObject; an error is shown with its number and description and logged.

#include <QMainWindow>
#include <filesystem>
#include <string>

#include "host/HostData.h"
#include "platform/core/DispatchObject.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace nubra::host {

class EcView;
class MainFormObject;

struct MainWindowSetup {
  HostData data;
  std::filesystem::path componentSource;  // holds ECCOM/ (the build's lib/ec)
  std::filesystem::path componentDest;    // where the deployment check puts the files
  std::filesystem::path ecFolder;         // the EC store's folder
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowSetup setup, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The commands; each returns true when the call succeeded (else the error was shown).
  bool RunDeploymentCheck();
  bool OpenListing();
  bool PushBillStatus();
  void RefreshEcView();
  bool OpenStorefront();

  // The chosen EC kind (0 or 127).
  int16_t Kind() const;
  void SetKind(int16_t kind);
  QLineEdit* UserBox() const { return user_; }
  QLineEdit* BillBox() const { return bill_; }
  QComboBox* BillStatusBox() const { return billStatus_; }
  QTableWidget* KindTable() const { return kinds_; }
  EcView* EcSide() const { return ecView_; }
  // The log's lines, newest last.
  QString LogText() const;
  const Ref<MainFormObject>& MainForm() const { return mainForm_; }
  const MainWindowSetup& Setup() const { return setup_; }

 private:
  void FillKinds();
  void Log(const QString& line);
  // Runs `call`; a ComError is logged and shown in a message box.
  template <class F>
  bool Guard(const QString& what, F&& call);

  MainWindowSetup setup_;
  ObjectRef ec_;
  Ref<MainFormObject> mainForm_;
  QTableWidget* kinds_ = nullptr;
  QComboBox* kind_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* bill_ = nullptr;
  QComboBox* billStatus_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  EcView* ecView_ = nullptr;
};

}  // namespace nubra::host
