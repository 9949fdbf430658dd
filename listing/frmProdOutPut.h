#pragma once
// frmProdOutPut: the product listing window. The listing (ProdList.dat in the
// host's data folder) in a grid on the left, bound through one grid binder; the
// fields of the current row in a side panel on the right, which writes its
// edits into the hidden cells of that row; a confirm and a cancel button.
//
// The host reaches it through Wakeup only (clsECObject.ProductOutPut): Wakeup
// shows the window modally and unloads it when the modal display ends. The
// library keeps one window at a time (Instance); unloading releases it, so the
// next call loads a fresh one.
//
// The layout is fixed, in twips, and does not follow the window's size. The
// window's handlers of the binder's GridAction and ErrorOccur are its row
// editing rules; messages go to the host's ShowErrMsg.
//
// The source is split by concern: frmProdOutPut.cpp (layout, Wakeup, start-up,
// unload, cancel), frmProdOutPut_panel.cpp (the side panel),
// frmProdOutPut_actions.cpp (the binder's events, the typed product number and
// the confirm button's state), frmProdOutPut_select.cpp (the product selection
// and the description picker), frmProdOutPut_pictures.cpp (choosing and
// replacing pictures), frmProdOutPut_confirm.cpp (confirm, upload and cancel;
// its progress through ConfirmProgress.h).

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gridbinder/clsGrid.h"
#include "gridbinder/clsGridEvents.h"
#include "platform/ado/Recordset.h"
#include "platform/core/DispatchObject.h"
#include "platform/core/Variant.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Form.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "platform/forms/TzDate.h"
#include "platform/forms/TzNumber.h"
#include "platform/grid/DBGrid.h"

namespace nubra {

class ConfirmProgress;

// The error Wakeup raises for a user name the listing cannot store.
inline constexpr int32_t kUserNameTooLong = 5;

class frmProdOutPut : public Form, private clsGridEvents {
 public:
  frmProdOutPut();
  ~frmProdOutPut() override;

  // The library's single window: created on first use, released by its unload.
  static frmProdOutPut& Instance();
  // Whether a window is held now (loaded or not yet shown).
  static bool HasInstance() noexcept;
  // Deletes a window that its unload released; called once the call that showed
  // it has returned (a window cannot delete itself while its code runs).
  static void DisposeReleased() noexcept;

  // Stores the host's arguments and shows the window modally; returns when the
  // window was hidden (cancel, or a completed confirmation) and unloaded.
  // Refused before anything is stored: a second Wakeup while the window is
  // shown (400), a UserName longer than the "異動人員" field (10 ANSI bytes,
  // error 5). A failing start-up unloads the window, resets the pointer and
  // raises its error.
  void Wakeup(const ObjectRef& MainForm, const ObjectRef& cnSQL, const std::u16string& DataPath,
              const std::u16string& UserName, int16_t ECKind, const std::u16string& IIS,
              const std::u16string& ProdDescription, int16_t LayoutType);

  // ---- The window's state ----
  Variant MainForm;
  Variant cnSQL;
  std::u16string DataPath;
  std::u16string UserName;
  int16_t ECKind = 0;
  std::u16string IIS;
  std::u16string ProdDescription;
  int16_t LayoutType = 0;
  Ref<ADODB::Recordset> mrsList;
  std::unique_ptr<clsGrid> mclsGrid;
  // Bookmark of the row the side panel shows: Null for the new-row line, Empty
  // before the first row is shown.
  Variant mvShownRow;
  // Set while the window itself fills the side panel or adds rows.
  bool mbFillingPanel = false;
  // Set while a confirmation runs (its buttons are disabled meanwhile).
  bool mbConfirming = false;
  // Set from a successful upload until the store has been written: the next
  // confirmation writes it before it closes, and cancel asks first.
  bool mbUploadedUnsaved = false;
  // How long a confirmation runs before its progress shows in lblProgress.
  std::chrono::milliseconds ProgressAfter{1000};

