#pragma once
// ADODB.Recordset: an in-memory record set with a client cursor. It is either
// fabricated (Fields.Append, then Open with no source and no connection),
// opened from a record-set file (Open path, , , , adCmdFile), or filled by a
// provider from a query (see RecordsetSource.h). It keeps every row in memory,
// one compact column per field; values cross its interface as Variants.
//
// Bookmarks are Doubles (1, 2, 3, ... in the order the rows arrived) and keep
// naming the same row across edits, sorting, filtering and deletes.
//
// Behaviour follows the platform: 3704 on a closed record set, 3705 for what
// needs it closed, 3021 without a current row, 3001 for bad arguments, 3251 for
// what the cursor or lock does not support, 3265 for an unknown field.
//
// Late-bound callers reach the same members by name (rs.Fields("x").Value).
//
// A record set lives on the heap and is held by counted references: create it
// with MakeRef<Recordset>() (its Fields and Field objects hold references to it).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ado/AdoEnums.h"
#include "platform/ado/RecordsetEvents.h"
#include "platform/ado/RecordsetSource.h"
#include "platform/ado/detail/Coerce.h"
#include "platform/ado/detail/ColumnStore.h"
#include "platform/core/DispatchObject.h"
#include "platform/core/Variant.h"

namespace ADODB {

class Fields;
class Field;
class Properties;
namespace detail {
class Criteria;
class FileBytes;
struct FileImage;
}  // namespace detail

class Recordset : public nubra::DispatchObject {
 public:
  Recordset();
  ~Recordset() override;

  nubra::Variant Invoke(std::u16string_view name, nubra::InvokeKind kind,
                        std::span<nubra::Variant> args) override;
  std::u16string TypeName() const override { return u"Recordset"; }

  // ---- State and settings ----
  int32_t State() const noexcept;  // ObjectStateEnum bits: adStateOpen | adStateFetching
  CursorLocationEnum CursorLocation() const noexcept { return cursorLocation_; }
  void SetCursorLocation(CursorLocationEnum location);  // 3705 while open
  CursorTypeEnum CursorType() const noexcept { return cursorType_; }
  void SetCursorType(CursorTypeEnum type);  // 3705 while open
  LockTypeEnum LockType() const noexcept { return lockType_; }
  void SetLockType(LockTypeEnum type);  // 3705 while open
  int32_t CacheSize() const noexcept { return cacheSize_; }
  void SetCacheSize(int32_t rows);  // 3001 below 1
  int32_t MaxRecords() const noexcept { return maxRecords_; }
  void SetMaxRecords(int32_t rows);
  // The connection object, or Nothing.
  nubra::Variant ActiveConnection() const;
  // A connection object, a connection string (through the registered
  // ConnectionFactory) or Nothing; 3705 while open.
  void SetActiveConnection(const nubra::Variant& connection);
  nubra::Variant Source() const { return source_; }

  nubra::Ref<ADODB::Fields> Fields();
  nubra::Ref<ADODB::Properties> Properties();

  // ---- Opening and closing ----
  // No source and no connection: the fabricated record set of the appended
  // fields, empty. A file path with no connection (Options adCmdFile or left
  // out): the record set saved there. A connection: the provider runs Source.
  void Open(const nubra::Variant& source = nubra::Variant::Missing(),
            const nubra::Variant& activeConnection = nubra::Variant::Missing(),
            CursorTypeEnum cursorType = adOpenUnspecified,
            LockTypeEnum lockType = adLockUnspecified, int32_t options = adCmdUnspecified);
  void Close();  // 3704 when closed; a pending edit is cancelled

  // ---- Position ----
  bool IsBOF() const;  // BOF and EOF: names that clash with <cstdio>
  bool IsEOF() const;
  void Move(int32_t numRecords, const nubra::Variant& start = nubra::Variant::Missing());
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  nubra::Variant Bookmark() const;  // a Double; 3021 without a current row
  void SetBookmark(const nubra::Variant& bookmark);
  CompareEnum CompareBookmarks(const nubra::Variant& a, const nubra::Variant& b) const;
  int32_t AbsolutePosition() const;  // 1..RecordCount, or adPosBOF / adPosEOF
  void SetAbsolutePosition(int32_t position);
  int32_t RecordCount() const;  // rows the filter lets through; -1 forward-only
  bool Supports(int32_t cursorOptions) const;

