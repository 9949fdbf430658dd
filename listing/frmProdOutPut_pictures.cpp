// Choosing a row's picture files: the picture dialog (from the grid's picture
// cells and from the side panel), which refuses a file larger than
// EC/MaxPictureMB, and replacing a picture by double-clicking its box, or by
// Enter, Space or F4 on it.

#include "common/ECUse_paths.h"
#include "listing/ListingPictures.h"
#include "listing/ListingRows.h"
#include "listing/PictureFiles.h"
#include "listing/frmProdOutPut.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/Picture.h"
#include "platform/tessol/SelectPictureFile.h"

namespace nubra {

namespace {

// A double-click on a picture box hands the row's current path to the dialog and loads the chosen
// file before anything is changed. Caption, box and grid cell follow only after a successful load,
// so a file that cannot be opened leaves all three as they were.
constexpr int32_t kPictureBufferSize = 300;

std::u16string_view PictureField(int16_t Index) {
  return Index == 0 ? listfield::kLargePicture : listfield::kSmallPicture;
}

// The message for a picture file that cannot be taken.
std::u16string CannotLoadMessage(const std::u16string& path, const ComError& e) {
  return u"無法載入圖形 " + path + u" !\r\r因為: " + e.Description();
}

}  // namespace

void frmProdOutPut::ConnectPictures() {
  for (int16_t i : {int16_t{0}, int16_t{1}}) {
    auto choose = [this, i] {
      if (!CellText(dbgData, listfield::kProductNo).empty()) ReplacePicture(i);
    };
    imgPic(i).OnDblClick = choose;
    // The keyboard's way to the same choice: Enter, Space or F4 on the focused box.
    imgPic(i).OnKeyDown = [choose](int16_t& KeyCode, int16_t Shift) {
      if (Shift != 0) return;
      if (KeyCode == vbKeyReturn || KeyCode == vbKeySpace || KeyCode == vbKeyF4) {
        KeyCode = 0;
        choose();
      }
    };
  }
}

std::u16string frmProdOutPut::ChoosePictureFile(const std::u16string& Current) {
  std::u16string buffer = Current;
  if (buffer.size() < kPictureBufferSize) buffer.resize(kPictureBufferSize, u' ');
  if (!SelectPictureFile(buffer, kPictureBufferSize, kPictureDialogTitle, kPictureDialogFilter, 0))
    return Trim(buffer);
  const std::u16string chosen = CutAtNull(buffer);
  try {
    CheckPictureFileSize(chosen);
  } catch (const ComError& e) {
    // Refused as a cancelled choice: the row keeps the picture it had.
    ShowHostMessage(CannotLoadMessage(chosen, e));
    return Trim(Current);
  }
  return chosen;
}

void frmProdOutPut::ReplacePicture(int16_t Index) {
  const std::u16string_view field = PictureField(Index);
  const std::u16string old = CellText(dbgData, field);
  const std::u16string chosen = ChoosePictureFile(old);
  if (SamePicturePath(chosen, old)) return;
  Ref<Picture> picture;
  try {
    picture = LoadPicture(chosen);
  } catch (const ComError& e) {
    ShowHostMessage(CannotLoadMessage(chosen, e));
    return;
  }
  lblGraphic(Index).SetCaption(GetFileName(chosen) + u"\r\r" + PictureSizeText(picture));
  imgPic(Index).SetPicture(picture);
  nubra::SetCellValue(dbgData, field, Variant(chosen));
}

}  // namespace nubra
