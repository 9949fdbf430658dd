#include "platform/ado/detail/ColumnStore.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ado/detail/Coerce.h"
#include "platform/ado/detail/Utf8.h"
#include "platform/core/ComError.h"

namespace ADODB::detail {

using nubra::Variant;

StoreKind StoreKindOf(DataTypeEnum type) {
  switch (type) {
    case adBoolean:
      return StoreKind::Bool;
    case adTinyInt:
      return StoreKind::Int8;
    case adUnsignedTinyInt:
      return StoreKind::UInt8;
    case adSmallInt:
      return StoreKind::Int16;
    case adInteger:
      return StoreKind::Int32;
    case adSingle:
      return StoreKind::Float;
    case adDouble:
      return StoreKind::Double;
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
      return StoreKind::Date;
    case adCurrency:
      return StoreKind::Currency;
    case adBSTR:
    case adChar:
    case adWChar:
    case adVarChar:
    case adLongVarChar:
    case adVarWChar:
    case adLongVarWChar:
      return StoreKind::Text;
    case adBinary:
    case adVarBinary:
    case adLongVarBinary:
      return StoreKind::Bytes;
    default:
      return StoreKind::Any;
  }
}

Column::Column(StoreKind kind) : kind_(kind) {}

void Column::Reserve(uint32_t rows) {
  null_.reserve(rows);
  size_t w = FixedWidth(kind_);
  if (w) fixed_.reserve(size_t(rows) * w);
  if (kind_ == StoreKind::Text) start_.reserve(rows);
  if (kind_ == StoreKind::Bytes) blobs_.reserve(rows);
  if (kind_ == StoreKind::Text || kind_ == StoreKind::Bytes) len_.reserve(rows);
  if (kind_ == StoreKind::Any) any_.reserve(rows);
}

void Column::ReserveArena(size_t units) {
  if (kind_ == StoreKind::Text) text_.reserve(text_.size() + units);
}

void Column::AppendNull() {
  null_.push_back(1);
  size_t w = FixedWidth(kind_);
  if (w) fixed_.resize(fixed_.size() + w);
  if (kind_ == StoreKind::Text) {
    start_.push_back(text_.size());
    len_.push_back(0);
  } else if (kind_ == StoreKind::Bytes) {
    blobs_.emplace_back();
    len_.push_back(0);
  } else if (kind_ == StoreKind::Any) {
    any_.emplace_back();
  }
}

void Column::TruncateTo(uint32_t rows) noexcept {
  if (rows >= Size()) return;
  size_t w = FixedWidth(kind_);
  if (w) fixed_.resize(size_t(rows) * w);
  if (kind_ == StoreKind::Text) {
    // The arena ends where the first dropped cell began.
    text_.resize(start_[rows]);
    start_.resize(rows);
    len_.resize(rows);
  }
  if (kind_ == StoreKind::Bytes) {
    blobs_.resize(rows);
    len_.resize(rows);
  }
  if (kind_ == StoreKind::Any) any_.resize(rows);
  null_.resize(rows);
}

void Column::AppendText(std::u16string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) nubra::Raise(nubra::errc::kOutOfMemory);
  null_.push_back(0);
  start_.push_back(text_.size());
  len_.push_back(static_cast<uint32_t>(text.size()));
  text_.append(text);
}

void Column::AppendUtf8(std::string_view utf8) {
  if (utf8.size() > std::numeric_limits<uint32_t>::max()) nubra::Raise(nubra::errc::kOutOfMemory);
  // Decoded in a scratch buffer first: the arena grows only by what the text takes.
  thread_local std::u16string scratch;
  if (scratch.size() < utf8.size()) scratch.resize(utf8.size());
  const size_t n = DecodeUtf8(utf8, scratch.data());
  const size_t at = text_.size();
  text_.append(scratch.data(), n);
  null_.push_back(0);
  start_.push_back(at);
  len_.push_back(static_cast<uint32_t>(n));
}

void Column::Presize(uint32_t rows) {
  null_.assign(rows, 1);
  fixed_.assign(size_t(rows) * FixedWidth(kind_), 0);
  if (kind_ == StoreKind::Text) start_.assign(rows, 0);
  if (kind_ == StoreKind::Bytes) blobs_.assign(rows, nullptr);
  if (kind_ == StoreKind::Text || kind_ == StoreKind::Bytes) len_.assign(rows, 0);
  if (kind_ == StoreKind::Any) any_.assign(rows, Variant());
}

void Column::FillTextBytes(uint32_t row, const uint8_t* p, uint32_t units) {
  null_[row] = 0;
  start_[row] = text_.size();
  len_[row] = units;
  // Copied as bytes: `p` may be odd, and append would load a one-unit text as a
  // char16_t from there.
  const size_t at = text_.size();
  text_.resize(at + units);
  if (units) std::memcpy(text_.data() + at, p, size_t{units} * sizeof(char16_t));
}

