#include "host/MainFormObject.h"

#include <QApplication>
#include <QLineEdit>
#include <vector>

#include "host/DateDialog.h"
#include "host/DescriptionDialog.h"
#include "host/DialogHook.h"
#include "host/HostSettings.h"
#include "host/ProductSelectDialog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/DispatchTable.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/forms/MsgBox.h"

namespace nubra::host {

namespace {

QString QText(const Variant& v) {
  return v.IsNull() || v.IsEmpty() || v.IsMissing() ? QString()
                                                    : QString::fromStdU16String(CStr(v));
}

// The selection as the listing window reads it: one "idvalue" row per product, the first
// one current.
Variant SelectionRecordset(const QStringList& numbers) {
  auto rs = MakeRef<ADODB::Recordset>();
  rs->AppendField(u"idvalue", ADODB::adVarWChar, 40);
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, ADODB::adLockOptimistic);
  for (const QString& n : numbers) {
    rs->AddNew();
    rs->SetFieldValue(0, Variant(n.toStdU16String()));
    rs->Update();
  }
  rs->MoveFirst();
  return Variant(ObjectRef(rs));
}

}  // namespace

MainFormObject::MainFormObject(Ref<ADODB::Connection> connection, QWidget* parent)
    : connection_(std::move(connection)), parent_(parent) {}

QWidget* MainFormObject::DialogParent() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return parent_;
}

Variant MainFormObject::Invoke(std::u16string_view name, InvokeKind kind,
                               std::span<Variant> args) {
  static const DispatchTable<MainFormObject> table = [] {
    DispatchTable<MainFormObject> t;
    t.Method(u"GetNumberFormat", 1, 1, [](MainFormObject&, DispArgs& a) {
      return Variant(NumberFormatSetting(CInt(a[0])));
    });
    t.Method(u"GetDateFormat", 3, 3, [](MainFormObject&, DispArgs& a) {
      DateDisplay d = DateDisplaySetting();
      a.Out(0) = Variant(d.calendar);
      a.Out(1) = Variant(d.button);
      a.Out(2) = Variant(d.format);
      return Variant();
    });
    t.Method(u"TziSelectDate", 1, 2, [](MainFormObject& f, DispArgs& a) {
      std::vector<Variant> controls;
      for (int i = 0; i < a.Count(); ++i) controls.push_back(a[i]);
      return f.SelectDate(controls);
    });
    t.Method(u"GetSelView", 4, 4, [](MainFormObject& f, DispArgs& a) {
      return f.SelectProducts(a[0], a[2]);
    });
    t.Method(u"GetProdDescription", 3, 3, [](MainFormObject& f, DispArgs& a) {
      return f.PickDescription(a[0], a[1], a[2]);
    });
    t.Method(u"ShowErrMsg", 1, 4, [](MainFormObject&, DispArgs& a) {
      std::u16string title = a.Has(2) ? CStr(a[2]) : std::u16string();
      MsgBox(CStr(a[0]), vbExclamation, title.empty() ? Title() : title);
      return Variant();
    });
    return t;
  }();
  return table.Invoke(*this, name, kind, args);
}

Variant MainFormObject::SelectDate(std::span<const Variant> controls) {
  std::vector<QString> values;
  for (const Variant& c : controls) values.push_back(QText(GetProperty(c, u"Value")));
  DateDialog dialog(values, DialogParent());
  if (RunDialog(dialog) != QDialog::Accepted) return Variant();
  std::vector<QString> chosen = dialog.Values();
  for (size_t i = 0; i < controls.size(); ++i)
    LetProperty(controls[i], u"Value", Variant(chosen[i].toStdU16String()));
  return Variant();
}

Variant MainFormObject::SelectProducts(const Variant& table, const Variant& filter) {
  if (FoldMemberName(CStr(table)) != FoldMemberName(u"ComProduct")) {
    Raise(errc::kInvalidProcedureCall,
          u"Invalid procedure call or argument: no selection view of " + CStr(table));
  }
  ProductSelectDialog dialog(*connection_, DialogParent());
  if (QString initial = QText(filter); !initial.isEmpty()) dialog.SearchBox()->setText(initial);
  if (RunDialog(dialog) != QDialog::Accepted) return Variant(ObjectRef());
  QStringList chosen = dialog.ChosenNumbers();
  if (chosen.isEmpty()) return Variant(ObjectRef());
  return SelectionRecordset(chosen);
}

Variant MainFormObject::PickDescription(const Variant& no, const Variant& name,
                                        const Variant& current) {
  DescriptionDialog dialog(*connection_, QText(no), QText(name), QText(current), DialogParent());
  if (RunDialog(dialog) != QDialog::Accepted) return Variant(QText(current).toStdU16String());
  return Variant(dialog.Description().toStdU16String());
}

}  // namespace nubra::host
