#include "platform/forms/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>

#include "platform/forms/App.h"
#include "platform/forms/detail/FileTimes.h"

namespace nubra {

namespace {

class QtFileDialogPresenter final : public FileDialogPresenter {
 public:
  std::optional<std::u16string> OpenFile(const FileDialogRequest& request) override {
    EnsureGuiApplication();
    QStringList filters;
    for (const FileFilter& f : request.filters) {
      QString patterns = QString::fromStdU16String(f.patterns);
      patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
      filters << QString::fromStdU16String(f.display) + QStringLiteral(" (") + patterns +
                     QLatin1Char(')');
    }
    QFileDialog dialog(DialogOwner(), QString::fromStdU16String(request.title));
    dialog.setWindowModality(Qt::ApplicationModal);
    // Qt's own dialog (a native one, where a desktop provides it, shows dates its own way);
    // its detail view's type and "modified" columns as wide as their texts.
    dialog.setProxyModel(new FileTimesProxy(QLocale::system(), &dialog));
    if (auto* details = dialog.findChild<QTreeView*>()) {
      for (int column : {2, 3})
        details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    QString initial = QString::fromStdU16String(request.initialPath);
    if (!initial.isEmpty()) {
      QFileInfo info(initial);
      if (info.isDir()) {
        dialog.setDirectory(initial);
      } else {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
      }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdU16String();
  }
};

FileDialogPresenter* gFileDialogPresenter = nullptr;

}  // namespace

std::vector<FileFilter> ParseFileFilter(std::u16string_view filter) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= filter.size(); ++i) {
    if (i == filter.size() || filter[i] == u'|') {
      parts.emplace_back(filter.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<FileFilter> filters;
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i + 1].empty()) filters.push_back({parts[i], parts[i + 1]});
  return filters;
}

FileDialogPresenter* SetFileDialogPresenter(FileDialogPresenter* presenter) {
  return std::exchange(gFileDialogPresenter, presenter);
}

std::optional<std::u16string> ShowOpenFileDialog(const FileDialogRequest& request) {
  static QtFileDialogPresenter qt;
  FileDialogPresenter& p = gFileDialogPresenter ? *gFileDialogPresenter : qt;
  return p.OpenFile(request);
}

}  // namespace nubra
