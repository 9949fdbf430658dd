#include "listing/HostMainForm.h"

#include "platform/automation/CallByName.h"
#include "platform/core/Conversions.h"
#include "platform/forms/Control.h"

namespace nubra {

void ShowHostMessage(const Variant& MainForm, std::u16string_view text) {
  Variant message{std::u16string(text)}, kind{uint8_t{2}}, title{std::u16string()}, flag{false};
  CallMethod(MainForm, u"ShowErrMsg", Variant::ByRef(message), Variant::ByRef(kind),
             Variant::ByRef(title), Variant::ByRef(flag));
}

std::u16string HostNumberFormat(const Variant& MainForm, int16_t kind) {
  return CStr(CallMethod(MainForm, u"GetNumberFormat", kind));
}

HostDateFormat HostDateFormats(const Variant& MainForm) {
  Variant a{int16_t{0}}, b{int16_t{0}}, format{std::u16string()};
  CallMethod(MainForm, u"GetDateFormat", Variant::ByRef(a), Variant::ByRef(b),
             Variant::ByRef(format));
  return {CByte(a), CByte(b), CStr(format)};
}

void HostSelectDate(const Variant& MainForm, Control& first, Control* second) {
  Variant one{ObjectRef(&first)};
  if (second)
    CallMethod(MainForm, u"TziSelectDate", one, Variant(ObjectRef(second)));
  else
    CallMethod(MainForm, u"TziSelectDate", one);
}

}  // namespace nubra
