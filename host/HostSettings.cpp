#include "host/HostSettings.h"

#include <string_view>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/Settings.h"

namespace nubra::host {

namespace {

const Settings& HostSettings() {
  static const Settings settings("nubra-host");
  return settings;
}

int16_t ZeroOrOne(std::string_view key) {
  std::u16string v = HostSettings().Value(key, u"0");
  if (v == u"0") return 0;
  if (v == u"1") return 1;
  Raise(errc::kInvalidProcedureCall,
        u"Invalid procedure call or argument: the setting " + FromUtf8(std::string(key)) +
            u" must be 0 or 1, not \"" + v + u"\"");
}

}  // namespace

std::u16string NumberFormatSetting(int16_t kind) {
  if (kind == 2) return HostSettings().Value("Display/PriceFormat");
  if (kind == 1) return HostSettings().Value("Display/QuantityFormat");
  Raise(errc::kInvalidProcedureCall,
        u"Invalid procedure call or argument: no number format of kind " +
            FromUtf8(std::to_string(kind)));
}

DateDisplay DateDisplaySetting() {
  DateDisplay d;
  d.calendar = ZeroOrOne("Display/DateCalendar");
  d.button = ZeroOrOne("Display/DateButton");
  d.format = HostSettings().Value("Display/DateFormat", u"yyyy/mm/dd");
  return d;
}

std::u16string DatabasePasswordSetting() { return HostSettings().Secret("Database/Password"); }

std::u16string ListingServerSetting() { return HostSettings().Value("Listing/Server"); }

std::u16string ListingDescriptionSetting() {
  return HostSettings().Value("Listing/Description", u"A");
}

std::u16string ListingUserSetting() { return HostSettings().Value("Listing/User"); }

std::u16string StorefrontAddressSetting() { return HostSettings().Value("Storefront/Address"); }

}  // namespace nubra::host
