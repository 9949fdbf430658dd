// The grid's two costs that grow with use: scrolling page by page through an
// owner that serves rows from memory (per page, at 1,000,000 rows against 1,000
// rows: reading must not depend on the data's size), and one full repaint of a
// 30-row, 15-column window against Qt's QTableView over a QAbstractTableModel
// holding the same values. Prints both ratios.

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTableView>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/support/BenchRatios.h"
#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/forms/Screen.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridCore.h"

namespace {

// Measures two separate things: paging through a GridCore fed by an owner, and repainting a full
// window of DBGrid beside QTableView. The grid pulls its rows through UnboundReadData, which
// ArrayOwner answers from arrays and TextOwner from computed texts, both using position + 1 as the
// bookmark. TextModel gives Qt the same texts through CellValue, so the two repaints draw equal
// content. Main sets the sizes, registers the runs and prints one ratio for each subject.
bool Small() { return std::getenv("NUBRA_BENCH_SMALL") != nullptr; }

// Rows held in memory as plain arrays; bookmarks are positions + 1 as Doubles.
class ArrayOwner : public nubra::DBGridEvents {
 public:
  // prices_ takes its size from ids_, which is correct because ids_ is declared first and members
  // are initialized in that order.
  explicit ArrayOwner(int32_t rows) : ids_(static_cast<size_t>(rows)), prices_(ids_.size()) {
    for (int32_t i = 0; i < rows; ++i) {
      ids_[static_cast<size_t>(i)] = 100000 + i;
      prices_[static_cast<size_t>(i)] = 10.5 + i % 97;
    }
    // Fifty names are enough for any row count, as rows reuse them by position modulo 50.
    for (int i = 0; i < 50; ++i) {
      std::u16string name = u"品名規格";
      name += static_cast<char16_t>(u'甲' + i);
      names_.push_back(name);
    }
  }
  int32_t Size() const { return static_cast<int32_t>(ids_.size()); }

  // Fills the buffer by index arithmetic, so the cost depends on the rows requested and not on
  // where they lie. With prior set it walks backwards and the nearest row comes first.
  void UnboundReadData(nubra::RowBuffer& buf, nubra::Variant& start, bool prior) override {
    int32_t pos;
    if (start.IsNull()) {
      pos = prior ? Size() - 1 : 0;
    } else {
      // The bookmarked row itself is left out. Bookmark 30 is position 29, so reading forward
      // starts at 30 and reading backward at 28.
      pos = static_cast<int32_t>(start.AsDouble()) - 1 + (prior ? -1 : 1);
    }
    int32_t step = prior ? -1 : 1, want = buf.RowCount(), i = 0;
    for (; i < want && pos >= 0 && pos < Size(); ++i, pos += step) {
      size_t p = static_cast<size_t>(pos);
      buf.SetBookmark(i, nubra::Variant(static_cast<double>(pos + 1)));
      buf.SetValue(i, 0, nubra::Variant(ids_[p]));
      buf.SetValue(i, 1, nubra::Variant(names_[p % names_.size()]));
      buf.SetValue(i, 2, nubra::Variant(prices_[p]));
    }
    // Tells the grid how many rows were really filled; at either end of the data this is less than
    // requested, down to 0.
    buf.SetRowCount(i);
  }

 private:
  std::vector<int32_t> ids_;
  std::vector<double> prices_;
  std::vector<std::u16string> names_;
};

// Gives the columns fields and captions FA, FB and so on, up to FO for 15, each 1000 twips wide.
// The field is set before the caption, which is copied from it.
void AddColumns(nubra::GridCore& g, int count) {
  for (int16_t i = 0; i < count; ++i) {
    nubra::Column& c = g.GetColumns().Add(i);
    std::u16string name = u"F";
    name += static_cast<char16_t>(u'A' + i);
    c.SetDataField(name);
    c.SetCaption(c.DataField());
    c.SetVisible(true);
    c.SetWidth(1000);
  }
}

void BM_ScrollPages(benchmark::State& state) {
  // Declared before the grid, so it is destroyed after it and the grid's owner pointer never
  // dangles.
  ArrayOwner owner(static_cast<int32_t>(state.range(0)));
  nubra::GridCore grid;
  AddColumns(grid, 3);
  grid.SetOwner(&owner);
  grid.SetViewSize(4000, grid.HeaderHeight() + 30 * grid.RowHeight());
  grid.SetApproxCount(owner.Size());
  int64_t pages = 0;
  for (auto _ : state) {
    grid.Refresh();
    int32_t page = grid.PageRows();
    while (true) {
      nubra::Variant top = grid.FirstRow();
      grid.InputScrollBy(page);
      ++pages;
      // A scroll that no longer changes the first row ends the pass, and it is counted as a page
      // too.
      if (grid.FirstRow() == top) break;
    }
  }
  state.counters["pages"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
}

std::u16string Digits(int n) {
  std::string s = std::to_string(n);
  // Copying char by char into UTF-16 is correct here because decimal digits are ASCII.
  return std::u16string(s.begin(), s.end());
}

// The same values for both repaints: 15 columns of short texts.
std::u16string CellValue(int row, int col) {
  std::u16string v = u"值";
  v += static_cast<char16_t>(u'A' + col);
  v += Digits(row);
  return v;
}

constexpr int kRows = 30;
constexpr int kCols = 15;

// Follows the same bookmark rule as ArrayOwner over 30 fixed rows, but fills whatever columns the
// buffer has and builds each text on request, as TextModel does.
class TextOwner : public nubra::DBGridEvents {
 public:
  void UnboundReadData(nubra::RowBuffer& buf, nubra::Variant& start, bool prior) override {
    int pos = start.IsNull() ? (prior ? kRows - 1 : 0)
                             : static_cast<int>(start.AsDouble()) - 1 + (prior ? -1 : 1);
    int i = 0;
    for (; i < buf.RowCount() && pos >= 0 && pos < kRows; ++i, pos += prior ? -1 : 1) {
      buf.SetBookmark(i, nubra::Variant(static_cast<double>(pos + 1)));
      for (int16_t c = 0; c < buf.ColumnCount(); ++c)
        buf.SetValue(i, c, nubra::Variant(CellValue(pos, c)));
    }
    buf.SetRowCount(i);
  }
};

class TextModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& = {}) const override { return kRows; }
  int columnCount(const QModelIndex& = {}) const override { return kCols; }
  QVariant data(const QModelIndex& index, int role) const override {
    // Other roles get an empty value, so Qt falls back on its default font, colours and alignment.
    if (role != Qt::DisplayRole) return {};
    std::u16string v = CellValue(index.row(), index.column());
    return QString::fromUtf16(v.data(), static_cast<qsizetype>(v.size()));
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    // Yields the captions FA to FO, the same as AddColumns gives the DBGrid.
    if (o == Qt::Horizontal) return QString("F%1").arg(QChar('A' + section));
    return QVariant();
  }
};

