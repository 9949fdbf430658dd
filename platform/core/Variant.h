#pragma once
// The automation variant: a dynamically typed value with the kinds, copy rules
// and by-reference access of the original platform. Coercions (CInt, CStr, ...)
// live in Conversions.h; formatting in Format.h.

#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/DispatchObject.h"

namespace nubra {

// VarType codes.
enum VbVarType : uint16_t {
  vbEmpty = 0,
  vbNull = 1,
  vbInteger = 2,
  vbLong = 3,
  vbSingle = 4,
  vbDouble = 5,
  vbCurrency = 6,
  vbDate = 7,
  vbString = 8,
  vbObject = 9,
  vbError = 10,
  vbBoolean = 11,
  vbVariant = 12,
  vbDecimal = 14,
  vbByte = 17,
  vbArray = 0x2000,
};

// Currency: a 64-bit integer scaled by 10,000.
struct Currency {
  int64_t scaled = 0;
  static constexpr int64_t kScale = 10000;
  friend auto operator<=>(const Currency&, const Currency&) = default;
};

// Decimal: a 96-bit unsigned mantissa with a power-of-ten scale (0..28) and a sign.
struct Decimal {
  unsigned __int128 mantissa = 0;  // only the low 96 bits are used
  uint8_t scale = 0;
  bool negative = false;
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

// The error code of an argument the caller left out (DISP_E_PARAMNOTFOUND).
inline constexpr int32_t kParamNotFound = static_cast<int32_t>(0x80020004u);

class SafeArray;
class ByteArray;

class Variant {
 public:
  Variant() noexcept = default;  // Empty
  Variant(int16_t v) : v_(v) {}
  Variant(int32_t v) : v_(v) {}
  Variant(float v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(Currency v) : v_(v) {}
  Variant(Decimal v) : v_(v) {}
  Variant(bool v) : v_(BoolTag{v}) {}
  Variant(uint8_t v) : v_(v) {}
  Variant(std::u16string v) : v_(std::move(v)) {}
  Variant(std::u16string_view v) : v_(std::u16string(v)) {}
  Variant(const char16_t* v) : v_(std::u16string(v)) {}
  Variant(const char*) = delete;  // say u"..." for text
  Variant(ObjectRef v) : v_(std::move(v)) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<DispatchObject, T>>>
  Variant(const Ref<T>& v) : v_(ObjectRef(v)) {}
  Variant(SafeArray a);
  Variant(ByteArray a);

  static Variant Null() { return Variant(NullTag{}); }
  static Variant Date(double serial) { return Variant(DateTag{serial}); }
  static Variant Error(int32_t scode) { return Variant(ErrorTag{scode}); }
  // The value of an optional argument that the caller left out.
  static Variant Missing() { return Error(kParamNotFound); }
  // A reference to `target`: reading and assigning through it reach `target`.
  // When `target` is itself a reference, the new one refers to its variable (a
  // by-reference argument passed on by reference reaches the first caller).
  static Variant ByRef(Variant& target) { return Variant(RefTag{&target.Deref()}); }

  Variant(const Variant&);
  Variant(Variant&&) noexcept = default;
  Variant& operator=(const Variant&);
  Variant& operator=(Variant&&) noexcept = default;
  ~Variant();

  // The kind of the value (through a by-reference variant, of its target).
  VbVarType VarType() const noexcept;
  bool IsEmpty() const noexcept { return VarType() == vbEmpty; }
  bool IsNull() const noexcept { return VarType() == vbNull; }
  bool IsObject() const noexcept { return VarType() == vbObject; }
  bool IsArray() const noexcept { return (VarType() & vbArray) != 0; }
  bool IsMissing() const noexcept;
  bool IsByRef() const noexcept { return std::holds_alternative<RefTag>(v_); }

  // The variant this one stands for: the target of a by-reference variant, else itself.
  Variant& Deref() noexcept { return IsByRef() ? *std::get<RefTag>(v_).target : *this; }
  const Variant& Deref() const noexcept { return IsByRef() ? *std::get<RefTag>(v_).target : *this; }
  // Assigns through a by-reference variant (or to this one when it is by value).
  void Assign(Variant value) { Deref() = std::move(value); }

  // Exact access: the value when it is of that kind, else error 13.
  int16_t AsInteger() const;
  int32_t AsLong() const;
  float AsSingle() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  double AsDate() const;
  const std::u16string& AsString() const;
  bool AsBoolean() const;
  uint8_t AsByte() const;
  const Decimal& AsDecimal() const;
  int32_t AsError() const;
  const ObjectRef& AsObject() const;  // 91 when the variant is Nothing, 13 when no object
  // Arrays of variants; an array of Byte is not one (13): see AsByteArray.
  const SafeArray& AsArray() const;
  SafeArray& AsArray();
  // An array of Byte (VarType vbArray | vbByte), held as bytes.
  bool IsByteArray() const noexcept;
  const ByteArray& AsByteArray() const;
  ByteArray& AsByteArray();

  // "Nothing": an object variant with no object.
  bool IsNothing() const noexcept;

  // Identity of kind and value (no coercion): for tests and lookups.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct DateTag {
    double serial;
    bool operator==(const DateTag&) const = default;
  };
  struct ErrorTag {
    int32_t scode;
    bool operator==(const ErrorTag&) const = default;
  };
  struct BoolTag {
    bool value;
    bool operator==(const BoolTag&) const = default;
  };
  struct RefTag {
    Variant* target;
    bool operator==(const RefTag&) const = default;
  };
  struct ArrayBox {
    std::unique_ptr<SafeArray> array;
  };

