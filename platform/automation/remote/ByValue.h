#pragma once
// Objects that cross to a component server by value, as an image of bytes
// (Value.by_value in remote.proto). The class whose objects do so registers how
// to make an image and how to open one: platform/ado's record sets, from
// ado/RecordsetByValue.cpp when the platform library loads. Remote activation
// carries the image as it is and knows nothing of that class.
//
// One class registers; it does so at load time, before any remote call, so the
// hook is read without a lock afterwards.

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/DispatchObject.h"

namespace nubra::remote {

struct ByValueClass {
  // Appends the image of `object` to `image` and returns true when the object
  // is of the class; false (and nothing appended) for any other object.
  std::function<bool(const ObjectRef& object, std::string& image)> save;
  // A new object opened on `image`; raises the class's error for a damaged one.
  std::function<ObjectRef(std::string_view image)> open;
};

void RegisterByValueClass(ByValueClass byValue);

// The registered class; its functions are empty when none registered.
const ByValueClass& RegisteredByValueClass();

}  // namespace nubra::remote
