// What the host shows of the EC side: actions in Chinese, times of arrival in local time and
// the host's date format, bill status codes with the status they stand for.

#include "host/EcTables.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <QDateTime>
#include <QRegularExpression>
#include <cstdlib>
#include <optional>
#include <string>

#include "ecserver/store/EcStore.h"
#include "ecserver/store/UploadFixture_test.h"
#include "host/BillStatus.h"
#include "platform/testing/TestSupport.h"

namespace nubra::host {
namespace {

// Taipei's offset (no daylight saving), as a POSIX TZ value that needs no time zone data.
class TaipeiTime {
 public:
  TaipeiTime() {
    // Copied before setenv, which may invalidate the pointer from getenv. POSIX offsets count
    // westward, so the "-8" set next means eight hours ahead of UTC.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
  }
  ~TaipeiTime() {
    // An unset TZ is unset again, not made empty: an empty value would mean UTC instead of the
    // system's zone.
    saved_ ? ::setenv("TZ", saved_->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// The result refers into `tables`, which must outlive it. A missing title throws, so the test
// fails and names the table.
const EcTable& TableNamed(const std::vector<EcTable>& tables, const char* title) {
  for (const EcTable& t : tables)
    if (t.title == QString::fromUtf8(title)) return t;
  throw std::runtime_error(std::string("no table ") + title);
}

QStringList Column(const EcTable& t, const char* heading) {
  // A heading that is not found gives -1, and each row then yields "?", so the comparison fails
  // visibly instead of reading a wrong column.
  const qsizetype at = t.headers.indexOf(QString::fromUtf8(heading));
  QStringList out;
  for (const QStringList& row : t.rows) out << (at >= 0 ? row.value(at) : QStringLiteral("?"));
  return out;
}

TEST(EcTables, TimesOfArrivalReadInLocalTimeAndTheHostsDateFormat) {
  TaipeiTime taipei;
  struct Case {
    const char* utc;
    DateDisplay dates;
    const char* expected;
  };
  // 21:30 UTC plus 8 hours is 05:30 the next day. The second case shows the year as 2027 - 1911 =
  // 116. Milliseconds are cut, not rounded: 15:59:59.999 stays 23:59:59, while 16:00 crosses into
  // the new year.
  const Case cases[] = {
      {"2027-01-02T21:30:00.123Z", {0, 1, u"yyyy/mm/dd"}, "2027/01/03 05:30:00"},
      {"2027-01-02T21:30:00.123Z", {1, 1, u"yyy/mm/dd"}, "116/01/03 05:30:00"},
      {"2027-06-30T15:59:59.999Z", {0, 1, u"yyyy-mm-dd"}, "2027-06-30 23:59:59"},
      {"2027-12-31T16:00:00.000Z", {0, 1, u"yyyy/mm/dd"}, "2028/01/01 00:00:00"},
      // No time stamp: shown as stored.
      {"yesterday", {0, 1, u"yyyy/mm/dd"}, "yesterday"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utc);
    EXPECT_EQ(LocalTimeText(c.utc, c.dates).toStdString(), c.expected);
  }
}

TEST(EcTables, BillCodesSayWhichStatusTheyStandForPerKind) {
  struct Case {
    int64_t kind;
    const char* code;
    const char* expected;
  };
  // The same code differs by kind: "8" is a return for kind 0 but unknown for 127, and "1" the
  // reverse, a shipment only for 127. Unknown and empty codes appear unchanged.
  const Case cases[] = {
      {0, "2", "2 (已接單)"},
      {0, "6", "6 (已出貨)"},
      {0, "9", "9 (已取消)"},
      {0, "8", "8 (已退貨)"},
      {0, "1", "1"},
      {0, "", ""},
      {127, "0", "0 (已接單)"},
      {127, "1", "1 (已出貨)"},
      {127, "3", "3 (已退貨)"},
      {127, "8", "8"},
      {127, "-1", "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.code);
    EXPECT_EQ(BillCodeText(c.kind, c.code).toStdString(), c.expected);
  }
}

TEST(EcTables, TheStoreReadsWithChineseActionsLocalTimesAndStatusMeanings) {
  nubra::testing::TempDir dir;
  {
    // The inner block closes the store before ReadEcTables opens the same folder.
    ec::EcStore store(dir.Path());
    auto rows = [](const std::vector<ec::testing::Row>& r) {
      auto rs = ec::testing::MakeUpload(r);
      return ec::ReadUploadRows(*rs);
    };
    store.StoreUpload(127, rows({{.product = "P1"}, {.product = "P2"}}));
    // Against the first upload, P1 has a new price (修改), P2 is the same (未變更) and is then taken
    // off the list (下架). With the two first listings (新增) that makes the five actions expected
    // below.
    store.StoreUpload(127, rows({{.product = "P1", .price = 90},
                                 {.product = "P2"},
                                 {.listed = false, .product = "P2"}}));
    store.StoreBillStatus(0, "B-001", "6");
    store.StoreBillStatus(127, "B-002", "3");
    // Code 12 has no meaning for kind 127, so it must come back bare.
    store.StoreBillStatus(127, "B-003", "12");
  }
  const std::vector<EcTable> tables = ReadEcTables(dir.Path(), {0, 1, u"yyyy/mm/dd"});
  const EcTable& history = TableNamed(tables, "上傳明細");
  EXPECT_EQ(Column(history, "動作").join(u' ').toStdString(), "新增 新增 修改 未變更 下架");
  const EcTable& bills = TableNamed(tables, "單據狀態");
  EXPECT_EQ(Column(bills, "狀態碼").join(u'|').toStdString(), "6 (已出貨)|3 (已退貨)|12");

  const QDateTime now = QDateTime::currentDateTime();
  for (const char* title : {"上架商品", "上傳紀錄", "單據狀態"}) {
    SCOPED_TRACE(title);
    const QStringList times = Column(TableNamed(tables, title), "收到時間");
    // Without this an empty column would skip the loop and pass unchecked.
    ASSERT_FALSE(times.isEmpty());
    for (const QString& t : times) {
      // Parsed as local time in the exact format asked for, so a raw UTC stamp or "?" is invalid.
      const QDateTime shown = QDateTime::fromString(t, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
      ASSERT_TRUE(shown.isValid()) << t.toStdString();
      // Two minutes leave room for a slow run, yet a time off by a whole hour fails.
      EXPECT_LT(std::abs(shown.secsTo(now)), 120) << t.toStdString();
    }
  }
}

}  // namespace
}  // namespace nubra::host
