#pragma once
// The host's description picker (GetProdDescription): the detail descriptions of one
// product from comProdDetail, codes and texts, and an editor holding the description;
// choosing a row puts its text into the editor, and the editor's text is the answer.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QTableWidget;

namespace ADODB {
class Connection;
}

namespace nubra::host {

class DescriptionDialog : public QDialog {
  Q_OBJECT
 public:
  DescriptionDialog(ADODB::Connection& conn, const QString& productNo, const QString& nameSpec,
                    const QString& current, QWidget* parent = nullptr);

  QTableWidget* Table() const { return table_; }
  QPlainTextEdit* Editor() const { return editor_; }
  // Chooses the description of `code`; false when the product has none of that code.
  bool ChooseCode(const QString& code);
  QString Description() const;

 private:
  QTableWidget* table_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
};

}  // namespace nubra::host
