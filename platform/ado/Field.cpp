#include "platform/ado/Field.h"

#include "platform/ado/detail/Coerce.h"
#include "platform/automation/DispatchTable.h"
#include "platform/core/ComError.h"

namespace ADODB {

using nubra::DispArgs;
using nubra::DispatchTable;
using nubra::Variant;

std::u16string Field::Name() const { return rs_->FieldDefinition(index_).name; }
DataTypeEnum Field::Type() const { return rs_->FieldDefinition(index_).type; }
int32_t Field::DefinedSize() const { return rs_->FieldDefinition(index_).definedSize; }
int32_t Field::Attributes() const { return rs_->FieldDefinition(index_).attributes; }
uint8_t Field::Precision() const { return rs_->FieldDefinition(index_).precision; }
uint8_t Field::NumericScale() const { return rs_->FieldDefinition(index_).numericScale; }

int32_t Field::ActualSize() const {
  Variant v = Value();
  if (v.IsNull()) return 0;
  const auto& d = rs_->FieldDefinition(index_);
  switch (d.kind) {
    case detail::StoreKind::Text: {
      const auto& s = v.AsString();
      bool ansi = d.type == adChar || d.type == adVarChar || d.type == adLongVarChar;
      return ansi ? detail::AnsiLength(s) : static_cast<int32_t>(s.size() * 2);
    }
    case detail::StoreKind::Bytes:
      return v.IsByteArray() ? v.AsByteArray().Count() : v.AsArray().Count();
    default:
      return d.definedSize;
  }
}

nubra::Ref<ADODB::Properties> Field::Properties() const {
  auto p = nubra::MakeRef<ADODB::Properties>();
  const auto& d = rs_->FieldDefinition(index_);
  p->Set(u"BASECOLUMNNAME", Variant(d.name));
  p->Set(u"KEYCOLUMN", Variant((d.attributes & adFldKeyColumn) != 0));
  return p;
}

Variant Field::Invoke(std::u16string_view name, nubra::InvokeKind kind, std::span<Variant> args) {
  static const DispatchTable<Field> table = [] {
    DispatchTable<Field> t;
    t.Get(u"Value", [](Field& f, DispArgs&) { return f.Value(); })
        .Let(u"Value",
             [](Field& f, DispArgs& a) {
               f.SetValue(a.NewValue());
               return Variant();
             })
        .Get(u"Name", [](Field& f, DispArgs&) { return Variant(f.Name()); })
        .Get(u"Type", [](Field& f, DispArgs&) { return Variant(int32_t{f.Type()}); })
        .Get(u"DefinedSize", [](Field& f, DispArgs&) { return Variant(f.DefinedSize()); })
        .Get(u"ActualSize", [](Field& f, DispArgs&) { return Variant(f.ActualSize()); })
        .Get(u"Attributes", [](Field& f, DispArgs&) { return Variant(f.Attributes()); })
        .Get(u"Precision", [](Field& f, DispArgs&) { return Variant(f.Precision()); })
        .Get(u"NumericScale", [](Field& f, DispArgs&) { return Variant(f.NumericScale()); })
        .Get(u"OriginalValue", [](Field& f, DispArgs&) { return f.OriginalValue(); })
        .Get(u"UnderlyingValue", [](Field& f, DispArgs&) { return f.UnderlyingValue(); })
        .Get(u"Properties", [](Field& f, DispArgs&) { return Variant(f.Properties()); })
        .Default(u"Value");
    return t;
  }();
  return table.Invoke(*this, name, kind, args);
}

nubra::Ref<Field> Fields::Item(const Variant& nameOrOrdinal) const {
  return nubra::MakeRef<Field>(rs_, rs_->FieldIndex(nameOrOrdinal));
}

void Fields::Append(std::u16string_view name, DataTypeEnum type, int32_t definedSize,
                    int32_t attributes) {
  rs_->AppendField(name, type, definedSize, attributes);
}

void Fields::Delete(const Variant& nameOrOrdinal) { rs_->DeleteField(nameOrOrdinal); }

namespace {
int32_t ArgLong(const Variant& v) {
  double d = detail::ToDouble(v);
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) nubra::Raise(nubra::errc::kOverflow);
  return static_cast<int32_t>(d);
}
}  // namespace

Variant Fields::Invoke(std::u16string_view name, nubra::InvokeKind kind, std::span<Variant> args) {
  static const DispatchTable<Fields> table = [] {
    DispatchTable<Fields> t;
    t.Get(
         u"Item", [](Fields& f, DispArgs& a) { return Variant(f.Item(a[0])); }, 1, 1)
        .Get(u"Count", [](Fields& f, DispArgs&) { return Variant(f.Count()); })
        .Method(u"Append", 2, 5,
                [](Fields& f, DispArgs& a) {
                  if (a[0].VarType() != nubra::vbString) nubra::Raise(nubra::errc::kTypeMismatch);
                  f.Append(a[0].AsString(), static_cast<DataTypeEnum>(ArgLong(a[1])),
                           a.Has(2) ? ArgLong(a[2]) : 0,
                           a.Has(3) ? ArgLong(a[3]) : adFldUnspecified);
                  return Variant();
                })
        .Method(u"Delete", 1, 1,
                [](Fields& f, DispArgs& a) {
                  f.Delete(a[0]);
                  return Variant();
                })
        .Method(u"Refresh", 0, 0,
                [](Fields& f, DispArgs&) {
                  f.Refresh();
                  return Variant();
                })
        .Default(u"Item");
    return t;
  }();
  return table.Invoke(*this, name, kind, args);
}

}  // namespace ADODB
