// The confirm and cancel buttons. Confirm collects the listing's pending rows,
// checks them, builds the upload record set with the pictures' bytes, hands it
// to the EC server component, and only then commits the listing and writes the
// store; any failure keeps the window open with the pending changes intact.

#include <utility>

#include "common/ECUse_paths.h"
#include "common/ECUse_sql.h"
#include "listing/ConfirmProgress.h"
#include "listing/ListStore.h"
#include "listing/ListingRows.h"
#include "listing/PictureFiles.h"
#include "listing/UploadListing.h"
#include "listing/frmProdOutPut.h"
#include "platform/ado/AdoEnums.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/InputBlock.h"
#include "platform/forms/MsgBox.h"
#include "platform/forms/Screen.h"

namespace nubra {

namespace {

// Positions in the value row (the upload record set's field order).
constexpr int32_t kListedAt = 0;
constexpr int32_t kDelistingAt = 4;
constexpr int32_t kDescriptionAt = 7;
constexpr int32_t kLargePictureAt = 8;
constexpr int32_t kSmallPictureAt = 9;
constexpr int32_t kLargeBytesAt = 15;
constexpr int32_t kListingFields = 15;

// A value as text, Null (and Empty) as "".
std::u16string NullToText(const Variant& v) { return CStr(NullTo(v, Variant(u""))); }

bool IsBlank(const Variant& v) { return Trim(NullToText(v)).empty(); }

// A picture that could not be read for the upload: its file name and why.
struct PictureFailure {
  std::u16string fileName;
  ComError error;
};

// Disables both buttons for the time of a confirmation and clears the flag
// however it ends.
class ConfirmScope {
 public:
  explicit ConfirmScope(frmProdOutPut& w) : w_(w) {
    w_.mbConfirming = true;
    w_.cmdSure.SetEnabled(false);
    w_.cmdAbort.SetEnabled(false);
  }
  ~ConfirmScope() {
    w_.mbConfirming = false;
    w_.cmdAbort.SetEnabled(true);
  }
  ConfirmScope(const ConfirmScope&) = delete;
  ConfirmScope& operator=(const ConfirmScope&) = delete;

