#include "host/ListingUser.h"

#include <QApplication>
#include <QDialog>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QToolButton>

#include "host/DateDialog.h"
#include "host/DialogHook.h"
#include "host/ProductSelectDialog.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/TzDate.h"
#include "platform/forms/TzNumber.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridTesting.h"

namespace nubra::host {

namespace {
constexpr int16_t kProductColumn = 1;  // "產品編號", the second visible column
}

ListingUser::ListingUser(Form& window, std::function<void(QWidget&, const std::string&)> shot)
    : window_(window), shot_(std::move(shot)), files_(std::make_unique<ScriptedFileDialog>()) {}

ListingUser::~ListingUser() = default;

DBGrid& ListingUser::Grid() const {
  return dynamic_cast<DBGrid&>(window_.Controls()(u"dbgData"));
}

bool ListingUser::ChooseProducts(int row, const QString& search, int count, QStringList& chosen) {
  bool opened = false;
  DialogHook previous = SetDialogHook([&](QDialog& d) {
    auto* sel = qobject_cast<ProductSelectDialog*>(&d);
    if (!sel) return d.reject();
    opened = true;
    sel->SearchBox()->setText(search);
    chosen = sel->ShownNumbers().mid(0, count);
    sel->SelectNumbers(chosen);
    QApplication::processEvents();
    if (shot_) shot_(d, "product-selection");
    d.accept();
  });
  // A real double-click (window-system mouse events on the grid's widget): the
  // binder turns it into the window's cell action, which opens the selection.
  gridtesting::WidgetInput(Grid()).DoubleClick(row, kProductColumn);
  SetDialogHook(std::move(previous));
  return opened;
}

int ListingUser::NewRowLine() {
  DBGrid& grid = Grid();
  const int rows = grid.VisibleRows();
  for (int row = 0; row < rows; ++row) {
    GoTo(row);
    if (grid.AddNewMode() != 0) return row;
  }
  return rows;
}

QStringList ListingUser::AddProducts(
    const QString& search, int count,
    const std::function<void(int row, const QString& number)>& fill) {
  QStringList chosen;
  const int first = NewRowLine();
  if (!ChooseProducts(first, search, count, chosen)) return {};
  for (int i = 0; i < chosen.size(); ++i) {
    GoTo(first + i);
    fill(first + i, chosen[i]);
  }
  return chosen;
}

void ListingUser::TypeProduct(int row, const QString& number) {
  gridtesting::GridDriver d(Grid());
  d.Click(row, kProductColumn);
  d.Type(number.toStdU16String());
  d.Enter();
}

void ListingUser::SetDelistDate(const QString& date) {
  dynamic_cast<TzDate&>(window_.Controls()(u"datEnd")).SetValue(date.toStdU16String());
}

void ListingUser::GoTo(int row) { gridtesting::GridDriver(Grid()).Click(row, kProductColumn); }

bool ListingUser::PickDelistDate(const QDate& date) {
  bool opened = false;
  DialogHook previous = SetDialogHook([&](QDialog& d) {
    auto* dates = qobject_cast<DateDialog*>(&d);
    if (!dates || dates->Calendars().size() != 1) return d.reject();
    opened = true;
    dates->Calendars()[0]->setSelectedDate(date);
    QApplication::processEvents();
    if (shot_) shot_(d, "date-picker");
    d.accept();
  });
  Control& field = window_.Controls()(u"datEnd");
  if (auto* button = field.Widget()->findChild<QToolButton*>(QStringLiteral("picker")))
    button->click();
  SetDialogHook(std::move(previous));
  return opened;
}

void ListingUser::GivePictures(const std::filesystem::path& large,
                               const std::filesystem::path& small) {
  files_->Choose(FromUtf8(large.string()));
  DoubleClickControl(window_.Controls()(u"imgPic", 0));
  files_->Choose(FromUtf8(small.string()));
  DoubleClickControl(window_.Controls()(u"imgPic", 1));
}

void ListingUser::SetPrice(double price) {
  dynamic_cast<TzNumber&>(window_.Controls()(u"numPrice")).SetValue(price);
}

void ListingUser::DeleteRow(int row) {
  gridtesting::GridDriver d(Grid());
  d.ClickRecordSelector(row);
  d.Delete();
}

void ListingUser::Confirm() { ClickControl(window_.Controls()(u"cmdSure")); }
void ListingUser::Cancel() { ClickControl(window_.Controls()(u"cmdAbort")); }

}  // namespace nubra::host
