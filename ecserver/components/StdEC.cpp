// StdEC.dll: kind 127's component, prjStdEC.ECObject (listing and bill status).
#include "ecserver/components/EcComponent.h"
#include "platform/automation/InProcServer.h"

namespace {
using ECObjectClass = nubra::ec::EcComponent<nubra::ec::kKind127, true, true>;
const std::vector<nubra::ServerClass>& Classes() {
  // Built on first use rather than as a namespace-scope object, so constructing the entry does not
  // depend on the order in which other source files initialize their statics.
  static const std::vector<nubra::ServerClass> classes = {nubra::MakeServerClass<ECObjectClass>(
      u"prjStdEC.ECObject", u"{D41B7A92-0E63-4C85-B7F1-2A9C6E308D17}", u"_ECObject",
      ECObjectClass::Members())};
  return classes;
}
}  // namespace

NUBRA_INPROC_SERVER(Classes)