  // ---- Reading ----
  // array(field, row) as nested arrays: a 0-based array with one entry per
  // field asked for, each a 0-based array of that field's values in the rows
  // read (v(f)(r)). Rows: adGetRowsRest (-1) for the rest. Start: a bookmark or
  // a BookmarkEnum. Fields: a name, an ordinal, or an array of them. Afterwards
  // the next unread row is current, or EOF.
  nubra::Variant GetRows(int32_t rows = adGetRowsRest,
                         const nubra::Variant& start = nubra::Variant::Missing(),
                         const nubra::Variant& fields = nubra::Variant::Missing());
  void Find(std::u16string_view criteria, int32_t skipRecords = 0,
            SearchDirectionEnum direction = adSearchForward,
            const nubra::Variant& start = nubra::Variant::Missing());
  // A criteria string, a FilterGroupEnum number, or an array of bookmarks.
  nubra::Variant Filter() const { return filter_; }
  void SetFilter(const nubra::Variant& filter);
  std::u16string Sort() const { return sort_; }
  void SetSort(std::u16string_view sort);

  // ---- Fields of the current row (fast access; Field objects use these) ----
  int32_t FieldCount() const noexcept { return static_cast<int32_t>(defs_.size()); }
  // The ordinal of a field given by name (case-insensitive) or ordinal; 3265.
  int32_t FieldIndex(const nubra::Variant& nameOrOrdinal) const;
  const detail::FieldDef& FieldDefinition(int32_t index) const { return defs_.at(index); }
  nubra::Variant FieldValue(int32_t index) const;
  // The current row's values of `fields` (ordinals), as FieldValue gives them,
  // assigned to *out[k] for fields[k]: one call for a whole record.
  void CurrentValues(std::span<const int32_t> fields, std::span<nubra::Variant* const> out) const;
  // Reads what CurrentValues and Bookmark would give for up to `count`
  // records, from the current one on (towards the first with `backward`), as
  // MoveNext (MovePrevious) after each would: record r's values go to
  // *cells[r * fields.size() + k], its bookmark to bookmarks[r]. Stops early
  // at either end and before a deleted record, and leaves the first record
  // not read current (BOF or EOF past the end). Reads nothing while an edit is
  // open. Returns how many records it read.
  size_t ReadRecords(size_t count, bool backward, std::span<const int32_t> fields,
                     std::span<nubra::Variant* const> cells, std::span<double> bookmarks);
  void SetFieldValue(int32_t index, const nubra::Variant& value);
  nubra::Variant OriginalValue(int32_t index) const;
  nubra::Variant UnderlyingValue(int32_t index) const;
  // Fields.Append / Delete while closed and without a connection.
  void AppendField(std::u16string_view name, DataTypeEnum type, int32_t definedSize = 0,
                   int32_t attributes = adFldUnspecified);
  void DeleteField(const nubra::Variant& nameOrOrdinal);

  // ---- Editing ----
  void AddNew(const nubra::Variant& fieldList = nubra::Variant::Missing(),
              const nubra::Variant& values = nubra::Variant::Missing());
  void Update(const nubra::Variant& fields = nubra::Variant::Missing(),
              const nubra::Variant& values = nubra::Variant::Missing());
  void CancelUpdate();
  void Delete(AffectEnum affectRecords = adAffectCurrent);
  EditModeEnum EditMode() const;
  int32_t Status() const;  // RecordStatusEnum bits of the current row
  void UpdateBatch(AffectEnum affectRecords = adAffectAll);
  void CancelBatch(AffectEnum affectRecords = adAffectAll);
  void Resync(AffectEnum affectRecords = adAffectAll, ResyncEnum resyncValues = adResyncAllValues);
  void Requery(int32_t options = adOptionUnspecified);

