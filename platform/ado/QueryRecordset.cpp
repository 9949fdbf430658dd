#include "platform/ado/QueryRecordset.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "platform/ado/Connection.h"
#include "platform/ado/Errors.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/providers/Provider.h"

namespace ADODB::detail {
namespace {

using nubra::Variant;
using provider::ColumnInfo;
using provider::ResultStream;
using provider::Session;

// Rows handed to the record set at a time when fetching synchronously.
constexpr size_t kSyncChunkRows = 2048;
// The first piece, which sizes the room for the rest when the row count is known.
constexpr size_t kFirstChunkRows = 256;

// What a result is, as far as writing back goes.
struct Shape {
  bool updatable = false;
  std::u16string schema, table;
  // Per field: the base column it writes to (empty: not written).
  std::vector<std::u16string> baseColumn;
  std::vector<size_t> keyFields;
  // Fields whose value, as read, must still stand for a write to go through.
  std::vector<size_t> compareFields;
};

bool Comparable(const FieldSpec& f) {
  switch (f.type) {
    // Dates lose sub-millisecond parts and singles their width on the way
    // through a variant: comparing them would report false conflicts.
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
    case adSingle:
    case adBinary:
    case adVarBinary:
    case adLongVarBinary:
      return false;
    default:
      return true;
  }
}

Shape Analyse(const std::vector<ColumnInfo>& cols) {
  Shape s;
  s.baseColumn.resize(cols.size());
  const ColumnInfo* first = nullptr;
  for (const auto& c : cols) {
    if (c.baseTable.empty() || c.baseColumn.empty()) continue;
    if (!first) {
      first = &c;
    } else if (c.baseTable != first->baseTable || c.baseSchema != first->baseSchema) {
      return s;  // columns of several tables: read-only
    }
  }
  if (!first || first->tableKeyCount == 0) return s;
  s.schema = first->baseSchema;
  s.table = first->baseTable;
  std::vector<std::u16string> seen;
  for (size_t i = 0; i < cols.size(); ++i) {
    const ColumnInfo& c = cols[i];
    if (c.baseColumn.empty() || c.baseTable.empty()) continue;
    if (std::find(seen.begin(), seen.end(), c.baseColumn) != seen.end()) continue;
    seen.push_back(c.baseColumn);
    s.baseColumn[i] = c.baseColumn;
    if (c.spec.attributes & adFldKeyColumn)
      s.keyFields.push_back(i);
    else if (Comparable(c.spec))
      s.compareFields.push_back(i);
  }
  s.updatable = static_cast<int>(s.keyFields.size()) == first->tableKeyCount;
  return s;
}

ProviderError Conflict(const Session& session, int32_t number, int32_t native,
                       std::u16string description) {
  ErrorInfo info;
  info.number = number;
  info.nativeError = native;
  info.description = std::move(description);
  info.source = session.ErrorSource();
  info.sqlState = u"HY000";
  return ProviderError(std::move(info));
}

const char16_t kRowNotLocated[] =
    u"Row cannot be located for updating. Some values may have been changed since it was last "
    u"read.";
const char16_t kRowGone[] =
    u"Key value for this row was changed or deleted at the data store. The row no longer exists.";
const char16_t kNoKeyInfo[] = u"Insufficient key column information for updating or refreshing.";

// The SQL of one query result, and how to write its rows back.
class QuerySource : public RecordsetSource {
 public:
  QuerySource(nubra::Ref<Connection> conn, std::u16string sql, OpenRequest request,
              std::vector<ColumnInfo> columns)
      : conn_(std::move(conn)),
        sql_(std::move(sql)),
        request_(std::move(request)),
        columns_(std::move(columns)),
        shape_(Analyse(columns_)) {}

  const Shape& GetShape() const { return shape_; }

