#pragma once
// The record-set file (persist format 0): this platform's own format.
//
//   header, 28 bytes, little-endian:
//     0  magic "NubraRS" 0x1A
//     8  uint16 format version (1)
//    10  uint16 flags (0)
//    12  uint64 body length
//    20  uint32 CRC-32C of the body
//    24  uint32 CRC-32C of bytes 0..23
//   body:
//     uint32 field count, then per field: uint32 name length (UTF-16 units),
//       the name (UTF-16LE), int32 type, int32 defined size, int32 attributes,
//       uint8 precision, uint8 numeric scale, uint64 payload (the field's text
//       units or bytes in all rows together: a hint for the reader)
//     uint32 row count, then per row: uint32 status (RecordStatusEnum bits),
//       uint8 blocks (1: original values follow, 2: underlying values follow),
//       the current values, then the original and underlying values when present
//   a value: uint8 1 and the value, or 0 for Null. By the field's type: fixed
//     width numbers (Boolean and bytes 1, SmallInt 2, Integer and Single 4,
//     Double, Date and Currency 8), text as uint32 length + UTF-16LE, binary as
//     uint32 length + bytes; other types as a tagged variant (uint8 VarType +
//     its value).
//
// The file holds every row with its pending state, so a record set read back
// is the one saved, and can still be committed. Readers refuse any file whose
// sizes, checksums or structure do not add up.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ado/RecordsetSource.h"
#include "platform/core/Variant.h"

namespace ADODB {

inline constexpr uint16_t kRecordsetFileVersion = 1;

// What a record-set file holds, decoded (for tools; the record set itself
// reads files without this detour).
struct RecordsetFileRow {
  int32_t status = adRecUnmodified;
  std::vector<nubra::Variant> values;
  std::vector<nubra::Variant> originalValues;    // empty when not stored
  std::vector<nubra::Variant> underlyingValues;  // empty when not stored
};

struct RecordsetFileContents {
  uint16_t version = 0;
  std::vector<FieldSpec> fields;
  std::vector<RecordsetFileRow> rows;
};

// Decodes and checks a whole file image. Raises ComError 3002 whose
// description says what is wrong ("checksum mismatch", "truncated", ...).
RecordsetFileContents DecodeRecordsetFile(std::span<const uint8_t> bytes);

// The file image Save would write, in memory (to hand a record set to another
// process by value). The current row stays where it is.
std::vector<uint8_t> SaveRecordsetImage(Recordset& rs);
// The same image appended to `out` (a message field that carries it, without a copy).
void AppendRecordsetImage(Recordset& rs, std::string& out);

// Opens `rs` (closed) on a file image held in memory, as Open does on a file:
// a client-side static cursor with `lock`. 3002 for a damaged image.
void OpenRecordsetImage(Recordset& rs, std::span<const uint8_t> bytes,
                        LockTypeEnum lock = adLockBatchOptimistic);

// Reads a file into memory (3002 when it cannot be read).
std::vector<uint8_t> ReadWholeFile(const std::u16string& path);

// A new file that takes the place of `path` only when committed, so that a
// crash leaves the old file or the new one: a temporary file in the same
// folder, fsync, rename over the old file, fsync of the folder. Errors are the
// platform's file errors (61 disk full, 70 permission denied, 76 path not
// found, 75 otherwise). Without Commit the temporary file is removed.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::u16string& path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  void Write(std::span<const uint8_t> bytes);
  void WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
  void Commit();

 private:
  [[noreturn]] void Fail(int err);
  std::string target_, temp_, folder_;
  int fd_ = -1;
  uint64_t written_ = 0, flushedTo_ = 0;
};

// Removes the temporary files that saves of `path` left beside it when their
// process died part way ("<name>.tmp-<pid>-<n>" whose pid runs no process);
// a save in progress elsewhere keeps its file. Returns how many went; errors
// are ignored. Every AtomicFileWriter does this for its path first.
int RemoveStaleSaveFiles(const std::u16string& path);

// Writes `bytes` to `path` so that a crash leaves the old file or the new one:
// a temporary file in the same folder, fsync, rename over the old file, fsync
// of the folder. Raises the platform's file errors (61 disk full, 70
// permission denied, 76 path not found, 75 otherwise).
void ReplaceFileAtomically(const std::u16string& path, std::span<const uint8_t> bytes);

// CRC-32C (Castagnoli), as the header uses it.
uint32_t Crc32c(std::span<const uint8_t> bytes, uint32_t crc = 0);

// The ways Crc32c computes; it takes the fastest the processor has. Files move
// between machines, so every way must give the same value (the tests run each
// one this processor has).
enum class Crc32cWay { kTable, kCrcInstruction, kWideFolding };
bool ProcessorHas(Crc32cWay way);
uint32_t Crc32cBy(Crc32cWay way, std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace ADODB
