#include "ecserver/components/EcCalls.h"

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/EcStore.h"
#include "ecserver/store/UploadRows.h"
#include "platform/ado/Recordset.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/os/Settings.h"

namespace nubra::ec {
namespace {

// Compares without stopping at the first difference, so the time taken tells nothing.
bool SameSecret(std::u16string_view a, std::u16string_view b) {
  char16_t diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ (i < b.size() ? b[i] : 0);
  return diff == 0;
}

void CheckKind0Credentials(const Variant& user, const Variant& password) {
  Settings settings;
  const std::u16string expectedUser = settings.Value("EC/Kind0User");
  const std::u16string expectedPassword = settings.Secret("EC/Kind0Password");
  if (expectedUser.empty() || expectedPassword.empty()) {
    Raise(kCredentialsRefused,
          u"The EC server has no credentials for kind 0: set EC/Kind0User and EC/Kind0Password "
          u"in its settings.");
  }
  const bool texts = user.VarType() == vbString && password.VarType() == vbString;
  // Both comparisons run whatever the first one gives.
  const bool userOk = texts && SameSecret(user.AsString(), expectedUser);
  const bool passwordOk = texts && SameSecret(password.AsString(), expectedPassword);
  if (!userOk || !passwordOk) {
    Raise(kCredentialsRefused, u"The EC server refused the user name or password.");
  }
}

ADODB::Recordset& UploadArgument(DispArgs& args, int index) {
  const Variant& v = args[index];
  Ref<ADODB::Recordset> rs;
  if (v.IsObject() && !v.IsNothing()) rs = RefCast<ADODB::Recordset>(v.AsObject());
  if (!rs) Raise(kUploadRefused, u"OnTable expects the upload record set.");
  return *rs;
}

}  // namespace

Variant OnTable(int16_t kind, DispArgs& args) {
  const int uploadAt = kind == kKind0 ? 2 : 0;
  if (args.Count() != uploadAt + 1) Raise(errc::kWrongNumberOfArguments);
  if (kind == kKind0) CheckKind0Credentials(args[0], args[1]);
  std::vector<UploadRow> rows = ReadUploadRows(UploadArgument(args, uploadAt));
  EcStore(EcStore::ConfiguredAddress()).StoreUpload(kind, rows);
  return {};
}

Variant Message(int16_t kind, DispArgs& args) {
  if (args.Count() != 2) Raise(errc::kWrongNumberOfArguments);
  const Variant& bill = args[0];
  const Variant& code = args[1];
  if (bill.IsNull() || bill.IsEmpty() || CStr(bill).empty()) {
    Raise(kUploadRefused, u"Message expects a bill identifier.");
  }
  if (code.IsNull() || code.IsEmpty()) Raise(kUploadRefused, u"Message expects a status code.");
  EcStore(EcStore::ConfiguredAddress()).StoreBillStatus(kind, ToUtf8(CStr(bill)), ToUtf8(CStr(code)));
  return {};
}

}  // namespace nubra::ec
