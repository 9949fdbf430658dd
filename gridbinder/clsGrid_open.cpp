// clsGrid: opening the record set, the column set-up (built from the fields or
// mapped onto the host's designed columns), redrawing, column widths and the
// record set's asynchronous fetch events.

#include <algorithm>

#include "gridbinder/clsGrid.h"
#include "platform/ado/Field.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/forms/Form.h"
#include "platform/grid/DBGrid.h"

namespace nubra {
namespace {

// Opens and binds the record set, then gives the grid columns and a parallel model, ColInfo, that
// ties a column to its field. OpenRecordset closes and reopens arsUse and hands over to
// SetupColumns, which either builds columns from the fields, maps designed columns onto them, or
// re-resolves a kept model. Two flags carry the progress: bSetupDone says that columns and model
// agree, bBound that the grid may read rows. With an asynchronous fetch the first is set well
// before the second, and FetchProgress or FetchComplete finishes the binding. RowID numbering is
// started only once bBound is set.
constexpr int32_t kTimeStamp = ADODB::adDBTimeStamp;  // 135
constexpr int32_t kBinary = ADODB::adBinary;          // 128
// Rows an asynchronous fetch brings before the grid becomes usable.
constexpr int32_t kUsableAfterRows = 200;
// The sections are positive;negative;zero. True is -1 and takes the second one; False is 0, and
// the empty third section falls back to the first.
constexpr std::u16string_view kBooleanFormat = u"  否;是;";

// The ADO range from adSmallInt to adCurrency covers small integer, integer, single, double and
// currency. adNumeric, adDecimal and adBigInt lie outside it, so such columns keep their default
// alignment.
bool IsNumericType(int32_t type) {
  return (type >= ADODB::adSmallInt && type <= ADODB::adCurrency) ||
         type == ADODB::adUnsignedTinyInt;
}

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return StrComp(a, b, vbTextCompare) == 0;
}

// The array inside a variant, or nullptr when it holds none.
const SafeArray* ArrayOf(const Variant& v) {
  // Deref lets a host pass the array by reference. The pointer returned points into the caller's
  // variant and is good only as long as that variant lives.
  const Variant& d = v.Deref();
  return d.IsArray() ? &d.AsArray() : nullptr;
}

}  // namespace

// Needs arsUse to be set and open. Rows are addressed by bookmark in both directions, so a record
// set without bookmarks is refused before any column is touched.
void clsGrid::CheckBookmark() {
  if (!arsUse->Supports(ADODB::adBookmark)) {
    Raise(binderr::kNoBookmark, u"指定的Reocrdset不能使用Bookmark, 無法使用Grid來顯示!!");
  }
}

