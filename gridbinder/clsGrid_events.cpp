// clsGrid: the grid's focus, mouse, key, typing, cell-edit and navigation
// notifications. Keys are filtered by the current column's field type (digits
// only in numeric columns, texts kept within the field size, letters upper-cased
// where the column asks for it), typed texts are checked while they are typed,
// Boolean cells are flipped by Space, F4 and double-click, and the tip window
// follows the current cell. Every occurrence goes on to the host as a
// GridAction or ErrorOccur code.

#include <algorithm>

#include "gridbinder/clsGrid.h"
#include "platform/ado/AdoEnums.h"
#include "platform/core/Text.h"
#include "platform/forms/Form.h"
#include "platform/forms/PictureBox.h"
#include "platform/grid/DBGrid.h"

namespace nubra {
namespace {

bool IsNumericType(int32_t type) { return type >= ADODB::adSmallInt && type <= ADODB::adCurrency; }
bool IsTextType(int32_t type) { return type == ADODB::adChar || type == ADODB::adVarChar; }
bool IsBooleanType(int32_t type) { return type == ADODB::adBoolean; }

int16_t Clamp16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// Sets a flag for the lifetime of the guard, also when a notification throws.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

const ColumnInfo* clsGrid::CurrentColumnInfo() const {
  if (!dbgUse) return nullptr;
  int16_t c = dbgUse->Col();
  if (c < 0 || c >= static_cast<int16_t>(ColInfo.size()) || c >= dbgUse->GetColumns().Count())
    return nullptr;
  return &ColInfo[c];
}

bool clsGrid::GridHasFocus() const {
  return dbgUse && dbgUse->Parent().ActiveControl() == static_cast<const Control*>(dbgUse);
}

void clsGrid::TakeSnapshot() {
  DBGrid& g = *dbgUse;
  sEditText = g.Text();
  iSelStart = Clamp16(g.SelStart());
  iSelLength = Clamp16(g.SelLength());
}

void clsGrid::RestoreSnapshot() {
  DBGrid& g = *dbgUse;
  FlagGuard guard(bSetText);
  // Outside the editor the cell still shows the snapshot: writing it back
  // would only mark the row changed.
  if (g.Text() != sEditText) g.SetText(sEditText);
  g.SetSelStart(iSelStart);
  g.SetSelLength(iSelLength);
}

// ---- Focus ----

void clsGrid::GotFocus() {
  RaiseGridAction(gridaction::kGotFocus, Variant::Null());
  if (bTipPicked) {
    HideTipWindow();
    bTipPicked = false;
  } else if (GridHasFocus()) {
    ShowTipWindow();
  }
}

void clsGrid::LostFocus() {
  PictureBox* tip = TipWindow();
  if (tip && dbgUse->Parent().ActiveControl() == static_cast<Control*>(tip)) return;
  RemoveTipWindow();
  RaiseGridAction(gridaction::kLostFocus, Variant::Null());
}

// ---- Mouse ----

void clsGrid::MouseDown(int16_t button, int16_t shift, float x, float y) {
  if (button == vbLeftButton) {
    lMouseRow = dbgUse->RowContaining(y);
    lMouseCol = dbgUse->ColContaining(x);
  }
  RaiseGridAction(gridaction::kMouseDown,
                  MakeArray({Variant(button), Variant(shift), Variant(x), Variant(y)}));
}

void clsGrid::MouseUp(int16_t button, int16_t shift, float x, float y) {
  RaiseGridAction(gridaction::kMouseUp,
                  MakeArray({Variant(button), Variant(shift), Variant(x), Variant(y)}));
  if (button != vbLeftButton) return;
  if (dbgUse->RowContaining(y) == lMouseRow && dbgUse->ColContaining(x) == lMouseCol &&
      lMouseRow >= 0 && lMouseCol >= 0) {
    RaiseGridAction(gridaction::kCellAction, Variant(false));
  }
}

void clsGrid::MouseMove(int16_t, int16_t, float x, float) {
  int16_t c = dbgUse->ColContaining(x);
  // Column 0 never shows a tool tip.
  std::u16string tip;
  if (c >= 1 && c < static_cast<int16_t>(ColInfo.size())) tip = ColInfo[c].ToolTip;
  if (dbgUse->ToolTipText() != tip) dbgUse->SetToolTipText(std::move(tip));
}

void clsGrid::DblClick() {
  if (lMouseRow < 0 || lMouseCol < 0) return;
  int16_t cancel = 0;
  RaiseGridAction(gridaction::kCellAction, Variant(true), cancel);
  DBGrid& g = *dbgUse;
  // Flip only the cell that was double-clicked: when the move onto it was
  // refused (or the host moved elsewhere), the current cell is another one.
  if (cancel == 0 && lMouseCol < static_cast<int32_t>(ColInfo.size()) &&
      IsBooleanType(ColInfo[lMouseCol].FieldType) && g.Col() == lMouseCol &&
      g.Row() == lMouseRow) {
    ToggleBoolCell();
  }
  if (g.EditActive()) g.SetEditActive(false);
}

// ---- Keys ----

void clsGrid::KeyDown(int16_t& keyCode, int16_t& shift) {
  DBGrid& g = *dbgUse;
  if (shift == 0) {
    const ColumnInfo* info = CurrentColumnInfo();
    bool boolCol = info && IsBooleanType(info->FieldType);
    auto lockedCol = [&] { return g.GetColumns()[g.Col()].Locked(); };
    if (keyCode == vbkey::kReturn) {
      if (g.EditActive()) RaiseGridAction(gridaction::kEnterInEdit, Variant(g.Col()));
    } else if (keyCode == vbkey::kSpace) {
      if (g.SelStartCol() < 0 && g.Row() >= 0 && g.AllowUpdate() && boolCol && !lockedCol()) {
        int16_t cancel = 0;
        RaiseGridAction(gridaction::kCellAction, Variant(true), cancel);
        if (cancel == 0) ToggleBoolCell();
      }
    } else if (keyCode == vbkey::kF4) {
      if (g.SelStartCol() < 0 && g.Row() >= 0) {
        int16_t cancel = 0;
        RaiseGridAction(gridaction::kCellAction, Variant(true), cancel);
        // The host may have moved the cell: look at the column again.
        info = CurrentColumnInfo();
        if (cancel == 0 && g.AllowUpdate() && info && IsBooleanType(info->FieldType) &&
            !lockedCol()) {
          ToggleBoolCell();
        }
      }
    }
  }
  if (keyCode != 0) {
    RaiseGridAction(gridaction::kKeyDown, Variant(keyCode), shift);
    TakeSnapshot();
  }
}

void clsGrid::KeyPress(int16_t& keyAscii) {
  if (keyAscii == 0 || keyAscii == vbkey::kEscape || keyAscii == vbkey::kBack) return;
  // A code with the top bit set (a double-byte character) counts as below 32.
  bool printable = keyAscii >= 32;
  if (const ColumnInfo* info = CurrentColumnInfo()) {
    if (IsNumericType(info->FieldType)) {
      bool allowed = (keyAscii >= '0' && keyAscii <= '9') || keyAscii == '.' || keyAscii == '-';
      if (printable && !allowed) keyAscii = 0;
    } else if (IsTextType(info->FieldType)) {
      size_t start = std::min<size_t>(static_cast<size_t>(std::max<int16_t>(iSelStart, 0)),
                                      sEditText.size());
      size_t end = std::min(sEditText.size(),
                            start + static_cast<size_t>(std::max<int16_t>(iSelLength, 0)));
      std::u16string result = sEditText.substr(0, start);
      if (printable) result += static_cast<char16_t>(keyAscii);
      result += sEditText.substr(end);
      if (AnsiByteLength(result) > info->FieldSize) {
        std::u16string message = u"[" + info->Name + u"] 欄位字串長度超過欄位限制。";
        RaiseErrorOccur(gridaction::kChange, 1, message);
        RestoreSnapshot();
        keyAscii = 0;
      } else if (info->InputCase == 1 && keyAscii >= 'a' && keyAscii <= 'z') {
        keyAscii = static_cast<int16_t>(keyAscii - ('a' - 'A'));
      }
    }
  }
  if (keyAscii != 0) RaiseGridAction(gridaction::kKeyPress, Variant(keyAscii));
}

void clsGrid::KeyUp(int16_t& keyCode, int16_t& shift) {
  DBGrid& g = *dbgUse;
  const ColumnInfo* info = CurrentColumnInfo();
  int16_t mode = info ? info->ShowMessage : 0;
  if (shift == vbkey::kShiftMask && (keyCode == vbkey::kDown || keyCode == vbkey::kUp) &&
      mode == 2) {
    PictureBox* tip = TipWindow();
    int32_t lines = TipLineCount();
    if (tip && tip->Visible() && lines > 0) {
      MoveTipLine(static_cast<int16_t>(keyCode == vbkey::kDown ? 0 : lines - 1));
      tip->SetFocus();
      return;
    }
  }
  if (shift == 0 && info) {
    if (keyCode == vbkey::kEscape && !g.EditActive() && g.DataChanged()) {
      g.SetDataChanged(false);
    } else if ((keyCode == vbkey::kDelete || keyCode == vbkey::kBack) &&
               IsNumericType(info->FieldType) && g.Row() >= 0 && g.Text().empty()) {
      FlagGuard guard(bSetText);
      g.SetText(u"0");
      g.SetSelStart(0);
      g.SetSelLength(1);
    }
  }
  if (keyCode != 0) RaiseGridAction(gridaction::kKeyUp, Variant(keyCode), shift);
}

void clsGrid::Change() {
  if (bSetText) return;
  const ColumnInfo* info = CurrentColumnInfo();
  if (!info) return;
  DBGrid& g = *dbgUse;
  std::u16string text = g.Text();
  bool check = false;
  if (IsNumericType(info->FieldType)) {
    check = !(text.empty() || text == u"-");
  } else if (IsBooleanType(info->FieldType) || IsTextType(info->FieldType)) {
    check = true;
  }
  if (check) {
    Variant value(text);
    bool failed = true;
    CheckFieldValue(g.Col(), value, false, failed);
    if (failed) {
      RaiseErrorOccur(gridaction::kChange, 1, sLastError);
      RestoreSnapshot();
      return;
    }
  }
  RaiseGridAction(gridaction::kChange, Variant::Null());
}

// ---- Cell edits ----

void clsGrid::BeforeColEdit(int16_t colIndex, int16_t keyAscii, int16_t& cancel) {
  // Boolean cells are flipped, never edited.
  if (colIndex >= 0 && colIndex < static_cast<int16_t>(ColInfo.size()) &&
      IsBooleanType(ColInfo[colIndex].FieldType)) {
    cancel = 1;
    return;
  }
  RaiseVetoable(gridaction::kBeforeColEdit, Variant(keyAscii), cancel);
}

void clsGrid::ColEdit(int16_t colIndex) { RaiseGridAction(gridaction::kColumnNotify, Variant(colIndex)); }

void clsGrid::HeadClick(int16_t colIndex) { RaiseGridAction(gridaction::kHeadClick, Variant(colIndex)); }

// ---- Moves, sizes and scrolling ----

void clsGrid::RowColChange(Variant& lastRow, int16_t lastCol) {
  if (!bBound || bRefreshing) return;
  DBGrid& g = *dbgUse;
  if (g.Row() < 0) return;
  if (g.Col() >= 0) TakeSnapshot();
  int16_t previousCol = lastCol;  // the host's Cancel; nothing reads it afterwards
  RaiseGridAction(gridaction::kRowColChange, lastRow, previousCol);
  if (!g.Parent().ActiveControl()) {
    RemoveTipWindow();
    return;
  }
  int16_t c = g.Col();
  bool shown = c >= g.LeftCol() && c < g.LeftCol() + g.VisibleCols();
  if (shown && c >= 1 && GridHasFocus()) {
    ShowTipWindow();
  } else {
    RemoveTipWindow();
  }
}

void clsGrid::ColResize(int16_t, int16_t&) { PlaceTipWindow(); }

void clsGrid::RowResize(int16_t&) { RemoveTipWindow(); }

void clsGrid::Scroll(int16_t& cancel) {
  if (dbgUse->AddNewMode() == 2) {
    // Write the new row first; the scroll does not happen.
    cancel = 1;
    Update();
  } else {
    RemoveTipWindow();
  }
}

void clsGrid::SelChange(int16_t& cancel) {
  RaiseGridAction(gridaction::kSelChange, Variant::Null(), cancel);
  // Columns cannot be selected.
  if (cancel == 0 && dbgUse->SelStartCol() >= 0) cancel = 1;
}

}  // namespace nubra
