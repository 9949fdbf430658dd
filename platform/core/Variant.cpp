#include "platform/core/Variant.h"

#include "platform/core/ComError.h"

namespace nubra {

Variant::Variant(SafeArray a) : v_(ArrayBox{std::make_unique<SafeArray>(std::move(a))}) {}
Variant::Variant(ByteArray a) : v_(BytesBox{std::make_unique<ByteArray>(std::move(a))}) {}

template <class T>
Variant::Box<T>& Variant::Box<T>::operator=(Box&&) noexcept = default;
template <class T>
Variant::Box<T>::~Box() = default;
template struct Variant::Box<SafeArray>;
template struct Variant::Box<ByteArray>;

Variant::Storage Variant::CopyOf(const Storage& s) {
  if (const auto* box = std::get_if<ArrayBox>(&s)) {
    return ArrayBox{std::make_unique<SafeArray>(*box->array)};
  }
  if (const auto* bytes = std::get_if<BytesBox>(&s)) {
    return BytesBox{std::make_unique<ByteArray>(*bytes->array)};  // shares the bytes
  }
  return std::visit(
      [](const auto& x) -> Storage {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ArrayBox> || std::is_same_v<T, BytesBox>) {
          return Scalar{};  // handled above
        } else {
          return x;
        }
      },
      s);
}

void Variant::RaiseTypeMismatch() { Raise(errc::kTypeMismatch); }

bool Variant::IsMissing() const noexcept {
  const auto* s = std::get_if<Scalar>(&Deref().v_);
  return s && s->kind == vbError && static_cast<int32_t>(s->bits) == kParamNotFound;
}

bool Variant::IsNothing() const noexcept {
  const auto* o = std::get_if<ObjectRef>(&Deref().v_);
  return o && !*o;
}

namespace {
template <class T, class S>
const T& Exact(const S& s) {
  if (const T* p = std::get_if<T>(&s)) return *p;
  Raise(errc::kTypeMismatch);
}
}  // namespace

const std::u16string& Variant::AsString() const { return Exact<std::u16string>(Deref().v_); }
const Decimal& Variant::AsDecimal() const { return Exact<Decimal>(Deref().v_); }

const ObjectRef& Variant::AsObject() const {
  const ObjectRef& o = Exact<ObjectRef>(Deref().v_);
  if (!o) Raise(errc::kObjectNotSet);
  return o;
}

const SafeArray& Variant::AsArray() const { return *Exact<ArrayBox>(Deref().v_).array; }
SafeArray& Variant::AsArray() {
  auto* box = std::get_if<ArrayBox>(&Deref().v_);
  if (!box) Raise(errc::kTypeMismatch);
  return *box->array;
}

bool Variant::IsByteArray() const noexcept { return std::holds_alternative<BytesBox>(Deref().v_); }
const ByteArray& Variant::AsByteArray() const { return *Exact<BytesBox>(Deref().v_).array; }
ByteArray& Variant::AsByteArray() {
  auto* box = std::get_if<BytesBox>(&Deref().v_);
  if (!box) Raise(errc::kTypeMismatch);
  return *box->array;
}

bool Variant::SameBoxed(const Storage& x, const Storage& y) {
  if (x.index() != y.index()) return false;
  if (const auto* ax = std::get_if<ArrayBox>(&x)) return *ax->array == *std::get<ArrayBox>(y).array;
  if (const auto* bx = std::get_if<BytesBox>(&x)) return *bx->array == *std::get<BytesBox>(y).array;
  return std::visit(
      [&](const auto& xv) -> bool {
        using T = std::decay_t<decltype(xv)>;
        if constexpr (std::is_same_v<T, Scalar> || std::is_same_v<T, ArrayBox> ||
                      std::is_same_v<T, BytesBox>) {
          return false;  // not called for a scalar; arrays are handled above
        } else {
          return xv == std::get<T>(y);
        }
      },
      x);
}

SafeArray SafeArray::OfSize(int32_t count, int32_t lowerBound) {
  return SafeArray(std::vector<Variant>(static_cast<size_t>(count < 0 ? 0 : count)), lowerBound);
}

Variant& SafeArray::operator[](int32_t index) {
  if (index < lbound_ || index > UBound()) Raise(errc::kSubscriptOutOfRange);
  return items_[static_cast<size_t>(index - lbound_)];
}

const Variant& SafeArray::operator[](int32_t index) const {
  if (index < lbound_ || index > UBound()) Raise(errc::kSubscriptOutOfRange);
  return items_[static_cast<size_t>(index - lbound_)];
}

ByteArray::ByteArray() : data_(std::make_shared<std::vector<uint8_t>>()) {}
ByteArray::ByteArray(std::vector<uint8_t> bytes, int32_t lowerBound)
    : data_(std::make_shared<std::vector<uint8_t>>(std::move(bytes))), lbound_(lowerBound) {}
ByteArray::ByteArray(std::span<const uint8_t> bytes, int32_t lowerBound)
    : data_(std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end())),
      lbound_(lowerBound) {}

ByteArray ByteArray::Sharing(std::shared_ptr<std::vector<uint8_t>> bytes, int32_t lowerBound) {
  ByteArray a;
  if (bytes) a.data_ = std::move(bytes);
  a.lbound_ = lowerBound;
  return a;
}

size_t ByteArray::Offset(int32_t index) const {
  if (index < lbound_ || index > UBound()) Raise(errc::kSubscriptOutOfRange);
  return static_cast<size_t>(index - lbound_);
}

uint8_t ByteArray::operator[](int32_t index) const { return (*data_)[Offset(index)]; }

void ByteArray::Set(int32_t index, uint8_t value) { MutableBytes()[Offset(index)] = value; }

std::vector<uint8_t>& ByteArray::MutableBytes() {
  if (data_.use_count() > 1) data_ = std::make_shared<std::vector<uint8_t>>(*data_);
  return *data_;
}

Variant MakeArray(std::vector<Variant> items) { return Variant(SafeArray(std::move(items), 0)); }

std::u16string TypeName(const Variant& v) {
  if (v.IsByteArray()) return u"Byte()";
  switch (v.VarType()) {
    case vbEmpty: return u"Empty";
    case vbNull: return u"Null";
    case vbInteger: return u"Integer";
    case vbLong: return u"Long";
    case vbSingle: return u"Single";
    case vbDouble: return u"Double";
    case vbCurrency: return u"Currency";
    case vbDate: return u"Date";
    case vbString: return u"String";
    case vbObject: return v.IsNothing() ? u"Nothing" : v.AsObject()->TypeName();
    case vbError: return u"Error";
    case vbBoolean: return u"Boolean";
    case vbDecimal: return u"Decimal";
    case vbByte: return u"Byte";
    default: return u"Variant()";
  }
}

}  // namespace nubra
