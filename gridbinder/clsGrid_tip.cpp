// clsGrid: the message tip window. For a column whose ShowMessage mode is not
// 0 the binder shows a picture box beside the current cell listing the lines
// the host gives through SetColumnState ("caption：value"). In mode 2 it is a
// pick list: Shift+Down/Up in the grid moves into it, Shift+Down/Up move the
// highlight, Shift+Enter or a click puts the line's value into the cell; any
// other key goes back to the grid as the same key.
//
// The tip is a control that the binder adds to the grid's form under a name of
// its own (TipWindowName) and finds by that name whenever it needs it, so a tip
// that the form has unloaded is simply gone; the binder never holds a pointer
// to it.

#include <algorithm>
#include <cmath>

#include "gridbinder/clsGrid.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/forms/Color.h"
#include "platform/forms/Form.h"
#include "platform/forms/PictureBox.h"
#include "platform/forms/Screen.h"
#include "platform/forms/SendKeys.h"
#include "platform/grid/DBGrid.h"

namespace nubra {
namespace {

constexpr std::u16string_view kTipBaseName = u"picShowMsg";
constexpr std::u16string_view kCaptionColon = u"：";

// A line's caption or value as text; Null and Empty show as nothing.
std::u16string LineText(const Variant& v) {
  const Variant& d = v.Deref();
  if (d.IsNull() || d.IsEmpty()) return {};
  return CStr(d);
}

}  // namespace

std::u16string clsGrid::TipWindowName() const {
  if (!dbgUse) return std::u16string(kTipBaseName);
  std::u16string name = std::u16string(kTipBaseName) + dbgUse->Name();
  if (dbgUse->Index() >= 0) name += u"_" + CStr(Variant(dbgUse->Index()));
  return name;
}

PictureBox* clsGrid::TipWindow() const {
  if (!dbgUse) return nullptr;
  return dynamic_cast<PictureBox*>(dbgUse->Parent().Controls().Find(TipWindowName()));
}

int32_t clsGrid::TipLineCount() const { return vTipData.IsArray() ? vTipData.AsArray().Count() : 0; }

// The host's lines are usable when HeadLine and Datas are arrays with the same
// bounds and every entry reads as text; otherwise the host is told why.
bool clsGrid::TipLinesUsable(const Variant& headLine) {
  std::u16string why;
  if (!headLine.IsArray()) {
    why = u"SetColumnState: HeadLine 必須是陣列。";
  } else if (!vTipData.IsArray() || vTipData.AsArray().LBound() != headLine.AsArray().LBound() ||
             vTipData.AsArray().UBound() != headLine.AsArray().UBound()) {
    why = u"SetColumnState: Datas 必須是與 HeadLine 同樣大小的陣列。";
  } else {
    try {
      for (const Variant& v : headLine.AsArray().Items()) LineText(v);
      for (const Variant& v : vTipData.AsArray().Items()) LineText(v);
    } catch (const ComError&) {
      why = u"SetColumnState: 提示資料必須是文字或數值。";
    }
  }
  if (why.empty()) return true;
  sLastError = std::move(why);
  RaiseErrorOccur(gridaction::kHostDataRefused, -1, sLastError);
  return false;
}

void clsGrid::ShowTipWindow() {
  const ColumnInfo* info = CurrentColumnInfo();
  if (!info || info->ShowMessage == 0) {
    RemoveTipWindow();
    return;
  }
  DBGrid& g = *dbgUse;
  std::u16string field = g.GetColumns()[g.Col()].DataField();
  vTipData = Variant();
  Variant headLine;
  if (owner_) owner_->SetColumnState(field, headLine, vTipData);
  if (headLine.Deref().IsEmpty() || !TipLinesUsable(headLine.Deref()) ||
      headLine.Deref().AsArray().Count() == 0) {
    RemoveTipWindow();
    return;
  }
  std::vector<std::u16string> captions, values;
  for (const Variant& v : headLine.Deref().AsArray().Items())
    captions.push_back(LineText(v) + std::u16string(kCaptionColon));
  for (const Variant& v : vTipData.AsArray().Items()) values.push_back(LineText(v));

  std::u16string name = TipWindowName();
  PictureBox* existing = TipWindow();
  PictureBox& tip = existing ? *existing : CreateTipWindow(name);
  float capW = 0, valW = 0;
  for (const auto& c : captions) capW = std::max(capW, tip.TextWidth(c));
  for (const auto& v : values) valW = std::max(valW, tip.TextWidth(v));
  sngTipLineHeight = tip.TextHeight(u"A") + 60;
  tip.SetWidth(static_cast<int32_t>(std::lround(valW + capW + 180)));
  tip.SetHeight(static_cast<int32_t>(
      std::lround(static_cast<float>(captions.size()) * sngTipLineHeight + 60)));
  iTipLine = -1;
  PlaceTipWindow();
  // The host may have been re-entered meanwhile; draw only a tip still there.
  if (PictureBox* shown = TipWindow()) DrawTipWindow(*shown, captions, values, capW);
}

PictureBox& clsGrid::CreateTipWindow(const std::u16string& name) {
  PictureBox& tip = dbgUse->Parent().Controls().Add<PictureBox>(name);
  tip.SetVisible(false);
  tip.SetAppearance(0);
  tip.SetBorderStyle(1);
  tip.SetBackColor(vbInfoBackground);
  tip.SetForeColor(vbInfoText);
  tip.SetAutoRedraw(true);
  tip.SetTabStop(false);
  tip.SetTag(u"RS(N/A)");
  tip.ZOrder(0);
  tip.OnGotFocus = [this] { TipGotFocus(); };
  tip.OnLostFocus = [this] { TipLostFocus(); };
  tip.OnKeyUp = [this](int16_t& keyCode, int16_t shift) { TipKeyUp(keyCode, shift); };
  tip.OnMouseMove = [this](int16_t, int16_t, float, float y) { TipMouseMove(y); };
  tip.OnClick = [this] { TipClick(); };
  return tip;
}

void clsGrid::DrawTipWindow(PictureBox& tip, const std::vector<std::u16string>& captions,
                            const std::vector<std::u16string>& values, float capW) {
  PixelRect capRect{TwipsToPixelsX(60), TwipsToPixelsY(30), TwipsToPixelsX(capW + 60),
                    TwipsToPixelsY(sngTipLineHeight)};
  PixelRect valRect{TwipsToPixelsX(capW + 120), TwipsToPixelsY(30),
                    TwipsToPixelsX(tip.Width() - 60), TwipsToPixelsY(sngTipLineHeight)};
  int32_t step = TwipsToPixelsY(sngTipLineHeight);
  tip.Cls();
  for (size_t k = 0; k < captions.size(); ++k) {
    tip.DrawText(captions[k], capRect, DT_RIGHT);
    tip.DrawText(values[k], valRect, DT_RIGHT);
    OffsetRect(capRect, 0, step);
    OffsetRect(valRect, 0, step);
  }
}

void clsGrid::RemoveTipWindow() {
  if (TipWindow()) {
    dbgUse->Parent().Controls().Remove(TipWindowName());
    vTipData = Variant();
  }
  iTipLine = -1;
}

void clsGrid::HideTipWindow() {
  if (PictureBox* tip = TipWindow()) tip->SetVisible(false);
  iTipLine = -1;
}

void clsGrid::PlaceTipWindow() {
  PictureBox* tip = TipWindow();
  if (!tip) return;
  DBGrid& g = *dbgUse;
  const ColumnInfo* info = CurrentColumnInfo();
  int16_t c = g.Col();
  int32_t r = g.Row();
  if (!info || info->ShowMessage == 0 || c < 0 || c >= g.LeftCol() + g.VisibleCols() || r < 0) {
    tip->SetVisible(false);
    iTipLine = -1;
    return;
  }
  const Form& form = g.Parent();
  const Column& col = g.GetColumns()[c];
  float w = static_cast<float>(tip->Width());
  float h = static_cast<float>(tip->Height());
  float x = static_cast<float>(g.Left()) + col.Left() + 100;
  if (x + w > static_cast<float>(form.ScaleWidth())) x = x - w + col.Width();
  float y;
  if (r + 1 < g.VisibleRows()) {
    y = static_cast<float>(g.Top()) + g.RowTop(r + 1) + 30;
    if (y + h > static_cast<float>(form.ScaleHeight())) y = y - h - g.RowHeight() - 60;
  } else {
    y = static_cast<float>(g.Top()) + g.RowTop(r) - h - 60;
  }
  tip->Move(std::round(x), std::round(y));
  tip->SetVisible(true);
}

void clsGrid::InvertTipLine() {
  PictureBox* tip = TipWindow();
  if (!tip || iTipLine < 0) return;
  tip->SetDrawMode(vbXorPen);
  double top = iTipLine * static_cast<double>(sngTipLineHeight);
  tip->Line(60, top, 60 + tip->Width() - 120, top + sngTipLineHeight, vbHighlight,
            LineShape::BoxFill);
  tip->SetDrawMode(vbCopyPen);
}

void clsGrid::MoveTipLine(int16_t line) {
  if (iTipLine != -1) InvertTipLine();
  iTipLine = line;
  InvertTipLine();
}

void clsGrid::PickTipValue(const Variant& value) {
  DBGrid& g = *dbgUse;
  int16_t c = g.Col();
  if (c < 0 || c >= g.GetColumns().Count() || g.Row() < 0) return;
  Variant old(g.Text());
  Variant checked = value.Deref();
  bool failed = true;
  CheckFieldValue(c, checked, false, failed);
  if (failed) return;  // a value the field refuses is dropped silently
  Column& col = g.GetColumns()[c];
  col.SetValue(checked);
  int16_t cancel = 0;
  RaiseGridAction(gridaction::kBeforeColUpdate, old, cancel);
  // The grid's focus gain follows at once here: it must already know whether
  // the pick stands (then it only hides the tip).
  bTipPicked = cancel == 0;
  FocusGrid();
  if (cancel != 0) col.SetValue(old);
}

// The highlighted line's value into the cell. The host may have replaced the
// lines since they were drawn: a line outside them is reported, not read.
void clsGrid::PickTipLine() {
  if (iTipLine < 0) return;
  if (iTipLine >= TipLineCount()) {
    sLastError = u"提示視窗的第 " + CStr(Variant(iTipLine)) + u" 列沒有資料。";
    RaiseErrorOccur(gridaction::kHostDataRefused, -1, sLastError);
    return;
  }
  Variant value = vTipData.AsArray().Items()[static_cast<size_t>(iTipLine)];
  PickTipValue(value);
}

// ---- The tip's own notifications ----

void clsGrid::TipGotFocus() {
  const ColumnInfo* info = CurrentColumnInfo();
  if (info && info->ShowMessage == 1) FocusGrid();
}

void clsGrid::TipLostFocus() {
  if (!GridHasFocus()) {
    RemoveTipWindow();
    return;
  }
  if (iTipLine != -1) InvertTipLine();
  iTipLine = -1;
}

void clsGrid::TipKeyUp(int16_t keyCode, int16_t shift) {
  int32_t lines = TipLineCount();
  if (shift == vbkey::kShiftMask) {
    if (lines == 0) return;
    if (keyCode == vbkey::kDown) {
      MoveTipLine(static_cast<int16_t>((iTipLine + 1 + lines) % lines));
    } else if (keyCode == vbkey::kUp) {
      MoveTipLine(static_cast<int16_t>((iTipLine - 1 + lines) % lines));
    } else if (keyCode == vbkey::kReturn) {
      PickTipLine();
    }
    return;
  }
  if (shift != 0 || keyCode == vbkey::kShift) return;
  FocusGrid();
  // The key goes on to the grid as the same key; codes up to 32 (Enter, Esc,
  // Tab, Space) only return the focus, and a key with no SendKeys form is dropped.
  if (keyCode <= 32) return;
  std::u16string keys = SendKeysOfKeyCode(keyCode);
  if (!keys.empty()) SendKeys(keys);
}

void clsGrid::TipMouseMove(float y) {
  const ColumnInfo* info = CurrentColumnInfo();
  int32_t lines = TipLineCount();
  if (!info || info->ShowMessage != 2 || lines == 0) return;
  double lineHeight = std::round(sngTipLineHeight);
  if (lineHeight <= 0) return;
  double line = std::floor(std::round(y - 30) / lineHeight);
  // The border and the last line's margin lie outside the lines.
  if (line < 0 || line >= lines) return;
  if (static_cast<int16_t>(line) != iTipLine) MoveTipLine(static_cast<int16_t>(line));
}

void clsGrid::TipClick() { PickTipLine(); }

}  // namespace nubra
