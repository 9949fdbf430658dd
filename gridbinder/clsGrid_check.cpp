// clsGrid: checking and converting a value for its column's field, checking a
// whole new row, and the RowID numbering.

#include <algorithm>

#include "gridbinder/clsGrid.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/grid/DBGrid.h"

namespace nubra {
namespace {

constexpr int16_t kMaxRowID = 32767;

}  // namespace

// Converts value to the type of its column's field, or refuses it and leaves the reason in
// sLastError. failed starts out true, so each early return before the end counts as a refusal
// unless it is reset first. A column outside ColInfo raises to the caller, because that test
// stands before the try.
void clsGrid::CheckFieldValue(int16_t col, Variant& value, bool checkEmpty, bool& failed) {
  failed = true;
  if (col < 0 || col >= static_cast<int16_t>(ColInfo.size())) Raise(errc::kSubscriptOutOfRange);
  const ColumnInfo& info = ColInfo[static_cast<size_t>(col)];
  Variant v = value.Deref();
  // A Null passes for every column type, whatever Nullable says; only a blank date is tested
  // against Nullable below.
  if (v.IsNull()) {
    sLastError.clear();
    failed = false;
    return;
  }
  try {
    switch (info.FieldType) {
      case ADODB::adSmallInt:
        v = Variant(CInt(v));
        break;
      case ADODB::adInteger:
        v = Variant(CLng(v));
        break;
      case ADODB::adSingle:
        v = Variant(CSng(v));
        break;
      case ADODB::adDouble:
        v = Variant(CDbl(v));
        break;
      case ADODB::adBoolean:
        v = Variant(CBool(v));
        break;
      case ADODB::adDate:
      case ADODB::adDBDate:
      case ADODB::adDBTime:
        if (Trim(CStr(v)).empty()) {
          if (!info.Nullable) {
            sLastError = u"[" + info.Name + u"] 欄位值不得為 NULL。";
            return;
          }
          v = Variant::Null();
        } else {
          v = Variant::Date(CDate(v));
        }
        break;
      case ADODB::adChar:
      case ADODB::adVarChar: {
        std::u16string text = CStr(v);
        // FieldSize is compared with ANSI bytes, not characters: with a size of 10, six characters
        // of two bytes each make 12 and are refused.
        int32_t n = AnsiByteLength(text);
        if (n > info.FieldSize) {
          sLastError = u"[" + info.Name + u"] 欄位字串長度超過欄位限制。";
          return;
        }
        if (n == 0 && !(info.AllowZeroLength || !checkEmpty)) {
          sLastError = u"請輸入[" + info.Name + u"] 欄位的資料。";
          return;
        }
        v = Variant(std::move(text));
        break;
      }
      case ADODB::adLongVarChar:
        if (v.VarType() == vbString && v.AsString().empty() && !info.AllowZeroLength &&
            checkEmpty) {
          sLastError = u"請輸入[" + info.Name + u"] 欄位的資料。";
          return;
        }
        break;
      default:
        break;
    }
  } catch (const ComError& e) {
    sLastError = u"[" + info.Name + u"] 欄位" + e.Description();
    return;
  }
  // Apart from the raise, the caller's value is changed only here, so a refused value stays as it
  // was entered.
  value.Assign(std::move(v));
  sLastError.clear();
  failed = false;
}

void clsGrid::CheckNewRow(bool& ok) {
  ok = false;
  Columns& cols = dbgUse->GetColumns();
  // Columns added to the grid after the set-up have no model and no check.
  int16_t checked = std::min<int16_t>(cols.Count(), static_cast<int16_t>(ColInfo.size()));
  for (int16_t i = 0; i < checked; ++i) {
    // The check converts what it is given, so it gets a copy and the cell keeps its own value. The
    // first refused column ends the loop with its message left in sLastError.
    Variant copy = cols[i].Value();
    bool failed = true;
    CheckFieldValue(i, copy, true, failed);
    if (failed) return;
  }
  sLastError.clear();
  ok = true;
}

// Gives one number per record in the current sort order, with a missing RowID counted as 0.
// Reading moves the record set, so a caller that needs its position must save it first.
std::vector<int16_t> clsGrid::ReadRowIDs() {
  std::vector<int16_t> ids;
  if (arsUse->RecordCount() == 0) return ids;
  arsUse->MoveFirst();
  Variant rows =
      arsUse->GetRows(ADODB::adGetRowsRest, Variant::Missing(), MakeArray({Variant(u"RowID")}));
  const SafeArray& values = rows.AsArray()[0].AsArray();
  ids.reserve(static_cast<size_t>(values.Count()));
  for (const Variant& v : values.Items())
    ids.push_back(v.IsNull() || v.IsEmpty() ? int16_t{0} : CInt(v));
  return ids;
}

// With advance false, only sets the counter to the largest RowID present and leaves newId at 0.
// With advance true, hands out the next number: after 7 comes 8, and -1 means none is left.
void clsGrid::NextRowID(bool advance, int16_t& newId) {
  newId = 0;
  if (!advance) {
    std::vector<int16_t> ids = ReadRowIDs();
    iRowID = ids.empty() ? int16_t{0} : *std::max_element(ids.begin(), ids.end());
    return;
  }
  if (iRowID < kMaxRowID) {
    ++iRowID;
    newId = iRowID;
    return;
  }
  int32_t count = arsUse->RecordCount();
  if (count == 0) {
    iRowID = 1;
    newId = 1;
    return;
  }
  if (count >= kMaxRowID) {
    newId = -1;  // every number is taken
    return;
  }
  // The counter ran out: take the lowest free number, keeping the record set
  // where it was.
  Variant here;
  if (!arsUse->IsBOF() && !arsUse->IsEOF()) here = arsUse->Bookmark();
  std::u16string oldSort = arsUse->Sort();
  // Sorted ascending, the last number is the largest and the gap search below can compare
  // neighbours.
  arsUse->SetSort(u"RowID");
  std::vector<int16_t> ids = ReadRowIDs();
  arsUse->SetSort(oldSort);
  if (!here.IsEmpty()) arsUse->SetBookmark(here);
  int16_t largest = ids.empty() ? int16_t{0} : ids.back();
  if (largest < kMaxRowID) {
    newId = static_cast<int16_t>(largest + 1);
    iRowID = newId;
    return;
  }
  newId = static_cast<int16_t>(ids.size() + 1);
  for (size_t i = 0; i < ids.size(); ++i) {
    // Without a gap, ids[i] is i + 1. For 1, 2, 4, ..., 32767 the entry at i = 2 is 4, above 3, so
    // 3 is handed out.
    if (ids[i] > static_cast<int32_t>(i) + 1) {
      newId = static_cast<int16_t>(i + 1);
      break;
    }
  }
  // A number from a gap: the numbers above it are taken, so the counter stays
  // exhausted and the next request looks for a gap again.
  iRowID = kMaxRowID;
}

}  // namespace nubra
