#pragma once
// The host's main window as the listing window calls it: late-bound calls by
// name on the MainForm object the host handed to Wakeup. The host answers them;
// errors they raise reach the caller.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Variant.h"

namespace nubra {

class Control;

// ShowErrMsg(text, 2 as a Byte, "", False), every argument by reference.
void ShowHostMessage(const Variant& MainForm, std::u16string_view text);

// GetNumberFormat(kind): 2 for prices, 1 for quantities.
std::u16string HostNumberFormat(const Variant& MainForm, int16_t kind);

// GetDateFormat(A, B, Format) through three by-reference variables; A and B
// converted to bytes, in the order the date controls take them.
struct HostDateFormat {
  uint8_t numberA = 0;
  uint8_t numberB = 0;
  std::u16string format;
};
HostDateFormat HostDateFormats(const Variant& MainForm);

// TziSelectDate(control) or TziSelectDate(start, end): the host sets the
// controls' values.
void HostSelectDate(const Variant& MainForm, Control& first, Control* second = nullptr);

}  // namespace nubra
