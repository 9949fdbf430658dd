#pragma once
// The automation variant: a dynamically typed value with the kinds, copy rules
// and by-reference access of the original platform. Coercions (CInt, CStr, ...)
// live in Conversions.h; formatting in Format.h.

#include <bit>
#include <compare>
#include <cstdint>
#include <iterator>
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
  Variant() noexcept : v_() {}  // Empty
  Variant(int16_t v) : v_(Scalar{vbInteger, Signed(v)}) {}
  Variant(int32_t v) : v_(Scalar{vbLong, Signed(v)}) {}
  Variant(float v) : v_(Scalar{vbSingle, std::bit_cast<uint32_t>(v)}) {}
  Variant(double v) : v_(Scalar{vbDouble, std::bit_cast<uint64_t>(v)}) {}
  Variant(Currency v) : v_(Scalar{vbCurrency, Signed(v.scaled)}) {}
  Variant(Decimal v) : v_(v) {}
  Variant(bool v) : v_(Scalar{vbBoolean, v ? 1u : 0u}) {}
  Variant(uint8_t v) : v_(Scalar{vbByte, v}) {}
  Variant(std::u16string v) : v_(std::move(v)) {}
  Variant(std::u16string_view v) : v_(std::u16string(v)) {}
  Variant(const char16_t* v) : v_(std::u16string(v)) {}
  Variant(const char*) = delete;  // say u"..." for text
  Variant(ObjectRef v) : v_(std::move(v)) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<DispatchObject, T>>>
  Variant(const Ref<T>& v) : v_(ObjectRef(v)) {}
  Variant(SafeArray a);
  Variant(ByteArray a);

  static Variant Null() { return Variant(Scalar{vbNull, 0}); }
  static Variant Date(double serial) {
    return Variant(Scalar{vbDate, std::bit_cast<uint64_t>(serial)});
  }
  static Variant Error(int32_t scode) { return Variant(Scalar{vbError, Signed(scode)}); }
  // The value of an optional argument that the caller left out.
  static Variant Missing() { return Error(kParamNotFound); }
  // A reference to `target`: reading and assigning through it reach `target`.
  // When `target` is itself a reference, the new one refers to its variable (a
  // by-reference argument passed on by reference reaches the first caller).
  static Variant ByRef(Variant& target) { return Variant(RefTag{&target.Deref()}); }

  // A scalar copies and moves as its two fields, inline; the other kinds copy
  // out of line.
  Variant(const Variant& o)
      : v_(o.v_.index() == 0 ? Storage(*std::get_if<Scalar>(&o.v_)) : CopyOf(o.v_)) {}
  Variant(Variant&& o) noexcept
      : v_(o.v_.index() == 0 ? Storage(*std::get_if<Scalar>(&o.v_)) : std::move(o.v_)) {}
  // The value is copied before the old one goes: `o` may live inside this one's array.
  Variant& operator=(const Variant& o) {
    if (const auto* s = std::get_if<Scalar>(&o.v_)) {
      const Scalar copy = *s;
      v_ = copy;
    } else if (this != &o) {
      v_ = CopyOf(o.v_);
    }
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    v_ = std::move(o.v_);
    return *this;
  }
  ~Variant();  // inline, below SafeArray and ByteArray

  // The kind of the value (through a by-reference variant, of its target).
  VbVarType VarType() const noexcept {
    const Storage& s = Deref().v_;
    if (const auto* x = std::get_if<Scalar>(&s)) return x->kind;
    return kBoxedKinds[s.index()];
  }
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
  int16_t AsInteger() const { return static_cast<int16_t>(Bits(vbInteger)); }
  int32_t AsLong() const { return static_cast<int32_t>(Bits(vbLong)); }
  float AsSingle() const { return std::bit_cast<float>(static_cast<uint32_t>(Bits(vbSingle))); }
  double AsDouble() const { return std::bit_cast<double>(Bits(vbDouble)); }
  Currency AsCurrency() const { return Currency{static_cast<int64_t>(Bits(vbCurrency))}; }
  double AsDate() const { return std::bit_cast<double>(Bits(vbDate)); }
  const std::u16string& AsString() const;
  bool AsBoolean() const { return Bits(vbBoolean) != 0; }
  uint8_t AsByte() const { return static_cast<uint8_t>(Bits(vbByte)); }
  const Decimal& AsDecimal() const;
  int32_t AsError() const { return static_cast<int32_t>(Bits(vbError)); }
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
  friend bool operator==(const Variant& a, const Variant& b) {
    const Storage& x = a.Deref().v_;
    const Storage& y = b.Deref().v_;
    const Scalar* xs = std::get_if<Scalar>(&x);
    const Scalar* ys = std::get_if<Scalar>(&y);
    if (xs && ys) return SameScalar(*xs, *ys);
    return !xs && !ys && SameBoxed(x, y);
  }

 private:
  // The trivially copyable kinds (Empty, Null, Integer, Long, Single, Double,
  // Currency, Date, Error, Boolean, Byte) share one alternative: the kind and the
  // value's bits (an integer kind sign-extended, a Single's or Double's bit
  // pattern, zero for Empty and Null). Few alternatives keep every visit of the
  // storage (destroy, move, assign) an inlined switch rather than a call through
  // a table, and copying a scalar a plain copy.
  struct Scalar {
    constexpr Scalar() noexcept : kind(vbEmpty), bits(0) {}
    constexpr Scalar(VbVarType k, uint64_t b) noexcept : kind(k), bits(b) {}
    // Copied field by field: a value is mostly moved just after it is built, and
    // one 16-byte load over its two narrower stores would wait for them to reach
    // the cache (no store-to-load forwarding).
    constexpr Scalar(const Scalar& o) noexcept : kind(o.kind), bits(o.bits) {}
    constexpr Scalar& operator=(const Scalar& o) noexcept {
      kind = o.kind;
      bits = o.bits;
      return *this;
    }
    VbVarType kind;
    uint64_t bits;
  };
  struct RefTag {
    Variant* target;
    bool operator==(const RefTag&) const = default;
  };
  // An array held out of line. It is also freed out of line, so that a value's
  // inlined destructor stays a few instructions for the kinds held in place.
  template <class T>
  struct Box {
    explicit Box(std::unique_ptr<T> a) noexcept : array(std::move(a)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(Box&&) noexcept;
    ~Box();
    std::unique_ptr<T> array;
  };
  using ArrayBox = Box<SafeArray>;
  using BytesBox = Box<ByteArray>;
  using Storage =
      std::variant<Scalar, std::u16string, ObjectRef, Decimal, ArrayBox, BytesBox, RefTag>;
  // The kind of each alternative but the scalar one, by index (a reference to a
  // reference does not occur).
  static constexpr VbVarType kBoxedKinds[] = {vbEmpty,
                                              vbString,
                                              vbObject,
                                              vbDecimal,
                                              static_cast<VbVarType>(vbArray | vbVariant),
                                              static_cast<VbVarType>(vbArray | vbByte),
                                              vbEmpty};
  static_assert(std::size(kBoxedKinds) == std::variant_size_v<Storage>);

  static constexpr uint64_t Signed(int64_t v) noexcept { return static_cast<uint64_t>(v); }
  explicit Variant(Scalar s) noexcept : v_(s) {}
  explicit Variant(RefTag t) noexcept : v_(t) {}

  // The bits of a scalar of kind `kind` (through a reference), else error 13.
  uint64_t Bits(VbVarType kind) const {
    const auto* s = std::get_if<Scalar>(&Deref().v_);
    if (!s || s->kind != kind) RaiseTypeMismatch();
    return s->bits;
  }
  [[noreturn]] static void RaiseTypeMismatch();
  // Same kind and value; a Single, Double or Date compares as a number (NaN is
  // unequal to itself, -0 equals 0).
  static bool SameScalar(const Scalar& x, const Scalar& y) noexcept {
    if (x.kind != y.kind) return false;
    switch (x.kind) {
      case vbSingle:
        return std::bit_cast<float>(static_cast<uint32_t>(x.bits)) ==
               std::bit_cast<float>(static_cast<uint32_t>(y.bits));
      case vbDouble:
      case vbDate:
        return std::bit_cast<double>(x.bits) == std::bit_cast<double>(y.bits);
      default:
        return x.bits == y.bits;
    }
  }
  // operator== for two values that hold no scalar.
  static bool SameBoxed(const Storage& x, const Storage& y);
  // A copy of storage that holds no scalar: arrays are copied, byte arrays share their bytes.
  static Storage CopyOf(const Storage& s);

  // In a union so that the destructor can leave a scalar alone without a
  // visit of the storage: a scalar needs no destruction.
  union {
    Storage v_;
  };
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

// Defined here, where the boxed arrays are complete types.
inline Variant::~Variant() {
  if (v_.index() != 0) v_.~Storage();
}

// Array(a, b, c): a variant holding a 0-based array.
Variant MakeArray(std::vector<Variant> items);

// The platform's TypeName text ("Integer", "String", "Variant()", or the object's class).
std::u16string TypeName(const Variant& v);

}  // namespace nubra