struct PaintForm : nubra::Form {
  PaintForm() : Form(u"frmBench") {}
  nubra::DBGrid dbg{*this, u"dbgBench"};
};

void BM_RepaintDBGrid(benchmark::State& state) {
  nubra::EnsureGuiApplication();
  TextOwner owner;
  PaintForm form;
  nubra::DBGrid& g = form.dbg;
  AddColumns(g, kCols);
  g.SetOwner(&owner);
  // Sized in twips to hold the selector, all 15 columns and all 30 rows, so a repaint covers every
  // cell.
  float w = g.RecordSelectorWidth() + kCols * 1000 + 300,
        h = g.HeaderHeight() + kRows * g.RowHeight();
  form.SetClientSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  g.Move(0, 0, w, h);
  g.Refresh();
  QWidget* view = g.InputWidget();
  // Created after the form and grid have their final size, because the image takes its size from
  // the widget.
  QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
  view->render(&image);  // first display: the rows are read here, not in the loop
  for (auto _ : state) {
    view->render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}

void BM_RepaintQTableView(benchmark::State& state) {
  nubra::EnsureGuiApplication();
  TextModel model;
  QTableView view;
  view.setModel(&model);
  // Twips become pixels here so that rows and columns match the DBGrid's scale; at 96 DPI, 225
  // twips are 15 pixels.
  int rowPx = nubra::TwipsToPixelsY(225), colPx = nubra::TwipsToPixelsX(1000);
  view.verticalHeader()->setDefaultSectionSize(rowPx);
  // Without this a style's larger minimum could override the row height and fewer rows would fit.
  view.verticalHeader()->setMinimumSectionSize(1);
  view.horizontalHeader()->setDefaultSectionSize(colPx);
  view.horizontalHeader()->setFixedHeight(rowPx);
  view.verticalHeader()->setFixedWidth(nubra::TwipsToPixelsX(240));
  view.resize(nubra::TwipsToPixelsX(240) + kCols * colPx + 20, rowPx * (kRows + 1) + 4);
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  // The first render settles layout and caches before timing starts, as in the DBGrid benchmark.
  view.render(&image);
  for (auto _ : state) {
    view.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The sizes stay far apart in both modes, 1000 to 1 or 100 to 1, so a page cost that grew with
  // the data would show in the ratio.
  int64_t big = Small() ? 20000 : 1000000, little = Small() ? 200 : 1000;
  benchmark::RegisterBenchmark("BM_ScrollPages/large", BM_ScrollPages)
      ->Arg(big)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ScrollPages/small", BM_ScrollPages)
      ->Arg(little)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_RepaintDBGrid", BM_RepaintDBGrid)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_RepaintQTableView", BM_RepaintQTableView)
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  // Scrolling is compared per page drawn.
  nubra::bench::RatioReporter reporter("pages");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The row count is part of the run's name, since the library adds the argument to it; the
  // repaint runs take no argument and keep their plain names.
  reporter.PrintRatio("BM_ScrollPages/large/" + std::to_string(big),
                      "BM_ScrollPages/small/" + std::to_string(little),
                      "time per page, large / small data");
  reporter.PrintRatio("BM_RepaintDBGrid", "BM_RepaintQTableView", "full repaint, DBGrid / QTableView");
  return reporter.Finish();
}