void Column::FillVariant(uint32_t row, Variant v) {
  if (v.IsNull()) return;
  null_[row] = 0;
  any_[row] = std::move(v);
}

namespace {

using Blob = std::shared_ptr<std::vector<uint8_t>>;

uint32_t BlobLength(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) nubra::Raise(nubra::errc::kOutOfMemory);
  return static_cast<uint32_t>(n);
}

// The buffer a binary value is kept in: an array of Byte's own, else a new one.
Blob BlobOf(const Variant& v) {
  if (v.IsByteArray()) return v.AsByteArray().SharedBytes();
  return std::make_shared<std::vector<uint8_t>>(VariantToBytes(v));
}

}  // namespace

void Column::FillBinary(uint32_t row, Blob bytes) {
  null_[row] = 0;
  len_[row] = BlobLength(bytes->size());
  blobs_[row] = std::move(bytes);
}

void Column::AppendBinary(const Variant& v) {
  Blob blob = BlobOf(v);
  len_.push_back(BlobLength(blob->size()));
  blobs_.push_back(std::move(blob));
  null_.push_back(0);
}

void Column::AppendFixed(const void* data) {
  size_t w = FixedWidth(kind_);
  null_.push_back(0);
  size_t at = fixed_.size();
  fixed_.resize(at + w);
  std::memcpy(fixed_.data() + at, data, w);
}

void Column::AppendVariant(const Variant& v) {
  null_.push_back(v.IsNull() ? 1 : 0);
  any_.push_back(v.IsNull() ? Variant() : v);
}

void Column::AppendForField(const FieldDef& field, const Variant& in) {
  const Variant& v = in.Deref();
  const nubra::VbVarType t = v.VarType();
  if (t == nubra::vbEmpty || t == nubra::vbNull) {
    AppendNull();
    return;
  }
  auto fixed = [&](auto x) { AppendFixed(&x); };
  switch (kind_) {
    case StoreKind::Bool:
      if (t == nubra::vbBoolean) return fixed(static_cast<uint8_t>(v.AsBoolean() ? 1 : 0));
      break;
    case StoreKind::UInt8:
      if (t == nubra::vbByte) return fixed(v.AsByte());
      break;
    case StoreKind::Int16:
      if (t == nubra::vbInteger) return fixed(v.AsInteger());
      break;
    case StoreKind::Int32:
      if (t == nubra::vbLong) return fixed(v.AsLong());
      break;
    case StoreKind::Float:
      if (t == nubra::vbSingle && std::isfinite(v.AsSingle())) return fixed(v.AsSingle());
      break;
    case StoreKind::Double:
      if (t == nubra::vbDouble && std::isfinite(v.AsDouble())) return fixed(v.AsDouble());
      break;
    case StoreKind::Date:
      if (t == nubra::vbDate) return fixed(v.AsDate());
      break;
    case StoreKind::Currency:
      if (t == nubra::vbCurrency) return fixed(v.AsCurrency().scaled);
      break;
    case StoreKind::Text:
      if (t == nubra::vbString) {
        AppendText(v.AsString());
        return;
      }
      break;
    case StoreKind::Bytes:
      AppendBinary(v);
      return;
    case StoreKind::Any:
      if (t != nubra::vbObject && !v.IsMissing()) {
        AppendVariant(v);
        return;
      }
      break;
    default:
      break;
  }
  // Any other pairing goes through the conversion rules (which may raise
  // before anything is appended).
  Variant c = CoerceForField(field, v, false);
  AppendNull();
  Set(Size() - 1, c);
}

namespace {
template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
}  // namespace

Variant Column::Get(uint32_t row) const {
  if (null_[row]) return Variant::Null();
  const uint8_t* p = fixed_.data() + size_t(row) * FixedWidth(kind_);
  switch (kind_) {
    case StoreKind::Bool:
      return Variant(*p != 0);
    case StoreKind::Int8:
      return Variant(static_cast<int16_t>(static_cast<int8_t>(*p)));
    case StoreKind::UInt8:
      return Variant(*p);
    case StoreKind::Int16:
      return Variant(Load<int16_t>(p));
    case StoreKind::Int32:
      return Variant(Load<int32_t>(p));
    case StoreKind::Float:
      return Variant(Load<float>(p));
    case StoreKind::Double:
      return Variant(Load<double>(p));
    case StoreKind::Date:
      return Variant::Date(Load<double>(p));
    case StoreKind::Currency:
      return Variant(nubra::Currency{Load<int64_t>(p)});
    case StoreKind::Text:
      return Variant(TextAt(row));
    case StoreKind::Bytes:
      return Variant(nubra::ByteArray::Sharing(blobs_[row]));
    case StoreKind::Any:
      return any_[row];
  }
  return Variant();
}

