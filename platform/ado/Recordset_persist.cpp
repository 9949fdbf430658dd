// Save and Open on a record-set file (layout in RecordsetFile.h).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetFile.h"
#include "platform/ado/detail/Criteria.h"
#include "platform/ado/detail/FileFormat.h"
#include "platform/core/ComError.h"

namespace ADODB {

using nubra::Raise;
using nubra::Variant;
namespace errc = nubra::errc;

namespace detail {

struct FileImage {
  // Binary values of this size and more go between the column and the file
  // without an intermediate copy.
  static constexpr size_t kDirectBytes = 64 << 10;

  // Writes the rows to `file`: the body goes out in pieces of about a megabyte,
  // the header last, when the body's length and checksum are known. A large
  // binary value goes from the column straight to the file, not through the
  // piece (a picture is not held twice while it is saved).
  // `file` takes Write(span) and WriteAt(offset, span): a file or a memory image;
  // one that takes Reserve(bytes) is told the image's size (near enough) first.
  template <class Sink>
  static void Write(const Recordset& rs, const std::vector<uint32_t>& rows, Sink& file) {
    constexpr size_t kPiece = 1 << 20;
    std::vector<uint8_t> buf;
    buf.reserve(kPiece * 2);
    uint32_t crc = 0;
    uint64_t length = 0;
    auto out = [&](std::span<const uint8_t> bytes) {
      crc = Crc32c(bytes, crc);
      length += bytes.size();
      file.Write(bytes);
    };
    auto flush = [&] {
      out(buf);
      buf.clear();
    };
    const uint8_t zeros[kFileHeaderSize] = {};
    file.Write(zeros);
    ByteWriter w(buf);
    w.U32(static_cast<uint32_t>(rs.defs_.size()));
    uint64_t size = kFileHeaderSize + 5 * uint64_t{rows.size()};
    for (size_t f = 0; f < rs.defs_.size(); ++f) {
      const auto& d = rs.defs_[f];
      const Column& c = rs.cols_[f];
      uint64_t payload = 0;
      const bool counted = c.Kind() == StoreKind::Text || c.Kind() == StoreKind::Bytes;
      if (counted)
        for (uint32_t slot : rows) payload += c.LengthAt(slot);
      FieldSpec spec{d.name, d.type, d.definedSize, d.attributes, d.precision, d.numericScale};
      WriteField(w, spec, payload);
      const size_t cell = counted                      ? 4
                          : c.Kind() == StoreKind::Any ? 9
                                                       : Column::FixedWidth(c.Kind());
      size += rows.size() * (1 + cell) + payload * (c.Kind() == StoreKind::Text ? 2 : 1);
    }
    if constexpr (requires { file.Reserve(size); }) file.Reserve(size + buf.size());
    w.U32(static_cast<uint32_t>(rows.size()));
    for (uint32_t slot : rows) {
      uint32_t st = rs.status_[slot] & Recordset::kStatusMask;
      w.U32(st);
      auto it = rs.pending_.find(slot);
      uint8_t blocks = 0;
      if (it != rs.pending_.end()) {
        if (!it->second.original.empty()) blocks |= 1;
        if (it->second.hasUnderlying) blocks |= 2;
      }
      w.U8(blocks);
      for (size_t f = 0; f < rs.cols_.size(); ++f) {
        const Column& c = rs.cols_[f];
        if (c.IsNull(slot)) {
          w.U8(0);
          continue;
        }
        switch (c.Kind()) {
          case StoreKind::Text:
            w.U8(1);
            w.Text(c.TextAt(slot));
            break;
          case StoreKind::Bytes: {
            auto b = c.BytesAt(slot);
            w.U8(1);
            w.U32(static_cast<uint32_t>(b.size()));
            if (b.size() < kDirectBytes) {
              w.Put(b.data(), b.size());
            } else {
              flush();
              out(b);
            }
            break;
          }
          case StoreKind::Any:
            WriteValue(w, c.Kind(), c.Get(slot));
            break;
          default:
            w.U8(1);
            w.Put(c.FixedAt(slot), Column::FixedWidth(c.Kind()));
            break;
        }
      }
      if (blocks & 1)
        for (size_t f = 0; f < rs.cols_.size(); ++f)
          WriteValue(w, rs.cols_[f].Kind(), it->second.original[f]);
      if (blocks & 2)
        for (size_t f = 0; f < rs.cols_.size(); ++f)
          WriteValue(w, rs.cols_[f].Kind(), it->second.underlying[f]);
      if (buf.size() >= kPiece) flush();
    }
    flush();
    uint8_t header[kFileHeaderSize];
    MakeHeader(header, length, crc);
    file.WriteAt(0, header);
  }

