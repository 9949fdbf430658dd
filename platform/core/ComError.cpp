#include "platform/core/ComError.h"

#include <unordered_map>

#include "platform/core/Text.h"
#include "platform/core/Translation.h"

namespace nubra {

ComError::ComError(int32_t number, std::u16string description, std::u16string source)
    : number_(number), description_(TranslateDescription(description)), source_(std::move(source)) {
  what_ = "error " + std::to_string(number_) + ": " + ToUtf8(description_);
}

std::u16string StandardErrorText(int32_t number) {
  static const std::unordered_map<int32_t, const char*> kTexts = {
      {3, NUBRA_TR_NOOP("Errors", "Return without GoSub")},
      {5, NUBRA_TR_NOOP("Errors", "Invalid procedure call or argument")},
      {6, NUBRA_TR_NOOP("Errors", "Overflow")},
      {7, NUBRA_TR_NOOP("Errors", "Out of memory")},
      {9, NUBRA_TR_NOOP("Errors", "Subscript out of range")},
      {10, NUBRA_TR_NOOP("Errors", "This array is fixed or temporarily locked")},
      {11, NUBRA_TR_NOOP("Errors", "Division by zero")},
      {13, NUBRA_TR_NOOP("Errors", "Type mismatch")},
      {28, NUBRA_TR_NOOP("Errors", "Out of stack space")},
      {52, NUBRA_TR_NOOP("Errors", "Bad file name or number")},
      {53, NUBRA_TR_NOOP("Errors", "File not found")},
      {55, NUBRA_TR_NOOP("Errors", "File already open")},
      {57, NUBRA_TR_NOOP("Errors", "Device I/O error")},
      {58, NUBRA_TR_NOOP("Errors", "File already exists")},
      {61, NUBRA_TR_NOOP("Errors", "Disk full")},
      {62, NUBRA_TR_NOOP("Errors", "Input past end of file")},
      {70, NUBRA_TR_NOOP("Errors", "Permission denied")},
      {75, NUBRA_TR_NOOP("Errors", "Path/File access error")},
      {76, NUBRA_TR_NOOP("Errors", "Path not found")},
      {91, NUBRA_TR_NOOP("Errors", "Object variable or With block variable not set")},
      {94, NUBRA_TR_NOOP("Errors", "Invalid use of Null")},
      {424, NUBRA_TR_NOOP("Errors", "Object required")},
      {429, NUBRA_TR_NOOP("Errors", "ActiveX component can't create object")},
      {438, NUBRA_TR_NOOP("Errors", "Object doesn't support this property or method")},
      {440, NUBRA_TR_NOOP("Errors", "Automation error")},
      {446, NUBRA_TR_NOOP("Errors", "Object doesn't support named arguments")},
      {448, NUBRA_TR_NOOP("Errors", "Named argument not found")},
      {449, NUBRA_TR_NOOP("Errors", "Argument not optional")},
      {450, NUBRA_TR_NOOP("Errors", "Wrong number of arguments or invalid property assignment")},
      {451, NUBRA_TR_NOOP("Errors",
                          "Property let procedure not defined and property get procedure did not "
                          "return an object")},
      {462, NUBRA_TR_NOOP("Errors", "The remote server machine does not exist or is unavailable")},
      {481, NUBRA_TR_NOOP("Errors", "Invalid picture")},
      {20, NUBRA_TR_NOOP("Errors", "Resume without error")},
      {35, NUBRA_TR_NOOP("Errors", "Sub or Function not defined")},
      {48, NUBRA_TR_NOOP("Errors", "Error in loading DLL")},
      {49, NUBRA_TR_NOOP("Errors", "Bad DLL calling convention")},
      {51, NUBRA_TR_NOOP("Errors", "Internal error")},
      {54, NUBRA_TR_NOOP("Errors", "Bad file mode")},
      {63, NUBRA_TR_NOOP("Errors", "Bad record number")},
      {67, NUBRA_TR_NOOP("Errors", "Too many files")},
      {68, NUBRA_TR_NOOP("Errors", "Device unavailable")},
      {71, NUBRA_TR_NOOP("Errors", "Disk not ready")},
      {74, NUBRA_TR_NOOP("Errors", "Can't rename with different drive")},
      {92, NUBRA_TR_NOOP("Errors", "For loop not initialized")},
      {93, NUBRA_TR_NOOP("Errors", "Invalid pattern string")},
      {321, NUBRA_TR_NOOP("Errors", "Invalid file format")},
      {340, NUBRA_TR_NOOP("Errors", "Control array element doesn't exist")},
      {343, NUBRA_TR_NOOP("Errors", "Object not an array")},
      {360, NUBRA_TR_NOOP("Errors", "Object already loaded")},
      {364, NUBRA_TR_NOOP("Errors", "Object was unloaded")},
      {365, NUBRA_TR_NOOP("Errors", "Unable to unload within this context")},
      {380, NUBRA_TR_NOOP("Errors", "Invalid property value")},
      {381, NUBRA_TR_NOOP("Errors", "Invalid property array index")},
      {382, NUBRA_TR_NOOP("Errors", "Set not supported at runtime")},
      {383, NUBRA_TR_NOOP("Errors", "Set not supported (read-only property)")},
      {393, NUBRA_TR_NOOP("Errors", "Get not supported at runtime")},
      {394, NUBRA_TR_NOOP("Errors", "Get not supported (write-only property)")},
      {400, NUBRA_TR_NOOP("Errors", "Form already displayed; can't show modally")},
      {401, NUBRA_TR_NOOP("Errors", "Can't show non-modal form when modal form is displayed")},
      {422, NUBRA_TR_NOOP("Errors", "Property not found")},
      {423, NUBRA_TR_NOOP("Errors", "Property or method not found")},
      {430,
       NUBRA_TR_NOOP("Errors",
                     "Class does not support Automation or does not support expected interface")},
      {432,
       NUBRA_TR_NOOP("Errors", "File name or class name not found during Automation operation")},
      {445, NUBRA_TR_NOOP("Errors", "Object doesn't support this action")},
      {453, NUBRA_TR_NOOP("Errors", "Specified DLL function not found")},
      {458,
       NUBRA_TR_NOOP("Errors", "Variable uses an Automation type not supported in Visual Basic")},
      {460, NUBRA_TR_NOOP("Errors", "Invalid Clipboard format")},
      {461, NUBRA_TR_NOOP("Errors", "Method or data member not found")},
      {463, NUBRA_TR_NOOP("Errors", "Class not registered on local machine")},
      {480, NUBRA_TR_NOOP("Errors", "Can't create AutoRedraw image")},
      {482, NUBRA_TR_NOOP("Errors", "Printer error")},
      {3001, NUBRA_TR_NOOP("Errors",
                           "Arguments are of the wrong type, are out of acceptable range, or are "
                           "in conflict with one "
                           "another.")},
      {3002, NUBRA_TR_NOOP("Errors", "File could not be opened.")},
      {3021,
       NUBRA_TR_NOOP(
           "Errors",
           "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
           "requires a current record.")},
      {3219, NUBRA_TR_NOOP("Errors", "Operation is not allowed in this context.")},
      {3220,
       NUBRA_TR_NOOP("Errors", "The supplied provider is different from the one already in use.")},
      {3251,
       NUBRA_TR_NOOP("Errors", "Object or provider is not able to perform requested operation.")},
      {3265, NUBRA_TR_NOOP("Errors",
                           "Item cannot be found in the collection corresponding to the requested "
                           "name or ordinal.")},
      {3367,
       NUBRA_TR_NOOP("Errors",
                     "Cannot append. An object with that name already exists in the collection.")},
      {3420, NUBRA_TR_NOOP("Errors", "Object is no longer valid.")},
      {3704, NUBRA_TR_NOOP("Errors", "Operation is not allowed when the object is closed.")},
      {3705, NUBRA_TR_NOOP("Errors", "Operation is not allowed when the object is open.")},
      {3706,
       NUBRA_TR_NOOP("Errors", "Provider cannot be found. It may not be properly installed.")},
      {3707,
       NUBRA_TR_NOOP(
           "Errors",
           "Cannot change the ActiveConnection property of a Recordset object which has a Command "
           "object as its source.")},
      {3709, NUBRA_TR_NOOP("Errors",
                           "The connection cannot be used to perform this operation. It is either "
                           "closed or invalid "
                           "in this context.")},
  };
  auto it = kTexts.find(number);
  return FromUtf8(it != kTexts.end()
                      ? it->second
                      : NUBRA_TR_NOOP("Errors", "Application-defined or object-defined error"));
}

void Raise(int32_t number) { throw ComError(number, StandardErrorText(number)); }

void Raise(int32_t number, std::u16string description, std::u16string source) {
  throw ComError(number, std::move(description), std::move(source));
}

}  // namespace nubra
