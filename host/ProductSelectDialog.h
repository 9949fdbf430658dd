#pragma once
// The host's product selection window (GetSelView "ComProduct"): the products of
// comProduct in a list, a search box that keeps the rows whose product number or name
// contains the text (letter case ignored), and selection of several rows (Ctrl, Shift,
// or dragging). The products are read once, when the window opens.

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;
class QTableWidget;
class QLabel;

namespace ADODB {
class Connection;
}

namespace nubra::host {

class ProductSelectDialog : public QDialog {
  Q_OBJECT
 public:
  ProductSelectDialog(ADODB::Connection& conn, QWidget* parent = nullptr);

  QLineEdit* SearchBox() const { return search_; }
  QTableWidget* Table() const { return table_; }
  // The product numbers of the rows shown, in order.
  QStringList ShownNumbers() const;
  // Selects the shown rows of these numbers (others are deselected); false when a number
  // is not shown.
  bool SelectNumbers(const QStringList& numbers);
  // The chosen product numbers in list order.
  QStringList ChosenNumbers() const;

 private:
  void ApplySearch(const QString& text);
  void UpdateCount();

  QLineEdit* search_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* count_ = nullptr;
};

}  // namespace nubra::host
