#include "platform/ado/Errors.h"

#include "platform/automation/DispatchTable.h"

namespace ADODB {

using nubra::DispArgs;
using nubra::DispatchTable;
using nubra::Variant;

ErrorInfo ErrorInfoOf(const nubra::ComError& e) {
  if (auto* p = dynamic_cast<const ProviderError*>(&e)) return p->Info();
  ErrorInfo info;
  info.number = e.Number();
  info.description = e.Description();
  info.source = e.Source();
  return info;
}

Variant Error::Invoke(std::u16string_view name, nubra::InvokeKind kind, std::span<Variant> args) {
  static const DispatchTable<Error> table = [] {
    DispatchTable<Error> t;
    t.Get(u"Description", [](Error& s, DispArgs&) { return Variant(s.info_.description); })
        .Get(u"Number", [](Error& s, DispArgs&) { return Variant(s.info_.number); })
        .Get(u"Source", [](Error& s, DispArgs&) { return Variant(s.info_.source); })
        .Get(u"NativeError", [](Error& s, DispArgs&) { return Variant(s.info_.nativeError); })
        .Get(u"SQLState", [](Error& s, DispArgs&) { return Variant(s.info_.sqlState); })
        .Get(u"HelpFile", [](Error&, DispArgs&) { return Variant(std::u16string()); })
        .Get(u"HelpContext", [](Error&, DispArgs&) { return Variant(int32_t{0}); })
        .Default(u"Description");
    return t;
  }();
  return table.Invoke(*this, name, kind, args);
}

nubra::Ref<Error> Errors::Item(int32_t index) const {
  if (index < 0 || index >= Count()) nubra::Raise(nubra::errc::kAdoItemNotFound);
  return items_[static_cast<size_t>(index)];
}

void Errors::Replace(std::vector<ErrorInfo> entries) {
  items_.clear();
  for (auto& e : entries) Add(std::move(e));
}

void Errors::Add(ErrorInfo entry) {
  if (!classified_ && IsConflictNative(entry.nativeError)) entry.nativeError = 0;
  items_.push_back(nubra::MakeRef<Error>(std::move(entry)));
}

bool IsConflictNative(int32_t native) noexcept {
  return native == kNativeDuplicateKey || native == kNativeRowChanged ||
         native == kNativeRowDeleted;
}

Variant Errors::Invoke(std::u16string_view name, nubra::InvokeKind kind, std::span<Variant> args) {
  static const DispatchTable<Errors> table = [] {
    DispatchTable<Errors> t;
    t.Get(u"Count", [](Errors& s, DispArgs&) { return Variant(s.Count()); })
        .Get(
            u"Item",
            [](Errors& s, DispArgs& a) {
              const Variant& v = a[0];
              int32_t i = 0;
              switch (v.VarType()) {
                case nubra::vbInteger:
                  i = v.AsInteger();
                  break;
                case nubra::vbLong:
                  i = v.AsLong();
                  break;
                case nubra::vbByte:
                  i = v.AsByte();
                  break;
                case nubra::vbDouble:
                  i = static_cast<int32_t>(v.AsDouble());
                  break;
                case nubra::vbSingle:
                  i = static_cast<int32_t>(v.AsSingle());
                  break;
                default:
                  nubra::Raise(nubra::errc::kAdoItemNotFound);
              }
              return Variant(s.Item(i));
            },
            1, 1)
        .Method(u"Clear", 0, 0,
                [](Errors& s, DispArgs&) {
                  s.Clear();
                  return Variant();
                })
        .Method(u"Refresh", 0, 0, [](Errors&, DispArgs&) { return Variant(); })
        .Default(u"Item");
    return t;
  }();
  return table.Invoke(*this, name, kind, args);
}

}  // namespace ADODB