  // Reads a whole file into fresh storage; the record set is changed only when
  // all of it was read. With `mapped` (the file the bytes are), the file's
  // memory behind a large binary value is let go of as the value is copied out.
  static void Load(Recordset& rs, std::span<const uint8_t> file, FileBytes* mapped) {
    auto body = CheckHeader(file, nullptr);
    ByteReader r(body);
    std::vector<uint64_t> payloads;
    std::vector<FieldSpec> specs = ReadFields(r, &payloads);
    std::vector<FieldDef> defs;
    std::vector<Column> cols;
    for (auto& s : specs) {
      FieldDef d;
      d.name = std::move(s.name);
      d.type = s.type;
      d.definedSize = s.definedSize;
      d.attributes = s.attributes;
      d.precision = s.precision;
      d.numericScale = s.numericScale;
      d.kind = StoreKindOf(s.type);
      cols.emplace_back(d.kind);
      defs.push_back(std::move(d));
    }
    uint32_t rows = r.U32();
    if (rows > r.Left() / (5 + defs.size())) Damaged(u"row count out of range");
    for (size_t f = 0; f < cols.size(); ++f) {
      cols[f].Reserve(rows);
      // The hint is only believed as far as the file is long.
      cols[f].ReserveArena(std::min<uint64_t>(payloads[f], r.Left() / 2));
    }
    std::vector<uint32_t> status(rows);
    std::unordered_map<uint32_t, Recordset::Pending> pending;
    size_t deleted = 0;
    for (uint32_t row = 0; row < rows; ++row) {
      uint32_t st = ReadStatus(r);
      status[row] = st;
      if (st & adRecDeleted) ++deleted;
      uint8_t blocks = r.U8();
      if (blocks > 3) Damaged(u"bad row blocks");
      for (auto& c : cols) ReadCell(r, c, mapped);
      if (blocks) {
        Recordset::Pending& p = pending[row];
        if (blocks & 1)
          for (auto& c : cols) p.original.push_back(ReadValue(r, c.Kind()));
        if (blocks & 2) {
          for (auto& c : cols) p.underlying.push_back(ReadValue(r, c.Kind()));
          p.hasUnderlying = true;
        }
      }
    }
    if (r.Left() != 0) Damaged(u"extra bytes after the last row");

    rs.defs_ = std::move(defs);
    rs.cols_ = std::move(cols);
    rs.status_ = std::move(status);
    rs.pending_ = std::move(pending);
    rs.order_.resize(rows);
    for (uint32_t i = 0; i < rows; ++i) rs.order_[i] = i;
    rs.deletedInOrder_ = deleted;
    ++rs.orderVersion_;
    rs.baseCache_.clear();
    rs.baseCacheVersion_ = 0;
    rs.view_.clear();
    rs.posOf_.clear();
    rs.posValid_ = false;
    rs.criteria_.reset();
    rs.filterMark_.clear();
    rs.filterByBookmarks_ = false;
    rs.filterGroup_ = adFilterNone;
    rs.sortKeys_.clear();
    rs.edit_ = Recordset::Edit{};
    rs.failedDelete_ = false;
  }

