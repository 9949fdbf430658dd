#include "host/EcTables.h"

#include <QDateTime>
#include <map>
#include <string>

#include "ecserver/store/EcStore.h"
#include "host/BillStatus.h"
#include "platform/forms/TzDate.h"

namespace nubra::host {

namespace {

// The columns shown per table, with their headings and how their values read; the store's
// other columns are left out. The listing's own fields come named as in the upload ("產品編號").
enum class Shown {
  kValue,     // as stored
  kTime,      // a UTC time stamp, in local time and the host's date format
  kAction,    // an uploaded row's action, in Chinese
  kBillCode,  // a bill status code with its meaning for the row's kind
};
struct Column {
  const char* name;
  const char* heading;
  Shown shown = Shown::kValue;
};
const std::vector<Column> kProductColumns = {
    {"kind", "類型"},          {"產品編號", "產品編號"},    {"品名規格", "品名規格"},
    {"售價", "售價"},         {"特價", "特價"},  {"上架數量", "上架數量"},
    {"產品描述", "產品描述"}, {"大圖示", "大圖示"}, {"large_size", "大圖位元組"},
    {"小圖示", "小圖示"}, {"small_size", "小圖位元組"}, {"異動人員", "異動人員"},
    {"arrived", "收到時間", Shown::kTime}};
const std::vector<Column> kUploadColumns = {
    {"id", "編號"}, {"kind", "類型"}, {"row_count", "筆數"}, {"arrived", "收到時間", Shown::kTime}};
const std::vector<Column> kUploadRowColumns = {
    {"upload_id", "上傳編號"}, {"seq", "序"},          {"action", "動作", Shown::kAction},
    {"產品編號", "產品編號"},   {"品名規格", "品名規格"},   {"上架", "上架"},
    {"大圖示", "大圖示"}, {"large_size", "大圖位元組"}, {"小圖示", "小圖示"},
    {"small_size", "小圖位元組"}};
const std::vector<Column> kBillColumns = {
    {"id", "編號"}, {"kind", "類型"}, {"bill", "單據編號"}, {"code", "狀態碼", Shown::kBillCode},
    {"arrived", "收到時間", Shown::kTime}};

QString ValueText(const ec::StoreValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return QString::number(*i);
  if (const auto* d = std::get_if<double>(&v)) return QString::number(*d, 'g', 15);
  if (const auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
  return QString();
}

QString ActionText(const std::string& action) {
  static const std::map<std::string, const char*> kActions = {
      {"added", "新增"}, {"modified", "修改"}, {"unchanged", "未變更"}, {"deleted", "下架"}};
  auto it = kActions.find(action);
  return it != kActions.end() ? QString::fromUtf8(it->second) : QString::fromStdString(action);
}

// The text of row[at] as the column shows it; `kindAt` is the row's kind column (or past
// the row's end).
QString CellText(const std::vector<ec::StoreValue>& row, size_t at, size_t kindAt, Shown shown,
                 const DateDisplay& dates) {
  const ec::StoreValue& v = row.at(at);
  const auto* text = std::get_if<std::string>(&v);
  if (!text || shown == Shown::kValue) return ValueText(v);
  switch (shown) {
    case Shown::kTime:
      return LocalTimeText(*text, dates);
    case Shown::kAction:
      return ActionText(*text);
    case Shown::kBillCode: {
      const auto* kind = kindAt < row.size() ? std::get_if<int64_t>(&row[kindAt]) : nullptr;
      return kind ? BillCodeText(*kind, *text) : ValueText(v);
    }
    case Shown::kValue:
      break;
  }
  return ValueText(v);
}

EcTable Pick(const char* title, const ec::StoreTable& table, const std::vector<Column>& columns,
             const DateDisplay& dates) {
  EcTable out;
  out.title = QString::fromUtf8(title);
  std::vector<std::pair<size_t, Shown>> index;
  size_t kindAt = table.columns.size();
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (table.columns[i] == "kind") kindAt = i;
  for (const Column& c : columns) {
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (table.columns[i] == c.name) {
        index.emplace_back(i, c.shown);
        out.headers << QString::fromUtf8(c.heading);
      }
    }
  }
  for (const auto& row : table.rows) {
    QStringList cells;
    for (auto [i, shown] : index) cells << CellText(row, i, kindAt, shown, dates);
    out.rows.push_back(cells);
  }
  return out;
}

int DisplayWidth(const QString& s) {
  int w = 0;
  for (QChar c : s) w += c.unicode() >= 0x1100 ? 2 : 1;
  return w;
}

}  // namespace

QString LocalTimeText(std::string_view utc, const DateDisplay& dates) {
  const QString text = QString::fromUtf8(utc.data(), static_cast<qsizetype>(utc.size()));
  const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) return text;
  const QDateTime local = t.toLocalTime();
  const std::u16string day =
      TzDateDisplay(local.date().toString(QStringLiteral("yyyyMMdd")).toStdU16String(),
                    static_cast<uint8_t>(dates.calendar), dates.format);
  return QString::fromStdU16String(day) + u' ' + local.time().toString(QStringLiteral("HH:mm:ss"));
}

