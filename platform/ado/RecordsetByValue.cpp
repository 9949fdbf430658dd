// Record sets cross to component servers by value, as their file image
// (RecordsetFile.h); a record set that arrives is a new one opened on its image.
// Registered with remote activation (automation/remote/ByValue.h) when the
// platform library loads, so that automation never includes record sets.

#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetFile.h"
#include "platform/automation/remote/ByValue.h"

namespace ADODB {

namespace {

bool SaveImage(const nubra::ObjectRef& object, std::string& image) {
  auto rs = nubra::RefCast<Recordset>(object);
  if (!rs) return false;
  AppendRecordsetImage(*rs, image);
  return true;
}

nubra::ObjectRef OpenImage(std::string_view image) {
  auto rs = nubra::MakeRef<Recordset>();
  OpenRecordsetImage(*rs, std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
  return rs;
}

[[maybe_unused]] const bool kRegistered = [] {
  nubra::remote::RegisterByValueClass({SaveImage, OpenImage});
  return true;
}();

}  // namespace

}  // namespace ADODB
