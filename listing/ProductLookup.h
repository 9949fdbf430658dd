#pragma once
// The two reads of the host's product tables: a product by its number
// (comProduct) and a detail description by product number and one-letter code
// (comProdDetail). Both go through SQLLookup on the host's connection, with
// the typed texts only as literals made by SQLString.

#include <string_view>

#include "platform/core/Variant.h"

namespace nubra {

// Positions in the result of LookupProduct.
namespace product {
inline constexpr int32_t kNumber = 0;    // 產品編號, as the database spells it
inline constexpr int32_t kNameSpec = 1;  // 品名規格
inline constexpr int32_t kPrice = 2;     // 建議售價
inline constexpr int32_t kCategory = 3;  // 類別編號
inline constexpr int32_t kQuantity = 4;  // 現有數量
}  // namespace product

// Values = the product's five values (Null given as Empty), or Empty when
// there is no such product or the read failed (after SQLLookup's message);
// true exactly when a product was found.
bool LookupProduct(const Variant& cnSQL, std::u16string_view ProductNo, Variant& Values);

// The detail description of ProductNo with Code: its text (a row without
// content gives Empty, as SQLLookup turns Null into Empty), "" when
// there is none or the read failed (after SQLLookup's message), Empty without
// reading when Code is not exactly one capital letter A to Z.
Variant LookupDescription(const Variant& cnSQL, std::u16string_view ProductNo,
                          std::u16string_view Code);

}  // namespace nubra
