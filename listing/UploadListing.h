#pragma once
// The listing window's end of the EC server components' contract: the upload
// record set handed to the listing component of the window's EC kind.

#include <cstdint>
#include <string_view>

#include "platform/ado/Recordset.h"
#include "platform/core/DispatchObject.h"
#include "platform/core/Variant.h"

namespace nubra {

// Settings holding the credentials that kind 0's component takes before the
// record set (the user first, then the password).
inline constexpr std::string_view kKind0UserSetting = "EC/Kind0User";
inline constexpr std::string_view kKind0PasswordSetting = "EC/Kind0Password";

// The error raised when kind 0's credentials are missing from the settings.
inline constexpr int32_t kNoKind0Credentials = 5;

// Copies the listing's current row into Values (its first FieldCount
// positions): for a deleted row each field's last committed value, otherwise
// the current values. The listing's current record does not move.
void ReadRowValues(ADODB::Recordset& List, SafeArray& Values);

// The positions 0 .. field count - 1 of UploadSet (16-bit numbers): the field
// list of every row added to it.
Variant FieldIndexList(const ADODB::Recordset& UploadSet);

// Kind 0: QarnOnTable.OnTable on Server, OnTable(user, password, record set by
// reference); kind 127: prjStdEC.ECObject on Server, OnTable(record set by
// reference); any other kind calls nothing. What the by-reference argument holds
// afterwards must still be a record set (13 otherwise). The component is released
// before this returns. The first error is raised with its number and
// description: a component that cannot be created reports why, naming the
// server and the ProgID; the credentials never appear in an error.
void UploadListing(const Ref<ADODB::Recordset>& UploadSet, int16_t ECKind,
                   std::u16string_view Server);

}  // namespace nubra
