#include "host/ProductSelectDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "host/DialogButtons.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"

namespace nubra::host {

namespace {

QString Text(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? QString() : QString::fromStdU16String(CStr(v));
}

QTableWidgetItem* Cell(const QString& text, Qt::Alignment align = Qt::AlignLeft) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(align | Qt::AlignVCenter);
  return item;
}

// A number as the cell's value, so that sorting by its column goes by size.
QTableWidgetItem* NumberCell(const QVariant& number) {
  QTableWidgetItem* item = Cell(QString(), Qt::AlignRight);
  if (number.isValid()) item->setData(Qt::DisplayRole, number);
  return item;
}

}  // namespace

ProductSelectDialog::ProductSelectDialog(ADODB::Connection& conn, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("ProductSelectDialog"));
  setWindowTitle(QStringLiteral("產品選擇"));
  resize(640, 480);
  auto* layout = new QVBoxLayout(this);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(new QLabel(QStringLiteral("搜尋 (產品編號或品名):")));
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(QStringLiteral("例如 A001 或 保溫杯"));
  search_->setClearButtonEnabled(true);
  searchRow->addWidget(search_, 1);
  layout->addLayout(searchRow);

  table_ = new QTableWidget(0, 4);
  table_->setObjectName(QStringLiteral("products"));
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("產品編號"), QStringLiteral("品名規格"), QStringLiteral("建議售價"),
       QStringLiteral("現有數量")});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes on to 確定 and 取消; the arrows move within the table.
  table_->setTabKeyNavigation(false);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

  Ref<ADODB::Recordset> rs = conn.Execute(
      u"Select 產品編號,品名規格,建議售價,現有數量 From comProduct Order By 產品編號");
  while (!rs->IsEOF()) {
    int row = table_->rowCount();
    table_->insertRow(row);
    table_->setItem(row, 0, Cell(Text(rs->FieldValue(0))));
    table_->setItem(row, 1, Cell(Text(rs->FieldValue(1))));
    const Variant price = rs->FieldValue(2), qty = rs->FieldValue(3);
    table_->setItem(row, 2,
                    NumberCell(price.IsNull() ? QVariant() : QVariant(std::llround(CDbl(price)))));
    table_->setItem(row, 3, NumberCell(qty.IsNull() ? QVariant() : QVariant(CLng(qty))));
    rs->MoveNext();
  }
  rs->Close();
  // A click on a heading sorts the list by that column (again: the other way).
  table_->setSortingEnabled(true);
  table_->sortByColumn(0, Qt::AscendingOrder);
  table_->resizeColumnToContents(0);
  layout->addWidget(table_, 1);

  count_ = new QLabel;
  layout->addWidget(count_);
  AddOkCancel(*this, *layout);

  connect(search_, &QLineEdit::textChanged, this, &ProductSelectDialog::ApplySearch);
  connect(table_, &QTableWidget::itemSelectionChanged, this, &ProductSelectDialog::UpdateCount);
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
  UpdateCount();
}

void ProductSelectDialog::ApplySearch(const QString& text) {
  const QString needle = text.trimmed();
  for (int row = 0; row < table_->rowCount(); ++row) {
    bool match = needle.isEmpty() ||
                 table_->item(row, 0)->text().contains(needle, Qt::CaseInsensitive) ||
                 table_->item(row, 1)->text().contains(needle, Qt::CaseInsensitive);
    table_->setRowHidden(row, !match);
    // A row the search hides is no longer chosen.
    if (!match)
      for (int col = 0; col < table_->columnCount(); ++col) table_->item(row, col)->setSelected(false);
  }
  UpdateCount();
}

void ProductSelectDialog::UpdateCount() {
  int shown = 0;
  for (int row = 0; row < table_->rowCount(); ++row) shown += table_->isRowHidden(row) ? 0 : 1;
  count_->setText(QStringLiteral("共 %1 項產品，已選 %2 項 (可按 Ctrl 或 Shift 多選)")
                      .arg(shown)
                      .arg(ChosenNumbers().size()));
}

QStringList ProductSelectDialog::ShownNumbers() const {
  QStringList out;
  for (int row = 0; row < table_->rowCount(); ++row)
    if (!table_->isRowHidden(row)) out << table_->item(row, 0)->text();
  return out;
}

bool ProductSelectDialog::SelectNumbers(const QStringList& numbers) {
  table_->clearSelection();
  int found = 0;
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (table_->isRowHidden(row) || !numbers.contains(table_->item(row, 0)->text())) continue;
    for (int col = 0; col < table_->columnCount(); ++col) table_->item(row, col)->setSelected(true);
    ++found;
  }
  return found == numbers.size();
}

QStringList ProductSelectDialog::ChosenNumbers() const {
  QStringList out;
  for (int row = 0; row < table_->rowCount(); ++row)
    if (!table_->isRowHidden(row) && table_->item(row, 0)->isSelected())
      out << table_->item(row, 0)->text();
  return out;
}

}  // namespace nubra::host