  // ---- Persistence ----
  // Writes every row (a criteria-string filter limits them) with its pending
  // state to `destination`, or to the file of the last Save. Only adPersistADTG
  // (0) is written, in this platform's own record-set file format; an existing
  // file is replaced atomically. Afterwards the first row is current.
  void Save(const nubra::Variant& destination = nubra::Variant::Missing(),
            PersistFormatEnum persistFormat = adPersistADTG);

  // ---- Events ----
  void AddListener(RecordsetEvents* listener);
  void RemoveListener(RecordsetEvents* listener);

  // Bytes held by the rows (values, row states, order): for diagnostics.
  size_t MemoryUsage() const noexcept;

 private:
  friend class Field;
  friend class ADODB::Fields;
  friend void BeginFill(Recordset&, std::vector<FieldSpec>, std::shared_ptr<RecordsetSource>,
                        nubra::ObjectRef, const FillInfo&);
  friend void AppendRows(Recordset&, std::span<const nubra::Variant>);
  friend void ReserveRows(Recordset&, size_t);
  friend class RowAppender;
  friend void FireFetchProgress(Recordset&, int32_t, int32_t);
  friend void EndFill(Recordset&, const nubra::ComError*);
  friend void SetRowStatus(Recordset&, double, int32_t);
  friend struct detail::FileImage;
  friend void OpenRecordsetImage(Recordset&, std::span<const uint8_t>, LockTypeEnum);
  friend std::vector<uint8_t> SaveRecordsetImage(Recordset&);
  friend void AppendRecordsetImage(Recordset&, std::string&);
  std::vector<uint32_t> SavedRows() const;
  // `mapped`: the file `bytes` are mapped from, when they are (see FileImage::Load).
  void OpenImage(std::span<const uint8_t> bytes, CursorTypeEnum, LockTypeEnum,
                 detail::FileBytes* mapped = nullptr);

  enum class At : uint8_t { Bof, Eof, Row, Deleted };
  // Status bits kept beside the platform's: not shown by Status.
  static constexpr uint32_t kAffected = 0x80000000u;  // touched by the last batch operation
  static constexpr uint32_t kGone = 0x40000000u;      // removed: the slot is dead
  static constexpr uint32_t kStatusMask = 0x00FFFFFFu;

  struct Pending {
    std::vector<nubra::Variant> original;    // values at the last commit
    std::vector<nubra::Variant> underlying;  // the source's values, when re-read
    bool hasUnderlying = false;
  };
  struct Edit {
    bool active = false;
    bool adding = false;
    uint32_t slot = 0;
    std::vector<nubra::Variant> values;
    std::vector<uint8_t> changed;
    // Where the cursor was before AddNew (CancelUpdate returns there).
    At prevAt = At::Bof;
    size_t prevIndex = 0;
    uint32_t prevSlot = 0;
  };
  struct SortKey {
    int32_t field;
    bool descending;
  };

  // recordset.cpp
  void RequireOpen() const;
  void RequireClosed() const;
  void ResetRows();
  void OpenFabricated(CursorTypeEnum, LockTypeEnum);
  void OpenFile(const std::u16string& path, CursorTypeEnum, LockTypeEnum);
  void ApplyCursorRules(CursorTypeEnum requested, LockTypeEnum requestedLock);
  bool BatchMode() const noexcept { return lockType_ == adLockBatchOptimistic; }
  bool ReadOnly() const noexcept { return lockType_ == adLockReadOnly; }
  uint32_t NewSlot();  // a new row of Nulls
  void FireFetchComplete(const nubra::ComError* error);

  // recordset_move.cpp
  const std::vector<uint32_t>& View() const noexcept { return view_; }
  bool HasCurrent() const noexcept { return at_ == At::Row; }
  uint32_t CurrentSlot() const;  // 3021 without a current row
  void RequireCurrent() const;
  void GoTo(size_t index);                 // index into the view, or its size for EOF
  void GoFirst();                          // the first row, or BOF and EOF when there is none
  size_t PositionOf(uint32_t slot) const;  // view index; kNoPosition when hidden
  static constexpr size_t kNoPosition = static_cast<size_t>(-1);
  uint32_t SlotOfBookmark(const nubra::Variant& bookmark) const;  // 3001
  bool MoveBy(int64_t offset, std::optional<size_t> fromIndex);   // false: ran off an end
  void RequireBackward() const;
  void LeaveRow();  // runs a pending Update before the cursor moves

