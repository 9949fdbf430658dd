#pragma once
// ColumnInfo: the grid binder's record of one grid column, indexed by the
// column's ColIndex. A column either shows a record-set field (FieldIndex >= 0)
// or is an append column whose values the host supplies (FieldIndex -1).

#include <cstdint>
#include <string>

#include "platform/core/Variant.h"

namespace nubra {

struct ColumnInfo {
  // The field the column shows; for an append column its DataField text.
  std::u16string Name;
  // ADO DataTypeEnum of the field (200 for an append column).
  int32_t FieldType = 0;
  // Longest text in ANSI code-page bytes; -1 for long text (201); 255 for an append column.
  int16_t FieldSize = 0;
  std::u16string ToolTip;
  // An empty string is an acceptable value.
  bool AllowZeroLength = false;
  // The field accepts Null (attribute adFldIsNullable).
  bool Nullable = false;
  // 1: typed a..z become A..Z.
  int16_t InputCase = 0;
  // Used for an empty Boolean cell and for a new row's empty cells.
  Variant DefaultValue;
  // Tip-window mode: 0 none, 1 information tip, 2 pick list.
  int16_t ShowMessage = 0;
  // Index into the record set's Fields; -1 for an append column (never written
  // back) and for an entry with no grid column.
  int16_t FieldIndex = -1;
};

}  // namespace nubra
