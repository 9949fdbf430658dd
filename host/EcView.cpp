#include "host/EcView.h"

#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "host/EcTables.h"
#include "platform/core/ComError.h"

namespace nubra::host {

EcView::EcView(std::filesystem::path folder, QWidget* parent)
    : QWidget(parent), folder_(std::move(folder)) {
  setObjectName(QStringLiteral("EcView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  where_ = new QLabel;
  where_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(where_);
  tabs_ = new QTabWidget;
  auto* row = new QHBoxLayout;
  row->addWidget(tabs_, 1);
  auto* pictures = new QVBoxLayout;
  const QSize sizes[2] = {QSize(200, 150), QSize(100, 75)};
  for (int i = 0; i < 2; ++i) {
    preview_[i] = new QLabel;
    preview_[i]->setObjectName(i == 0 ? QStringLiteral("largePicture") : QStringLiteral("smallPicture"));
    preview_[i]->setFixedSize(sizes[i]);
    preview_[i]->setAlignment(Qt::AlignCenter);
    preview_[i]->setFrameShape(QFrame::Box);
    pictures->addWidget(preview_[i]);
  }
  pictures->addStretch(1);
  row->addLayout(pictures);
  layout->addLayout(row, 1);
  Reload();
}

QTableWidget* EcView::TableOf(const QString& title) const {
  for (int i = 0; i < tabs_->count(); ++i)
    if (tabs_->tabText(i).startsWith(title)) return qobject_cast<QTableWidget*>(tabs_->widget(i));
  return nullptr;
}

void EcView::Reload() {
  const int current = tabs_->currentIndex();
  for (QLabel* p : preview_) p->clear();
  while (tabs_->count() > 0) {
    QWidget* w = tabs_->widget(0);
    tabs_->removeTab(0);
    delete w;
  }
  const QString folder = QString::fromStdString(folder_.string());
  std::vector<EcTable> tables;
  try {
    tables = ReadEcTables(folder_);
  } catch (const ComError& e) {
    where_->setText(QStringLiteral("EC 端資料 (%1) 無法讀取: %2")
                        .arg(folder, QString::fromStdU16String(e.Description())));
    return;
  }
  where_->setText(tables.empty() ? QStringLiteral("EC 端資料 (%1): 尚未收到任何資料").arg(folder)
                                 : QStringLiteral("EC 端資料 (%1)").arg(folder));
  for (const EcTable& t : tables) {
    auto* table = new QTableWidget(static_cast<int>(t.rows.size()), t.headers.size());
    table->setHorizontalHeaderLabels(t.headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    for (size_t r = 0; r < t.rows.size(); ++r)
      for (int c = 0; c < t.rows[r].size(); ++c)
        table->setItem(static_cast<int>(r), c, new QTableWidgetItem(t.rows[r][c]));
    table->resizeColumnsToContents();
    if (!t.pictures.empty()) {
      table->setSelectionBehavior(QAbstractItemView::SelectRows);
      table->setSelectionMode(QAbstractItemView::SingleSelection);
      const std::vector<QStringList> files = t.pictures;
      connect(table, &QTableWidget::currentCellChanged, this, [this, files](int r) {
        for (int i = 0; i < 2; ++i) {
          const QString f = r >= 0 && r < static_cast<int>(files.size()) ? files[r].value(i) : QString();
          QPixmap p(f);
          if (p.isNull()) preview_[i]->setText(f.isEmpty() ? QString() : QStringLiteral("無法讀取"));
          else preview_[i]->setPixmap(p.scaled(preview_[i]->size() - QSize(4, 4), Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation));
        }
      });
      if (table->rowCount() > 0) table->setCurrentCell(0, 0);
    }
    tabs_->addTab(table, QStringLiteral("%1 (%2)").arg(t.title).arg(t.rows.size()));
  }
  if (current >= 0 && current < tabs_->count()) tabs_->setCurrentIndex(current);
}

}  // namespace nubra::host
