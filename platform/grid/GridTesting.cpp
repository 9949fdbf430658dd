#include "platform/grid/GridTesting.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/core/Text.h"
#include "platform/forms/Screen.h"
#include "platform/forms/detail/KeyCodes.h"
#include "platform/grid/DBGrid.h"

namespace nubra::gridtesting {

std::string Show(const Variant& v) {
  char buf[64];
  switch (v.VarType()) {
    case vbEmpty:
      return "Empty";
    case vbNull:
      return "Null";
    case vbString:
      return "\"" + ToUtf8(v.AsString()) + "\"";
    case vbBoolean:
      return v.AsBoolean() ? "True" : "False";
    case vbInteger:
      return std::to_string(v.AsInteger()) + "%";
    case vbLong:
      return std::to_string(v.AsLong()) + "&";
    case vbDouble: {
      double d = v.AsDouble();
      if (std::floor(d) == d && std::fabs(d) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", d);
      } else {
        std::snprintf(buf, sizeof buf, "%g", d);
      }
      return buf;
    }
    case vbSingle:
      std::snprintf(buf, sizeof buf, "%g!", v.AsSingle());
      return buf;
    default:
      return "<" + ToUtf8(TypeName(v)) + ">";
  }
}

// ------------------------------------------------------------ MemoryOwner

void MemoryOwner::AddRow(std::vector<Variant> values) {
  rows_.push_back(Stored{nextBookmark_++, std::move(values)});
  index_[rows_.back().bookmark] = static_cast<int32_t>(rows_.size()) - 1;
}

int32_t MemoryOwner::Find(const Variant& bookmark) const {
  if (bookmark.VarType() != vbDouble) return -1;
  auto it = index_.find(bookmark.AsDouble());
  return it == index_.end() ? -1 : it->second;
}

void MemoryOwner::Reindex() {
  index_.clear();
  for (size_t i = 0; i < rows_.size(); ++i) index_[rows_[i].bookmark] = static_cast<int32_t>(i);
}

void MemoryOwner::UnboundReadData(RowBuffer& rowBuf, Variant& startLocation, bool readPriorRows) {
  ++readCalls;
  int32_t want = rowBuf.RowCount();
  int32_t size = Size();
  int32_t pos;
  if (startLocation.IsNull()) {
    pos = readPriorRows ? size - 1 : 0;
  } else {
    int32_t p = Find(startLocation);
    if (p < 0) {
      rowBuf.SetRowCount(0);
      return;
    }
    pos = readPriorRows ? p - 1 : p + 1;
  }
  int32_t step = readPriorRows ? -1 : 1;
  int32_t i = 0;
  for (; i < want && pos >= 0 && pos < size; ++i, pos += step) {
    const Stored& s = rows_[static_cast<size_t>(pos)];
    rowBuf.SetBookmark(i, Variant(s.bookmark));
    int16_t cols = rowBuf.ColumnCount();
    for (int16_t j = 0; j < cols && static_cast<size_t>(j) < s.values.size(); ++j)
      rowBuf.SetValue(i, j, s.values[static_cast<size_t>(j)]);
  }
  rowsRead += i;
  rowBuf.SetRowCount(i);
}

void MemoryOwner::UnboundWriteData(RowBuffer& rowBuf, Variant& writeLocation) {
  int32_t p = Find(writeLocation);
  if (p < 0) {
    rowBuf.SetRowCount(0);
    return;
  }
  auto& vals = rows_[static_cast<size_t>(p)].values;
  for (int16_t j = 0; j < rowBuf.ColumnCount(); ++j) {
    if (rowBuf.Value(0, j).IsNull()) continue;
    if (static_cast<size_t>(j) >= vals.size()) vals.resize(static_cast<size_t>(j) + 1);
    vals[static_cast<size_t>(j)] = rowBuf.Value(0, j);
  }
}

void MemoryOwner::UnboundAddData(RowBuffer& rowBuf, Variant& newRowBookmark) {
  std::vector<Variant> vals;
  for (int16_t j = 0; j < rowBuf.ColumnCount(); ++j) vals.push_back(rowBuf.Value(0, j));
  AddRow(std::move(vals));
  newRowBookmark = Variant(rows_.back().bookmark);
}

void MemoryOwner::UnboundDeleteRow(Variant& bookmark) {
  int32_t p = Find(bookmark);
  if (p < 0) {
    bookmark = Variant::Null();
    return;
  }
  rows_.erase(rows_.begin() + p);
  Reindex();
}

void MemoryOwner::UnboundGetRelativeBookmark(Variant& startLocation, int32_t offset,
                                             Variant& newLocation, int32_t& approximatePosition) {
  if (!answerRelative) return;
  int32_t pos;
  if (startLocation.IsNull()) {
    pos = offset > 0 ? offset - 1 : Size() + offset;
  } else {
    int32_t p = Find(startLocation);
    if (p < 0) {
      newLocation = Variant::Null();
      return;
    }
    pos = p + offset;
  }
  if (pos < 0 || pos >= Size()) {
    newLocation = Variant::Null();
    return;
  }
  newLocation = Variant(rows_[static_cast<size_t>(pos)].bookmark);
  approximatePosition = pos + 1;
}

// --------------------------------------------------------- RecordingOwner

void RecordingOwner::Note(std::string entry, const std::string& name) {
  log.push_back(std::move(entry));
  auto it = run.find(name);
  if (it != run.end() && it->second) it->second();
}

int16_t RecordingOwner::CancelFor(const std::string& name) const {
  auto it = cancel.find(name);
  return it == cancel.end() ? 0 : it->second;
}

namespace {
std::string Args(std::initializer_list<std::string> parts) {
  std::string s = "(";
  bool first = true;
  for (const auto& p : parts) {
    if (!first) s += ",";
    s += p;
    first = false;
  }
  return s + ")";
}
std::string N(int v) { return std::to_string(v); }
}  // namespace

void RecordingOwner::UnboundReadData(RowBuffer& rowBuf, Variant& startLocation,
                                     bool readPriorRows) {
  std::string entry =
      "UnboundReadData" +
      Args({Show(startLocation), readPriorRows ? "prior" : "next", N(rowBuf.RowCount())});
  MemoryOwner::UnboundReadData(rowBuf, startLocation, readPriorRows);
  reads.push_back(entry + "=" + N(rowBuf.RowCount()));
}

void RecordingOwner::UnboundWriteData(RowBuffer& rowBuf, Variant& writeLocation) {
  std::string values;
  for (int16_t j = 0; j < rowBuf.ColumnCount(); ++j)
    values += (j ? ";" : "") + Show(rowBuf.Value(0, j));
  Note("UnboundWriteData" + Args({Show(writeLocation), values}), "UnboundWriteData");
  if (refuseWrite) {
    rowBuf.SetRowCount(0);
    return;
  }
  MemoryOwner::UnboundWriteData(rowBuf, writeLocation);
}

void RecordingOwner::UnboundAddData(RowBuffer& rowBuf, Variant& newRowBookmark) {
  std::string values;
  for (int16_t j = 0; j < rowBuf.ColumnCount(); ++j)
    values += (j ? ";" : "") + Show(rowBuf.Value(0, j));
  Note("UnboundAddData" + Args({Show(newRowBookmark), values}), "UnboundAddData");
  if (refuseAdd) return;
  MemoryOwner::UnboundAddData(rowBuf, newRowBookmark);
  if (addBookmark) newRowBookmark = Variant(*addBookmark);
}

void RecordingOwner::UnboundDeleteRow(Variant& bookmark) {
  Note("UnboundDeleteRow" + Args({Show(bookmark)}), "UnboundDeleteRow");
  if (refuseDelete) {
    bookmark = Variant::Null();
    return;
  }
  MemoryOwner::UnboundDeleteRow(bookmark);
}

void RecordingOwner::BeforeColEdit(int16_t colIndex, int16_t keyAscii, int16_t& c) {
  Note("BeforeColEdit" + Args({N(colIndex), N(keyAscii)}), "BeforeColEdit");
  c = CancelFor("BeforeColEdit");
}
void RecordingOwner::ColEdit(int16_t colIndex) { Note("ColEdit" + Args({N(colIndex)}), "ColEdit"); }
void RecordingOwner::Change() { Note("Change", "Change"); }
void RecordingOwner::BeforeColUpdate(int16_t colIndex, Variant& oldValue, int16_t& c) {
  Note("BeforeColUpdate" + Args({N(colIndex), Show(oldValue)}), "BeforeColUpdate");
  c = CancelFor("BeforeColUpdate");
}
void RecordingOwner::AfterColUpdate(int16_t colIndex) {
  Note("AfterColUpdate" + Args({N(colIndex)}), "AfterColUpdate");
}
void RecordingOwner::AfterColEdit(int16_t colIndex) {
  Note("AfterColEdit" + Args({N(colIndex)}), "AfterColEdit");
}
void RecordingOwner::BeforeUpdate(int16_t& c) {
  Note("BeforeUpdate", "BeforeUpdate");
  c = CancelFor("BeforeUpdate");
}
void RecordingOwner::AfterUpdate() { Note("AfterUpdate", "AfterUpdate"); }
void RecordingOwner::BeforeInsert(int16_t& c) {
  Note("BeforeInsert", "BeforeInsert");
  c = CancelFor("BeforeInsert");
}
void RecordingOwner::OnAddNew() { Note("OnAddNew", "OnAddNew"); }
void RecordingOwner::AfterInsert() { Note("AfterInsert", "AfterInsert"); }
void RecordingOwner::BeforeDelete(int16_t& c) {
  Note("BeforeDelete", "BeforeDelete");
  c = CancelFor("BeforeDelete");
}
void RecordingOwner::AfterDelete() { Note("AfterDelete", "AfterDelete"); }
void RecordingOwner::Error(int16_t dataError, int16_t& response) {
  Note("Error" + Args({N(dataError), N(response)}), "Error");
}
void RecordingOwner::RowColChange(Variant& lastRow, int16_t lastCol) {
  Note("RowColChange" + Args({Show(lastRow), N(lastCol)}), "RowColChange");
}
void RecordingOwner::Scroll(int16_t& c) {
  Note("Scroll", "Scroll");
  c = CancelFor("Scroll");
}
void RecordingOwner::SelChange(int16_t& c) {
  Note("SelChange", "SelChange");
  c = CancelFor("SelChange");
}
void RecordingOwner::HeadClick(int16_t colIndex) {
  Note("HeadClick" + Args({N(colIndex)}), "HeadClick");
}
void RecordingOwner::ColResize(int16_t colIndex, int16_t& c) {
  Note("ColResize" + Args({N(colIndex)}), "ColResize");
  c = CancelFor("ColResize");
}
void RecordingOwner::GotFocus() { Note("GotFocus", "GotFocus"); }
void RecordingOwner::LostFocus() { Note("LostFocus", "LostFocus"); }
void RecordingOwner::KeyDown(int16_t& keyCode, int16_t& shift) {
  Note("KeyDown" + Args({N(keyCode), N(shift)}), "KeyDown");
}
void RecordingOwner::KeyPress(int16_t& keyAscii) {
  Note("KeyPress" + Args({N(keyAscii)}), "KeyPress");
  if (onKeyPress) onKeyPress(keyAscii);
}
void RecordingOwner::KeyUp(int16_t& keyCode, int16_t& shift) {
  Note("KeyUp" + Args({N(keyCode), N(shift)}), "KeyUp");
}
void RecordingOwner::MouseDown(int16_t button, int16_t shift, float, float) {
  Note("MouseDown" + Args({N(button), N(shift)}), "MouseDown");
}
void RecordingOwner::MouseUp(int16_t button, int16_t shift, float, float) {
  Note("MouseUp" + Args({N(button), N(shift)}), "MouseUp");
}
void RecordingOwner::Click() { Note("Click", "Click"); }
void RecordingOwner::DblClick() { Note("DblClick", "DblClick"); }

// -------------------------------------------------------------- GridDriver

int16_t KeyCodeOfChar(char16_t ch) {
  if (ch < 32 || ch >= 127) return 0;
  // Qt's key of a printable ASCII character is its upper-case code; the key code
  // is then the one real key presses get.
  int key = (ch >= u'a' && ch <= u'z') ? ch - u'a' + u'A' : ch;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(ch)));
  return VbKeyCode(press);
}

