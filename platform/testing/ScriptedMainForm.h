#pragma once
// A scripted stand-in for the host's main window as the listing window sees it:
// an automation object answering the host's six callbacks by name and
// recording every call with its arguments.
//
//   GetNumberFormat(kind)                      -> numberFormats[kind] (else "")
//   GetDateFormat(A, B, Format)  (by ref)      <- dateA, dateB, dateFormat
//   TziSelectDate(control [, control])         sets each control's Value to the
//                                              next scripted dates (or leaves them)
//   GetSelView(table, vIndex, filter, mode)    -> the next scripted selection
//                                              (a record set, or Nothing)
//   GetProdDescription(no, name, current)      -> the next scripted description
//                                              (else `current` unchanged)
//   ShowErrMsg(text, kind, title, flag)        recorded in Messages()
//
// A member can be made to fail (failWith) to test how callers pass errors on.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/DispatchObject.h"
#include "platform/core/Variant.h"

namespace nubra::testing {

class ScriptedMainForm final : public DispatchObject {
 public:
  struct Call {
    std::u16string name;
    // The values as they arrived (references resolved); an object as the text
    // "[" + its TypeName + "]", so that no reference outlives the call.
    std::vector<Variant> args;
    std::vector<bool> byRef;    // which arguments came by reference
  };

  std::map<int16_t, std::u16string> numberFormats{{1, u"#,##0"}, {2, u"#,##0.00"}};
  int16_t dateA = 0;
  int16_t dateB = 1;
  std::u16string dateFormat = u"yyyy/mm/dd";

  // One entry per TziSelectDate call: the "yyyymmdd" texts given to its controls.
  std::deque<std::vector<std::u16string>> pickedDates;
  // One entry per GetSelView call: the record set returned (Nothing when empty).
  std::deque<Variant> selections;
  // One entry per GetProdDescription call.
  std::deque<std::u16string> descriptions;
  // Member name -> error number it raises instead of answering.
  std::map<std::u16string, int32_t> failWith;

  const std::vector<Call>& Calls() const noexcept { return calls_; }
  // The texts of every ShowErrMsg, in order.
  std::vector<std::u16string> Messages() const;
  // The calls of one member.
  std::vector<Call> CallsOf(std::u16string_view name) const;
  void ClearCalls() { calls_.clear(); }

  Variant Invoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args) override;
  std::u16string TypeName() const override { return u"frmMain"; }

 private:
  std::vector<Call> calls_;
};

}  // namespace nubra::testing