// The order matters: check the column list, unbind, close, set the cursor properties, open, and
// only then set up columns from the new fields. A failure after the unbinding leaves the grid
// disabled and bBound false.
void clsGrid::OpenRecordset(std::u16string_view sSource, const Variant& objUse, int32_t iCursorType,
                            int32_t iLockType, int32_t iOption, int16_t CatchSize, bool bRefresh,
                            const Variant& vColumns, std::u16string_view sFilter,
                            std::u16string_view sSort) {
  // A column list is checked whole before anything changes.
  bool withColumns = !vColumns.Deref().IsMissing();
  if (withColumns) {
    const SafeArray* pair = ArrayOf(vColumns);
    // The list is a pair: an array of field names, then an array of captions with the same bounds.
    // Elements past the second are ignored.
    if (!pair || pair->Count() < 2) Raise(errc::kTypeMismatch);
    const SafeArray* fields = ArrayOf((*pair)[pair->LBound()]);
    const SafeArray* captions = ArrayOf((*pair)[pair->LBound() + 1]);
    if (!fields || !captions) Raise(errc::kTypeMismatch);
    if (fields->LBound() != captions->LBound() || fields->UBound() != captions->UBound()) {
      Raise(errc::kSubscriptOutOfRange);
    }
    for (const Variant& f : fields->Items()) {
      if (f.Deref().VarType() != vbString) Raise(errc::kTypeMismatch);
    }
    for (const Variant& c : captions->Items()) {
      if (c.Deref().VarType() != vbString) Raise(errc::kTypeMismatch);
    }
  }

  // Unbind before the old rows go, so that nothing reads a closed record set.
  bBound = false;
  bSetupDone = false;
  if (dbgUse) dbgUse->SetEnabled(false);
  if (!arsUse) {
    arsUse = MakeRef<ADODB::Recordset>();
    // Registered once, when the object is made. Later calls reuse the same record set, so its
    // fetch events keep arriving without a second registration.
    arsUse->AddListener(this);
  } else if (arsUse->State() & ADODB::adStateOpen) {
    if (bRefresh && dbgUse && dbgUse->GetColumns().Count() > 0) {
      // An empty DataField in the first column is what makes SetupColumns build new columns
      // instead of mapping the old ones onto the new fields.
      dbgUse->GetColumns()[0].SetDataField(u"");
    }
    arsUse->Close();
    // A model kept for KeepCol has its field indices resolved again by name
    // at the set-up; any other model goes with the old fields.
    if (!(KeepCol && iMaxCol != 0)) {
      ColInfo.clear();
      iMaxCol = 0;
    }
  }
  arsUse->SetFilter(Variant(std::u16string(sFilter)));
  arsUse->SetSort(sSort);
  // A static cursor is asked for on the client side with a cache of 1. For other types CatchSize
  // counts only when the record set has no cache size yet. ADO takes the cursor location only
  // while the record set is closed, so this comes before Open.
  if (iCursorType == ADODB::adOpenStatic) {
    arsUse->SetCursorLocation(ADODB::adUseClient);
    arsUse->SetCacheSize(1);
  } else {
    arsUse->SetCursorLocation(ADODB::adUseServer);
    if (arsUse->CacheSize() == 0) arsUse->SetCacheSize(CatchSize);
  }
  try {
    arsUse->Open(Variant(std::u16string(sSource)), objUse,
                 static_cast<ADODB::CursorTypeEnum>(iCursorType),
                 static_cast<ADODB::LockTypeEnum>(iLockType), iOption);
  } catch (const ComError& e) {
    // The text is kept for LastError and the same error goes on to the caller.
    sLastError = e.Description();
    throw;
  }
  CheckBookmark();
  DetectDBMS();
  // Must precede SetupColumns: with a first column that names a field, the set-up maps these
  // columns and keeps their captions.
  if (withColumns && dbgUse) SetColumns(*dbgUse, vColumns);
  SetupColumns();
}

// Replaces the grid's columns without checking the list: it relies on the shape that OpenRecordset
// has verified, two string arrays of equal length.
void clsGrid::SetColumns(DBGrid& grid, const Variant& vColumns) {
  Columns& cols = grid.GetColumns();
  while (cols.Count() > 0) cols.Remove(0);
  const SafeArray& pair = vColumns.Deref().AsArray();
  const SafeArray& fields = pair[pair.LBound()].Deref().AsArray();
  const SafeArray& captions = pair[pair.LBound() + 1].Deref().AsArray();
  for (int32_t i = 0; i < fields.Count(); ++i) {
    // Items() counts from 0 whatever the arrays' lower bound is, so i serves both lists and the
    // column position.
    const std::u16string& caption = captions.Items()[i].Deref().AsString();
    Column& c = cols.Add(static_cast<int16_t>(i));
    // A caption that starts with "-" marks a column that is not switched visible here. The dash
    // stays in the caption.
    if (caption.empty() || caption[0] != u'-') c.SetVisible(true);
    c.SetDataField(fields.Items()[i].Deref().AsString());
    c.SetCaption(caption);
  }
}

// The count and the three lists belong together: entry n of each describes the same append column,
// one without a field in the record set. They are cleared as a set so that the entries stay in
// step.
void clsGrid::ClearAppendColumns() {
  iAppendCount = 0;
  iAppendCol.clear();
  sAppendField.clear();
  vAppendData.clear();
}