  // ---- Controls ----
  DBGrid dbgData{*this, u"dbgData"};
  CommandButton cmdSure{*this, u"cmdSure"};
  CommandButton cmdAbort{*this, u"cmdAbort"};
  TzDate datModify{*this, u"datModify"};
  TzDate datEnd{*this, u"datEnd"};
  TzNumber numPrice{*this, u"numPrice"};
  TzNumber numSpecPrice{*this, u"numSpecPrice"};
  TzNumber numQty{*this, u"numQty"};
  Image imgPic0{*this, u"imgPic", 0};
  Image imgPic1{*this, u"imgPic", 1};
  Label lblGraphic0{*this, u"lblGraphic", 0};
  Label lblGraphic1{*this, u"lblGraphic", 1};
  TextBox txtProdDetail{*this, u"txtProdDetail"};
  TzDate datPromotion0{*this, u"datPromotion", 0};
  TzDate datPromotion1{*this, u"datPromotion", 1};
  TzNumber numPromotion{*this, u"numPromotion"};
  // The progress of a long confirmation, over the side panel's last line.
  Label lblProgress{*this, u"lblProgress"};
  // lblPrompt(0) to (11).
  Label& lblPrompt(int16_t index) { return *lblPrompt_.at(static_cast<size_t>(index)); }
  Image& imgPic(int16_t index) { return index == 0 ? imgPic0 : imgPic1; }
  Label& lblGraphic(int16_t index) { return index == 0 ? lblGraphic0 : lblGraphic1; }
  TzDate& datPromotion(int16_t index) { return index == 0 ? datPromotion0 : datPromotion1; }

  // ---- The binder's events (the row editing rules) ----
  void GridAction(int32_t ACTION, const Variant& Indentify, int16_t& Cancel) override;
  void ErrorOccur(int32_t ACTION, int16_t iErrNO, std::u16string& sErrMsg) override;

  // ---- The side panel ----
  void ShowRowInPanel();
  void ClearPanel();
  void FollowCurrentRow();
  // Unless the panel is being filled: the value into the current row's cell.
  void SetCellValue(std::u16string_view FieldName, const Variant& Value);
  // A "yyyymmdd" text through the mask "@@@@/@@/@@": its date, or empty (the
  // cell is cleared) when it names no date.
  void SetCellDate(std::u16string_view FieldName, const Variant& Text);
  // Picture 0 (large) or 1 (small) of the current row in the panel.
  void ShowPicture(int16_t Index);
  // Enables the confirm button when the grid holds an unsaved edit, the
  // listing has pending changes, or an upload is not saved yet.
  void UpdateSureButton();

  // The host's ShowErrMsg.
  void ShowHostMessage(std::u16string_view text);

  // ---- Product selection and the description picker ----
  // The host's GetSelView("ComProduct", Empty by reference, "", 1): a record
  // set with the field "idvalue", or Nothing.
  Variant OpenSelectionView();
  // Adds or fills listing rows for the chosen products (see the .cpp).
  void AddSelectedProducts(Variant Selection);
  // The host's GetProdDescription(ProductNo, NameSpec, Current), by reference.
  Variant PickDescription(const std::u16string& ProductNo, const std::u16string& NameSpec,
                          const std::u16string& Current);
  // A one-letter description cell (either case) becomes the detail text with
  // that code; a longer one stays.
  void ExpandDescriptionCode();

  // ---- Pictures ----
  // The path the user chose in the picture dialog, or Current trimmed.
  std::u16string ChoosePictureFile(const std::u16string& Current);
  // A new file for picture Index (0 large, 1 small) of the current row.
  void ReplacePicture(int16_t Index);

  // ---- Confirm and upload ----
  // The confirm button: the pending rows checked and uploaded with their
  // pictures, then the listing committed and saved, then the window hidden.
  void Confirm();
  // The cancel button: hides the window, asking first when an upload has not
  // been saved yet.
  void Abort();

 private:
  void PlaceControls();
  void ConnectPanel();
  void StartUp();
  void ReleaseAll();
  void RetireInstance();
  // GridAction 9 on the product number column: the typed number checked and
  // the row filled from comProduct; Cancel = 1 when it is no product.
  void TypedProductNumber(int16_t& Cancel);
  // GridAction 15 with Indentify True: the selection, the picker or the
  // picture dialog of the current column.
  void CellAction();
  void ProductSelection();
  void DescriptionPicker();
  // The picker from the side panel's description box (double-click, F4): on a
  // row with a product number, the chosen text goes to the cell and the box.
  void PanelDescriptionPicker();
  void ConnectPictures();
  void ConnectConfirm();
  // Confirm's steps (frmProdOutPut_confirm.cpp).
  bool BuildUpload(ADODB::Recordset& upload, ConfirmProgress& progress);
  bool SaveListing();
  void EndFailedConfirm(bool moveGrid);
  // False while a confirmation runs, or when an uploaded listing is not saved
  // yet and the user does not confirm leaving.
  bool MayLeave();

  std::array<std::unique_ptr<Label>, 12> lblPrompt_;
};

}  // namespace nubra
