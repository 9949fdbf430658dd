// The file dialog's "modified" column in the locale's short date and time, day period
// included.

#include "platform/forms/detail/FileTimes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFileSystemModel>
#include <QThread>
#include <fstream>

#include "platform/forms/App.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

TEST(FileTimes, TheDayPeriodIsWrittenAsQtWritesIt) {
  const QDateTime evening(QDate(2027, 1, 2), QTime(21, 37));
  struct Case {
    const char* locale;
    const char* expected;
  };
  const Case cases[] = {
      {"zh_TW", "2027/1/2 下午9:37"},
      {"en_US", "1/2/27 9:37 PM"},
      {"de_DE", "02.01.27 21:37"},
      {"C", "2 Jan 2027 21:37:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const QLocale locale(QString::fromLatin1(c.locale));
    EXPECT_FALSE(ShortDateTimeFormat(locale).contains(u'B'));
    EXPECT_EQ(locale.toString(evening, ShortDateTimeFormat(locale)).toStdString(), c.expected);
  }
}

TEST(FileTimes, TheProxyShowsTheModifiedColumnSoAndPassesTheRestThrough) {
  EnsureGuiApplication();
  nubra::testing::TempDir dir;
  std::ofstream(dir / "a.jpg") << "x";
  QFileSystemModel files;
  const QModelIndex root = files.setRootPath(QString::fromStdString(dir.Path().string()));
  for (int i = 0; i < 300 && files.rowCount(root) == 0; ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
  ASSERT_EQ(files.rowCount(root), 1);
  FileTimesProxy proxy(QLocale(QStringLiteral("zh_TW")));
  proxy.setSourceModel(&files);
  const QModelIndex row = proxy.mapFromSource(files.index(0, 0, root));
  EXPECT_EQ(proxy.data(row, Qt::DisplayRole).toString(), QStringLiteral("a.jpg"));
  const QString modified = proxy.data(row.siblingAtColumn(3), Qt::DisplayRole).toString();
  EXPECT_FALSE(modified.contains(u'B')) << modified.toStdString();
  EXPECT_TRUE(modified.contains(QStringLiteral("上午")) ||
              modified.contains(QStringLiteral("下午")))
      << modified.toStdString();
}

}  // namespace
}  // namespace nubra
