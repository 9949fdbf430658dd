#pragma once
// A view of what the EC side holds: one tab per table of the EC store (listed products,
// uploads, uploaded rows, bill statuses), read again by Reload.

#include <QWidget>
#include <filesystem>

class QLabel;
class QTabWidget;
class QTableWidget;

namespace nubra::host {

class EcView : public QWidget {
  Q_OBJECT
 public:
  explicit EcView(std::filesystem::path folder, QWidget* parent = nullptr);

  // Reads the store again; a store that cannot be read shows why.
  void Reload();
  QTabWidget* Tabs() const { return tabs_; }
  // The table of a tab by its title, or nullptr.
  QTableWidget* TableOf(const QString& title) const;
  // The pictures shown for the chosen listed product (large, small).
  QLabel* Preview(int which) const { return preview_[which]; }

 private:
  std::filesystem::path folder_;
  QLabel* where_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QLabel* preview_[2] = {nullptr, nullptr};
};

}  // namespace nubra::host
