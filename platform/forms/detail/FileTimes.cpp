#include "platform/forms/detail/FileTimes.h"

#include <QFileSystemModel>

namespace nubra {

QString ShortDateTimeFormat(const QLocale& locale) {
  const QString pattern = locale.dateTimeFormat(QLocale::ShortFormat);
  QString out;
  bool quoted = false;
  for (QChar c : pattern) {
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u'B') {
      out += QStringLiteral("AP");
    } else {
      out += c;
    }
  }
  return out;
}

FileTimesProxy::FileTimesProxy(QLocale locale, QObject* parent)
    : QIdentityProxyModel(parent),
      locale_(std::move(locale)),
      format_(ShortDateTimeFormat(locale_)) {}

QVariant FileTimesProxy::data(const QModelIndex& index, int role) const {
  const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (files && index.column() == 3 && role == Qt::DisplayRole)
    return locale_.toString(files->lastModified(mapToSource(index)), format_);
  return QIdentityProxyModel::data(index, role);
}

}  // namespace nubra
