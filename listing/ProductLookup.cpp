#include "listing/ProductLookup.h"

#include <string>

#include "common/ECUse_sql.h"

namespace nubra {

bool LookupProduct(const Variant& cnSQL, std::u16string_view ProductNo, Variant& Values) {
  std::u16string sql =
      u"Select 產品編號,品名規格,建議售價,類別編號,現有數量 From comProduct Where 產品編號=" +
      SQLString(ProductNo);
  Values = SQLLookup(cnSQL, sql, Variant(), false);
  return !Values.IsEmpty();
}

Variant LookupDescription(const Variant& cnSQL, std::u16string_view ProductNo,
                          std::u16string_view Code) {
  if (Code.size() != 1 || Code[0] < u'A' || Code[0] > u'Z') return Variant();
  std::u16string sql = u"Select 描述內容 From comProdDetail where 產品編號=" +
                       SQLString(ProductNo) + u" And 描述編號=" + SQLString(Code);
  return SQLLookup(cnSQL, sql, Variant(u""), false);
}

}  // namespace nubra
