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
  // Binary values of this size and more go from the mapped file into their
  // column a piece at a time.
  static constexpr size_t kDirectBytes = PieceWriter::kDirect;
  static constexpr size_t kAheadRows = 8, kAheadBytes = 1024;

  // Writes the rows to `file`: the body goes out in pieces of about a megabyte,
  // the header last, when the body's length and checksum are known. A large
  // value goes from its column straight to the file, not through the piece (a
  // picture is not copied twice while it is saved).
  // `file` takes Write(span) and WriteAt(offset, span): a file or a memory image;
  // one that takes Reserve(bytes) is told the image's exact size first.
  template <class Sink>
  static void Write(const Recordset& rs, const std::vector<uint32_t>& rows, Sink& file) {
    uint32_t crc = 0;
    uint64_t length = 0;
    const uint8_t zeros[kFileHeaderSize] = {};
    file.Write(zeros);
    const std::vector<uint64_t> payloads = Payloads(rs, rows);
    if constexpr (requires { file.Reserve(uint64_t{}); })
      file.Reserve(kFileHeaderSize + BodySize(rs, rows, payloads));
    PieceWriter w([&](std::span<const uint8_t> bytes) {
      crc = Crc32c(bytes, crc);
      length += bytes.size();
      file.Write(bytes);
    });
    WriteHead(w, rs, rows, payloads);
    const bool anyPending = !rs.pending_.empty();
    std::vector<const Column*> texts;
    for (const Column& c : rs.cols_)
      if (c.Kind() == StoreKind::Text) texts.push_back(&c);
    for (size_t i = 0; i < rows.size(); ++i) {
      const uint32_t slot = rows[i];
      // The texts of a row a few rows on are asked for now: each text field is
      // a stream of its own, more streams than the hardware follows.
      if (i + kAheadRows < rows.size()) {
        const uint32_t ahead = rows[i + kAheadRows];
        for (const Column* c : texts) {
          const auto t = c->TextAt(ahead);
          const char* at = reinterpret_cast<const char*>(t.data());
          const size_t bytes = std::min<size_t>(t.size() * 2, kAheadBytes);
          for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(at + b);
        }
      }
      const Recordset::Pending* p = anyPending ? PendingOf(rs, slot) : nullptr;
      const uint8_t blocks = Blocks(p);
      w.U32(rs.status_[slot] & Recordset::kStatusMask);
      w.U8(blocks);
      for (const Column& c : rs.cols_) WriteCell(w, c, slot);
      if (blocks & 1)
        for (size_t f = 0; f < rs.cols_.size(); ++f)
          WriteValue(w, rs.cols_[f].Kind(), p->original[f]);
      if (blocks & 2)
        for (size_t f = 0; f < rs.cols_.size(); ++f)
          WriteValue(w, rs.cols_[f].Kind(), p->underlying[f]);
    }
    w.Flush();
    uint8_t header[kFileHeaderSize];
    MakeHeader(header, length, crc);
    file.WriteAt(0, header);
  }

  // Text units or bytes of each field in `rows` together (0 for other kinds).
  static std::vector<uint64_t> Payloads(const Recordset& rs, const std::vector<uint32_t>& rows) {
    std::vector<uint64_t> payloads(rs.cols_.size());
    for (size_t f = 0; f < rs.cols_.size(); ++f) {
      const Column& c = rs.cols_[f];
      if (c.Kind() == StoreKind::Text || c.Kind() == StoreKind::Bytes)
        for (uint32_t slot : rows) payloads[f] += c.LengthAt(slot);
    }
    return payloads;
  }

  // The field count, the fields and the row count.
  template <class Writer>
  static void WriteHead(Writer& w, const Recordset& rs, const std::vector<uint32_t>& rows,
                        const std::vector<uint64_t>& payloads) {
    w.U32(static_cast<uint32_t>(rs.defs_.size()));
    for (size_t f = 0; f < rs.defs_.size(); ++f) {
      const auto& d = rs.defs_[f];
      WriteField(
          w, FieldSpec{d.name, d.type, d.definedSize, d.attributes, d.precision, d.numericScale},
          payloads[f]);
    }
    w.U32(static_cast<uint32_t>(rows.size()));
  }

  // The bytes Write puts after the header, exactly.
  static uint64_t BodySize(const Recordset& rs, const std::vector<uint32_t>& rows,
                           const std::vector<uint64_t>& payloads) {
    ByteCounter n;
    WriteHead(n, rs, rows, payloads);
    n.Put(nullptr, 5 * rows.size());  // status and blocks
    for (size_t f = 0; f < rs.cols_.size(); ++f) {
      const Column& c = rs.cols_[f];
      n.Put(nullptr, rows.size());  // the flags
      uint64_t present = 0;
      for (uint32_t slot : rows) present += !c.IsNull(slot);
      switch (c.Kind()) {
        case StoreKind::Text:
          n.Put(nullptr, 4 * present + 2 * payloads[f]);
          break;
        case StoreKind::Bytes:
          n.Put(nullptr, 4 * present + payloads[f]);
          break;
        case StoreKind::Any:
          for (uint32_t slot : rows)
            if (!c.IsNull(slot)) WriteTagged(n, c.AnyAt(slot));
          break;
        default:
          n.Put(nullptr, present * Column::FixedWidth(c.Kind()));
          break;
      }
    }
    if (!rs.pending_.empty()) {
      for (uint32_t slot : rows) {
        const Recordset::Pending* p = PendingOf(rs, slot);
        const uint8_t blocks = Blocks(p);
        for (size_t f = 0; f < rs.cols_.size(); ++f) {
          if (blocks & 1) WriteValue(n, rs.cols_[f].Kind(), p->original[f]);
          if (blocks & 2) WriteValue(n, rs.cols_[f].Kind(), p->underlying[f]);
        }
      }
    }
    return n.Size();
  }

  static const Recordset::Pending* PendingOf(const Recordset& rs, uint32_t slot) {
    auto it = rs.pending_.find(slot);
    return it == rs.pending_.end() ? nullptr : &it->second;
  }

  // Which blocks of values follow the row's current ones (1 original, 2 underlying).
  static uint8_t Blocks(const Recordset::Pending* p) {
    if (!p) return 0;
    return static_cast<uint8_t>((p->original.empty() ? 0 : 1) | (p->hasUnderlying ? 2 : 0));
  }

  static void WriteCell(PieceWriter& w, const Column& c, uint32_t slot) {
    if (c.IsNull(slot)) {
      w.U8(0);
      return;
    }
    switch (c.Kind()) {
      case StoreKind::Bool:
      case StoreKind::Int8:
      case StoreKind::UInt8:
        return w.Present<1>(c.FixedAt(slot));
      case StoreKind::Int16:
        return w.Present<2>(c.FixedAt(slot));
      case StoreKind::Int32:
      case StoreKind::Float:
        return w.Present<4>(c.FixedAt(slot));
      case StoreKind::Double:
      case StoreKind::Date:
      case StoreKind::Currency:
        return w.Present<8>(c.FixedAt(slot));
      case StoreKind::Text:
        w.U8(1);
        return w.Text(c.TextAt(slot));
      case StoreKind::Bytes: {
        auto b = c.BytesAt(slot);
        w.U8(1);
        w.U32(static_cast<uint32_t>(b.size()));
        return w.Put(b.data(), b.size());
      }
      case StoreKind::Any:
        return WriteValue(w, StoreKind::Any, c.AnyAt(slot));
    }
  }

  // The body's checksum, computed a little ahead of the reader, so that each
  // byte is read from memory once, checked and parsed while in the cache.
  // Until Finish has covered the whole body, an error found in the structure
  // gives way to "checksum mismatch" when the checksum is what is wrong.
  class BodyChecksum {
   public:
    BodyChecksum(std::span<const uint8_t> body, uint32_t want) : body_(body), want_(want) {}
    // Checks at least the bytes before `offset` and a stretch beyond it.
    void Cover(size_t offset) {
      if (offset + kAhead <= done_) return;
      const size_t to = std::min(body_.size(), offset + 2 * kAhead);
      if (to > done_) crc_ = Crc32c(body_.subspan(done_, to - done_), crc_);
      done_ = std::max(done_, to);
    }
    void Finish() {
      Cover(body_.size());
      if (crc_ != want_) Damaged(u"checksum mismatch");
    }

   private:
    static constexpr size_t kAhead = 128 << 10;
    std::span<const uint8_t> body_;
    uint32_t want_, crc_ = 0;
    size_t done_ = 0;
  };

  // Reads a whole file into fresh storage; the record set is changed only when
  // all of it was read. With `mapped` (the file the bytes are), the file's
  // memory behind a large binary value is let go of as the value is copied out.
  static void Load(Recordset& rs, std::span<const uint8_t> file, FileBytes* mapped) {
    uint32_t want = 0;
    auto body = CheckHeaderOnly(file, nullptr, &want);
    BodyChecksum sum(body, want);
    try {
      Parse(rs, body, sum, mapped);
    } catch (...) {
      sum.Finish();  // a damaged body is reported as such first
      throw;
    }
  }

  static void Parse(Recordset& rs, std::span<const uint8_t> body, BodyChecksum& sum,
                    FileBytes* mapped) {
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
      cols[f].Presize(rows);
      // The hint is only believed as far as the file is long.
      cols[f].ReserveArena(std::min<uint64_t>(payloads[f], r.Left() / 2));
    }
    std::vector<uint32_t> status(rows);
    std::unordered_map<uint32_t, Recordset::Pending> pending;
    size_t deleted = 0;
    for (uint32_t row = 0; row < rows; ++row) {
      sum.Cover(r.Offset());
      uint32_t st = ReadStatus(r);
      status[row] = st;
      if (st & adRecDeleted) ++deleted;
      uint8_t blocks = r.U8();
      if (blocks > 3) Damaged(u"bad row blocks");
      for (auto& c : cols) ReadCell(r, c, row, sum, mapped);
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
    sum.Finish();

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

  // A value of a fixed width that any bytes make.
  template <size_t Width>
  static void ReadFixed(ByteReader& r, Column& c, uint32_t row) {
    c.FillFixed<Width>(row, r.Take(Width));
  }

  // A number that must be finite.
  template <class T>
  static void ReadFinite(ByteReader& r, Column& c, uint32_t row) {
    const uint8_t* p = r.Take(sizeof(T));
    T x;
    std::memcpy(&x, p, sizeof x);
    if (!std::isfinite(x)) Damaged(u"bad number");
    c.FillFixed<sizeof(T)>(row, p);
  }

  static void ReadCell(ByteReader& r, Column& c, uint32_t row, BodyChecksum& sum,
                       FileBytes* mapped) {
    uint8_t flag = r.U8();
    if (flag == 0) {
      if (c.Kind() == StoreKind::Text) c.FillNullText(row);
      return;
    }
    if (flag != 1) Damaged(u"bad value flag");
    switch (c.Kind()) {
      case StoreKind::Text: {
        uint32_t n = r.U32();
        if (n > r.Left() / 2) Damaged(u"truncated");
        c.FillTextBytes(row, r.Take(size_t(n) * 2), n);
        return;
      }
      case StoreKind::Bytes:
        return ReadBytes(r, c, row, sum, mapped);
      case StoreKind::Any:
        c.FillVariant(row, ReadTagged(r));
        return;
      case StoreKind::Bool: {
        const uint8_t* p = r.Take(1);
        if (*p > 1) Damaged(u"bad Boolean");
        c.FillFixed<1>(row, p);
        return;
      }
      case StoreKind::Int8:
      case StoreKind::UInt8:
        return ReadFixed<1>(r, c, row);
      case StoreKind::Int16:
        return ReadFixed<2>(r, c, row);
      case StoreKind::Int32:
        return ReadFixed<4>(r, c, row);
      case StoreKind::Currency:
        return ReadFixed<8>(r, c, row);
      case StoreKind::Float:
        return ReadFinite<float>(r, c, row);
      case StoreKind::Double:
      case StoreKind::Date:
        return ReadFinite<double>(r, c, row);
    }
  }

  static void ReadBytes(ByteReader& r, Column& c, uint32_t row, BodyChecksum& sum,
                        FileBytes* mapped) {
    uint32_t n = r.U32();
    const uint8_t* at = r.Take(n);
    auto blob = std::make_shared<std::vector<uint8_t>>();
    if (!mapped || n < kDirectBytes) {
      blob->assign(at, at + n);
      c.FillBinary(row, std::move(blob));
      return;
    }
    // A picture: copied a piece at a time, each piece checked and its file
    // memory let go of once copied, so that it is never held whole twice.
    // (Appended, not sized first: zeroing the whole buffer would touch it all at once.)
    const size_t start = r.Offset() - n;
    blob->reserve(n);
    for (size_t done = 0; done < n;) {
      const size_t piece = std::min<size_t>(n - done, kDirectBytes);
      sum.Cover(start + done + piece);
      blob->insert(blob->end(), at + done, at + done + piece);
      done += piece;
      mapped->Release(at + done);
    }
    c.FillBinary(row, std::move(blob));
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