// Overwrites the default value and the zero-length rule as well as the field's own data, so
// settings made by the host are lost. ShowMessage is left alone. A size of -1 stands for long
// text, which has no useful length.
void clsGrid::FillFieldInfo(ColumnInfo& info, int16_t fieldIndex) {
  auto field = arsUse->Fields()->Item(Variant(int32_t{fieldIndex}));
  info.Name = field->Name();
  info.FieldType = field->Type();
  info.FieldSize = info.FieldType == ADODB::adLongVarChar
                       ? int16_t{-1}
                       : static_cast<int16_t>(field->DefinedSize());
  info.DefaultValue = Variant::Null();
  info.Nullable = (field->Attributes() & ADODB::adFldIsNullable) != 0;
  info.AllowZeroLength = true;
  info.FieldIndex = fieldIndex;
}

// Starts from "nothing set up" and raises the flags again as steps succeed, so an early return or
// an error leaves the grid disabled. It can run repeatedly for one record set: the fetch events
// call it again while bNoField is set.
void clsGrid::SetupColumns() {
  bBound = false;
  bNoField = false;
  bSetupDone = false;
  iRowID = -1;
  if (!dbgUse) return;
  DBGrid& g = *dbgUse;
  g.SetEnabled(false);
  if (!arsUse) {
    if (g.DataChanged()) g.SetDataChanged(false);
    g.Refresh();
    return;
  }
  if (arsUse->State() == ADODB::adStateClosed) {
    try {
      ColInfo.clear();
      iMaxCol = 0;
      Columns& cols = g.GetColumns();
      while (cols.Count() > 0) cols.Remove(0);
      ReShowGrid();
    } catch (const ComError&) {
    }
    return;
  }
  if (arsUse->FieldCount() == 0) {
    // Open, but no fields known yet. The next fetch event sees this flag and retries the set-up.
    bNoField = true;
    return;
  }
  if (KeepCol && iMaxCol != 0) {
    // The kept model follows the new fields by name.
    for (ColumnInfo& info : ColInfo) {
      // Entries without a field, such as append columns, are not looked up by name.
      if (info.FieldIndex < 0) continue;
      int16_t found = -1;
      for (int32_t k = 0; k < arsUse->FieldCount(); ++k) {
        if (SameNameIgnoringCase(arsUse->FieldDefinition(k).name, info.Name)) {
          found = static_cast<int16_t>(k);
          break;
        }
      }
      if (found < 0) {
        info.FieldIndex = -1;
      } else {
        // Filled in a temporary because FillFieldInfo would reset the default value and the
        // zero-length rule, which a kept model is meant to preserve.
        ColumnInfo fresh;
        FillFieldInfo(fresh, found);
        info.FieldIndex = found;
        info.FieldType = fresh.FieldType;
        info.FieldSize = fresh.FieldSize;
        info.Nullable = fresh.Nullable;
      }
    }
  } else {
    // MapColumnsToFields adds to these lists, so leftovers from an earlier record set would be
    // counted again.
    if (iAppendCount > 0) ClearAppendColumns();
    Columns& cols = g.GetColumns();
    // Only the first column decides: if it names a field, the whole column set counts as designed
    // by the host.
    if (cols.Count() == 0 || cols[0].DataField().empty()) {
      BuildColumnsFromFields();
    } else {
      MapColumnsToFields();
    }
    if (arsUse->LockType() == ADODB::adLockReadOnly) {
      g.SetAllowAddNew(false);
      g.SetAllowDelete(false);
      g.SetAllowUpdate(false);
    }
    // The model is complete but the grid is not bound yet, so the host can adjust columns before
    // rows are drawn.
    if (owner_) owner_->ColumnsReady();
  }
  bSetupDone = true;
  // The lookup raises when there is no such column, and the catch then leaves iRowID at -1. From 0
  // upwards it means that rows are to be numbered.
  try {
    g.GetColumns().Item(Variant(u"RowID"));
    iRowID = 0;
  } catch (const ComError&) {
  }
  // While rows are still arriving bBound stays false and the grid disabled; the fetch events take
  // over from here. Otherwise bBound has to be set before ReShowGrid, which returns at once
  // without it.
  if (!(arsUse->State() & ADODB::adStateFetching)) {
    bBound = true;
    ReShowGrid();
    g.SetEnabled(true);
    if (iRowID == 0) {
      int16_t unused = 0;
      NextRowID(false, unused);
    }
  } else {
    ReShowGrid();
  }
}

