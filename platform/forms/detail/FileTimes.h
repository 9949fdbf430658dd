#pragma once
// The file dialog's "modified" column, in the system locale's short date and time
// (forms-internal). Qt 6.4's locale data gives some locales CLDR's day period "B"
// (zh_TW: "yyyy/M/d Bh:mm"), which its formatter shows as the letter itself with a 24-hour
// hour, so the dialog read "2027/1/2 B21:37"; the column here shows the day period as Qt
// writes it ("AP": "2027/1/2 下午9:37").

#include <QIdentityProxyModel>
#include <QLocale>
#include <QString>

namespace nubra {

// The locale's short date and time pattern, with an unquoted "B" taken as "AP".
QString ShortDateTimeFormat(const QLocale& locale);

// Passes a QFileSystemModel through (sorting included), with the "modified" column (3) shown
// in ShortDateTimeFormat of `locale`.
class FileTimesProxy final : public QIdentityProxyModel {
 public:
  explicit FileTimesProxy(QLocale locale = QLocale::system(), QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QLocale locale_;
  QString format_;
};

}  // namespace nubra