double Column::DoubleAt(uint32_t row) const {
  const uint8_t* p = fixed_.data() + size_t(row) * FixedWidth(kind_);
  switch (kind_) {
    case StoreKind::Bool:
      return *p ? -1.0 : 0.0;
    case StoreKind::Int8:
      return static_cast<int8_t>(*p);
    case StoreKind::UInt8:
      return *p;
    case StoreKind::Int16:
      return Load<int16_t>(p);
    case StoreKind::Int32:
      return Load<int32_t>(p);
    case StoreKind::Float:
      return Load<float>(p);
    case StoreKind::Double:
    case StoreKind::Date:
      return Load<double>(p);
    case StoreKind::Currency:
      return double(Load<int64_t>(p)) / nubra::Currency::kScale;
    default:
      return 0;
  }
}

std::span<const uint8_t> Column::BytesAt(uint32_t row) const {
  const Blob& blob = blobs_[row];
  return blob ? std::span<const uint8_t>(*blob) : std::span<const uint8_t>();
}

void Column::Set(uint32_t row, const Variant& value) {
  if (value.IsNull()) {
    if (kind_ == StoreKind::Text && !null_[row]) {
      garbage_ += len_[row];
      len_[row] = 0;
    }
    if (kind_ == StoreKind::Bytes) {
      blobs_[row].reset();
      len_[row] = 0;
    }
    if (kind_ == StoreKind::Any) any_[row] = Variant();
    null_[row] = 1;
    return;
  }
  uint8_t* p = fixed_.data() + size_t(row) * FixedWidth(kind_);
  switch (kind_) {
    case StoreKind::Bool:
      *p = value.AsBoolean() ? 1 : 0;
      break;
    case StoreKind::Int8:
      *p = static_cast<uint8_t>(static_cast<int8_t>(value.AsInteger()));
      break;
    case StoreKind::UInt8:
      *p = value.AsByte();
      break;
    case StoreKind::Int16:
      Store(p, value.AsInteger());
      break;
    case StoreKind::Int32:
      Store(p, value.AsLong());
      break;
    case StoreKind::Float:
      Store(p, value.AsSingle());
      break;
    case StoreKind::Double:
      Store(p, value.AsDouble());
      break;
    case StoreKind::Date:
      Store(p, value.AsDate());
      break;
    case StoreKind::Currency:
      Store(p, value.AsCurrency().scaled);
      break;
    case StoreKind::Text: {
      const std::u16string& t = value.AsString();
      if (t.size() > std::numeric_limits<uint32_t>::max()) nubra::Raise(nubra::errc::kOutOfMemory);
      uint32_t n = static_cast<uint32_t>(t.size());
      if (!null_[row] && n <= len_[row]) {
        std::copy(t.begin(), t.end(), text_.begin() + static_cast<ptrdiff_t>(start_[row]));
        garbage_ += len_[row] - n;
      } else {
        if (!null_[row]) garbage_ += len_[row];
        start_[row] = text_.size();
        text_.append(t);
      }
      len_[row] = n;
      break;
    }
    case StoreKind::Bytes: {
      // A new buffer (or the given array's): a value taken out earlier keeps the old one.
      Blob blob = BlobOf(value);
      len_[row] = BlobLength(blob->size());
      blobs_[row] = std::move(blob);
      break;
    }
    case StoreKind::Any:
      any_[row] = value;
      break;
  }
  null_[row] = 0;
}

size_t Column::MemoryBytes() const noexcept {
  size_t blobs = blobs_.capacity() * sizeof(Blob);
  for (const Blob& b : blobs_)
    if (b) blobs += b->capacity();
  return null_.capacity() + fixed_.capacity() + text_.capacity() * sizeof(char16_t) + blobs +
         start_.capacity() * sizeof(uint64_t) + len_.capacity() * sizeof(uint32_t) +
         any_.capacity() * sizeof(Variant);
}

void Column::Compact(const std::vector<uint8_t>& live) {
  if (kind_ == StoreKind::Text) {
    TextArena fresh;
    size_t need = 0;
    for (uint32_t i = 0; i < Size(); ++i)
      if (live[i] && !null_[i]) need += len_[i];
    fresh.reserve(need);
    for (uint32_t i = 0; i < Size(); ++i) {
      uint64_t s = fresh.size();
      if (live[i] && !null_[i])
        fresh.append(TextAt(i));
      else
        len_[i] = 0;
      start_[i] = s;
    }
    text_.swap(fresh);
  } else if (kind_ == StoreKind::Bytes) {
    for (uint32_t i = 0; i < Size(); ++i) {
      if (!live[i]) {
        blobs_[i].reset();
        len_[i] = 0;
      }
    }
  } else if (kind_ == StoreKind::Any) {
    for (uint32_t i = 0; i < Size(); ++i)
      if (!live[i]) any_[i] = Variant();
  }
  garbage_ = 0;
}

}  // namespace ADODB::detail