namespace {
// Characters typed with Shift on the US layout.
bool TypedWithShift(char16_t ch) {
  return (ch >= u'A' && ch <= u'Z') ||
         std::u16string_view(u"~!@#$%^&*()_+{}|:\"<>?").find(ch) != std::u16string_view::npos;
}
}  // namespace

void GridDriver::Type(std::u16string_view text) {
  for (char16_t ch : text) {
    if (ch >= 128) {
      g_.InputCommit(std::u16string_view(&ch, 1));
      continue;
    }
    int16_t code = KeyCodeOfChar(ch);
    int16_t shift = TypedWithShift(ch) ? vbkey::kShiftMask : 0;
    g_.InputKeyDown(code, shift, std::u16string_view(&ch, 1));
    g_.InputKeyUp(code, shift);
  }
}

void GridDriver::Key(int16_t keyCode, int16_t shift) {
  std::u16string text;
  switch (keyCode) {
    case vbkey::kEscape:
      text = u"\x1b";
      break;
    case vbkey::kBack:
      text = u"\b";
      break;
    case vbkey::kReturn:
      text = u"\r";
      break;
    case vbkey::kTab:
      text = u"\t";
      break;
    default:
      break;
  }
  g_.InputKeyDown(keyCode, shift, text);
  g_.InputKeyUp(keyCode, shift);
}

