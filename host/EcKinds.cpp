#include "host/EcKinds.h"

#include "platform/automation/CallByName.h"
#include "platform/core/Conversions.h"

namespace nubra::host {

std::vector<EcKind> ReadEcKinds(const ObjectRef& ec) {
  std::vector<EcKind> out;
  Variant kinds = CallMethod(Variant(ec), u"EnumECKind");
  for (const Variant& entry : kinds.AsArray().Items()) {
    const SafeArray& pair = entry.AsArray();
    EcKind k;
    k.code = CInt(pair[1]);
    k.name = CStr(pair[0]);
    Variant funcs = CallMethod(Variant(ec), u"EnumAvailFunc", k.code);
    k.hasFunctions = funcs.IsArray();
    if (k.hasFunctions)
      for (int32_t i = funcs.AsArray().LBound(); i <= funcs.AsArray().UBound(); ++i)
        (CBool(funcs.AsArray()[i]) ? k.available : k.unavailable).push_back(i);
    out.push_back(std::move(k));
  }
  return out;
}

}  // namespace nubra::host