  void WriteChanges(std::span<PendingRow> rows) override {
    Session& s = conn_->Session();
    std::vector<ErrorInfo> errors;
    std::optional<ProviderError> first;
    bool savepoints = conn_->TransactionLevel() > 0;
    for (PendingRow& row : rows) {
      row.result = adRecOK;
      bool isNew = row.status & adRecNew, isDeleted = row.status & adRecDeleted;
      if (isNew && isDeleted) continue;  // added and removed again: nothing to send
      try {
        if (!shape_.updatable) throw Conflict(s, providererr::kUnspecified, 0, kNoKeyInfo);
        if (savepoints) s.Run(u"SAVEPOINT nubra_row", {}, false);
        try {
          if (isNew)
            Insert(s, row);
          else if (isDeleted)
            Delete(s, row);
          else if (row.status & adRecModified)
            Change(s, row);
        } catch (...) {
          if (savepoints && s.IsAlive()) {
            try {
              s.Run(u"ROLLBACK TO SAVEPOINT nubra_row; RELEASE SAVEPOINT nubra_row", {}, false,
                    provider::Statements::Many);
            } catch (const nubra::ComError&) {
            }
          }
          throw;
        }
        if (savepoints) s.Run(u"RELEASE SAVEPOINT nubra_row", {}, false);
      } catch (const ProviderError& e) {
        const ErrorInfo& info = e.Info();
        if (row.result == adRecOK) {
          row.result = info.nativeError == kNativeDuplicateKey           ? adRecIntegrityViolation
                       : info.number == providererr::kIntegrityViolation ? adRecIntegrityViolation
                       : shape_.updatable                                ? adRecCanceled
                                                                         : adRecPermissionDenied;
        }
        errors.push_back(info);
        if (!first) first.emplace(e);
      } catch (const nubra::ComError& e) {
        // Not the database's refusal (a value it cannot take, say): the row
        // is not written, and the rows after it are still tried, so that the
        // results say which rows did reach the database.
        ErrorInfo info;
        info.number = e.Number();
        info.description = e.Description();
        info.source = e.Source().empty() ? s.ErrorSource() : e.Source();
        if (row.result == adRecOK) row.result = adRecCanceled;
        errors.push_back(info);
        if (!first) first.emplace(std::move(info));
      }
    }
    if (first) {
      conn_->Errors()->Replace(std::move(errors));
      throw *first;
    }
  }

  std::vector<Variant> ResyncRow(std::span<const Variant> underlying) override {
    Session& s = conn_->Session();
    return conn_->Guarded([&] {
      if (!shape_.updatable) throw Conflict(s, providererr::kUnspecified, 0, kNoKeyInfo);
      std::vector<Variant> key;
      for (size_t k : shape_.keyFields) key.push_back(underlying[k]);
      std::vector<Variant> values(underlying.begin(), underlying.end());
      if (!ReadRow(s, key, values))
        throw Conflict(s, adoerr::kDeletedRow, kNativeRowDeleted, kRowGone);
      return values;
    });
  }

  void Requery(Recordset& rs, int32_t options) override {
    OpenRequest request = request_;
    if (options != adOptionUnspecified) request.options = options;
    Fill(*conn_, rs, sql_, request);
  }

  static void Fill(Connection& conn, Recordset& rs, const std::u16string& sql,
                   const OpenRequest& request);

 private:
  std::u16string Table(const Session& s) const {
    return shape_.schema.empty()
               ? s.QuoteIdentifier(shape_.table)
               : s.QuoteIdentifier(shape_.schema) + u"." + s.QuoteIdentifier(shape_.table);
  }

  // " WHERE key = .. [AND col IS ..]" for the row as it was read.
  std::u16string Where(const Session& s, const PendingRow& row, bool compare,
                       std::vector<Variant>& params) const {
    std::u16string where = u" WHERE ";
    bool firstTerm = true;
    auto term = [&](size_t field, bool nullSafe) {
      if (!firstTerm) where += u" AND ";
      firstTerm = false;
      params.push_back(row.underlyingValues[field]);
      where += s.QuoteIdentifier(shape_.baseColumn[field]) +
               (nullSafe ? std::u16string(s.NullSafeEqual()) : std::u16string(u" = ")) +
               s.Placeholder(static_cast<int>(params.size()));
    };
    for (size_t k : shape_.keyFields) term(k, row.underlyingValues[k].IsNull());
    if (compare)
      for (size_t f : shape_.compareFields)
        if (!row.underlyingValues[f].IsEmpty()) term(f, true);
    return where;
  }

