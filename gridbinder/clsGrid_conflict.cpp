// clsGrid: write conflicts with other users. A failed write is classified by
// the native number of the connection's first provider error (2627 duplicate
// key, 32 changed since read, 1029 gone), explained in a message box and
// resolved: the local change given up, the record re-read, or the user's
// values written over the other user's (ForceUpdate).

#include "gridbinder/clsGrid.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Errors.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/forms/MsgBox.h"

namespace nubra {
namespace {

constexpr std::u16string_view kCrLf = u"\r\n";

std::u16string Lines(std::initializer_list<std::u16string_view> lines) {
  std::u16string text;
  for (std::u16string_view l : lines) {
    if (!text.empty()) text += kCrLf;
    text += l;
  }
  return text;
}

// True when the user's value differs from the database's. A change between
// Null and a value is a change; two Nulls are equal.
bool Differs(const Variant& value, const Variant& underlying) {
  if (value.IsNull() || underlying.IsNull()) return value.IsNull() != underlying.IsNull();
  try {
    return IsTrue(VarNe(value, underlying));
  } catch (const ComError&) {
    return !(value == underlying);  // values with no comparison (byte arrays)
  }
}

}  // namespace

int32_t clsGrid::ConflictCode(int32_t caughtNumber) const {
  Variant conn = arsUse->ActiveConnection();
  if (!conn.IsObject() || conn.IsNothing()) return 0;
  auto* c = dynamic_cast<ADODB::Connection*>(conn.AsObject().Get());
  if (!c) return 0;
  Ref<ADODB::Errors> errors = c->Errors();
  // The list outlives successes: only an entry for the error just caught counts.
  if (errors->Count() == 0) return 0;
  Ref<ADODB::Error> first = errors->Item(0);
  if (first->Number() != caughtNumber) return 0;
  return first->NativeError();
}

void clsGrid::HandleConflict(int16_t mode, int32_t caughtNumber, bool& handled) {
  handled = false;
  if (!bConflicts || !arsUse) return;
  int32_t code = ConflictCode(caughtNumber);
  if (mode == 1 && code == ADODB::kNativeDuplicateKey) {
    MsgBox(Lines({u"您正嘗試新增已經存在的資料!!", u"這筆資料或許是由其他使用者加入的,",
                  u"在按下確定後會重新讀取最新的資料。"}),
           vbInformation);
    bRequery = true;
  } else if (mode == 2 && code == ADODB::kNativeRowChanged) {
    // The row is no longer as it was read: the delete counts as done.
  } else if (mode == 3 && code == ADODB::kNativeRowChanged) {
    int32_t answer =
        MsgBox(Lines({u"這筆記錄已經被其他使者異動過了!!", u"目前的資料和您之前所看到的不一樣,",
                      u"你還是確定要修改這一筆記錄嗎?"}),
               vbExclamation + vbOKCancel);
    if (answer == vbOK) {
      ForceUpdate(*arsUse);
    } else {
      arsUse->CancelUpdate();
      bOwnEdit = false;
      try {
        arsUse->Resync(ADODB::adAffectCurrent, ADODB::adResyncAllValues);
        bReShow = true;
      } catch (const ComError&) {
        bRequery = true;
      }
    }
  } else if (mode == 3 && code == ADODB::kNativeDuplicateKey) {
    MsgBox(Lines({u"您正嘗試修改的資料會導致資料的重覆!!", u"或許其他使用者已經加入這一筆資料了,",
                  u"在按下確定後會重新讀取最新的資料。"}),
           vbInformation);
    bRequery = true;
  } else {
    return;
  }
  CancelOwnEdit();
  FocusGrid();
  sLastError.clear();
  handled = true;
}

void clsGrid::ForceUpdate(ADODB::Recordset& rs) {
  int32_t count = rs.FieldCount();
  std::vector<Variant> keep(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    Variant value = rs.FieldValue(i);
    if (Differs(value, rs.UnderlyingValue(i))) keep[i] = value;
  }
  rs.CancelUpdate();
  try {
    rs.Resync(ADODB::adAffectCurrent, ADODB::adResyncAllValues);
    for (int32_t i = 0; i < count; ++i) {
      // Empty marks a field that is not carried over; a Null is carried.
      if (!keep[i].IsEmpty()) {
        rs.SetFieldValue(i, keep[i]);
        bOwnEdit = true;
      }
    }
    rs.Update();
  } catch (const ComError& e) {
    if (ConflictCode(e.Number()) == ADODB::kNativeRowDeleted) {
      MsgBox(Lines({u"這筆資料已被其它使用者刪除!!", u"已經無法更新這一筆資料!!",
                    u"在按下確定後會重新讀取最新的資料。"}),
             vbCritical);
    } else {
      MsgBox(Lines({u"無法修改資料!!因為:", e.Description()}), vbCritical);
    }
    bRequery = true;
  }
}

}  // namespace nubra