float GridDriver::CellX(int16_t col) const { return g_.GetColumns()[col].Left() + 30.0f; }
float GridDriver::CellY(int32_t row) const { return g_.RowTop(row) + 30.0f; }

void GridDriver::Click(int32_t row, int16_t col, int16_t shift) {
  g_.InputMouseDown(1, shift, CellX(col), CellY(row));
  g_.InputMouseUp(1, shift, CellX(col), CellY(row));
}

void GridDriver::DoubleClick(int32_t row, int16_t col) {
  float x = CellX(col), y = CellY(row);
  g_.InputMouseDown(1, 0, x, y);
  g_.InputMouseUp(1, 0, x, y);
  g_.InputDoubleClick(1, 0, x, y);
  g_.InputMouseUp(1, 0, x, y);
}

void GridDriver::ClickRecordSelector(int32_t row, int16_t shift) {
  float x = g_.RecordSelectorWidth() / 2, y = CellY(row);
  g_.InputMouseDown(1, shift, x, y);
  g_.InputMouseUp(1, shift, x, y);
}

void GridDriver::ClickHeading(int16_t col) {
  float x = CellX(col), y = g_.HeaderHeight() / 2;
  g_.InputMouseDown(1, 0, x, y);
  g_.InputMouseUp(1, 0, x, y);
}