 private:
  frmProdOutPut& w_;
};

}  // namespace

void frmProdOutPut::ConnectConfirm() {
  cmdSure.OnClick = [this] { Confirm(); };
  cmdAbort.OnClick = [this] { Abort(); };
  // 取消 is the window's cancel button: Esc presses it from every control. The grid takes
  // Esc first to undo its edit and passes it on only with nothing to undo (GridAction).
  Control* const controls[] = {&cmdSure,       &cmdAbort,      &datEnd,        &numPrice,
                               &numSpecPrice,  &numQty,        &imgPic0,       &imgPic1,
                               &txtProdDetail, &datPromotion0, &datPromotion1, &numPromotion};
  for (Control* c : controls) {
    c->OnKeyDown = [this, own = std::move(c->OnKeyDown)](int16_t& KeyCode, int16_t Shift) {
      if (KeyCode == vbKeyEscape && Shift == 0) {
        KeyCode = 0;
        Abort();
      } else if (own) {
        own(KeyCode, Shift);
      }
    };
  }
  // Closing the window from its title bar asks as cancel does.
  OnQueryUnload = [this](int16_t& Cancel, int16_t UnloadMode) {
    if (UnloadMode == 0 && !MayLeave()) Cancel = 1;
  };
}

bool frmProdOutPut::MayLeave() {
  if (mbConfirming) return false;
  return !mbUploadedUnsaved ||
         MsgBox(u"資料已上傳, 但" + ListStorePath(DataPath) + u"尚未存檔! 確定要離開嗎?",
                vbYesNo + vbExclamation) == vbYes;
}

void frmProdOutPut::Abort() {
  if (MayLeave()) Hide();
}

void frmProdOutPut::Confirm() {
  // One confirmation at a time: a failed check lets window events run once.
  if (mbConfirming) return;
  if (dbgData.DataChanged() && !mclsGrid->Update()) return;
  ConfirmScope confirming(*this);
  // No other input meanwhile; what the user typed or clicked during the work is dropped.
  InputBlock block(*this);
  ConfirmProgress progress(lblProgress, ProgressAfter);
  Screen.SetMousePointer(vbHourglass);
  ADODB::Recordset& list = *mrsList;
  list.SetFilter(Variant(int32_t{ADODB::adFilterPendingRecords}));
  Ref<ADODB::Recordset> upload;
  if (list.RecordCount() >= 1) {
    upload = OpenListRecordset(DataPath, true);
    if (!BuildUpload(*upload, progress)) {
      CloseObject(upload);
      return;
    }
    list.SetFilter(Variant(int32_t{ADODB::adFilterNone}));
    progress.Step(UploadingText(upload->RecordCount()));
    try {
      UploadListing(upload, ECKind, IIS);
    } catch (const ComError& e) {
      Screen.SetMousePointer(vbDefault);
      MsgBox(u"無法上傳資料! 因為: \r\r" + e.Description(), vbYesNoCancel);
      CloseObject(upload);
      UpdateSureButton();
      return;
    }
    // From here on the upload has happened: it is never silently forgotten.
    mbUploadedUnsaved = true;
  } else {
    list.SetFilter(Variant(int32_t{ADODB::adFilterNone}));
  }
  if (mbUploadedUnsaved && !SaveListing()) {
    CloseObject(upload);
    UpdateSureButton();
    return;
  }
  Hide();
  Screen.SetMousePointer(vbDefault);
  CloseObject(upload);
}

// Fills the upload record set from the pending rows; false after a failed
// check or an unreadable picture (reported, the window stays open).
bool frmProdOutPut::BuildUpload(ADODB::Recordset& upload, ConfirmProgress& progress) {
  ADODB::Recordset& list = *mrsList;
  const int32_t rows = list.RecordCount();
  int32_t checked = 0;
  list.MoveFirst();
  const Variant fields = FieldIndexList(upload);
  Variant row{SafeArray::OfSize(upload.FieldCount())};
  SafeArray& values = row.AsArray();
  int32_t pictureLimitMB = 0;  // EC/MaxPictureMB, read once for all pictures
  // The message, the grid and the side panel on the failing row, then the
  // focus on the control that takes the missing input.
  auto fail = [&](std::u16string_view message, Control& focus) {
    ShowHostMessage(message);
    EndFailedConfirm(true);
    try {
      focus.SetFocus();
    } catch (const ComError&) {
      // A control that cannot take the focus now changes nothing here.
    }
    return false;
  };
  for (; !list.IsEOF(); list.MoveNext()) {
    progress.Step(CheckingRowText(++checked, rows));
    ReadRowValues(list, values);
    const int32_t state = list.Status();
    if (state & ADODB::adRecDeleted) {
      values[kListedAt] = Variant(false);
      values[kLargePictureAt] = Variant::Null();
      values[kSmallPictureAt] = Variant::Null();
    } else {
      // Every row that stays listed names both pictures.
      if (IsBlank(values[kLargePictureAt])) return fail(u"請輸入大圖示!", imgPic0);
      if (IsBlank(values[kSmallPictureAt])) return fail(u"請輸入小圖示!", imgPic1);
      if ((state & ADODB::adRecModified) && !(state & ADODB::adRecNew)) {
        // A path as last committed is not sent again.
        for (int32_t at : {kLargePictureAt, kSmallPictureAt}) {
          Variant committed = list.UnderlyingValue(at);
          if (SamePicturePath(NullToText(values[at]), NullToText(committed)))
            values[at] = Variant::Null();
        }
      }
    }
    if (IsBlank(values[kDelistingAt])) return fail(u"請輸入下架日期!", datEnd);
    if (IsBlank(values[kDescriptionAt])) return fail(u"請輸入產品描述!", txtProdDetail);
    for (int32_t at : {kLargePictureAt, kSmallPictureAt}) {
      Variant& bytes = values[at - kLargePictureAt + kLargeBytesAt];
      if (values[at].IsNull()) {
        bytes = Variant::Null();
        continue;
      }
      const std::u16string path = Trim(NullToText(values[at]));
      progress.Step(ReadingPictureText(GetFileName(path)));
      try {
        CheckPictureFileSize(path, pictureLimitMB);
        ReadFileBytes(path, bytes);
        CheckPictureContent(bytes.AsByteArray());
      } catch (const ComError& e) {
        Screen.SetMousePointer(vbDefault);
        MsgBox(u"無法讀取圖檔-" + GetFileName(path) + u"! 因為: \r\r" + e.Description(),
               vbYesNoCancel);
        EndFailedConfirm(false);
        return false;
      }
      values[at] = Variant(GetFileName(path));
    }
    upload.AddNew(fields, row);
    // The bytes go with the upload record set; the value row lets go of them.
    for (int32_t at = kListingFields; at < values.Count(); ++at) values[at] = Variant();
  }
  return true;
}

// After a failed check: the grid on the failing row (the listing's current
// record), window events once, the pointer back. The pending-rows filter comes
// off first, keeping the failing row current: the grid moves among all rows
// and keeps showing them.
void frmProdOutPut::EndFailedConfirm(bool moveGrid) {
  ADODB::Recordset& list = *mrsList;
  Variant failing = list.IsEOF() || list.IsBOF() ? Variant() : list.Bookmark();
  list.SetFilter(Variant(int32_t{ADODB::adFilterNone}));
  if (!failing.IsEmpty()) list.SetBookmark(failing);
  if (moveGrid) mclsGrid->GridToRecordset();
  DoEvents();
  Screen.SetMousePointer(vbDefault);
  UpdateSureButton();
}

// Commits the listing and writes the store; false after a failure (reported).
bool frmProdOutPut::SaveListing() {
  const std::u16string path = ListStorePath(DataPath);
  try {
    mrsList->UpdateBatch(ADODB::adAffectAllChapters);
    mrsList->Save(Variant(path), ADODB::adPersistADTG);
  } catch (const ComError& e) {
    Screen.SetMousePointer(vbDefault);
    MsgBox(path + u" 無法存檔!\r\n因為：\r\r" + e.Description(), vbOKOnly);
    return false;
  }
  mbUploadedUnsaved = false;
  return true;
}

}  // namespace nubra