// Column position c and field position k drift apart when a type is skipped. With the fields id,
// stamp (time stamp) and name, name has k = 2 but becomes column 1, and ColInfo[1].FieldIndex is
// 2.
void clsGrid::BuildColumnsFromFields() {
  DBGrid& g = *dbgUse;
  Columns& cols = g.GetColumns();
  while (cols.Count() > 0) cols.Remove(0);
  int32_t count = arsUse->FieldCount();
  iMaxCol = static_cast<int16_t>(count - 1);
  // Sized by the number of fields, not columns. Six fields with two skipped give four columns and
  // six entries, the last two unused, and iMaxCol is 5.
  ColInfo.assign(static_cast<size_t>(count), ColumnInfo{});
  int16_t c = 0;
  for (int32_t k = 0; k < count; ++k) {
    auto field = arsUse->Fields()->Item(Variant(k));
    int32_t type = field->Type();
    if (type == kTimeStamp || type == kBinary) continue;
    Column& col = cols.Add(c);
    col.SetVisible(true);
    col.SetDataField(field->Name());
    std::u16string caption = field->Name();
    if ((field->Attributes() & ADODB::adFldKeyColumn) && ShowKeyColumn) caption += u"$";
    col.SetCaption(caption);
    // Has to come before GetColWidth, which reads the size and name from this entry.
    FillFieldInfo(ColInfo[c], static_cast<int16_t>(k));
    if (IsNumericType(type)) col.SetAlignment(1);
    if (type == ADODB::adBoolean) col.SetNumberFormat(std::u16string(kBooleanFormat));
    col.SetWidth(GetColWidth(c));
    ++c;
  }
}

// Leaves the designed captions and widths alone and fills one model entry per column. Names match
// regardless of letter case, so a column "ROWID" finds the field "RowID".
void clsGrid::MapColumnsToFields() {
  DBGrid& g = *dbgUse;
  Columns& cols = g.GetColumns();
  std::vector<std::u16string> names;
  for (int32_t k = 0; k < arsUse->FieldCount(); ++k)
    names.push_back(arsUse->FieldDefinition(k).name);
  iMaxCol = static_cast<int16_t>(cols.Count() - 1);
  ColInfo.assign(static_cast<size_t>(cols.Count()), ColumnInfo{});
  for (int16_t i = 0; i < cols.Count(); ++i) {
    Column& col = cols[i];
    int16_t ci = col.ColIndex();
    // The entry is chosen by the column's own ColIndex, not by the loop counter, as FitColWith
    // does when it reads the model.
    ColumnInfo& info = ColInfo[ci];
    auto it = std::find_if(names.begin(), names.end(), [&](const std::u16string& n) {
      return SameNameIgnoringCase(n, col.DataField());
    });
    // No field of that name: an append column, whose values the host supplies. It is modelled as
    // nullable text of up to 255 characters, and FieldIndex -1 marks it.
    if (it == names.end()) {
      info.Name = col.DataField();
      info.FieldType = ADODB::adVarChar;
      info.FieldSize = 255;
      info.DefaultValue = Variant::Null();
      info.Nullable = true;
      info.AllowZeroLength = true;
      info.ShowMessage = 0;
      info.FieldIndex = -1;
      sAppendField.push_back(col.DataField());
      iAppendCol.push_back(ci);
      ++iAppendCount;
      continue;
    }
    int16_t k = static_cast<int16_t>(it - names.begin());
    int32_t type = arsUse->FieldDefinition(k).type;
    if (type == kTimeStamp) {
      // The grid's columns have no name of their own: the DataField names it.
      Raise(binderr::kReadOnly, u"[" + col.DataField() + u"]欄位的型態為TimeStamp, 不能使用!!");
    }
    FillFieldInfo(info, k);
    info.ShowMessage = 0;
    if (IsNumericType(type)) {
      // The host's lock is put back after the alignment is set, so the designed setting survives.
      bool locked = col.Locked();
      col.SetAlignment(1);
      col.SetLocked(locked);
    }
    if (type == ADODB::adBoolean) col.SetNumberFormat(std::u16string(kBooleanFormat));
  }
  // Sized after the loop, when the count is final; the slots start out Empty.
  if (iAppendCount > 0) vAppendData.assign(static_cast<size_t>(iAppendCount), Variant());
}

