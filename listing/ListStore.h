#pragma once
// The listing record set and its store "ProdList.dat" in the host's data folder.

#include <string>
#include <string_view>

#include "platform/ado/Recordset.h"
#include "platform/core/DispatchObject.h"

namespace nubra {

// The store's file name; the store path is the host's DataPath immediately
// followed by it (no separator is put in between).
inline constexpr std::u16string_view kListStoreName = u"ProdList.dat";
std::u16string ListStorePath(std::u16string_view DataPath);

// WithPicture false: the listing (fifteen fields), read from the store when
// that opens, else created empty; batch-optimistic. WithPicture true: an empty
// upload record set (the fifteen fields plus "Graphic1" and "Grpahic2"),
// optimistic; the store is not read. Failures while building the empty record
// set reach the caller.
//
// A store that exists but cannot be opened is kept: it is renamed beside the
// store to "ProdList.dat.damaged-<UTC time>" before the empty listing is
// returned, so that the next confirmation cannot overwrite it. No message is
// shown; the listing starts empty as before. Temporary files that saves
// killed part way left beside the store are removed first.
Ref<ADODB::Recordset> OpenListRecordset(std::u16string_view DataPath, bool WithPicture);

}  // namespace nubra
