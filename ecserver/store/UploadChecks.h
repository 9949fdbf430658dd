#pragma once
// What a shop refuses in an upload whose rows were read (UploadRows.h): values no shop
// would list.
//
// For each listed row ("上架" True; a delisting row stores none of its values in the
// listing): "售價", "特價", "促銷價格" and "上架數量" are finite and not negative, a
// promotion does not end ("促銷終止") before it starts ("促銷起始"), and no picture
// ("Graphic1", "Grpahic2") is larger than the setting EC/MaxPictureMB (app "nubra",
// a whole number from 1 to 2047 of megabytes of 1,048,576 bytes; empty or absent: 20),
// the limit the listing window holds its picture files to.
// A failed check raises kUploadRefused naming the row (from 1) and the field; a setting
// that is no such number raises 5 naming it.

#include <cstdint>
#include <vector>

#include "ecserver/store/UploadRows.h"

namespace nubra::ec {

// The largest picture the settings allow, in bytes.
uint64_t MaxPictureBytes();

void CheckUploadRows(const std::vector<UploadRow>& rows);

}  // namespace nubra::ec
