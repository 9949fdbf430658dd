#pragma once
// Plays a shop clerk in the product listing window (the library's window, reached as a
// form of the window system): the clerk's clicks, double-clicks and typing go to the real
// controls, the host's dialogs answer through the dialog hook, and the picture choice
// through the file dialog presenter. The demonstration and the end-to-end tests use it
// from inside the window's modal loop.

#include <QDate>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace nubra {
class Form;
class DBGrid;
class ScriptedFileDialog;
}  // namespace nubra

namespace nubra::host {

class ListingUser {
 public:
  // `shot` is called with a name whenever a window is worth a picture (may be empty).
  ListingUser(Form& window, std::function<void(QWidget&, const std::string&)> shot = {});
  ~ListingUser();

  // Double-clicks the product number of the grid's row `row` (the new-row line when it is
  // the row count); when the selection window opens, searches it for `search` and chooses
  // the first `count` products shown into `chosen`. False when no selection window opened.
  bool ChooseProducts(int row, const QString& search, int count, QStringList& chosen);
  // The index of the grid's new-row line (clicking down the rows until it is current).
  int NewRowLine();
  // Adds `count` products found by `search`, from the new-row line, through the
  // selection window that a double-click on the product number opens; `fill` then
  // completes each row while it is current (a row is checked when left); it gets the
  // row's index in the grid. Empty when no selection window opened.
  QStringList AddProducts(const QString& search, int count,
                          const std::function<void(int row, const QString& number)>& fill);
  // Types a product number into row `row` (the new-row line: a new row) and Enter.
  void TypeProduct(int row, const QString& number);
  // The side panel's edits of the current row: the delisting date ("yyyymmdd"), the large
  // and small pictures (each picture box double-clicked and the file chosen), the price.
  void SetDelistDate(const QString& date);
  // The same through the date field's picker button and the host's calendar; false when
  // no calendar opened.
  bool PickDelistDate(const QDate& date);
  void GivePictures(const std::filesystem::path& large, const std::filesystem::path& small);
  void SetPrice(double price);
  // Deletes row `row` with the record selector and the Delete key.
  void DeleteRow(int row);
  // Moves to row `row`, which commits the row left.
  void GoTo(int row);
  void Confirm();
  void Cancel();
  Form& Window() const { return window_; }

 private:
  DBGrid& Grid() const;

  Form& window_;
  std::function<void(QWidget&, const std::string&)> shot_;
  std::unique_ptr<ScriptedFileDialog> files_;
};

}  // namespace nubra::host