std::vector<EcTable> ReadEcTables(const std::filesystem::path& folder) {
  return ReadEcTables(folder, DateDisplaySetting());
}

std::vector<EcTable> ReadEcTables(const std::filesystem::path& folder, const DateDisplay& dates) {
  std::error_code ec;
  if (!std::filesystem::exists(folder / "ec.sqlite", ec)) return {};
  ec::EcStore store(folder, false);
  const ec::StoreTable products = store.Products();
  EcTable listed = Pick("上架商品", products, kProductColumns, dates);
  auto column = [&](const char* name) {
    for (size_t i = 0; i < products.columns.size(); ++i)
      if (products.columns[i] == name) return i;
    return products.columns.size();
  };
  const size_t kind = column("kind"), product = column("產品編號");
  const size_t names[2] = {column("大圖示"), column("小圖示")};
  for (const auto& row : products.rows) {
    QStringList files;
    for (int which = 0; which < 2; ++which) {
      const auto* k = kind < row.size() ? std::get_if<int64_t>(&row[kind]) : nullptr;
      const auto* p = product < row.size() ? std::get_if<std::string>(&row[product]) : nullptr;
      const auto* n =
          names[which] < row.size() ? std::get_if<std::string>(&row[names[which]]) : nullptr;
      files << (k && p && n && !n->empty()
                    ? QString::fromStdString(
                          store.PicturePath(static_cast<int16_t>(*k), *p, which, *n).string())
                    : QString());
    }
    listed.pictures.push_back(files);
  }
  return {listed, Pick("上傳紀錄", store.Uploads(), kUploadColumns, dates),
          Pick("上傳明細", store.UploadRows(), kUploadRowColumns, dates),
          Pick("單據狀態", store.BillStatuses(), kBillColumns, dates)};
}

QString EcTablesText(const std::vector<EcTable>& tables) {
  QString out;
  for (const EcTable& t : tables) {
    out += QStringLiteral("%1 (%2 筆)\n").arg(t.title).arg(t.rows.size());
    std::vector<int> widths;
    for (const QString& h : t.headers) widths.push_back(DisplayWidth(h));
    for (const auto& row : t.rows)
      for (int i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    auto line = [&](const QStringList& cells) {
      QString l = QStringLiteral("  ");
      for (int i = 0; i < cells.size(); ++i) {
        l += cells[i];
        if (i + 1 < cells.size()) l += QString(widths[i] - DisplayWidth(cells[i]) + 2, u' ');
      }
      out += l + u'\n';
    };
    line(t.headers);
    for (const auto& row : t.rows) line(row);
  }
  return out;
}

}  // namespace nubra::host
