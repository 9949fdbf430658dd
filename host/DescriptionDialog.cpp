/*
 * Lets the user pick one of a product's stored descriptions or edit the text by hand. The
 * constructor reads all rows into the table at once and keeps no connection or record set
 * afterwards. From then on the editor holds the answer: selecting a row, by mouse or through
 * ChooseCode, overwrites its text, and Description reads it back.
 */
#include "host/DescriptionDialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include "host/DialogButtons.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Conversions.h"

namespace nubra::host {

namespace {

// The product number as an SQL text literal: quotes doubled. The number comes from the
// listing's cell, so it is never spliced in unquoted.
std::u16string Literal(const QString& text) {
  std::u16string out = u"'";
  for (char16_t c : text.toStdU16String()) {
    out += c;
    // The second copy keeps a quote inside the literal: A'1 becomes 'A''1'.
    if (c == u'\'') out += c;
  }
  return out + u"'";
}

}  // namespace

DescriptionDialog::DescriptionDialog(ADODB::Connection& conn, const QString& productNo,
                                     const QString& nameSpec, const QString& current,
                                     QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("DescriptionDialog"));
  setWindowTitle(QStringLiteral("細項描述選擇"));
  resize(560, 420);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("產品 %1  %2").arg(productNo, nameSpec)));
  table_ = new QTableWidget(0, 2);
  table_->setObjectName(QStringLiteral("details"));
  table_->setHorizontalHeaderLabels({QStringLiteral("描述編號"), QStringLiteral("描述內容")});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the table for the next control instead of stepping through its cells.
  table_->setTabKeyNavigation(false);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  table_->setWordWrap(true);
  Ref<ADODB::Recordset> rs = conn.Execute(
      u"Select 描述編號,描述內容 From comProdDetail Where 產品編號=" + Literal(productNo) +
      u" Order By 描述編號");
  while (!rs->IsEOF()) {
    int row = table_->rowCount();
    table_->insertRow(row);
    for (int col = 0; col < 2; ++col) {
      Variant v = rs->FieldValue(col);
      // A Null field still gets an item with empty text, because the selection handler and
      // ChooseCode dereference the items without a null check.
      table_->setItem(row, col,
                      new QTableWidgetItem(v.IsNull() ? QString()
                                                      : QString::fromStdU16String(CStr(v))));
    }
    rs->MoveNext();
  }
  rs->Close();
  table_->resizeColumnToContents(0);
  layout->addWidget(table_, 1);

  layout->addWidget(new QLabel(QStringLiteral("產品描述 (可直接修改):")));
  editor_ = new QPlainTextEdit(current);
  editor_->setObjectName(QStringLiteral("description"));
  editor_->setMaximumHeight(100);
  // Tab goes on to 確定 and 取消 (a description holds no tab characters).
  editor_->setTabChangesFocus(true);
  layout->addWidget(editor_);
  // Connected after the table is filled, so the editor keeps the current description until a row
  // is chosen. An empty selection leaves the text alone, while choosing another row replaces
  // whatever was typed.
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
    auto rows = table_->selectionModel()->selectedRows();
    if (!rows.isEmpty()) editor_->setPlainText(table_->item(rows.first().row(), 1)->text());
  });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

  AddOkCancel(*this, *layout);
}

bool DescriptionDialog::ChooseCode(const QString& code) {
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (table_->item(row, 0)->text() == code) {
      // Selecting the row fires itemSelectionChanged, which copies its text into the editor; with
      // no match, both selection and editor stay as they were.
      table_->selectRow(row);
      return true;
    }
  }
  return false;
}

QString DescriptionDialog::Description() const { return editor_->toPlainText(); }

}  // namespace nubra::host
