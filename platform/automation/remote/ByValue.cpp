#include "platform/automation/remote/ByValue.h"

namespace nubra::remote {

namespace {

ByValueClass& Registered() {
  static ByValueClass byValue;
  return byValue;
}

}  // namespace

void RegisterByValueClass(ByValueClass byValue) { Registered() = std::move(byValue); }

const ByValueClass& RegisteredByValueClass() { return Registered(); }

}  // namespace nubra::remote
