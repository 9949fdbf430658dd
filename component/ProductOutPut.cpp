#include "component/ProductOutPut.h"

#include "listing/frmProdOutPut.h"

namespace nubra {

// The single listing window gets the host's objects, ECKind moving from first
// place to fifth; the call lasts while the window is shown. A window released
// by its unload is deleted once its Wakeup has returned.
void ProductOutPut(int16_t ECKind, const ObjectRef& MainForm, const ObjectRef& cnSQL,
                   const std::u16string& DataPath, const std::u16string& UserName,
                   const std::u16string& IIS, const std::u16string& ProdDescription,
                   int16_t LayoutType) {
  struct DisposeAfterCall {
    ~DisposeAfterCall() { frmProdOutPut::DisposeReleased(); }
  } dispose;
  frmProdOutPut::Instance().Wakeup(MainForm, cnSQL, DataPath, UserName, ECKind, IIS,
                                   ProdDescription, LayoutType);
}

}  // namespace nubra
