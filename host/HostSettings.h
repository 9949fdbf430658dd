#pragma once
// The host's own settings (app "nubra-host": nubra-host.ini over nubra-host.defaults.ini
// over nubra-host.secrets.ini, NUBRA_<GROUP>_<NAME> over all):
//   Display/PriceFormat, Display/QuantityFormat   number formats (GetNumberFormat 2 and 1)
//   Display/DateCalendar, Display/DateButton,     the date controls' display settings
//   Display/DateFormat                            (GetDateFormat)
//   Database/Password                             a PostgreSQL connection's password (secret)
//   Listing/Server, Listing/Description,          EC server name, default description code,
//   Listing/User                                  the user the listing stamps
//   EC/DeployDir                                  a named server's component folder
//                                                 (DeployDestination.h)
//   Storefront/Address                            the storefront the main window opens
// Values are read when asked for, so a changed file counts from the next call.

#include <cstdint>
#include <string>

namespace nubra::host {

struct DateDisplay {
  int16_t calendar = 0;  // 0 common era, 1 Republic era
  int16_t button = 1;    // 0 no picker button, 1 a picker button
  std::u16string format;
};

// The number format of a kind: 2 prices, 1 quantities; error 5 for another kind.
std::u16string NumberFormatSetting(int16_t kind);
// The date display; error 5 naming the key for a calendar or button that is not 0 or 1.
DateDisplay DateDisplaySetting();
// The database password (empty when none is set); error 70 when the file holding it can
// be read by others. Never logged or shown.
std::u16string DatabasePasswordSetting();
std::u16string ListingServerSetting();
std::u16string ListingDescriptionSetting();
// The user name the listing stamps on rows (empty: the login name).
std::u16string ListingUserSetting();
// The storefront's address as set (StorefrontLink.h checks and completes it).
std::u16string StorefrontAddressSetting();

}  // namespace nubra::host
