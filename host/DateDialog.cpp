#include "host/DateDialog.h"

#include <QCalendarWidget>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "host/DialogButtons.h"

namespace nubra::host {

namespace {

constexpr const char* kDateFormat = "yyyyMMdd";

// The month shown, as a Taiwanese reader writes it: "2027年12月".
QString MonthHeading(int year, int month) { return QStringLiteral("%1年%2月").arg(year).arg(month); }

// The calendar's own heading (a month name and a year apart) is replaced by one
// line "2027年12月" between buttons for the previous and the next month; Page Up
// and Page Down in the calendar do the same.
QWidget* HeadingOf(QCalendarWidget* cal, int index) {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  auto* previous = new QToolButton;
  previous->setArrowType(Qt::LeftArrow);
  previous->setToolTip(QStringLiteral("上個月 (Page Up)"));
  previous->setFocusPolicy(Qt::NoFocus);
  auto* next = new QToolButton;
  next->setArrowType(Qt::RightArrow);
  next->setToolTip(QStringLiteral("下個月 (Page Down)"));
  next->setFocusPolicy(Qt::NoFocus);
  auto* heading = new QLabel(MonthHeading(cal->yearShown(), cal->monthShown()));
  heading->setObjectName(QStringLiteral("heading%1").arg(index));
  heading->setAlignment(Qt::AlignCenter);
  row->addWidget(previous);
  row->addWidget(heading, 1);
  row->addWidget(next);
  QObject::connect(previous, &QToolButton::clicked, cal, &QCalendarWidget::showPreviousMonth);
  QObject::connect(next, &QToolButton::clicked, cal, &QCalendarWidget::showNextMonth);
  QObject::connect(cal, &QCalendarWidget::currentPageChanged, heading,
                   [heading](int year, int month) { heading->setText(MonthHeading(year, month)); });
  cal->setNavigationBarVisible(false);
  return bar;
}

}  // namespace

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
    grid->addWidget(HeadingOf(cal, static_cast<int>(i)), 1, static_cast<int>(i));
    grid->addWidget(cal, 2, static_cast<int>(i));
    calendars_.push_back(cal);
  }
  // A double-clicked day, or Enter in a calendar, confirms as 確定 does; in the
  // start calendar of a period it goes on to the end calendar.
  for (size_t i = 0; i < calendars_.size(); ++i) {
    QCalendarWidget* then = i + 1 < calendars_.size() ? calendars_[i + 1] : nullptr;
    connect(calendars_[i], &QCalendarWidget::activated, this, [this, then] {
      if (then)
        then->setFocus(Qt::TabFocusReason);
      else
        accept();
    });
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
