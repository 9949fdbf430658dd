/*
 * Hands the rows collected by a confirmation to a COM component on the EC server. BuildUpload
 * reads each pending row with ReadRowValues and adds it under the positions from FieldIndexList;
 * Confirm then passes the finished record set to UploadListing. A failure there surfaces as a
 * raised error, which Confirm reports while the listing's changes stay pending.
 */
#include "listing/UploadListing.h"

#include <string>

#include "common/ECUse_paths.h"
#include "platform/ado/AdoEnums.h"
#include "platform/automation/CallByName.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/Settings.h"

namespace nubra {

namespace {

// Kind 0's user and password from the settings; a clear error when either is missing.
std::pair<std::u16string, std::u16string> Kind0Credentials() {
  Settings settings;
  std::u16string user = settings.Value(kKind0UserSetting);
  std::u16string password = settings.Secret(kKind0PasswordSetting);
  if (user.empty() || password.empty())
    Raise(kNoKind0Credentials,
          u"The EC server credentials of kind 0 are not set: give the settings " +
              FromUtf8(std::string(kKind0UserSetting)) + u" and " +
              FromUtf8(std::string(kKind0PasswordSetting)) + u".");
  return {std::move(user), std::move(password)};
}

ObjectRef CreateComponent(std::u16string_view Server, std::u16string_view progId) {
  try {
    return CreateServerObject(Server, progId);
  } catch (const ComError& e) {
    std::u16string where = Server.empty() ? std::u16string(u"this machine")
                                          : u"the server \"" + std::u16string(Server) + u"\"";
    // The number is kept and only the description gains the ProgID and the place.
    Raise(e.Number(), std::u16string(progId) + u" cannot be created on " + where + u": " +
                          e.Description());
  }
}

}  // namespace

void ReadRowValues(ADODB::Recordset& List, SafeArray& Values) {
  // ADO does not let a deleted row's current values be read, so these rows go through
  // UnderlyingValue. Status is a bit mask, hence the test with &.
  const bool deleted = (List.Status() & ADODB::adRecDeleted) != 0;
  // The shorter side ends the copy: a 15-field listing fills positions 0 to 14, and 15 onward stay
  // as they were for the picture bytes.
  for (int32_t i = 0; i < List.FieldCount() && i < Values.Count(); ++i)
    Values[i] = deleted ? List.UnderlyingValue(i) : List.FieldValue(i);
}

Variant FieldIndexList(const ADODB::Recordset& UploadSet) {
  std::vector<Variant> positions;
  for (int32_t i = 0; i < UploadSet.FieldCount(); ++i)
    positions.emplace_back(static_cast<int16_t>(i));
  return MakeArray(std::move(positions));
}

void UploadListing(const Ref<ADODB::Recordset>& UploadSet, int16_t ECKind,
                   std::u16string_view Server) {
  // Returning without an error counts as success for Confirm, which then commits and saves the
  // listing.
  if (ECKind != 0 && ECKind != 127) return;
  Variant argument{UploadSet};
  if (ECKind == 0) {
    // Read before the component is created, so missing settings raise before the server is
    // contacted.
    auto [user, password] = Kind0Credentials();
    Variant component{CreateComponent(Server, u"QarnOnTable.OnTable")};
    CallMethod(component, u"OnTable", Variant(std::move(user)), Variant(std::move(password)),
               Variant::ByRef(argument));
  } else {
    Variant component{CreateComponent(Server, u"prjStdEC.ECObject")};
    CallMethod(component, u"OnTable", Variant::ByRef(argument));
  }
  // The argument must still hold a record set (the same one or a replacement).
  if (!argument.IsObject() || argument.IsNothing() ||
      !RefCast<ADODB::Recordset>(argument.AsObject()))
    Raise(errc::kTypeMismatch);
}

}  // namespace nubra
