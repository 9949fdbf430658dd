#include "listing/ListStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/ado/Field.h"
#include "platform/ado/RecordsetFile.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra {

using ADODB::adBoolean;
using ADODB::adDate;
using ADODB::adDouble;
using ADODB::adFldIsNullable;
using ADODB::adFldUnspecified;
using ADODB::adLongVarBinary;
using ADODB::adVarChar;

namespace {

struct FieldRow {
  const char16_t* name;
  ADODB::DataTypeEnum type;
  int32_t size;
  int32_t attributes;
};

// The listing layout; the order is part of the format (the confirm step
// addresses fields by position).
constexpr FieldRow kListing[] = {
    {u"上架", adBoolean, 0, adFldUnspecified},
    {u"異動日期", adDate, 0, adFldUnspecified},
    {u"產品編號", adVarChar, 20, adFldUnspecified},
    {u"品名規格", adVarChar, 40, adFldUnspecified},
    {u"下架日期", adDate, 0, adFldUnspecified},
    {u"售價", adDouble, 0, adFldUnspecified},
    {u"特價", adDouble, 0, adFldUnspecified},
    {u"產品描述", adVarChar, 4000, adFldUnspecified},
    {u"大圖示", adVarChar, 128, adFldIsNullable},
    {u"小圖示", adVarChar, 128, adFldIsNullable},
    {u"促銷價格", adDouble, 0, adFldUnspecified},
    {u"促銷起始", adDate, 0, adFldIsNullable},
    {u"促銷終止", adDate, 0, adFldIsNullable},
    {u"上架數量", adDouble, 0, adFldUnspecified},
    {u"異動人員", adVarChar, 10, adFldUnspecified},
};

// The two picture fields of the upload record set ("Grpahic2" is the name the
// EC server component expects).
constexpr FieldRow kPictures[] = {
    {u"Graphic1", adLongVarBinary, -1, adFldIsNullable},
    {u"Grpahic2", adLongVarBinary, -1, adFldIsNullable},
};

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Moves an unreadable store aside under a name that says so. Failures are
// ignored: the window starts empty either way.
void KeepDamagedStore(const std::string& store) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  std::string kept = store + ".damaged-" + stamp;
  for (int n = 1; Exists(kept) && n < 1000; ++n)
    kept = store + ".damaged-" + stamp + "-" + std::to_string(n);
  if (Exists(kept)) return;
  // link + unlink never replaces a file that appeared meanwhile.
  if (::link(store.c_str(), kept.c_str()) == 0) {
    ::unlink(store.c_str());
  } else if (errno == EPERM || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP) {
    (void)::rename(store.c_str(), kept.c_str());
  }
}

}  // namespace

std::u16string ListStorePath(std::u16string_view DataPath) {
  return std::u16string(DataPath) + std::u16string(kListStoreName);
}

Ref<ADODB::Recordset> OpenListRecordset(std::u16string_view DataPath, bool WithPicture) {
  auto rs = MakeRef<ADODB::Recordset>();
  if (!WithPicture) {
    std::u16string store = ListStorePath(DataPath);
    std::string storeUtf8 = ToUtf8(store);
    // Saves killed part way leave their temporary files beside the store.
    ADODB::RemoveStaleSaveFiles(store);
    if (Exists(storeUtf8)) {
      try {
        rs->Open(Variant(store), Variant::Missing(), ADODB::adOpenStatic,
                 ADODB::adLockBatchOptimistic, ADODB::adCmdFile);
        return rs;
      } catch (const ComError&) {
        try {
          if (rs->State() == ADODB::adStateOpen) rs->Close();
        } catch (const ComError&) {
        }
        KeepDamagedStore(storeUtf8);
      }
    }
  }
  auto fields = rs->Fields();
  for (const auto& f : kListing) fields->Append(f.name, f.type, f.size, f.attributes);
  if (WithPicture)
    for (const auto& f : kPictures) fields->Append(f.name, f.type, f.size, f.attributes);
  fields->Refresh();
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic,
           WithPicture ? ADODB::adLockOptimistic : ADODB::adLockBatchOptimistic,
           ADODB::adCmdUnspecified);
  return rs;
}

}  // namespace nubra
