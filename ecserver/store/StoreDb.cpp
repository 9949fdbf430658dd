/*
 * Holds the parts of the store's database interface that are the same for both engines, built on
 * the engine's own Prepare and Describe.
 */
#include "ecserver/store/StoreDb.h"

#include "ecserver/store/EcErrors.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::ec {

// Placeholders(3, 2) gives "?3, ?4"; a count of 0 gives an empty string.
std::string Placeholders(int from, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += "?" + std::to_string(from + i);
  }
  return out;
}

StoreValue StoreDb::QueryValue(const std::string& sql) {
  Statement stmt(*this, sql);
  return stmt.Step() ? stmt.Column(0) : StoreValue{};
}

void StoreDb::FailWith(std::string_view what, std::string_view reason) const {
  Raise(kStoreFailed, u"The EC store \"" + FromUtf8(Describe()) + u"\": " + FromUtf8(what) + u": " +
                          FromUtf8(reason));
}

}  // namespace nubra::ec
