#pragma once
// The grid binder's events: the five callbacks through which a clsGrid tells its
// host form what happens in the grid, and the action codes they carry.
//
// A host form implements clsGridEvents and registers it with clsGrid::SetOwner.
// The binder calls the members synchronously, on the UI thread, from inside its
// grid-event handling and its public methods, and reads every by-reference
// argument back after the call returns. A member the host does not override
// leaves Cancel at 0 and every by-reference argument as the binder passed it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Variant.h"

namespace nubra {

// ACTION codes of GridAction (and, where noted, of ErrorOccur). Code 3 is never raised.
namespace gridaction {
inline constexpr int32_t kLostFocus = 0;        // the grid lost the focus
inline constexpr int32_t kGotFocus = 1;         // the grid got the focus
inline constexpr int32_t kMouseDown = 2;        // Indentify: Array(button, shift, X, Y)
inline constexpr int32_t kMouseUp = 4;          // Indentify: Array(button, shift, X, Y)
inline constexpr int32_t kAfterColUpdate = 5;   // Indentify: column index
inline constexpr int32_t kAfterUpdate = 6;      // a changed or new row was written
inline constexpr int32_t kAfterDelete = 7;      // a row was deleted
inline constexpr int32_t kBeforeColEdit = 8;    // Indentify: the character code; Cancel: the grid's
inline constexpr int32_t kBeforeColUpdate = 9;  // Indentify: the old value; also ErrorOccur
inline constexpr int32_t kBeforeDelete = 10;    // Indentify: first selected bookmark
inline constexpr int32_t kBeforeInsert = 11;    // Cancel: the grid's
inline constexpr int32_t kBeforeUpdate = 12;    // a row is about to be written; also ErrorOccur
inline constexpr int32_t kColumnNotify = 13;    // Indentify: column index
inline constexpr int32_t kChange = 14;          // the typed text changed; also ErrorOccur
inline constexpr int32_t kCellAction = 15;      // Indentify: True (double-click) / False (click)
inline constexpr int32_t kHeadClick = 16;       // Indentify: column index
inline constexpr int32_t kKeyDown = 17;         // Indentify: key code; Cancel: the shift state
inline constexpr int32_t kKeyPress = 18;        // Indentify: the character code
inline constexpr int32_t kKeyUp = 19;           // Indentify: key code; Cancel: the shift state
inline constexpr int32_t kRowColChange = 20;    // Indentify: the previous row's bookmark
inline constexpr int32_t kEnterInEdit = 21;     // Indentify: current column index
inline constexpr int32_t kSelChange = 22;       // Cancel: the grid's
inline constexpr int32_t kOnAddNew = 23;        // a new row was started
inline constexpr int32_t kWriteData = 24;       // a row is about to be written; also ErrorOccur
// ErrorOccur only.
inline constexpr int32_t kDeleteFailed = 25;  // sErrMsg: a copy of the error's description
inline constexpr int32_t kFetchFailed = 26;   // the asynchronous fetch ended with an error
// ErrorOccur only: a value the host handed back by reference (GetAppendData's
// Datas, SetColumnState's arrays) cannot be used; sErrMsg tells why.
inline constexpr int32_t kHostDataRefused = 27;
}  // namespace gridaction

// Cancel texts the binder leaves in its last-error text.
inline constexpr std::u16string_view kUserCancel = u"User Cancel";
// Left by a host that cancels the grid's row update (spelled so).
inline constexpr std::u16string_view kUserCancelRow = u"User Cacncel";

class clsGridEvents {
 public:
  virtual ~clsGridEvents() = default;

  // Something happened in the grid; Cancel (starting at 0) vetoes where the
  // action allows it.
  virtual void GridAction(int32_t ACTION, const Variant& Indentify, int16_t& Cancel) {
    (void)ACTION, (void)Indentify, (void)Cancel;
  }
  // A failure or refusal; sErrMsg is the binder's last-error text itself unless
  // the code passes a text of its own (25, and 14 for a field-length refusal).
  virtual void ErrorOccur(int32_t ACTION, int16_t iErrNO, std::u16string& sErrMsg) {
    (void)ACTION, (void)iErrNO, (void)sErrMsg;
  }
  // The values of the append columns for the row being read, with the record set
  // on that row's record: fill Datas[j] for Fields[j], j < FieldCount. Leave the
  // record set where it is.
  virtual void GetAppendData(int16_t FieldCount, std::vector<std::u16string>& Fields,
                             std::vector<Variant>& Datas) {
    (void)FieldCount, (void)Fields, (void)Datas;
  }
  // The tip window's lines for the current column: an array of captions in
  // HeadLine and an array of values with the same bounds in Datas. HeadLine
  // left Empty: no tip for now.
  virtual void SetColumnState(std::u16string ColumnName, Variant& HeadLine, Variant& Datas) {
    (void)ColumnName, (void)HeadLine, (void)Datas;
  }
  // The column set-up has built the grid's columns.
  virtual void ColumnsReady() {}
};

}  // namespace nubra