  explicit Variant(NullTag t) : v_(t) {}
  explicit Variant(DateTag t) : v_(t) {}
  explicit Variant(ErrorTag t) : v_(t) {}
  explicit Variant(RefTag t) : v_(t) {}

  struct BytesBox {
    std::unique_ptr<ByteArray> array;
  };

  using Storage = std::variant<std::monostate, NullTag, int16_t, int32_t, float, double, Currency,
                               DateTag, std::u16string, ObjectRef, ErrorTag, BoolTag, uint8_t,
                               Decimal, ArrayBox, BytesBox, RefTag>;
  Storage v_;
};

// A one-dimensional array of variants with a lower bound (arrays the system
// builds have lower bound 0). Copying a variant copies its array, as the
// platform does on assignment.
class SafeArray {
 public:
  SafeArray() = default;
  explicit SafeArray(std::vector<Variant> items, int32_t lowerBound = 0)
      : items_(std::move(items)), lbound_(lowerBound) {}
  // An array of `count` Empty values starting at `lowerBound`.
  static SafeArray OfSize(int32_t count, int32_t lowerBound = 0);

  int32_t LBound() const noexcept { return lbound_; }
  int32_t UBound() const noexcept { return lbound_ + static_cast<int32_t>(items_.size()) - 1; }
  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }

  // Element by index counted from the lower bound; 9 outside the bounds.
  Variant& operator[](int32_t index);
  const Variant& operator[](int32_t index) const;

  std::vector<Variant>& Items() noexcept { return items_; }
  const std::vector<Variant>& Items() const noexcept { return items_; }

  friend bool operator==(const SafeArray&, const SafeArray&) = default;

 private:
  std::vector<Variant> items_;
  int32_t lbound_ = 0;
};

// A one-dimensional array of Byte with a lower bound, held as contiguous bytes
// (a picture's content costs its size, not one variant per byte). Copies share
// the bytes until one of them changes an element (copy on write), so copying a
// variant keeps the platform's value semantics without doubling the memory.
class ByteArray {
 public:
  ByteArray();  // no elements: UBound is LBound - 1
  explicit ByteArray(std::vector<uint8_t> bytes, int32_t lowerBound = 0);
  explicit ByteArray(std::span<const uint8_t> bytes, int32_t lowerBound = 0);

  int32_t LBound() const noexcept { return lbound_; }
  int32_t UBound() const noexcept { return lbound_ + Count() - 1; }
  int32_t Count() const noexcept { return static_cast<int32_t>(data_->size()); }

  // Element by index counted from the lower bound; 9 outside the bounds.
  uint8_t operator[](int32_t index) const;
  void Set(int32_t index, uint8_t value);

  // An array over `bytes` held with the caller (a record-set column): neither
  // side writes them in place while the other holds them.
  static ByteArray Sharing(std::shared_ptr<std::vector<uint8_t>> bytes, int32_t lowerBound = 0);
  // The buffer, for a holder that keeps the bytes without a copy.
  const std::shared_ptr<std::vector<uint8_t>>& SharedBytes() const noexcept { return data_; }

  std::span<const uint8_t> Bytes() const noexcept { return *data_; }
  // The bytes for changing in place: unshared first when another copy holds them.
  std::vector<uint8_t>& MutableBytes();
  // Whether two arrays hold the same buffer (copies not yet written to).
  bool SharesBytesWith(const ByteArray& other) const noexcept { return data_ == other.data_; }

  friend bool operator==(const ByteArray& a, const ByteArray& b) {
    return a.lbound_ == b.lbound_ && *a.data_ == *b.data_;
  }

 private:
  size_t Offset(int32_t index) const;
  std::shared_ptr<std::vector<uint8_t>> data_;
  int32_t lbound_ = 0;
};

// Array(a, b, c): a variant holding a 0-based array.
Variant MakeArray(std::vector<Variant> items);

// The platform's TypeName text ("Integer", "String", "Variant()", or the object's class).
std::u16string TypeName(const Variant& v);

}  // namespace nubra
