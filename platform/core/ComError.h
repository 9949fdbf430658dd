#pragma once
// Errors as the automation platform raises them: a 32-bit number, a description
// and a source. "Raise" is throw; "capture errors around a call" is try/catch.

#include <cstdint>
#include <exception>
#include <string>

namespace nubra {

class ComError : public std::exception {
 public:
  // The description is kept in the user interface language: translated when it is made
  // (TranslateDescription, platform/core/Translation.h); without a translation, as given.
  explicit ComError(int32_t number, std::u16string description = {}, std::u16string source = {});

  int32_t Number() const noexcept { return number_; }
  const std::u16string& Description() const noexcept { return description_; }
  const std::u16string& Source() const noexcept { return source_; }

  // "error N: description" in UTF-8.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int32_t number_;
  std::u16string description_;
  std::u16string source_;
  std::string what_;
};

// The platform's own English text for a number it raises ("Type mismatch" for 13),
// or "Application-defined or object-defined error" for a number it does not know.
std::u16string StandardErrorText(int32_t number);

// Raises `number` with its standard text.
[[noreturn]] void Raise(int32_t number);
[[noreturn]] void Raise(int32_t number, std::u16string description, std::u16string source = {});

// Numbers the platform raises, named for readability at the call sites.
namespace errc {
inline constexpr int32_t kInvalidProcedureCall = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfMemory = 7;
inline constexpr int32_t kSubscriptOutOfRange = 9;
inline constexpr int32_t kDivisionByZero = 11;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kFileAlreadyExists = 58;
inline constexpr int32_t kPermissionDenied = 70;
inline constexpr int32_t kPathFileAccessError = 75;
inline constexpr int32_t kPathNotFound = 76;
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kInvalidUseOfNull = 94;
inline constexpr int32_t kInvalidPicture = 481;
inline constexpr int32_t kCantCreateObject = 429;
inline constexpr int32_t kObjectDoesntSupport = 438;
inline constexpr int32_t kWrongNumberOfArguments = 450;
inline constexpr int32_t kRemoteServerUnavailable = 462;
// Data access (ADO) numbers, as the error object reports them.
inline constexpr int32_t kAdoArgumentsWrong = 3001;
inline constexpr int32_t kAdoFileNotOpened = 3002;
inline constexpr int32_t kAdoBofEof = 3021;
inline constexpr int32_t kAdoNotAllowedInContext = 3219;
inline constexpr int32_t kAdoNotSupported = 3251;
inline constexpr int32_t kAdoItemNotFound = 3265;
inline constexpr int32_t kAdoObjectClosed = 3704;
inline constexpr int32_t kAdoObjectOpen = 3705;
}  // namespace errc

}  // namespace nubra
