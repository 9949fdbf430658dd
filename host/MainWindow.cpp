#include "host/MainWindow.h"

#include <stdlib.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

#include "host/BillStatus.h"
#include "host/DeployDestination.h"
#include "host/EcArrivals.h"
#include "host/EcKinds.h"
#include "host/EcView.h"
#include "host/HostSettings.h"
#include "host/MainFormObject.h"
#include "host/StorefrontLink.h"
#include "platform/ado/Connection.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/MsgBox.h"

namespace nubra::host {

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

QPushButton* StepButton(const QString& text, const char* name) {
  auto* b = new QPushButton(text);
  b->setObjectName(QLatin1String(name));
  b->setMinimumHeight(32);
  return b;
}

QString DefaultUser() {
  std::u16string setting = ListingUserSetting();
  if (!setting.empty()) return Q(setting);
  const char* user = getenv("USER");
  return QString::fromLocal8Bit(user && *user ? user : "clerk").left(10);
}

}  // namespace

MainWindow::MainWindow(MainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(Q(MainFormObject::Title()));
  mainForm_ = MakeRef<MainFormObject>(setup_.data.connection, this);
  ec_ = CreateObject(u"Nubra.clsECObject");

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);

  auto* info = new QLabel(QStringLiteral("資料庫: %1\n資料夾: %2")
                              .arg(Q(setup_.data.description), Q(setup_.data.folder)));
  info->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(info);

  auto* top = new QHBoxLayout;
  auto* kindsBox = new QGroupBox(QStringLiteral("EC 類型與功能"));
  auto* kindsLayout = new QVBoxLayout(kindsBox);
  kinds_ = new QTableWidget(0, 3);
  kinds_->setObjectName(QStringLiteral("kinds"));
  kinds_->setHorizontalHeaderLabels(
      {QStringLiteral("代碼"), QStringLiteral("名稱"), QStringLiteral("可用功能")});
  kinds_->verticalHeader()->hide();
  kinds_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes on to the next control; the arrows move within the table.
  kinds_->setTabKeyNavigation(false);
  kinds_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  kinds_->setMaximumHeight(96);
  kindsLayout->addWidget(kinds_);
  auto* settingsForm = new QFormLayout;
  kind_ = new QComboBox;
  kind_->setObjectName(QStringLiteral("kind"));
  settingsForm->addRow(QStringLiteral("EC 類型(&K):"), kind_);
  user_ = new QLineEdit(DefaultUser());
  user_->setObjectName(QStringLiteral("user"));
  settingsForm->addRow(QStringLiteral("使用者(&U):"), user_);
  server_ = new QLineEdit(Q(ListingServerSetting()));
  server_->setObjectName(QStringLiteral("server"));
  server_->setPlaceholderText(QStringLiteral("空白: 本機"));
  settingsForm->addRow(QStringLiteral("EC 伺服器(&V):"), server_);
  kindsLayout->addLayout(settingsForm);
  top->addWidget(kindsBox, 3);

  auto* steps = new QGroupBox(QStringLiteral("作業步驟"));
  auto* stepsLayout = new QVBoxLayout(steps);
  auto* deploy = StepButton(QStringLiteral("&1. 部署檢查 (安裝 EC 元件)"), "deploy");
  auto* listing = StepButton(QStringLiteral("&2. 產品上架作業..."), "listing");
  stepsLayout->addWidget(deploy);
  stepsLayout->addWidget(listing);
  auto* billRow = new QHBoxLayout;
  bill_ = new QLineEdit(QStringLiteral("S0001"));
  bill_->setObjectName(QStringLiteral("bill"));
  billStatus_ = new QComboBox;
  billStatus_->setObjectName(QStringLiteral("billStatus"));
  // The host's bill statuses 0 to 3.
  for (int i = 0; i <= 3; ++i)
    billStatus_->addItem(QString::number(i) + QLatin1Char(' ') + BillStatusName(i), i);
  auto* billButton = StepButton(QStringLiteral("&3. 送出單據狀態"), "billStatusButton");
  auto* billLabel = new QLabel(QStringLiteral("單據(&B):"));
  billLabel->setBuddy(bill_);
  billRow->addWidget(billLabel);
  billRow->addWidget(bill_, 1);
  billRow->addWidget(billStatus_);
  stepsLayout->addLayout(billRow);
  stepsLayout->addWidget(billButton);
  auto* refresh = StepButton(QStringLiteral("&4. 重新讀取 EC 端資料"), "refresh");
  stepsLayout->addWidget(refresh);
  auto* storefront = StepButton(QStringLiteral("5. 在瀏覽器開啟網路商店"), "storefront");
  stepsLayout->addWidget(storefront);
  stepsLayout->addStretch(1);
  top->addWidget(steps, 2);
  layout->addLayout(top);
  layout->addWidget(new QLabel(QStringLiteral(
      "作業順序: 先做部署檢查，再開啟產品上架作業選擇產品、給圖示後按確定；EC 端收到的資料顯示在下方。")));

  auto* split = new QSplitter(Qt::Vertical);
  ecView_ = new EcView(setup_.ecFolder);
  split->addWidget(ecView_);
  log_ = new QPlainTextEdit;
  log_->setObjectName(QStringLiteral("log"));
  log_->setReadOnly(true);
  log_->setMaximumBlockCount(500);
  split->addWidget(log_);
  split->setStretchFactor(0, 4);
  split->setStretchFactor(1, 1);
  split->setSizes({420, 110});
  layout->addWidget(split, 1);
  setCentralWidget(central);
  resize(1040, 720);

  connect(deploy, &QPushButton::clicked, this, [this] { RunDeploymentCheck(); });
  connect(listing, &QPushButton::clicked, this, [this] { OpenListing(); });
  connect(billButton, &QPushButton::clicked, this, [this] { PushBillStatus(); });
  connect(refresh, &QPushButton::clicked, this, [this] { RefreshEcView(); });
  connect(storefront, &QPushButton::clicked, this, [this] { OpenStorefront(); });

  Guard(QStringLiteral("EC 類型"), [this] { FillKinds(); });
  if (setup_.data.createdSample) Log(QStringLiteral("已建立範例產品資料表 comProduct、comProdDetail"));
}

