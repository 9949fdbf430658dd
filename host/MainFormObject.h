#pragma once
// The host's main window as an automation object: the MainForm the listing window calls
// by name. Its six methods answer with the host's settings and real dialogs:
//   GetNumberFormat(kind)                  the setting Display/PriceFormat (kind 2) or
//                                          Display/QuantityFormat (kind 1)
//   GetDateFormat(A, B, Format)  by ref    Display/DateCalendar, DateButton, DateFormat
//   TziSelectDate(control [, control])     the calendar dialog; sets each control's Value
//                                          ("yyyymmdd") when the user confirms
//   GetSelView("ComProduct", vIndex, filter, mode)
//                                          the product selection window; returns a static
//                                          record set with the field "idvalue", one row per
//                                          chosen product (Nothing when none is chosen)
//   GetProdDescription(no, name, current)  the description picker; returns the chosen
//                                          text (`current` when cancelled)
//   ShowErrMsg(text, kind, title, flag)    a modal message box (the title when given, else
//                                          the host's)
// Dialogs open over the window that is modal now (the listing window, which calls these
// methods while it is shown modally), else over the window given as parent: they are its
// transient children and stay in front of it.

#include <QPointer>
#include <QWidget>
#include <span>
#include <string>

#include "platform/core/DispatchObject.h"
#include "platform/core/Variant.h"

namespace ADODB {
class Connection;
}

namespace nubra::host {

class MainFormObject final : public DispatchObject {
 public:
  MainFormObject(Ref<ADODB::Connection> connection, QWidget* parent);

  Variant Invoke(std::u16string_view name, InvokeKind kind, std::span<Variant> args) override;
  std::u16string TypeName() const override { return u"frmMain"; }

  // The host's title, used for its message boxes.
  static std::u16string Title() { return u"Nubra 主控台"; }

 private:
  QWidget* DialogParent() const;
  Variant SelectDate(std::span<const Variant> controls);
  Variant SelectProducts(const Variant& table, const Variant& filter);
  Variant PickDescription(const Variant& no, const Variant& name, const Variant& current);

  Ref<ADODB::Connection> connection_;
  QPointer<QWidget> parent_;
};

}  // namespace nubra::host
