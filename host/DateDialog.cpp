/*
 * Lays out one calendar per text passed in, side by side under captions, and reads the chosen
 * dates back as text in the same form. OK runs accept(), which keeps the dialog open with a
 * message while the second of two dates lies before the first; Cancel skips that check. Values()
 * reads the calendars as they stand, so a caller needs the dialog's result to know whether the
 * dates were confirmed.
 */
#include "host/DateDialog.h"

#include <QCalendarWidget>
#include <QDate>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "host/DialogButtons.h"

namespace nubra::host {

namespace {
// Used for both parsing and printing, so 20271231 comes back unchanged.
constexpr const char* kDateFormat = "yyyyMMdd";
}

DateDialog::DateDialog(const std::vector<QString>& values, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DateDialog"));
  setWindowTitle(values.size() > 1 ? QStringLiteral("選擇期間") : QStringLiteral("選擇日期"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (size_t i = 0; i < values.size(); ++i) {
    QString caption = values.size() == 1 ? QStringLiteral("日期")
                      : i == 0           ? QStringLiteral("起始日期")
                                         : QStringLiteral("終止日期");
    grid->addWidget(new QLabel(caption), 0, static_cast<int>(i));
    auto* cal = new QCalendarWidget;
    cal->setObjectName(QStringLiteral("calendar%1").arg(i));
    cal->setGridVisible(true);
    cal->setLocale(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan));
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    cal->setFirstDayOfWeek(Qt::Sunday);
    QDate d = QDate::fromString(values[i], QLatin1String(kDateFormat));
    cal->setSelectedDate(d.isValid() ? d : QDate::currentDate());
    grid->addWidget(cal, 1, static_cast<int>(i));
    calendars_.push_back(cal);
  }
  layout->addLayout(grid);
  problem_ = new QLabel;
  problem_->setStyleSheet(QStringLiteral("color: #b00020"));
  layout->addWidget(problem_);
  AddOkCancel(*this, *layout);
}

std::vector<QString> DateDialog::Values() const {
  std::vector<QString> out;
  for (const QCalendarWidget* c : calendars_)
    out.push_back(c->selectedDate().toString(QLatin1String(kDateFormat)));
  return out;
}

QString DateDialog::Problem() const { return problem_->text(); }

void DateDialog::accept() {
  // Equal dates pass, giving a period of one day; a single calendar has nothing to compare.
  if (calendars_.size() == 2 && calendars_[1]->selectedDate() < calendars_[0]->selectedDate()) {
    problem_->setText(QStringLiteral("終止日期不可早於起始日期"));
    return;
  }
  // Removes the message of an earlier refused attempt.
  problem_->clear();
  QDialog::accept();
}

}  // namespace nubra::host
