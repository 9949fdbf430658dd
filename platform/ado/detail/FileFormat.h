#pragma once
// Pieces of the record-set file shared by the record set's own reader and
// writer and by DecodeRecordsetFile (layout in RecordsetFile.h).

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/ado/RecordsetFile.h"
#include "platform/ado/detail/ColumnStore.h"
#include "platform/core/ComError.h"
#include "platform/core/Variant.h"

namespace ADODB::detail {

static_assert(std::endian::native == std::endian::little,
              "the record-set file is written in the machine's byte order, little-endian");

inline constexpr uint8_t kFileMagic[8] = {'N', 'u', 'b', 'r', 'a', 'R', 'S', 0x1A};
inline constexpr size_t kFileHeaderSize = 28;
inline constexpr uint32_t kMaxFields = 65535;
inline constexpr uint32_t kMaxNameLength = 4096;

[[noreturn]] void Damaged(const std::u16string& reason);

// A whole file's bytes, mapped into memory (read into it where mapping is not
// possible). 3002 when the file cannot be read.
class FileBytes {
 public:
  explicit FileBytes(const std::u16string& path);
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  std::span<const uint8_t> Bytes() const noexcept {
    return map_ ? std::span<const uint8_t>(static_cast<const uint8_t*>(map_), size_)
                : std::span<const uint8_t>(copy_);
  }
  // Lets go of the memory holding the bytes before `upTo` (a pointer into
  // Bytes()): a reader that has copied them out keeps them from being held
  // twice. They stay readable (read again from the file when touched).
  void Release(const uint8_t* upTo) noexcept;

 private:
  void* map_ = nullptr;
  size_t size_ = 0;
  size_t released_ = 0;  // bytes from the start let go of, in whole pages
  std::vector<uint8_t> copy_;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : b_(bytes) {}
  size_t Left() const noexcept { return b_.size() - p_; }
  size_t Offset() const noexcept { return p_; }
  const uint8_t* Take(size_t n) {
    if (n > Left()) Damaged(u"truncated");
    const uint8_t* at = b_.data() + p_;
    p_ += n;
    return at;
  }
  template <class T>
  T Get() {
    T v;
    std::memcpy(&v, Take(sizeof v), sizeof v);
    return v;
  }
  uint8_t U8() { return Get<uint8_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  int32_t I32() { return Get<int32_t>(); }

 private:
  std::span<const uint8_t> b_;
  size_t p_ = 0;
};

// The writers below share one interface (Put, Value, U8, U32, I32, Text), so
// that WriteValue and WriteTagged serve each of them.

// Counts the bytes a value would take, writing nothing (a memory image is sized
// once, before it is written).
class ByteCounter {
 public:
  uint64_t Size() const noexcept { return n_; }
  void Put(const void*, size_t n) noexcept { n_ += n; }
  template <class T>
  void Value(T) noexcept {
    n_ += sizeof(T);
  }
  void U8(uint8_t) noexcept { n_ += 1; }
  void U32(uint32_t) noexcept { n_ += 4; }
  void I32(int32_t) noexcept { n_ += 4; }
  void Text(std::u16string_view t) noexcept { n_ += 4 + t.size() * sizeof(char16_t); }

 private:
  uint64_t n_ = 0;
};

// Writes a body a piece at a time: bytes gather in a buffer that is handed to
// `out` whenever it is full (and by Flush). A run of kDirect bytes or more
// goes to `out` from where it lies, after what the buffer holds: a picture or
// a long text is not copied into the buffer first.
class PieceWriter {
 public:
  static constexpr size_t kPiece = 1 << 20;
  static constexpr size_t kDirect = 64 << 10;
  explicit PieceWriter(std::function<void(std::span<const uint8_t>)> out)
      : buf_(new uint8_t[kPiece]),
        at_(buf_.get()),
        end_(buf_.get() + kPiece),
        out_(std::move(out)) {}
  void Put(const void* p, size_t n) {
    if (n >= kDirect || n > static_cast<size_t>(end_ - at_)) return PutLong(p, n);
    if (n == 0) return;  // an empty value may have no storage (p null)
    std::memcpy(at_, p, n);
    at_ += n;
  }
  // The flag of a value that is there (1) and its `N` bytes.
  template <size_t N>
  void Present(const uint8_t* p) {
    if (N + 1 > static_cast<size_t>(end_ - at_)) Flush();
    *at_ = 1;
    std::memcpy(at_ + 1, p, N);
    at_ += N + 1;
  }
  template <class T>
  void Value(T v) {
    Put(&v, sizeof v);
  }
  void U8(uint8_t v) {
    if (at_ == end_) Flush();
    *at_++ = v;
  }
  void U32(uint32_t v) { Value(v); }
  void I32(int32_t v) { Value(v); }
  void Text(std::u16string_view t) {
    U32(static_cast<uint32_t>(t.size()));
    Put(t.data(), t.size() * sizeof(char16_t));
  }
  void Flush();

 private:
  void PutLong(const void* p, size_t n);
  std::unique_ptr<uint8_t[]> buf_;
  uint8_t* at_;
  uint8_t* end_;
  std::function<void(std::span<const uint8_t>)> out_;
};

// Checks magic, version, sizes and checksums; returns the body.
std::span<const uint8_t> CheckHeader(std::span<const uint8_t> file, uint16_t* version);
// The same checks but the body's checksum, which is left to the caller: the
// checksum the header gives goes to `bodyCrc`.
std::span<const uint8_t> CheckHeaderOnly(std::span<const uint8_t> file, uint16_t* version,
                                         uint32_t* bodyCrc);
// The header for a body of `length` bytes with checksum `crc`.
void MakeHeader(uint8_t (&header)[kFileHeaderSize], uint64_t length, uint32_t crc);

// Field definitions, with the payload hint of each (see RecordsetFile.h).
std::vector<FieldSpec> ReadFields(ByteReader& r, std::vector<uint64_t>* payloads = nullptr);
template <class Writer>
void WriteField(Writer& w, const FieldSpec& f, uint64_t payload);

// Row status as stored: checked for bits that make sense together.
uint32_t ReadStatus(ByteReader& r);

// One value of a field of `kind`, as a variant (Null for a Null cell).
// `Writer` is ByteCounter or PieceWriter.
nubra::Variant ReadValue(ByteReader& r, StoreKind kind);
template <class Writer>
void WriteValue(Writer& w, StoreKind kind, const nubra::Variant& v);
// A value of a variant field: uint8 VarType and the value.
nubra::Variant ReadTagged(ByteReader& r);
template <class Writer>
void WriteTagged(Writer& w, const nubra::Variant& v);

}  // namespace ADODB::detail