  // recordset_edit.cpp
  void BeginEdit();
  nubra::Variant StoredValue(uint32_t slot, int32_t field) const;
  std::vector<nubra::Variant> StoredRow(uint32_t slot) const;
  void WriteRow(uint32_t slot, const std::vector<nubra::Variant>& values,
                const std::vector<uint8_t>* only = nullptr);
  void AssignFields(const nubra::Variant& fieldList, const nubra::Variant& values);
  void CommitEdit();
  void RemoveSlot(uint32_t slot);  // takes a row out for good
  void DropFromView(uint32_t slot);
  std::vector<uint32_t> ScopeRows(AffectEnum affect, bool forBatch) const;
  void RevertRow(uint32_t slot);
  void AcceptRow(uint32_t slot);
  void ClearAffected();
  void CompactIfWorthIt();

  // recordset_filter.cpp
  void RebuildView();
  void EraseGoneFromOrder();  // rows removed from the set leave the row order
  bool Visible(uint32_t slot) const;
  bool MatchesFilter(uint32_t slot) const;
  void SortView(std::vector<uint32_t>& rows) const;
  int CompareCells(uint32_t a, uint32_t b, int32_t field) const;

  // settings
  CursorLocationEnum cursorLocation_ = adUseServer;
  bool cursorLocationSet_ = false;
  CursorTypeEnum cursorType_ = adOpenForwardOnly;
  LockTypeEnum lockType_ = adLockReadOnly;
  int32_t cacheSize_ = 1;
  int32_t maxRecords_ = 0;
  nubra::Variant activeConnection_;
  nubra::Variant source_;
  std::u16string savePath_;
  std::shared_ptr<RecordsetSource> provider_;
  int32_t state_ = adStateClosed;
  bool asyncFetch_ = false;
  bool fabricated_ = false;  // open on appended fields (they stay after Close)

  // rows
  std::vector<detail::FieldDef> defs_;
  std::vector<detail::Column> cols_;
  std::vector<uint32_t> status_;  // per slot
  std::unordered_map<uint32_t, Pending> pending_;
  std::vector<uint32_t> order_;  // live slots in arrival order (batch-deleted ones too)
  size_t deletedInOrder_ = 0;    // batch-deleted rows among them

  // the view: the rows the filter lets through, in sort order
  std::vector<uint32_t> view_;
  // While a filter is set, the view without it, kept for when the filter goes;
  // valid while baseCacheVersion_ equals orderVersion_, which changes whenever
  // rows arrive, go, or are deleted or restored.
  std::vector<uint32_t> baseCache_;
  uint64_t baseCacheVersion_ = 0;
  uint64_t orderVersion_ = 1;
  mutable std::vector<uint32_t> posOf_;  // slot -> view index + 1 (0: hidden)
  mutable bool posValid_ = false;
  nubra::Variant filter_ = nubra::Variant(int32_t{adFilterNone});
  int32_t filterGroup_ = adFilterNone;
  std::shared_ptr<detail::Criteria> criteria_;
  std::vector<uint8_t> filterMark_;  // bookmark-array filter: per slot
  bool filterByBookmarks_ = false;
  std::u16string sort_;
  std::vector<SortKey> sortKeys_;

  // the cursor
  At at_ = At::Bof;
  size_t index_ = 0;  // view index (At::Row) or where the deleted row was
  uint32_t deletedSlot_ = 0;
  Edit edit_;
  bool failedDelete_ = false;  // a Delete the source refused: InProgress until CancelUpdate

  std::vector<RecordsetEvents*> listeners_;
  std::vector<RecordsetEvents*> unwantedProgress_;
};

}  // namespace ADODB