MainWindow::~MainWindow() = default;

template <class F>
bool MainWindow::Guard(const QString& what, F&& call) {
  try {
    call();
    return true;
  } catch (const ComError& e) {
    const QString text = QStringLiteral("%1 失敗: 錯誤 %2: %3")
                             .arg(what)
                             .arg(e.Number())
                             .arg(Q(e.Description()));
    Log(text);
    MsgBox(text.toStdU16String(), vbCritical, MainFormObject::Title());
    return false;
  }
}

void MainWindow::FillKinds() {
  for (const EcKind& k : ReadEcKinds(ec_)) {
    QStringList yes;
    for (int i : k.available) yes << QString::number(i);
    const int row = kinds_->rowCount();
    kinds_->insertRow(row);
    kinds_->setItem(row, 0, new QTableWidgetItem(QString::number(k.code)));
    kinds_->setItem(row, 1, new QTableWidgetItem(Q(k.name)));
    kinds_->setItem(row, 2, new QTableWidgetItem(yes.join(QStringLiteral(", "))));
    kind_->addItem(QStringLiteral("%1 %2").arg(k.code).arg(Q(k.name)), k.code);
  }
  kinds_->resizeColumnsToContents();
}

int16_t MainWindow::Kind() const { return static_cast<int16_t>(kind_->currentData().toInt()); }

void MainWindow::SetKind(int16_t kind) {
  const int i = kind_->findData(kind);
  if (i >= 0) kind_->setCurrentIndex(i);
}

void MainWindow::Log(const QString& line) {
  log_->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + line);
}

QString MainWindow::LogText() const { return log_->toPlainText(); }

bool MainWindow::RunDeploymentCheck() {
  return Guard(QStringLiteral("部署檢查"), [this] {
    const std::u16string server = server_->text().toStdU16String();
    const std::filesystem::path dest = DeployDestination(server, setup_.componentDest);
    Variant ok = CallMethod(Variant(ec_), u"CheckECWork", Kind(), server,
                            FromUtf8(setup_.componentSource.string()), FromUtf8(dest.string()));
    Log(QStringLiteral("部署檢查完成 (類型 %1): %2 -> %3 %4")
            .arg(Kind())
            .arg(Q(setup_.componentSource), Q(dest),
                 CBool(ok) ? QStringLiteral("成功") : QStringLiteral("未成功")));
  });
}

bool MainWindow::OpenListing() {
  int64_t lastUpload = 0;
  Guard(QStringLiteral("EC 端資料"), [&] { lastUpload = LastUploadId(setup_.ecFolder); });
  bool ok = Guard(QStringLiteral("產品上架作業"), [this] {
    Log(QStringLiteral("開啟產品上架作業 (類型 %1)").arg(Kind()));
    std::u16string dataPath = FromUtf8(setup_.data.folder.string());
    if (dataPath.empty() || dataPath.back() != u'/') dataPath += u'/';
    CallMethod(Variant(ec_), u"ProductOutPut", Kind(), Variant(ObjectRef(mainForm_)),
               Variant(ObjectRef(setup_.data.connection)), dataPath,
               user_->text().toStdU16String(), server_->text().toStdU16String(),
               ListingDescriptionSetting(), int16_t{0});
    Log(QStringLiteral("產品上架作業已關閉"));
  });
  // What the session delivered, as the EC side received it.
  Guard(QStringLiteral("EC 端資料"), [&] { Log(NewUploadsText(setup_.ecFolder, lastUpload)); });
  RefreshEcView();
  return ok;
}

bool MainWindow::PushBillStatus() {
  return Guard(QStringLiteral("單據狀態"), [this] {
    const int16_t status = static_cast<int16_t>(billStatus_->currentData().toInt());
    CallMethod(Variant(ec_), u"SetBillStatus", Kind(), server_->text().toStdU16String(),
               bill_->text().toStdU16String(), status);
    Log(QStringLiteral("單據 %1 狀態 %2 已送出 (類型 %3)").arg(bill_->text()).arg(status).arg(Kind()));
    RefreshEcView();
  });
}

void MainWindow::RefreshEcView() { ecView_->Reload(); }

bool MainWindow::OpenStorefront() {
  return Guard(QStringLiteral("開啟網路商店"), [this] {
    const QUrl url = StorefrontUrl(Kind());
    if (!QDesktopServices::openUrl(url)) {
      Raise(errc::kFileNotFound, u"No browser could open " + url.toString().toStdU16String());
    }
    Log(QStringLiteral("已在瀏覽器開啟網路商店: %1").arg(url.toString()));
  });
}

}  // namespace nubra::host
