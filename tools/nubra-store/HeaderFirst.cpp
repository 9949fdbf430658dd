#include "HeaderFirst.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "platform/ado/RecordsetFile.h"
#include "platform/ado/detail/FileFormat.h"
#include "platform/core/ComError.h"
#include "platform/core/RegularFile.h"
#include "platform/core/Text.h"

namespace nubra::store {
namespace {

// The header's layout (RecordsetFile.h): magic at 0, body length at 12, the
// checksum of bytes 0..23 at 24.
using ADODB::detail::kFileHeaderSize;
using ADODB::detail::kFileMagic;

// Up to kFileHeaderSize bytes from the start of `fd`; fewer when the file is shorter.
std::vector<uint8_t> ReadHead(int fd) {
  std::vector<uint8_t> head(kFileHeaderSize);
  size_t got = 0;
  while (got < head.size()) {
    ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return head;
}

// Refuses a file of `size` bytes whose first bytes `head` are no record-set
// header, or whose header gives the body another length than the file has.
void RefuseFromHeader(std::span<const uint8_t> head, uint64_t size) {
  // A file this short is read whole and refused.
  if (head.size() < kFileHeaderSize || size < kFileHeaderSize) return;
  uint32_t headerCrc;
  std::memcpy(&headerCrc, head.data() + 24, 4);
  if (std::memcmp(head.data(), kFileMagic, sizeof kFileMagic) != 0 ||
      ADODB::Crc32c(head.first(24)) != headerCrc) {
    // Alone, the header fails as the whole file would: the reader's own reason.
    (void)ADODB::DecodeRecordsetFile(head);
  }
  uint64_t length;
  std::memcpy(&length, head.data() + 12, 8);
  if (length == size - kFileHeaderSize) return;
  Raise(errc::kAdoFileNotOpened,
        u"File could not be opened. The record-set file is damaged: its header gives a body of " +
            FromUtf8(std::to_string(length)) + u" bytes, but " +
            FromUtf8(std::to_string(size - kFileHeaderSize)) + u" follow it (" +
            (length > size - kFileHeaderSize ? u"truncated" : u"extra bytes at the end") + u").");
}

}  // namespace

std::vector<uint8_t> ReadRecordsetFileHeaderFirst(const std::string& path) {
  OpenedFile f = OpenRegularFile(path);
  if (f.fd >= 0) {
    std::vector<uint8_t> head = ReadHead(f.fd);
    ::close(f.fd);
    RefuseFromHeader(head, static_cast<uint64_t>(f.st.st_size));
  }
  // What could not be opened is refused here, with the reader's reason.
  return ADODB::ReadWholeFile(FromUtf8(path));
}

}  // namespace nubra::store
