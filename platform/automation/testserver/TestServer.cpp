// Classes served to the automation tests:
//   NubraTest.Calc     by-reference, optional and typed arguments, properties
//   NubraTest.Refuses  a class whose creation raises 1001 "refused"

#include <string>

#include "platform/automation/DispatchTable.h"
#include "platform/automation/InProcServer.h"
#include "platform/core/Conversions.h"

namespace {

using nubra::DispArgs;
using nubra::Variant;

class Calc : public nubra::DispatchObject {
 public:
  Variant Invoke(std::u16string_view name, nubra::InvokeKind kind,
                 std::span<Variant> args) override {
    return Table().Invoke(*this, name, kind, args);
  }
  std::u16string TypeName() const override { return u"Calc"; }

 private:
  static const nubra::DispatchTable<Calc>& Table() {
    static const auto table = [] {
      nubra::DispatchTable<Calc> t;
      // Swap(a, b): exchanges two by-reference arguments.
      t.Method(u"Swap", 2, 2, [](Calc&, DispArgs& a) {
        std::swap(a.Out(0), a.Out(1));
        return Variant();
      });
      // Add(a As Long, Optional b As Long = 1) As Long; a sum beyond Long is error 6.
      t.Method(u"Add", 1, 2, [](Calc&, DispArgs& a) {
        int32_t b = a.Has(1) ? nubra::CLng(a[1]) : 1;
        int32_t sum = 0;
        if (__builtin_add_overflow(nubra::CLng(a[0]), b, &sum))
          nubra::Raise(nubra::errc::kOverflow);
        return Variant(sum);
      });
      // Describe(v): the type name of what arrived, and whether it came by reference.
      t.Method(u"Describe", 1, 1, [](Calc&, DispArgs& a) {
        return Variant(nubra::TypeName(a[0]) + (a.Raw()[0].IsByRef() ? u" ByRef" : u""));
      });
      t.Get(u"Value", [](Calc& self, DispArgs&) { return self.value_; });
      t.Let(u"Value", [](Calc& self, DispArgs& a) {
        self.value_ = a.NewValue();
        return Variant();
      });
      t.Get(u"Child", [](Calc& self, DispArgs&) { return Variant(self.child_); });
      t.Set(u"Child", [](Calc& self, DispArgs& a) {
        self.child_ = nubra::ObjectArg(a.NewValue());
        return Variant();
      });
      return t;
    }();
    return table;
  }

  Variant value_;
  nubra::ObjectRef child_;
};

class Refuses : public nubra::DispatchObject {
 public:
  Refuses() { nubra::Raise(1001, u"refused"); }
  Variant Invoke(std::u16string_view, nubra::InvokeKind, std::span<Variant>) override {
    return Variant();
  }
  std::u16string TypeName() const override { return u"Refuses"; }
};

const std::vector<nubra::ServerClass>& Classes() {
  static const std::vector<nubra::ServerClass> classes = {
      nubra::MakeServerClass<Calc>(u"NubraTest.Calc", u"{3629A5CC-84F8-4978-B14B-BAC97C8E60C2}",
                                   u"_Calc", {u"Swap", u"Add", u"Describe", u"Value", u"Child"}),
      nubra::MakeServerClass<Refuses>(u"NubraTest.Refuses",
                                      u"{40C5294C-3A29-4D8C-A9EB-1E86F2B0B70D}", u"_Refuses", {}),
  };
  return classes;
}

}  // namespace

NUBRA_INPROC_SERVER(Classes)
