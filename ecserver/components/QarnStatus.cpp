// QarnStatus.dll: kind 0's bill status component, QarnStatus.QarnMessage.
#include "ecserver/components/EcComponent.h"
#include "platform/automation/InProcServer.h"

namespace {
using MessageClass = nubra::ec::EcComponent<nubra::ec::kKind0, false, true>;
// A reference can be returned because the vector is static: it outlives the call, and C++
// initializes it once even when two threads make the first call together.
const std::vector<nubra::ServerClass>& Classes() {
  static const std::vector<nubra::ServerClass> classes = {nubra::MakeServerClass<MessageClass>(
      u"QarnStatus.QarnMessage", u"{A83D1E07-52C4-4B6F-8D29-7E0F3B914C65}", u"_QarnMessage",
      MessageClass::Members())};
  return classes;
}
}  // namespace

NUBRA_INPROC_SERVER(Classes)
