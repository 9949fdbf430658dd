#pragma once
// The hand-over to the listing window behind clsECObject.ProductOutPut: the
// library's single window (created on first use) is woken with the host's
// objects and shown modally; errors of its start-up reach the caller.

#include <cstdint>
#include <string>

#include "platform/core/DispatchObject.h"

namespace nubra {

void ProductOutPut(int16_t ECKind, const ObjectRef& MainForm, const ObjectRef& cnSQL,
                   const std::u16string& DataPath, const std::u16string& UserName,
                   const std::u16string& IIS, const std::u16string& ProdDescription,
                   int16_t LayoutType);

}  // namespace nubra
