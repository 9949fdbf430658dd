#include "platform/testing/ScriptedMainForm.h"

#include "platform/automation/CallByName.h"
#include "platform/automation/DispatchTable.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"

namespace nubra::testing {

std::vector<std::u16string> ScriptedMainForm::Messages() const {
  std::vector<std::u16string> out;
  for (const Call& c : calls_)
    if (FoldMemberName(c.name) == FoldMemberName(u"ShowErrMsg")) out.push_back(CStr(c.args.at(0)));
  return out;
}

std::vector<ScriptedMainForm::Call> ScriptedMainForm::CallsOf(std::u16string_view name) const {
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (FoldMemberName(c.name) == FoldMemberName(name)) out.push_back(c);
  return out;
}

Variant ScriptedMainForm::Invoke(std::u16string_view name, InvokeKind kind,
                                 std::span<Variant> args) {
  static const DispatchTable<ScriptedMainForm> table = [] {
    DispatchTable<ScriptedMainForm> t;
    t.Method(u"GetNumberFormat", 1, 1, [](ScriptedMainForm& f, DispArgs& a) {
      auto it = f.numberFormats.find(CInt(a[0]));
      return Variant(it == f.numberFormats.end() ? std::u16string() : it->second);
    });
    t.Method(u"GetDateFormat", 3, 3, [](ScriptedMainForm& f, DispArgs& a) {
      a.Out(0) = Variant(f.dateA);
      a.Out(1) = Variant(f.dateB);
      a.Out(2) = Variant(f.dateFormat);
      return Variant();
    });
    t.Method(u"TziSelectDate", 1, 2, [](ScriptedMainForm& f, DispArgs& a) {
      if (f.pickedDates.empty()) return Variant();
      std::vector<std::u16string> dates = std::move(f.pickedDates.front());
      f.pickedDates.pop_front();
      for (int i = 0; i < a.Count() && i < static_cast<int>(dates.size()); ++i)
        LetProperty(a[i], u"Value", Variant(dates[static_cast<size_t>(i)]));
      return Variant();
    });
    t.Method(u"GetSelView", 4, 4, [](ScriptedMainForm& f, DispArgs&) {
      if (f.selections.empty()) return Variant(ObjectRef());
      Variant rs = std::move(f.selections.front());
      f.selections.pop_front();
      return rs;
    });
    t.Method(u"GetProdDescription", 3, 3, [](ScriptedMainForm& f, DispArgs& a) {
      if (f.descriptions.empty()) return Variant(a[2]);
      Variant d(std::move(f.descriptions.front()));
      f.descriptions.pop_front();
      return d;
    });
    t.Method(u"ShowErrMsg", 4, 4, [](ScriptedMainForm&, DispArgs&) { return Variant(); });
    return t;
  }();
  Call call{std::u16string(name), {}, {}};
  for (Variant& v : args) {
    const Variant& value = v.Deref();
    // Objects (the window's controls) are recorded by kind: the double keeps
    // no reference to what may be gone before it.
    bool object = value.IsObject() && !value.IsNothing();
    call.args.push_back(object ? Variant(u"[" + value.AsObject()->TypeName() + u"]") : value);
    call.byRef.push_back(v.IsByRef());
  }
  calls_.push_back(std::move(call));
  for (const auto& [member, number] : failWith)
    if (FoldMemberName(member) == FoldMemberName(name)) Raise(number);
  return table.Invoke(*this, name, kind, args);
}

}  // namespace nubra::testing