namespace {

Qt::KeyboardModifiers QtModifiers(int16_t shift) {
  Qt::KeyboardModifiers m;
  if (shift & vbkey::kShiftMask) m |= Qt::ShiftModifier;
  if (shift & vbkey::kCtrlMask) m |= Qt::ControlModifier;
  if (shift & vbkey::kAltMask) m |= Qt::AltModifier;
  return m;
}

void SendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

}  // namespace

void WidgetInput::Key(int16_t keyCode, int16_t shift, std::u16string_view text) {
  QString t = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  Qt::Key key = QtKeyOf(keyCode);
  QKeyEvent press(QEvent::KeyPress, key, QtModifiers(shift), t);
  QKeyEvent release(QEvent::KeyRelease, key, QtModifiers(shift), t);
  QApplication::sendEvent(g_.InputWidget(), &press);
  QApplication::sendEvent(g_.InputWidget(), &release);
}

void WidgetInput::Type(std::u16string_view text) {
  for (char16_t ch : text) {
    // Qt's key of a printable ASCII character is its upper-case code.
    int key = (ch >= u'a' && ch <= u'z') ? ch - u'a' + u'A' : ch;
    Qt::KeyboardModifiers mods = TypedWithShift(ch) ? Qt::ShiftModifier : Qt::NoModifier;
    QKeyEvent press(QEvent::KeyPress, key, mods, QString(QChar(ch)));
    QKeyEvent release(QEvent::KeyRelease, key, mods, QString(QChar(ch)));
    QApplication::sendEvent(g_.InputWidget(), &press);
    QApplication::sendEvent(g_.InputWidget(), &release);
  }
}

void WidgetInput::Commit(std::u16string_view text) {
  QInputMethodEvent e(QString(), {});
  e.setCommitString(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  QApplication::sendEvent(g_.InputWidget(), &e);
}

namespace {

QPointF CellPixel(GridCore& g, int32_t row, int16_t col) {
  GridDriver d(g);
  return QPointF(d.CellX(col) / Screen.TwipsPerPixelX(), d.CellY(row) / Screen.TwipsPerPixelY());
}

}  // namespace

void WidgetInput::Click(int32_t row, int16_t col) {
  QPointF at = CellPixel(g_, row, col);
  SendMouse(g_.InputWidget(), QEvent::MouseButtonPress, at, Qt::LeftButton);
  SendMouse(g_.InputWidget(), QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void WidgetInput::DoubleClick(int32_t row, int16_t col) {
  QPointF at = CellPixel(g_, row, col);
  Click(row, col);
  SendMouse(g_.InputWidget(), QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  SendMouse(g_.InputWidget(), QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void WidgetInput::MoveTo(int32_t row, int16_t col) {
  SendMouse(g_.InputWidget(), QEvent::MouseMove, CellPixel(g_, row, col), Qt::NoButton);
}

}  // namespace nubra::gridtesting
