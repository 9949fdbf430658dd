// QarnOnTable.dll: kind 0's listing component, QarnOnTable.OnTable.
#include "ecserver/components/EcComponent.h"
#include "platform/automation/InProcServer.h"

namespace {
using OnTableClass = nubra::ec::EcComponent<nubra::ec::kKind0, true, false>;
// The list is a function-local static, built on the first call only, so later callers get a
// reference to the same vector instead of a new copy.
const std::vector<nubra::ServerClass>& Classes() {
  static const std::vector<nubra::ServerClass> classes = {nubra::MakeServerClass<OnTableClass>(
      u"QarnOnTable.OnTable", u"{6F0C2B54-3D7E-4A19-9E42-1B7D5C0A8E31}", u"_OnTable",
      OnTableClass::Members())};
  return classes;
}
}  // namespace

NUBRA_INPROC_SERVER(Classes)