  // The row's base columns as the table holds them now, found by `key`
  // (values of the key fields); false when there is no such row.
  bool ReadRow(Session& s, const std::vector<Variant>& key, std::vector<Variant>& values) {
    std::u16string list;
    std::vector<size_t> fields;
    for (size_t i = 0; i < shape_.baseColumn.size(); ++i) {
      if (shape_.baseColumn[i].empty()) continue;
      if (!list.empty()) list += u", ";
      list += s.QuoteIdentifier(shape_.baseColumn[i]);
      fields.push_back(i);
    }
    std::u16string sql = u"SELECT " + list + u" FROM " + Table(s) + u" WHERE ";
    for (size_t k = 0; k < shape_.keyFields.size(); ++k) {
      if (k) sql += u" AND ";
      sql += s.QuoteIdentifier(shape_.baseColumn[shape_.keyFields[k]]) + u" = " +
             s.Placeholder(static_cast<int>(k + 1));
    }
    auto stream = s.Run(sql, key, false);
    std::vector<Variant> got;
    if (stream->Fetch(1, got) == 0) return false;
    for (size_t j = 0; j < fields.size(); ++j) values[fields[j]] = std::move(got[j]);
    return true;
  }

  void Insert(Session& s, PendingRow& row) {
    std::u16string names, marks;
    std::vector<Variant> params;
    for (size_t i = 0; i < shape_.baseColumn.size(); ++i) {
      if (shape_.baseColumn[i].empty() || i >= row.changed.size() || !row.changed[i]) continue;
      if (!names.empty()) names += u", ", marks += u", ";
      params.push_back(row.values[i]);
      names += s.QuoteIdentifier(shape_.baseColumn[i]);
      marks += s.Placeholder(static_cast<int>(params.size()));
    }
    std::u16string keys;
    for (size_t k : shape_.keyFields) {
      if (!keys.empty()) keys += u", ";
      keys += s.QuoteIdentifier(shape_.baseColumn[k]);
    }
    std::u16string sql = u"INSERT INTO " + Table(s) +
                         (names.empty() ? std::u16string(u" DEFAULT VALUES")
                                        : u" (" + names + u") VALUES (" + marks + u")") +
                         u" RETURNING " + keys;
    auto stream = s.Run(sql, params, false);
    std::vector<Variant> key;
    stream->Fetch(1, key);
    stream.reset();
    if (key.size() == shape_.keyFields.size()) ReadRow(s, key, row.values);
  }

  void Change(Session& s, PendingRow& row) {
    std::u16string set;
    std::vector<Variant> params;
    for (size_t i = 0; i < shape_.baseColumn.size(); ++i) {
      if (shape_.baseColumn[i].empty() || i >= row.changed.size() || !row.changed[i]) continue;
      if (!set.empty()) set += u", ";
      params.push_back(row.values[i]);
      set += s.QuoteIdentifier(shape_.baseColumn[i]) + u" = " +
             s.Placeholder(static_cast<int>(params.size()));
    }
    if (set.empty()) return;  // nothing assigned: nothing to write
    std::u16string sql = u"UPDATE " + Table(s) + u" SET " + set + Where(s, row, true, params);
    int64_t affected = s.Run(sql, params, false)->RowsAffected();
    if (affected == 0) NotLocated(s, row);
    std::vector<Variant> key;
    for (size_t k : shape_.keyFields) key.push_back(row.values[k]);
    ReadRow(s, key, row.values);
  }

  void Delete(Session& s, PendingRow& row) {
    std::vector<Variant> params;
    std::u16string sql = u"DELETE FROM " + Table(s) + Where(s, row, true, params);
    if (s.Run(sql, params, false)->RowsAffected() == 0) NotLocated(s, row);
  }

