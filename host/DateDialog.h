#pragma once
// The host's date picker (TziSelectDate): one calendar for one date, or two for a start
// and an end date. Dates cross as the date controls hold them: "yyyymmdd", or "" for none.

#include <QDialog>
#include <QString>
#include <vector>

class QCalendarWidget;
class QLabel;

namespace nubra::host {

class DateDialog : public QDialog {
  Q_OBJECT
 public:
  // `values`: one or two "yyyymmdd" texts (an empty or invalid one starts at today).
  DateDialog(const std::vector<QString>& values, QWidget* parent = nullptr);

  // The chosen dates as "yyyymmdd", one per calendar.
  std::vector<QString> Values() const;
  // The calendars, for a hook that plays the user.
  const std::vector<QCalendarWidget*>& Calendars() const { return calendars_; }
  // The message shown when an end date lies before its start ("" when none).
  QString Problem() const;

  void accept() override;

 private:
  std::vector<QCalendarWidget*> calendars_;
  QLabel* problem_ = nullptr;
};

}  // namespace nubra::host
