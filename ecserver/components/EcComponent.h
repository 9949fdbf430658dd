#pragma once
// One EC server component class: a dispatch object that answers OnTable and/or Message
// for one EC kind (EcCalls.h). Each component file lists its class with
// NUBRA_INPROC_SERVER.

#include "ecserver/components/EcCalls.h"
#include "platform/automation/DispatchTable.h"

namespace nubra::ec {

// Kind: the EC kind; Methods: which of OnTable and Message the class answers.
template <int16_t Kind, bool HasOnTable, bool HasMessage>
class EcComponent : public DispatchObject {
 public:
  Variant Invoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args) override {
    return Table().Invoke(*this, name, kind, args);
  }
  std::u16string TypeName() const override {
    return Kind == kKind127 ? u"ECObject" : HasOnTable ? u"OnTable" : u"QarnMessage";
  }

  static std::vector<std::u16string> Members() {
    std::vector<std::u16string> m;
    if (HasOnTable) m.push_back(u"OnTable");
    if (HasMessage) m.push_back(u"Message");
    return m;
  }

 private:
  static const DispatchTable<EcComponent>& Table() {
    static const auto table = [] {
      DispatchTable<EcComponent> t;
      if (HasOnTable) {
        t.Method(u"OnTable", 0, -1, [](EcComponent&, DispArgs& a) { return OnTable(Kind, a); });
      }
      if (HasMessage) {
        t.Method(u"Message", 0, -1, [](EcComponent&, DispArgs& a) { return Message(Kind, a); });
      }
      return t;
    }();
    return table;
  }
};

}  // namespace nubra::ec