  // The row is not as it was read: changed, or gone.
  [[noreturn]] void NotLocated(Session& s, PendingRow& row) {
    std::vector<Variant> key;
    for (size_t k : shape_.keyFields) key.push_back(row.underlyingValues[k]);
    std::vector<Variant> scratch(row.values.size());
    row.result = ReadRow(s, key, scratch) ? adRecConcurrencyViolation : adRecDBDeleted;
    throw Conflict(s, adoerr::kRowNotLocated, kNativeRowChanged, kRowNotLocated);
  }

  nubra::Ref<Connection> conn_;
  std::u16string sql_;
  OpenRequest request_;
  std::vector<ColumnInfo> columns_;
  Shape shape_;
};

CursorTypeEnum GrantedCursor(const OpenRequest& r) {
  bool forwardOnly = r.cursorType == adOpenForwardOnly || r.cursorType == adOpenUnspecified;
  return (r.cursorLocation != adUseClient && forwardOnly) ? adOpenForwardOnly : adOpenStatic;
}

// Appends every row left in `stream` (no more than `limit` in all when limit > 0).
void FillRest(Recordset& rs, ResultStream& stream, int64_t delivered, int64_t limit) {
  int64_t total = stream.RowCountHint();
  if (limit > 0 && total >= 0) total = std::min(total, limit);
  RowAppender out(rs);
  for (bool first = true;; first = false) {
    size_t want = first ? kFirstChunkRows : kSyncChunkRows;
    if (limit > 0)
      want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), limit - delivered));
    if (want == 0) break;
    size_t got = stream.FetchInto(want, out);
    if (got == 0) break;
    delivered += static_cast<int64_t>(got);
    // A provider that knows the row count: room for the rest, texts sized by the first rows.
    if (first && total > delivered) ReserveRows(rs, static_cast<size_t>(total - delivered));
  }
  out.Finish();
}

void QuerySource::Fill(Connection& conn, Recordset& rs, const std::u16string& sql,
                       const OpenRequest& request) {
  Session& s = conn.Session();
  nubra::Ref<Connection> self(&conn);
  conn.AbandonFetchesOf(&rs);
  auto stream = conn.Guarded([&] { return s.Run(sql, {}, true); });
  if (stream->Columns().empty()) return;  // a statement without rows: the record set stays closed
  auto source = std::make_shared<QuerySource>(self, sql, request, stream->Columns());
  const Shape& shape = source->GetShape();
  FillInfo info;
  info.cursorType = GrantedCursor(request);
  info.lockType = request.lockType == adLockUnspecified ? adLockReadOnly : request.lockType;
  bool async = request.options != adOptionUnspecified && (request.options & adAsyncFetch);
  info.fetching = async;
  std::vector<FieldSpec> fields;
  fields.reserve(stream->Columns().size());
  for (size_t i = 0; i < stream->Columns().size(); ++i) {
    FieldSpec f = stream->Columns()[i].spec;
    if (shape.updatable && !shape.baseColumn[i].empty() && info.lockType != adLockReadOnly)
      f.attributes |= adFldUpdatable;
    fields.push_back(std::move(f));
  }
  BeginFill(rs, std::move(fields), source, nubra::ObjectRef(self), info);
  const int64_t limit = request.maxRecords > 0 ? request.maxRecords : 0;
  try {
    if (!async) {
      conn.Guarded([&] { FillRest(rs, *stream, 0, limit); });
      EndFill(rs);
      return;
    }
    std::vector<Variant> batch;
    size_t want = kFetchBatchRows;
    if (limit > 0) want = std::min<size_t>(want, static_cast<size_t>(limit));
    size_t got = conn.Guarded([&] { return stream->Fetch(want, batch); });
    if (got) AppendRows(rs, batch);
    auto job = std::make_shared<FetchJob>(self, nubra::Ref<Recordset>(&rs), std::move(stream),
                                          static_cast<int64_t>(got), limit);
    conn.AddFetch(job);
    job->Schedule();
  } catch (...) {
    EndFill(rs);
    throw;
  }
}

}  // namespace

