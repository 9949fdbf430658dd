// clsGrid: ToggleBoolCell flips the Boolean cell of the grid's current column
// (Space, F4 and double-click reach it), with the host's consent.

#include "gridbinder/clsGrid.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/grid/DBGrid.h"

namespace nubra {

void clsGrid::ToggleBoolCell() {
  DBGrid& g = *dbgUse;
  int16_t c = g.Col();
  if (c < 0 || c >= g.GetColumns().Count()) return;
  Column& col = g.GetColumns()[c];
  if (col.Locked() || !g.AllowUpdate()) return;
  Variant old = col.Value();
  Variant flipped;
  if (old.IsEmpty() || (old.VarType() == vbString && old.AsString().empty())) {
    // An empty cell takes the column's default, or False.
    Variant def = c < static_cast<int16_t>(ColInfo.size()) ? ColInfo[c].DefaultValue : Variant::Null();
    flipped = def.IsNull() || def.IsEmpty() ? Variant(false) : def;
  } else if (old.IsNull()) {
    flipped = Variant(true);  // Null counts as False
  } else {
    try {
      flipped = Variant(!CBool(old));
    } catch (const ComError&) {
      return;  // not a Boolean value: nothing to flip
    }
  }
  col.SetValue(flipped);
  int16_t cancel = 0;
  RaiseGridAction(gridaction::kBeforeColUpdate, old, cancel);
  if (cancel != 0) col.SetValue(old);
}

}  // namespace nubra