// The wider of field size and name in ANSI bytes, capped at 22 letters. A 4-byte integer "id" gets
// 4, a 40-byte text 22, long text (-1) gets 12 unless its name is longer.
float clsGrid::GetColWidth(int16_t c) const {
  int32_t n = ColInfo[c].FieldSize;
  if (n == -1) n = 12;
  n = std::max(n, AnsiByteLength(ColInfo[c].Name));
  n = std::min(n, 22);
  return dbgUse->Parent().TextWidth(String(n, u'A'));
}

// The cap of 16 applies to the field's size, not its name: size 40 gives 16, size 4 with a 20-byte
// name gives 20. An append column "extra" gets 8, since its name has only 5 bytes.
void clsGrid::FitColWith() {
  if (!dbgUse) return;
  Columns& cols = dbgUse->GetColumns();
  for (int16_t j = 0; j < cols.Count(); ++j) {
    Column& col = cols[j];
    if (!col.Visible()) continue;
    int16_t i = col.ColIndex();
    // Skips columns the model does not cover, for instance before a set-up has filled it.
    if (i < 0 || i >= static_cast<int16_t>(ColInfo.size())) continue;
    const ColumnInfo& info = ColInfo[i];
    int32_t n = info.FieldIndex < 0                      ? 8
                : info.FieldType == ADODB::adLongVarChar ? 16
                                                         : info.FieldSize;
    if (n > 16) {
      n = 16;
    } else {
      n = std::max(n, AnsiByteLength(col.DataField()));
    }
    col.SetWidth(dbgUse->Parent().TextWidth(String(n, u'A')));
  }
}

// Relies on bBound implying that both grid and record set exist. A pending edit is dropped first,
// so the refresh starts from the record set's values.
void clsGrid::ReShowGrid() {
  if (!bBound) return;
  if (dbgUse->DataChanged()) dbgUse->SetDataChanged(false);
  dbgUse->Refresh();
  if (arsUse->Supports(ADODB::adBookmark)) dbgUse->SetApproxCount(arsUse->RecordCount());
}

// ---- Asynchronous fetch ----

void clsGrid::FetchProgress(int32_t, int32_t, ADODB::EventStatusEnum& adStatus, ADODB::Recordset&) {
  if (adStatus != ADODB::adStatusOK || !dbgUse) return;
  if (bNoField) {
    // Fields may have arrived since the last try; SetupColumns clears bNoField and sets it again
    // if they have not.
    SetupColumns();
  } else if (!bBound && bSetupDone && arsUse->RecordCount() > kUsableAfterRows) {
    // Reached with the 201st row, not the 200th. Set first, so that the refresh below already
    // finds the grid bound.
    bBound = true;
    // Rows added from now on number on from the rows fetched so far; the
    // end of the fetch looks at all of them again.
    if (iRowID >= 0) {
      int16_t unused = 0;
      NextRowID(false, unused);
    }
    dbgUse->Refresh();
    dbgUse->SetEnabled(true);
  } else if (bBound) {
    dbgUse->SetApproxCount(arsUse->RecordCount());
  }
}

// Ends the fetch in whichever state the progress events left. After a failure the binding is not
// changed: a grid already usable stays so, one still waiting stays disabled.
void clsGrid::FetchComplete(const ComError* pError, ADODB::EventStatusEnum& adStatus,
                            ADODB::Recordset&) {
  if (adStatus != ADODB::adStatusOK) {
    sLastError = pError ? pError->Description() : std::u16string();
    RaiseErrorOccur(gridaction::kFetchFailed, -1, sLastError);
    return;
  }
  if (!dbgUse) return;
  // This call may bind the grid itself, in which case the branch below only updates the row count.
  if (bNoField) SetupColumns();
  if (!bSetupDone) return;
  if (bBound) {
    // The grid has been usable since the fetch passed its threshold: keep
    // its rows and edits, only the row count estimate grows.
    dbgUse->SetApproxCount(arsUse->RecordCount());
  } else {
    bBound = true;
    ReShowGrid();
    dbgUse->SetEnabled(true);
  }
  // RowIDs handed out from here on follow the highest one fetched.
  if (iRowID >= 0) {
    int16_t unused = 0;
    NextRowID(false, unused);
  }
}

}  // namespace nubra