void OpenQuery(Connection& conn, Recordset& rs, const OpenRequest& request) {
  const Variant& src = request.source.Deref();
  if (src.VarType() != nubra::vbString || src.AsString().empty())
    nubra::Raise(nubra::errc::kAdoArgumentsWrong);
  std::u16string sql = src.AsString();
  int32_t kind =
      request.options == adOptionUnspecified ? adCmdUnspecified : (request.options & 0x3FF);
  if (kind == adCmdTable || kind == adCmdTableDirect)
    sql = u"SELECT * FROM " + conn.Session().TableName(sql);
  else if (kind == adCmdStoredProc || kind == adCmdFile)
    nubra::Raise(nubra::errc::kAdoNotSupported);
  QuerySource::Fill(conn, rs, sql, request);
}

void FillReadOnly(Connection& conn, Recordset& rs, ResultStream& stream) {
  std::vector<FieldSpec> fields;
  for (const auto& c : stream.Columns()) fields.push_back(c.spec);
  FillInfo info;
  info.cursorType = adOpenForwardOnly;
  info.lockType = adLockReadOnly;
  BeginFill(rs, std::move(fields), nullptr, nubra::ObjectRef(&conn), info);
  try {
    FillRest(rs, stream, 0, 0);
  } catch (...) {
    EndFill(rs);
    throw;
  }
  EndFill(rs);
}

// ---- Asynchronous fetching ----

FetchJob::FetchJob(nubra::Ref<Connection> conn, nubra::Ref<Recordset> rs,
                   std::unique_ptr<ResultStream> stream, int64_t delivered, int64_t limit)
    : conn_(std::move(conn)),
      rs_(std::move(rs)),
      stream_(std::move(stream)),
      delivered_(delivered),
      limit_(limit) {}

FetchJob::~FetchJob() = default;

void FetchJob::Schedule() {
  if (done_) return;
  if (QCoreApplication::instance()) {
    std::weak_ptr<FetchJob> weak = weak_from_this();
    QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
      if (auto job = weak.lock()) job->Step();
    });
    return;
  }
  // No event loop to come back on: deliver the rest now, with the same events.
  auto keep = shared_from_this();
  while (!done_) Step();
}

void FetchJob::Step() {
  if (done_) return;
  auto keep = shared_from_this();
  if (!(rs_->State() & adStateFetching)) {
    // The record set was closed meanwhile: the fetch just stops.
    Abandon();
    return;
  }
  // The first step reports the batch Open delivered; later steps fetch one.
  if (!firstReported_) {
    firstReported_ = true;
  } else {
    std::vector<nubra::Variant> batch;
    size_t want = kFetchBatchRows;
    if (limit_ > 0)
      want =
          static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), limit_ - delivered_));
    size_t got = 0;
    try {
      if (want > 0) got = conn_->Guarded([&] { return stream_->Fetch(want, batch); });
    } catch (const nubra::ComError& e) {
      Finish(&e);
      return;
    }
    if (got == 0) {
      Finish(nullptr);
      return;
    }
    AppendRows(*rs_, batch);
    delivered_ += static_cast<int64_t>(got);
  }
  int64_t max = stream_->RowCountHint();
  if (max < delivered_) max = delivered_;
  if (limit_ > 0) max = std::min(max, limit_);
  FireFetchProgress(*rs_, static_cast<int32_t>(delivered_), static_cast<int32_t>(max));
  if (done_) return;  // a listener closed the connection or record set
  Schedule();
}

void FetchJob::Finish(const nubra::ComError* error) {
  if (done_) return;
  done_ = true;
  auto keep = shared_from_this();
  stream_.reset();
  conn_->RemoveFetch(this);
  EndFill(*rs_, error);
}

void FetchJob::Cancel(const nubra::ComError& error) { Finish(&error); }

void FetchJob::Abandon() {
  if (done_) return;
  done_ = true;
  auto keep = shared_from_this();
  stream_.reset();
  conn_->RemoveFetch(this);
}

}  // namespace ADODB::detail
