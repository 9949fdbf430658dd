#pragma once
// Compact storage of a record set's rows: one column per field, values of the
// field's own width side by side, texts and bytes in one arena per column.
// Rows are addressed by a slot number that never changes while the record set
// is open (it is what bookmarks are made of); removed rows leave their slot.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/ado/AdoEnums.h"
#include "platform/ado/detail/LargeBuffer.h"
#include "platform/core/Variant.h"

namespace ADODB::detail {

struct FieldDef;

// How a field's values are kept.
enum class StoreKind : uint8_t {
  Bool,      // 1 byte
  Int8,      // adTinyInt
  UInt8,     // adUnsignedTinyInt
  Int16,     // adSmallInt
  Int32,     // adInteger
  Float,     // adSingle
  Double,    // adDouble
  Date,      // adDate, adDBDate, adDBTime, adDBTimeStamp (date serial)
  Currency,  // scaled 64-bit
  Text,      // every character type
  Bytes,     // every binary type
  Any,       // adVariant, adDecimal, adNumeric, adBigInt, adGUID ...: kept as variants
};

StoreKind StoreKindOf(DataTypeEnum type);

class Column {
 public:
  explicit Column(StoreKind kind);

  StoreKind Kind() const noexcept { return kind_; }
  uint32_t Size() const noexcept { return static_cast<uint32_t>(null_.size()); }

  // Adds a Null cell at the end.
  void AppendNull();
  // Drops the cells from `rows` on (values appended to a row that is given up).
  void TruncateTo(uint32_t rows) noexcept;
  void Reserve(uint32_t rows);

  bool IsNull(uint32_t row) const noexcept { return null_[row] != 0; }
  // The cell as a variant (Null for a Null cell).
  nubra::Variant Get(uint32_t row) const;
  // Stores a value already converted to the field's type (see Coerce.h); Null
  // clears the cell.
  void Set(uint32_t row, const nubra::Variant& value);

  // Direct access for fast paths (Find, Sort, the file writer).
  double DoubleAt(uint32_t row) const;  // numeric kinds, dates
  std::u16string_view TextAt(uint32_t row) const noexcept {
    return std::u16string_view(text_.data() + start_[row], len_[row]);
  }
  std::span<const uint8_t> BytesAt(uint32_t row) const;

  // The value of a non-Null cell of a variant field.
  const nubra::Variant& AnyAt(uint32_t row) const noexcept { return any_[row]; }
  // The stored bytes of a fixed-width value (the kind's width, little-endian).
  const uint8_t* FixedAt(uint32_t row) const noexcept {
    return fixed_.data() + size_t(row) * FixedWidth(kind_);
  }
  // Text units or bytes of a text or binary cell (0 for Null).
  uint32_t LengthAt(uint32_t row) const noexcept { return null_[row] ? 0 : len_[row]; }
  // Room for this many text units or bytes in the arena.
  void ReserveArena(size_t units);
  // Text units or bytes the arena holds (live and garbage).
  size_t ArenaUsed() const noexcept { return kind_ == StoreKind::Text ? text_.size() : 0; }
  // Whether the text cell equals `folded` without regard to ASCII letter case
  // (`folded` is already in lower case).
  bool TextEqualsFolded(uint32_t row, std::u16string_view folded) const noexcept {
    if (null_[row] || len_[row] != folded.size()) return false;
    const char16_t* t = text_.data() + start_[row];
    for (size_t i = 0; i < folded.size(); ++i) {
      char16_t c = t[i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      if (c != folded[i]) return false;
    }
    return true;
  }

  // Raw appends for readers that already hold the field's type.
  void AppendText(std::u16string_view text);
  // UTF-8 text decoded straight into the arena (see Utf8.h).
  void AppendUtf8(std::string_view utf8);
  // A binary value: an array of Byte is kept without a copy; other arrays are converted.
  void AppendBinary(const nubra::Variant& v);
  void AppendFixed(const void* data);  // the kind's width
  void AppendVariant(const nubra::Variant& v);
  // Filling a fresh column row by row, each row once (the file reader):
  // Presize makes `rows` Null cells, then each Fill... gives one of them its
  // value. A Null text cell is marked with FillNullText, in row order like the
  // texts, so that the arena stays in row order.
  void Presize(uint32_t rows);
  template <size_t Width>
  void FillFixed(uint32_t row, const uint8_t* p) noexcept {
    null_[row] = 0;
    std::memcpy(fixed_.data() + size_t(row) * Width, p, Width);
  }
  void FillNullText(uint32_t row) noexcept { start_[row] = text_.size(); }
  // `units` UTF-16 code units stored little-endian at `p` (any alignment).
  void FillTextBytes(uint32_t row, const uint8_t* p, uint32_t units);
  void FillBinary(uint32_t row, std::shared_ptr<std::vector<uint8_t>> bytes);
  void FillVariant(uint32_t row, nubra::Variant v);

  // Appends a value a provider delivered for `field`: stored as it is when it
  // already has the field's type, else converted (CoerceForField). Empty and
  // Null are stored as Null, without the nullability check, and texts and
  // bytes are not held to the field's size (the data source holds them so).
  void AppendForField(const FieldDef& field, const nubra::Variant& value);

  // Bytes this column holds (for the memory benchmark and diagnostics).
  size_t MemoryBytes() const noexcept;
  // Drops space left behind by overwritten or removed values. `live` says per
  // row whether its value is still wanted.
  void Compact(const std::vector<uint8_t>& live);
  size_t Garbage() const noexcept { return garbage_; }

  static constexpr size_t FixedWidth(StoreKind kind) noexcept {
    switch (kind) {
      case StoreKind::Bool:
      case StoreKind::Int8:
      case StoreKind::UInt8:
        return 1;
      case StoreKind::Int16:
        return 2;
      case StoreKind::Int32:
      case StoreKind::Float:
        return 4;
      case StoreKind::Double:
      case StoreKind::Date:
      case StoreKind::Currency:
        return 8;
      default:
        return 0;
    }
  }

 private:
  StoreKind kind_;
  std::vector<uint8_t> null_;
  std::vector<uint8_t> fixed_;  // width * rows
  // Text arena: value i is text_[start_[i], start_[i] + len_[i]).
  TextArena text_;
  std::vector<uint64_t> start_;
  // Binary values: one buffer per row (none for Null or no bytes), shared with
  // the Byte arrays given in and taken out, so a picture is held once.
  std::vector<std::shared_ptr<std::vector<uint8_t>>> blobs_;
  std::vector<uint32_t> len_;  // text units or bytes per row
  std::vector<nubra::Variant> any_;
  size_t garbage_ = 0;
};

}  // namespace ADODB::detail
