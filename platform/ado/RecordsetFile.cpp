#include "platform/ado/RecordsetFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/ado/detail/Coerce.h"
#include "platform/ado/detail/FileFormat.h"
#include "platform/core/ComError.h"
#include "platform/core/RegularFile.h"
#include "platform/core/Text.h"

namespace ADODB {

using nubra::Variant;

namespace {

int32_t FileErrorNumber(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return 61;
    case EACCES:
    case EPERM:
    case EROFS:
      return nubra::errc::kPermissionDenied;
    case ENOENT:
    case ENOTDIR:
      return nubra::errc::kPathNotFound;
    default:
      return nubra::errc::kPathFileAccessError;
  }
}

bool KnownType(int32_t t) {
  switch (t) {
    case adSmallInt:
    case adInteger:
    case adSingle:
    case adDouble:
    case adCurrency:
    case adDate:
    case adBSTR:
    case adBoolean:
    case adVariant:
    case adDecimal:
    case adTinyInt:
    case adUnsignedTinyInt:
    case adBigInt:
    case adGUID:
    case adBinary:
    case adChar:
    case adWChar:
    case adNumeric:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
    case adVarChar:
    case adLongVarChar:
    case adVarWChar:
    case adLongVarWChar:
    case adVarBinary:
    case adLongVarBinary:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace detail {

void Damaged(const std::u16string& reason) {
  nubra::Raise(nubra::errc::kAdoFileNotOpened,
               u"File could not be opened. The record-set file is damaged: " + reason + u".");
}

std::span<const uint8_t> CheckHeader(std::span<const uint8_t> file, uint16_t* version) {
  uint32_t bodyCrc;
  auto body = CheckHeaderOnly(file, version, &bodyCrc);
  if (Crc32c(body) != bodyCrc) Damaged(u"checksum mismatch");
  return body;
}

std::span<const uint8_t> CheckHeaderOnly(std::span<const uint8_t> file, uint16_t* version,
                                         uint32_t* bodyCrc) {
  if (file.size() < kFileHeaderSize) Damaged(u"too short for a record-set file");
  if (std::memcmp(file.data(), kFileMagic, sizeof kFileMagic) != 0)
    Damaged(u"not a record-set file");
  uint32_t headerCrc;
  std::memcpy(&headerCrc, file.data() + 24, 4);
  if (Crc32c(file.subspan(0, 24)) != headerCrc) Damaged(u"header checksum mismatch");
  uint16_t v, flags;
  uint64_t length;
  std::memcpy(&v, file.data() + 8, 2);
  std::memcpy(&flags, file.data() + 10, 2);
  std::memcpy(&length, file.data() + 12, 8);
  std::memcpy(bodyCrc, file.data() + 20, 4);
  if (v == 0 || v > kRecordsetFileVersion)
    Damaged(u"format version " + nubra::FromUtf8(std::to_string(v)) + u" is not supported");
  if (flags != 0) Damaged(u"unknown flags");
  if (length != file.size() - kFileHeaderSize)
    Damaged(length > file.size() - kFileHeaderSize ? u"truncated" : u"extra bytes at the end");
  if (version) *version = v;
  return file.subspan(kFileHeaderSize);
}

void MakeHeader(uint8_t (&h)[kFileHeaderSize], uint64_t length, uint32_t bodyCrc) {
  uint16_t v = kRecordsetFileVersion, flags = 0;
  std::memcpy(h, kFileMagic, 8);
  std::memcpy(h + 8, &v, 2);
  std::memcpy(h + 10, &flags, 2);
  std::memcpy(h + 12, &length, 8);
  std::memcpy(h + 20, &bodyCrc, 4);
  uint32_t headerCrc = Crc32c(std::span<const uint8_t>(h, 24));
  std::memcpy(h + 24, &headerCrc, 4);
}

std::vector<FieldSpec> ReadFields(ByteReader& r, std::vector<uint64_t>* payloads) {
  uint32_t n = r.U32();
  if (n == 0) Damaged(u"no fields");
  if (n > kMaxFields || n > r.Left() / 28) Damaged(u"field count out of range");
  std::vector<FieldSpec> fields;
  fields.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    FieldSpec f;
    uint32_t len = r.U32();
    if (len == 0 || len > kMaxNameLength) Damaged(u"bad field name");
    const uint8_t* p = r.Take(size_t(len) * 2);
    f.name.resize(len);
    std::memcpy(f.name.data(), p, size_t(len) * 2);
    f.type = static_cast<DataTypeEnum>(r.I32());
    if (!KnownType(f.type)) Damaged(u"unknown field type");
    f.definedSize = r.I32();
    if (f.definedSize < -1) Damaged(u"bad field size");
    f.attributes = r.I32();
    f.precision = r.U8();
    f.numericScale = r.U8();
    uint64_t payload = r.Get<uint64_t>();
    if (payloads) payloads->push_back(payload);
    for (const auto& g : fields)
      if (g.name == f.name) Damaged(u"duplicate field name");
    fields.push_back(std::move(f));
  }
  return fields;
}

template <class Writer>
void WriteField(Writer& w, const FieldSpec& f, uint64_t payload) {
  w.Text(f.name);
  w.I32(f.type);
  w.I32(f.definedSize);
  w.I32(f.attributes);
  w.U8(f.precision);
  w.U8(f.numericScale);
  w.Value(payload);
}

uint32_t ReadStatus(ByteReader& r) {
  uint32_t st = r.U32();
  constexpr uint32_t known = adRecNew | adRecModified | adRecDeleted | adRecUnmodified |
                             adRecInvalid | adRecMultipleChanges | adRecPendingChanges |
                             adRecCanceled | adRecCantRelease | adRecConcurrencyViolation |
                             adRecIntegrityViolation | adRecMaxChangesExceeded | adRecObjectOpen |
                             adRecOutOfMemory | adRecPermissionDenied | adRecSchemaViolation |
                             adRecDBDeleted;
  if (st & ~known) Damaged(u"bad row status");
  int pendingKinds = !!(st & adRecNew) + !!(st & adRecModified) + !!(st & adRecDeleted);
  if (pendingKinds > 1 || (pendingKinds == 1 && (st & adRecUnmodified))) Damaged(u"bad row status");
  return st;
}

namespace {
double FiniteDouble(ByteReader& r) {
  double d = r.Get<double>();
  if (!std::isfinite(d)) Damaged(u"bad number");
  return d;
}

}  // namespace

Variant ReadTagged(ByteReader& r) {
  uint8_t tag = r.U8();
  switch (tag) {
    case nubra::vbEmpty:
      return Variant();
    case nubra::vbInteger:
      return Variant(r.Get<int16_t>());
    case nubra::vbLong:
      return Variant(r.Get<int32_t>());
    case nubra::vbSingle: {
      float f = r.Get<float>();
      if (!std::isfinite(f)) Damaged(u"bad number");
      return Variant(f);
    }
    case nubra::vbDouble:
      return Variant(FiniteDouble(r));
    case nubra::vbCurrency:
      return Variant(nubra::Currency{r.Get<int64_t>()});
    case nubra::vbDate:
      return Variant::Date(FiniteDouble(r));
    case nubra::vbString: {
      uint32_t n = r.U32();
      if (n > r.Left() / 2) Damaged(u"truncated");
      std::u16string s(n, u'\0');
      std::memcpy(s.data(), r.Take(size_t(n) * 2), size_t(n) * 2);
      return Variant(std::move(s));
    }
    case nubra::vbError:
      return Variant::Error(r.I32());
    case nubra::vbBoolean: {
      uint8_t b = r.U8();
      if (b > 1) Damaged(u"bad Boolean");
      return Variant(b == 1);
    }
    case nubra::vbByte:
      return Variant(r.U8());
    case nubra::vbDecimal: {
      nubra::Decimal d;
      uint64_t lo = r.Get<uint64_t>();
      uint32_t hi = r.U32();
      d.mantissa = (static_cast<unsigned __int128>(hi) << 64) | lo;
      d.scale = r.U8();
      uint8_t neg = r.U8();
      if (d.scale > 28 || neg > 1) Damaged(u"bad decimal");
      d.negative = neg == 1;
      return Variant(d);
    }
    default:
      Damaged(u"bad value tag");
  }
}

template <class Writer>
void WriteTagged(Writer& w, const Variant& v) {
  auto t = v.VarType();
  switch (t) {
    case nubra::vbEmpty:
      w.U8(nubra::vbEmpty);
      return;
    case nubra::vbInteger:
      w.U8(t);
      w.Value(v.AsInteger());
      return;
    case nubra::vbLong:
      w.U8(t);
      w.Value(v.AsLong());
      return;
    case nubra::vbSingle:
      w.U8(t);
      w.Value(v.AsSingle());
      return;
    case nubra::vbDouble:
      w.U8(t);
      w.Value(v.AsDouble());
      return;
    case nubra::vbCurrency:
      w.U8(t);
      w.Value(v.AsCurrency().scaled);
      return;
    case nubra::vbDate:
      w.U8(t);
      w.Value(v.AsDate());
      return;
    case nubra::vbString:
      w.U8(t);
      w.Text(v.AsString());
      return;
    case nubra::vbError:
      w.U8(t);
      w.I32(v.AsError());
      return;
    case nubra::vbBoolean:
      w.U8(t);
      w.U8(v.AsBoolean() ? 1 : 0);
      return;
    case nubra::vbByte:
      w.U8(t);
      w.U8(v.AsByte());
      return;
    case nubra::vbDecimal: {
      const auto& d = v.AsDecimal();
      w.U8(t);
      w.Value(static_cast<uint64_t>(d.mantissa));
      w.U32(static_cast<uint32_t>(d.mantissa >> 64));
      w.U8(d.scale);
      w.U8(d.negative ? 1 : 0);
      return;
    }
    default:
      nubra::Raise(nubra::errc::kTypeMismatch);
  }
}

Variant ReadValue(ByteReader& r, StoreKind kind) {
  uint8_t flag = r.U8();
  if (flag == 0) return Variant::Null();
  if (flag != 1) Damaged(u"bad value flag");
  switch (kind) {
    case StoreKind::Bool: {
      uint8_t b = r.U8();
      if (b > 1) Damaged(u"bad Boolean");
      return Variant(b == 1);
    }
    case StoreKind::Int8:
      return Variant(static_cast<int16_t>(r.Get<int8_t>()));
    case StoreKind::UInt8:
      return Variant(r.U8());
    case StoreKind::Int16:
      return Variant(r.Get<int16_t>());
    case StoreKind::Int32:
      return Variant(r.Get<int32_t>());
    case StoreKind::Float: {
      float f = r.Get<float>();
      if (!std::isfinite(f)) Damaged(u"bad number");
      return Variant(f);
    }
    case StoreKind::Double:
      return Variant(FiniteDouble(r));
    case StoreKind::Date:
      return Variant::Date(FiniteDouble(r));
    case StoreKind::Currency:
      return Variant(nubra::Currency{r.Get<int64_t>()});
    case StoreKind::Text: {
      uint32_t n = r.U32();
      if (n > r.Left() / 2) Damaged(u"truncated");
      std::u16string s(n, u'\0');
      std::memcpy(s.data(), r.Take(size_t(n) * 2), size_t(n) * 2);
      return Variant(std::move(s));
    }
    case StoreKind::Bytes: {
      uint32_t n = r.U32();
      return BytesToVariant(std::span<const uint8_t>(r.Take(n), n));
    }
    case StoreKind::Any:
      return ReadTagged(r);
  }
  Damaged(u"bad value");
}

template <class Writer>
void WriteValue(Writer& w, StoreKind kind, const Variant& v) {
  if (v.IsNull()) {
    w.U8(0);
    return;
  }
  w.U8(1);
  switch (kind) {
    case StoreKind::Bool:
      w.U8(v.AsBoolean() ? 1 : 0);
      return;
    case StoreKind::Int8:
      w.Value(static_cast<int8_t>(v.AsInteger()));
      return;
    case StoreKind::UInt8:
      w.U8(v.AsByte());
      return;
    case StoreKind::Int16:
      w.Value(v.AsInteger());
      return;
    case StoreKind::Int32:
      w.Value(v.AsLong());
      return;
    case StoreKind::Float:
      w.Value(v.AsSingle());
      return;
    case StoreKind::Double:
      w.Value(v.AsDouble());
      return;
    case StoreKind::Date:
      w.Value(v.AsDate());
      return;
    case StoreKind::Currency:
      w.Value(v.AsCurrency().scaled);
      return;
    case StoreKind::Text:
      w.Text(v.AsString());
      return;
    case StoreKind::Bytes: {
      std::vector<uint8_t> scratch;
      auto b = VariantBytes(v, scratch);
      w.U32(static_cast<uint32_t>(b.size()));
      w.Put(b.data(), b.size());
      return;
    }
    case StoreKind::Any:
      WriteTagged(w, v);
      return;
  }
}

template void WriteField(ByteCounter&, const FieldSpec&, uint64_t);
template void WriteField(PieceWriter&, const FieldSpec&, uint64_t);
template void WriteValue(ByteCounter&, StoreKind, const Variant&);
template void WriteValue(PieceWriter&, StoreKind, const Variant&);
template void WriteTagged(ByteCounter&, const Variant&);
template void WriteTagged(PieceWriter&, const Variant&);

void PieceWriter::Flush() {
  if (at_ != buf_.get()) out_(std::span<const uint8_t>(buf_.get(), at_));
  at_ = buf_.get();
}

void PieceWriter::PutLong(const void* p, size_t n) {
  Flush();
  if (n >= kDirect) {
    out_(std::span<const uint8_t>(static_cast<const uint8_t*>(p), n));
    return;
  }
  std::memcpy(at_, p, n);
  at_ += n;
}

}  // namespace detail

RecordsetFileContents DecodeRecordsetFile(std::span<const uint8_t> bytes) {
  RecordsetFileContents out;
  auto body = detail::CheckHeader(bytes, &out.version);
  detail::ByteReader r(body);
  out.fields = detail::ReadFields(r);
  std::vector<detail::StoreKind> kinds;
  for (const auto& f : out.fields) kinds.push_back(detail::StoreKindOf(f.type));
  uint32_t rows = r.U32();
  if (rows > r.Left() / (5 + kinds.size())) detail::Damaged(u"row count out of range");
  out.rows.reserve(rows);
  for (uint32_t i = 0; i < rows; ++i) {
    RecordsetFileRow row;
    row.status = static_cast<int32_t>(detail::ReadStatus(r));
    uint8_t blocks = r.U8();
    if (blocks > 3) detail::Damaged(u"bad row blocks");
    for (auto k : kinds) row.values.push_back(detail::ReadValue(r, k));
    if (blocks & 1)
      for (auto k : kinds) row.originalValues.push_back(detail::ReadValue(r, k));
    if (blocks & 2)
      for (auto k : kinds) row.underlyingValues.push_back(detail::ReadValue(r, k));
    out.rows.push_back(std::move(row));
  }
  if (r.Left() != 0) detail::Damaged(u"extra bytes after the last row");
  return out;
}

namespace {

[[noreturn]] void NotOpened(std::u16string_view reason) {
  nubra::Raise(nubra::errc::kAdoFileNotOpened,
               u"File could not be opened. " + std::u16string(reason) + u".");
}

// The byte count of a file that memory can hold at once: no more than the
// machine's physical memory.
uint64_t MemoryLimit() {
  long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return UINT64_MAX;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

// Opens a regular file for reading and fills `st`; anything else is refused
// with the reason, without blocking. A file larger than memory is refused
// too: what it holds could not be kept.
int OpenForReading(const std::u16string& path, struct stat& st) {
  nubra::OpenedFile f = nubra::OpenRegularFile(nubra::ToUtf8(path));
  if (f.fd < 0) NotOpened(f.why);
  st = f.st;
  if (static_cast<uint64_t>(st.st_size) >= MemoryLimit()) {
    ::close(f.fd);
    NotOpened(u"It is " + nubra::FromUtf8(std::to_string(st.st_size)) +
              u" bytes, more than this machine's memory can hold");
  }
  return f.fd;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::u16string& path) {
  struct stat st {};
  int fd = OpenForReading(path, st);
  const auto size = static_cast<uint64_t>(st.st_size);
  std::vector<uint8_t> data;
  size_t got = 0;
  try {
    // One byte more than the file holds, so that reading it whole needs no second buffer.
    data.resize(static_cast<size_t>(size) + 1);
    for (;;) {
      if (got == data.size()) data.resize(data.size() + 65536);  // the file has grown
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        NotOpened(nubra::OpenErrorText(err));
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    NotOpened(u"It is " + nubra::FromUtf8(std::to_string(size)) +
              u" bytes, more than there is memory for");
  }
  ::close(fd);
  data.resize(got);
  return data;
}

namespace detail {

FileBytes::FileBytes(const std::u16string& path) {
  struct stat st {};
  int fd = OpenForReading(path, st);
  if (st.st_size > 0) {
    void* m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m != MAP_FAILED) {
      map_ = m;
      size_ = static_cast<size_t>(st.st_size);
      (void)::madvise(m, size_, MADV_SEQUENTIAL);
    }
  }
  ::close(fd);
  if (!map_ && st.st_size > 0) copy_ = ReadWholeFile(path);
}

FileBytes::~FileBytes() {
  if (map_) ::munmap(map_, size_);
}

void FileBytes::Release(const uint8_t* upTo) noexcept {
  if (!map_) return;
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  auto* base = static_cast<uint8_t*>(map_);
  const size_t end = static_cast<size_t>(upTo - base) / page * page;
  if (end <= released_) return;
  // The mapping is private and never written: dropped pages read the file again.
  (void)::madvise(base + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

}  // namespace detail

namespace {

// The folder and the file name of a path ("." for a bare name).
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The process id of a temporary file name "<name>.tmp-<pid>-<n>", or 0 when
// `entry` is no such name.
pid_t TempFileOwner(std::string_view entry, std::string_view name) {
  constexpr std::string_view kTmp = ".tmp-";
  if (entry.size() <= name.size() + kTmp.size() || entry.substr(0, name.size()) != name ||
      entry.substr(name.size(), kTmp.size()) != kTmp)
    return 0;
  std::string_view rest = entry.substr(name.size() + kTmp.size());
  size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return 0;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return 0;
  if (dash > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

int RemoveStaleSaveFiles(const std::u16string& path) {
  const auto [folder, name] = SplitPath(nubra::ToUtf8(path));
  if (name.empty()) return 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    pid_t owner = TempFileOwner(e->d_name, name);
    if (owner <= 0 || ProcessRuns(owner)) continue;
    if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

AtomicFileWriter::AtomicFileWriter(const std::u16string& path) {
  static std::atomic<unsigned> counter{0};
  target_ = nubra::ToUtf8(path);
  if (target_.empty()) nubra::Raise(nubra::errc::kAdoArgumentsWrong);
  folder_ = SplitPath(target_).first;
  RemoveStaleSaveFiles(path);
  temp_ =
      target_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) nubra::Raise(FileErrorNumber(errno));
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) (void)::fchmod(fd_, old.st_mode & 07777);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

void AtomicFileWriter::Fail(int err) {
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  nubra::Raise(FileErrorNumber(err));
}

void AtomicFileWriter::Write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  written_ += bytes.size();
  // Start writing back what is there while the rest is still being made, so
  // that the closing fsync has less to wait for.
  constexpr uint64_t kKick = 8u << 20;
  if (written_ - flushedTo_ >= kKick) {
    (void)::sync_file_range(fd_, static_cast<off_t>(flushedTo_),
                            static_cast<off_t>(written_ - flushedTo_), SYNC_FILE_RANGE_WRITE);
    flushedTo_ = written_;
  }
}

void AtomicFileWriter::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    done += static_cast<size_t>(n);
  }
}

void AtomicFileWriter::Commit() {
  if (::fsync(fd_) != 0) Fail(errno);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    nubra::Raise(FileErrorNumber(err));
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    nubra::Raise(FileErrorNumber(err));
  }
  int dfd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

void ReplaceFileAtomically(const std::u16string& path, std::span<const uint8_t> bytes) {
  AtomicFileWriter file(path);
  file.Write(bytes);
  file.Commit();
}

}  // namespace ADODB
