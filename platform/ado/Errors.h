#pragma once
// The connection's list of provider errors: Error objects with Number,
// Description, NativeError, SQLState and Source. The list is replaced when an
// operation of the connection fails and kept when operations succeed.
//
// Conflicts on writing back are classified on every provider into the native
// numbers the grid binder understands: kNativeDuplicateKey (2627) for a row
// that would duplicate a key, kNativeRowChanged (32) for a row that is no
// longer as it was read (changed or deleted by someone else), and
// kNativeRowDeleted (1029) for a row that no longer exists when it is re-read.
// A connection opened with "Conflict Classification=Off" keeps its errors
// unclassified: those three numbers read as 0 in its list.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/ComError.h"
#include "platform/core/DispatchObject.h"
#include "platform/core/Variant.h"

namespace ADODB {

inline constexpr int32_t kNativeDuplicateKey = 2627;
inline constexpr int32_t kNativeRowChanged = 32;
inline constexpr int32_t kNativeRowDeleted = 1029;

// True for one of the three conflict numbers above.
bool IsConflictNative(int32_t native) noexcept;

// Numbers (HRESULTs) of provider errors.
namespace providererr {
inline constexpr int32_t kUnspecified = static_cast<int32_t>(0x80004005u);
// A command failed (syntax, unknown table or column ...).
inline constexpr int32_t kCommandFailed = static_cast<int32_t>(0x80040E14u);
// A constraint of the database refused the change.
inline constexpr int32_t kIntegrityViolation = static_cast<int32_t>(0x80040E2Fu);
// The login was refused.
inline constexpr int32_t kAuthFailed = static_cast<int32_t>(0x80040E4Du);
}  // namespace providererr

// One entry of the list, as data.
struct ErrorInfo {
  int32_t number = providererr::kUnspecified;
  std::u16string description;
  std::u16string source;
  int32_t nativeError = 0;
  std::u16string sqlState;  // five characters, or empty
};

// A provider error raised inside the data-access layer: a ComError (Number,
// Description, Source as the caller sees them) that also carries the native
// number and SQL state for the connection's Errors list.
class ProviderError : public nubra::ComError {
 public:
  explicit ProviderError(ErrorInfo info)
      : ComError(info.number, info.description, info.source), info_(std::move(info)) {}
  const ErrorInfo& Info() const noexcept { return info_; }

 private:
  ErrorInfo info_;
};

// The ErrorInfo for any ComError: a ProviderError's own, or the number,
// description and source with no native number.
ErrorInfo ErrorInfoOf(const nubra::ComError& e);

class Error : public nubra::DispatchObject {
 public:
  explicit Error(ErrorInfo info) : info_(std::move(info)) {}

  int32_t Number() const noexcept { return info_.number; }
  const std::u16string& Description() const noexcept { return info_.description; }
  const std::u16string& Source() const noexcept { return info_.source; }
  int32_t NativeError() const noexcept { return info_.nativeError; }
  const std::u16string& SQLState() const noexcept { return info_.sqlState; }
  const ErrorInfo& Info() const noexcept { return info_; }

  nubra::Variant Invoke(std::u16string_view name, nubra::InvokeKind kind,
                        std::span<nubra::Variant> args) override;
  std::u16string TypeName() const override { return u"Error"; }

 private:
  ErrorInfo info_;
};

class Errors : public nubra::DispatchObject {
 public:
  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  // Item by 0-based index; 3265 outside the list.
  nubra::Ref<Error> Item(int32_t index) const;
  void Clear() noexcept { items_.clear(); }
  // Replaces the list with these entries.
  void Replace(std::vector<ErrorInfo> entries);
  void Add(ErrorInfo entry);
  // Whether entries keep their conflict numbers (true unless the connection
  // switched classification off).
  void SetClassified(bool classified) noexcept { classified_ = classified; }
  bool Classified() const noexcept { return classified_; }

  nubra::Variant Invoke(std::u16string_view name, nubra::InvokeKind kind,
                        std::span<nubra::Variant> args) override;
  std::u16string TypeName() const override { return u"Errors"; }

 private:
  std::vector<nubra::Ref<Error>> items_;
  bool classified_ = true;
};

}  // namespace ADODB