  static void ReadCell(ByteReader& r, Column& c, FileBytes* mapped) {
    uint8_t flag = r.U8();
    if (flag == 0) {
      c.AppendNull();
      return;
    }
    if (flag != 1) Damaged(u"bad value flag");
    switch (c.Kind()) {
      case StoreKind::Text: {
        uint32_t n = r.U32();
        if (n > r.Left() / 2) Damaged(u"truncated");
        c.AppendTextBytes(r.Take(size_t(n) * 2), n);
        return;
      }
      case StoreKind::Bytes: {
        uint32_t n = r.U32();
        const uint8_t* at = r.Take(n);
        if (!mapped || n < kDirectBytes) {
          c.AppendBytes(std::span<const uint8_t>(at, n));
          return;
        }
        // A picture: copied a piece at a time, each piece's file memory let
        // go of once copied, so that it is never held whole twice.
        // (Appended, not sized first: zeroing the whole buffer would touch it all at once.)
        auto blob = std::make_shared<std::vector<uint8_t>>();
        blob->reserve(n);
        for (size_t done = 0; done < n;) {
          const size_t piece = std::min<size_t>(n - done, kDirectBytes);
          blob->insert(blob->end(), at + done, at + done + piece);
          done += piece;
          mapped->Release(at + done);
        }
        c.AppendBinary(Variant(nubra::ByteArray::Sharing(std::move(blob))));
        return;
      }
      case StoreKind::Any:
        c.AppendVariant(ReadTagged(r));
        return;
      case StoreKind::Bool: {
        uint8_t b = r.U8();
        if (b > 1) Damaged(u"bad Boolean");
        c.AppendFixed(&b);
        return;
      }
      case StoreKind::Float: {
        const uint8_t* p = r.Take(4);
        float f;
        std::memcpy(&f, p, 4);
        if (!std::isfinite(f)) Damaged(u"bad number");
        c.AppendFixed(p);
        return;
      }
      case StoreKind::Double:
      case StoreKind::Date: {
        const uint8_t* p = r.Take(8);
        double d;
        std::memcpy(&d, p, 8);
        if (!std::isfinite(d)) Damaged(u"bad number");
        c.AppendFixed(p);
        return;
      }
      default:
        c.AppendFixed(r.Take(Column::FixedWidth(c.Kind())));
        return;
    }
  }
};

}  // namespace detail

void Recordset::OpenFile(const std::u16string& path, CursorTypeEnum cursorType,
                         LockTypeEnum lockType) {
  detail::FileBytes file(path);
  OpenImage(file.Bytes(), cursorType, lockType, &file);
  source_ = Variant(path);
}

namespace {
// Writes into a vector of bytes or a string, from `start` on.
template <class Bytes>
struct MemorySink {
  Bytes& bytes;
  size_t start;
  // The image grows once to its size, not by doubling.
  void Reserve(uint64_t n) { bytes.reserve(start + n); }
  void Write(std::span<const uint8_t> b) {
    bytes.insert(bytes.end(), reinterpret_cast<const typename Bytes::value_type*>(b.data()),
                 reinterpret_cast<const typename Bytes::value_type*>(b.data() + b.size()));
  }
  void WriteAt(uint64_t offset, std::span<const uint8_t> b) {
    std::memcpy(bytes.data() + start + offset, b.data(), b.size());
  }
};
}  // namespace

std::vector<uint8_t> SaveRecordsetImage(Recordset& rs) {
  rs.RequireOpen();
  rs.LeaveRow();
  std::vector<uint8_t> bytes;
  MemorySink<std::vector<uint8_t>> sink{bytes, 0};
  detail::FileImage::Write(rs, rs.SavedRows(), sink);
  return bytes;
}

void AppendRecordsetImage(Recordset& rs, std::string& out) {
  rs.RequireOpen();
  rs.LeaveRow();
  MemorySink<std::string> sink{out, out.size()};
  detail::FileImage::Write(rs, rs.SavedRows(), sink);
}

void OpenRecordsetImage(Recordset& rs, std::span<const uint8_t> bytes, LockTypeEnum lock) {
  rs.RequireClosed();
  rs.OpenImage(bytes, adOpenStatic, lock);
}

void Recordset::OpenImage(std::span<const uint8_t> bytes, CursorTypeEnum cursorType,
                          LockTypeEnum lockType, detail::FileBytes* mapped) {
  detail::FileImage::Load(*this, bytes, mapped);
  cursorLocation_ = adUseClient;
  ApplyCursorRules(cursorType, lockType);
  provider_.reset();
  activeConnection_ = Variant();
  source_ = Variant(u"");
  state_ = adStateOpen;
  fabricated_ = false;
  RebuildView();
  GoFirst();
}

std::vector<uint32_t> Recordset::SavedRows() const {
  // A criteria filter limits the rows written; group and bookmark filters do not.
  if (!criteria_) return order_;
  std::vector<uint32_t> rows;
  for (uint32_t s : order_)
    if (!(status_[s] & kGone) && criteria_->Match(cols_, s)) rows.push_back(s);
  return rows;
}

void Recordset::Save(const Variant& destinationArg, PersistFormatEnum format) {
  RequireOpen();
  if (format != adPersistADTG) Raise(errc::kAdoNotSupported);
  const Variant& dest = destinationArg.Deref();
  std::u16string path;
  if (dest.IsMissing() || dest.IsEmpty()) {
    if (savePath_.empty()) Raise(errc::kAdoArgumentsWrong);
    path = savePath_;
  } else if (dest.VarType() == nubra::vbString && !dest.AsString().empty()) {
    path = dest.AsString();
  } else {
    Raise(errc::kAdoArgumentsWrong);
  }
  LeaveRow();
  std::vector<uint32_t> rows = SavedRows();
  AtomicFileWriter file(path);
  detail::FileImage::Write(*this, rows, file);
  file.Commit();
  savePath_ = path;
  GoFirst();
}

}  // namespace ADODB
