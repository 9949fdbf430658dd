/*
 * Checks editing through the public calls of a record set, mostly on one filled with five
 * products, A1 to A5. The tests follow a change from assignment through Update to UpdateBatch or
 * CancelBatch, and look at the status, edit mode and the original and underlying values on the
 * way. Others cover immediate mode, late-bound access, field objects and the calls that read many
 * values at once. Many steps build on the row left current by the step before, so the order of
 * calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/ado/RecordsetFixture_test.h"

namespace ADODB::testing {
namespace {

// Expected when a value has a usable type but does not fit the field: too long, or Null where Null
// is not allowed.
constexpr int32_t kMultiStep = adoerr::kMultipleStepErrors;

// Runs a table of assignments against one new row whose edit stays open throughout. A case
// therefore starts from what earlier cases left in its field, and adding or moving cases changes
// that starting value.
TEST(RecordsetEdit, AssignmentConvertsToTheFieldTypeOrRefuses) {
  auto rs = nubra::MakeRef<Recordset>();
  rs->AppendField(u"短", adVarChar, 4);
  rs->AppendField(u"寬", adVarWChar, 4);
  rs->AppendField(u"i", adSmallInt);
  rs->AppendField(u"l", adInteger);
  rs->AppendField(u"d", adDouble);
  rs->AppendField(u"b", adBoolean);
  rs->AppendField(u"t", adDate);
  rs->AppendField(u"c", adCurrency);
  rs->AppendField(u"n", adVarChar, 10, adFldIsNullable);
  rs->AppendField(u"bin", adVarBinary, 2);
  // No source is given: the fields appended above define the record set.
  rs->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  rs->AddNew();
  struct Case {
    const char16_t* field;
    Variant value;
    // Zero means the assignment is accepted; otherwise this is the exact error code expected.
    int32_t error;
    Variant stored;  // what reading back gives when there is no error
  };
  // Two of the expected numbers: 45351 is the day number of 29 February 2024, and the same date in
  // 2023 does not exist and is refused. Currency is held in ten-thousandths, so 1.23456 becomes
  // 12345.6 and is rounded to 12346.
  const Case cases[] = {
      {u"短", Variant(u"abcd"), 0, Variant(u"abcd")},
      {u"短", Variant(u"abcde"), kMultiStep, {}},
      {u"短", Variant(u"中文"), 0, Variant(u"中文")},          // two characters, four bytes
      {u"短", Variant(u"中文a"), kMultiStep, {}},              // five bytes
      {u"寬", Variant(u"中文中文"), 0, Variant(u"中文中文")},  // wide text counts characters
      {u"寬", Variant(u"中文中文中"), kMultiStep, {}},
      {u"短", Variant(int32_t{12}), 0, Variant(u"12")},
      {u"短", Variant(true), 0, Variant(u"True")},
      {u"短", Variant::Null(), kMultiStep, {}},  // not nullable
      {u"n", Variant::Null(), 0, Variant::Null()},
      {u"n", Variant(u""), 0, Variant(u"")},
      {u"i", Variant(2.5), 0, Variant(int16_t{2})},  // half to even
      {u"i", Variant(3.5), 0, Variant(int16_t{4})},
      {u"i", Variant(u"1,000"), 0, Variant(int16_t{1000})},
      {u"i", Variant(40000.0), nubra::errc::kOverflow, {}},
      {u"i", Variant(u"abc"), nubra::errc::kTypeMismatch, {}},
      {u"l", Variant(u"-7"), 0, Variant(int32_t{-7})},
      {u"d", Variant(u"12.5"), 0, Variant(12.5)},
      {u"d", Variant(int16_t{3}), 0, Variant(3.0)},
      {u"d", Variant(u""), nubra::errc::kTypeMismatch, {}},
      {u"d", Variant(std::numeric_limits<double>::infinity()), nubra::errc::kOverflow, {}},
      {u"d", Variant(std::nan("")), nubra::errc::kOverflow, {}},
      {u"b", Variant(int32_t{-1}), 0, Variant(true)},
      {u"b", Variant(u"false"), 0, Variant(false)},
      {u"b", Variant(u"Yes"), nubra::errc::kTypeMismatch, {}},
      {u"t", Variant(u"2024/2/29"), 0, Variant::Date(45351)},
      {u"t", Variant(45351.5), 0, Variant::Date(45351.5)},
      {u"t", Variant(u"2023/2/29"), nubra::errc::kTypeMismatch, {}},
      {u"c", Variant(1.23456), 0, Variant(nubra::Currency{12346})},
      // An array of variants becomes an array of Byte, held as bytes.
      {u"bin", nubra::MakeArray({Variant(uint8_t{1}), Variant(uint8_t{255})}), 0,
       Variant(nubra::ByteArray(std::vector<uint8_t>{1, 255}))},
      {u"bin", Variant(nubra::ByteArray(std::vector<uint8_t>{7, 0})), 0,
       Variant(nubra::ByteArray(std::vector<uint8_t>{7, 0}))},
      {u"bin", Variant(nubra::ByteArray(std::vector<uint8_t>{1, 2, 3})), kMultiStep, {}},
      {u"bin",
       nubra::MakeArray({Variant(uint8_t{1}), Variant(uint8_t{2}), Variant(uint8_t{3})}),
       kMultiStep,
       {}},
      {u"bin", Variant(u"xy"), nubra::errc::kTypeMismatch, {}},
  };
  for (const auto& c : cases) {
    int32_t i = rs->FieldIndex(Variant(c.field));
    // Read just before the assignment, because after a refusal the field must show this value.
    // After "abcd" is accepted, the refused "abcde" has to leave "abcd".
    Variant before = rs->FieldValue(i);
    int32_t err = ErrorOf([&] { rs->SetFieldValue(i, c.value); });
    EXPECT_EQ(err, c.error) << nubra::ToUtf8(c.field) << " " << nubra::ToUtf8(TypeName(c.value));
    if (err == 0) {
      EXPECT_EQ(rs->FieldValue(i), c.stored) << nubra::ToUtf8(c.field);
    } else {
      EXPECT_EQ(rs->FieldValue(i), before) << "a refused value leaves the field as it was";
    }
  }
}

TEST(RecordsetEdit, BatchModeKeepsStateOriginalAndUnderlyingValues) {
  auto rs = FiveProducts();
  EXPECT_EQ(rs->Status(), adRecUnmodified);
  EXPECT_EQ(rs->EditMode(), adEditNone);
  // A1 holds 50 in field 2. Until Update, 55 lives in the edit buffer only, which is why the
  // underlying value still reads 50.
  rs->SetFieldValue(2, Variant(55.0));
  EXPECT_EQ(rs->EditMode(), adEditInProgress);
  EXPECT_EQ(rs->FieldValue(2).AsDouble(), 55);
  EXPECT_EQ(rs->UnderlyingValue(2).AsDouble(), 50);
  rs->Update();
  // Batch mode: EditMode stays until the batch is committed.
  EXPECT_EQ(rs->EditMode(), adEditInProgress);
  EXPECT_EQ(rs->Status(), adRecModified);
  EXPECT_EQ(rs->OriginalValue(2).AsDouble(), 50);
  EXPECT_EQ(rs->UnderlyingValue(2).AsDouble(), 50);
  // A second edit keeps the first original value.
  rs->SetFieldValue(2, Variant(56.0));
  rs->MoveNext();  // leaving the row runs Update
  rs->MovePrevious();
  EXPECT_EQ(rs->FieldValue(2).AsDouble(), 56);
  EXPECT_EQ(rs->OriginalValue(2).AsDouble(), 50);
  // Delete in batch mode: the row stays current until the next move.
  rs->MoveNext();
  rs->Delete();
  EXPECT_EQ(rs->Status(), adRecDeleted);
  EXPECT_FALSE(rs->IsEOF());
  EXPECT_EQ(ErrorOf([&] { (void)rs->FieldValue(0); }), adoerr::kDeletedRow);
  // The underlying value of a deleted row stays readable, while FieldValue refuses the same row.
  EXPECT_EQ(rs->UnderlyingValue(0).AsString(), u"A2");
  EXPECT_EQ(ErrorOf([&] { rs->Delete(); }), adoerr::kDeletedRow);
  // Deleting A2 left the position in the gap, so one step reaches A3 and does not skip it.
  rs->MoveNext();
  EXPECT_EQ(Id(*rs), u"A3");
  rs->AddNew(nubra::MakeArray({Variant(u"產品編號"), Variant(u"售價")}),
             nubra::MakeArray({Variant(u"N1"), Variant(99.0)}));
  EXPECT_EQ(rs->EditMode(), adEditAdd);  // batch mode: AddNew with values stays in Add
  EXPECT_EQ(rs->Status(), adRecNew);
  EXPECT_TRUE(rs->OriginalValue(0).IsNull());
  // Five products less the deleted A2 make four, and N1 brings the count back to five.
  EXPECT_EQ(rs->RecordCount(), 5);

  rs->UpdateBatch(adAffectAllChapters);
  EXPECT_EQ(rs->RecordCount(), 5);
  EXPECT_EQ(Ids(*rs), u"A1,A3,A4,A5,N1");
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
    EXPECT_EQ(rs->Status(), adRecUnmodified) << nubra::ToUtf8(Id(*rs));
    EXPECT_EQ(rs->EditMode(), adEditNone);
    for (int f = 0; f < rs->FieldCount(); ++f) {
      // With the pending entries gone, original, underlying and current value all come from the
      // same stored data.
      EXPECT_EQ(rs->OriginalValue(f), rs->FieldValue(f));
      EXPECT_EQ(rs->UnderlyingValue(f), rs->FieldValue(f));
    }
  }
  rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  EXPECT_EQ(rs->RecordCount(), 0);
  rs->SetFilter(Variant(int32_t{adFilterAffectedRecords}));
  EXPECT_EQ(rs->RecordCount(), 2);  // A1 modified and N1 new; the deleted A2 is gone
}

// Makes one pending change of each kind, a modified A1, a deleted A2 and a new N1, and expects a
// single call to undo them together.
TEST(RecordsetEdit, CancelBatchRestoresEveryPendingChange) {
  auto rs = FiveProducts();
  rs->SetFieldValue(1, Variant(u"changed"));
  rs->Update();
  rs->MoveNext();
  rs->Delete();
  rs->AddNew(Variant(u"產品編號"), Variant(u"N1"));
  rs->CancelBatch();
  EXPECT_EQ(Id(*rs), u"A1");  // the first row
  EXPECT_EQ(Ids(*rs), u"A1,A2,A3,A4,A5");
  rs->MoveFirst();
  EXPECT_EQ(rs->FieldValue(1).AsString(), u"apple");
  EXPECT_EQ(rs->Status(), adRecUnmodified);
  rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  EXPECT_EQ(rs->RecordCount(), 0);
}

// Leaves A1 and A2 modified, then commits by scope. A1 stays pending through the narrower scopes
// and serves as the witness that they did not reach it.
TEST(RecordsetEdit, UpdateBatchOfTheCurrentRowOrAGroupOnly) {
  auto rs = FiveProducts();
  rs->SetFieldValue(1, Variant(u"x"));
  rs->MoveNext();
  rs->SetFieldValue(1, Variant(u"y"));
  rs->Update();
  rs->UpdateBatch(adAffectCurrent);  // commits A2 only
  // The committed row is still the current one, so this reads the status of A2.
  EXPECT_EQ(rs->Status(), adRecUnmodified);
  rs->MoveFirst();
  EXPECT_EQ(rs->Status(), adRecModified);
  rs->SetFilter(Variant(u"產品編號 = 'A5'"));
  EXPECT_EQ(ErrorOf([&] { rs->UpdateBatch(adAffectGroup); }), 0);  // nothing pending there
  // No row matches, so the view is empty. For a group that is an error, unlike the view above,
  // which has a row but no change to commit.
  rs->SetFilter(Variant(u"產品編號 = 'ZZ'"));
  EXPECT_EQ(ErrorOf([&] { rs->UpdateBatch(adAffectGroup); }), nubra::errc::kAdoArgumentsWrong);
  // A criteria filter limits adAffectAll; adAffectAllChapters reaches every row.
  rs->SetFilter(Variant(u"產品編號 = 'A5'"));
  rs->UpdateBatch(adAffectAll);
  rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  // The row left is A1, outside the criteria filter and so not reached by adAffectAll.
  EXPECT_EQ(rs->RecordCount(), 1);
  rs->SetFilter(Variant(u"產品編號 = 'A5'"));
  rs->UpdateBatch(adAffectAllChapters);
  rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  EXPECT_EQ(rs->RecordCount(), 0);
}

// Goes through the same operations without a batch. Update and AddNew with values settle a row at
// once, so its status goes straight to unmodified.
TEST(RecordsetEdit, ImmediateModePostsAtOnce) {
  auto rs = Products(adLockOptimistic);
  // Fields may be given by index as well as by name: 0 is the product number and 2 the price.
  rs->AddNew(nubra::MakeArray({Variant(int32_t{0}), Variant(int32_t{2})}),
             nubra::MakeArray({Variant(u"P1"), Variant(9.5)}));
  EXPECT_EQ(rs->EditMode(), adEditNone);
  EXPECT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(Id(*rs), u"P1");
  EXPECT_EQ(rs->Status(), adRecUnmodified);
  EXPECT_EQ(ErrorOf([&] { rs->UpdateBatch(); }), nubra::errc::kAdoNotSupported);
  // An edit is undone only before Update.
  rs->SetFieldValue(2, Variant(1.0));
  EXPECT_EQ(rs->EditMode(), adEditInProgress);
  rs->CancelUpdate();
  EXPECT_EQ(rs->FieldValue(2).AsDouble(), 9.5);
  rs->SetFieldValue(2, Variant(2.0));
  rs->Update();
  EXPECT_EQ(rs->EditMode(), adEditNone);
  // With no open edit and no batch there is nothing to take back, so the posted 2.0 must stay.
  rs->CancelUpdate();
  EXPECT_EQ(rs->FieldValue(2).AsDouble(), 2.0);
  // Delete removes the row; it stays current, without values, until the next move.
  rs->Delete();
  // The row is gone for good here, so the error is the one for having no current record. In batch
  // mode a row that is merely marked gives the deleted-row error.
  EXPECT_EQ(ErrorOf([&] { (void)rs->FieldValue(0); }), nubra::errc::kAdoBofEof);
  EXPECT_FALSE(rs->IsBOF());
  EXPECT_FALSE(rs->IsEOF());
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_EQ(rs->RecordCount(), 0);
}

TEST(RecordsetEdit, AddNewRulesAndCancelUpdateReturnsToThePreviousRow) {
  auto rs = FiveProducts();
  // Moves from A1 to A3, the row that CancelUpdate must come back to.
  rs->Move(2);
  rs->AddNew();
  EXPECT_EQ(rs->EditMode(), adEditAdd);
  // The row being added already counts, before any Update.
  EXPECT_EQ(rs->RecordCount(), 6);
  EXPECT_TRUE(rs->FieldValue(0).IsNull());
  rs->SetFieldValue(0, Variant(u"N1"));
  rs->CancelUpdate();
  EXPECT_EQ(Id(*rs), u"A3");
  EXPECT_EQ(rs->RecordCount(), 5);
  // AddNew while adding runs Update first.
  rs->AddNew(Variant(u"產品編號"), Variant(u"N1"));
  rs->AddNew();
  rs->SetFieldValue(0, Variant(u"N2"));
  rs->Update();
  EXPECT_EQ(Id(*rs), u"N2");  // the new row stays current
  rs->MoveLast();
  EXPECT_EQ(Id(*rs), u"N2");
  EXPECT_EQ(Ids(*rs), u"A1,A2,A3,A4,A5,N1,N2");
  struct Bad {
    Variant fields, values;
  };
  // Too few values, a single value for a list of fields, and a value without a field.
  const Bad bad[] = {
      {nubra::MakeArray({Variant(u"產品編號"), Variant(u"售價")}),
       nubra::MakeArray({Variant(u"X")})},
      {nubra::MakeArray({Variant(u"產品編號")}), Variant(u"X")},
      {Variant::Missing(), Variant(u"X")},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(ErrorOf([&] { rs->AddNew(b.fields, b.values); }), nubra::errc::kAdoArgumentsWrong);
    // The first two cases fail when the new row already exists, so it has to be cancelled. The
    // third is refused before a row is made.
    rs->CancelUpdate();
  }
  // An unknown name also fails after the row was added, hence the CancelUpdate that follows.
  EXPECT_EQ(ErrorOf([&] { rs->AddNew(Variant(u"沒有"), Variant(u"X")); }),
            nubra::errc::kAdoItemNotFound);
  rs->CancelUpdate();
  // The five products with N1 and N2 make seven, so no refused row was left behind.
  EXPECT_EQ(rs->RecordCount(), 7);
  // Delete takes the current row or the group; any other scope is refused.
  EXPECT_EQ(ErrorOf([&] { rs->Delete(adAffectAll); }), nubra::errc::kAdoArgumentsWrong);
}

TEST(RecordsetEdit, CancelUpdateInBatchModeDropsTheBufferFirstThenTheRowChange) {
  auto rs = FiveProducts();
  rs->SetFieldValue(1, Variant(u"first"));
  rs->Update();
  // Opens a second edit over the cached "first". The refused assignment below joins the same edit,
  // so one CancelUpdate drops both.
  rs->SetFieldValue(1, Variant(u"second"));
  EXPECT_EQ(ErrorOf([&] { rs->SetFieldValue(0, Variant(u"much too long for twenty")); }),
            kMultiStep);
  rs->CancelUpdate();  // drops the open edit only
  EXPECT_EQ(rs->FieldValue(1).AsString(), u"first");
  EXPECT_EQ(rs->Status(), adRecModified);
  rs->CancelUpdate();  // no open edit: takes back the cached change
  // The value goes back to the one from before the first Update, not to the one before the last
  // edit.
  EXPECT_EQ(rs->FieldValue(1).AsString(), u"apple");
  EXPECT_EQ(rs->Status(), adRecUnmodified);
}

TEST(RecordsetEdit, DeleteGroupAndDeletingTheLastRow) {
  auto rs = FiveProducts();
  rs->MoveLast();
  rs->Delete();
  EXPECT_FALSE(rs->IsEOF());  // both flags stay False until the next move
  EXPECT_FALSE(rs->IsBOF());
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEOF());
  // A5 is already deleted, and the filter leaves A2 and A4 in the group.
  rs->SetFilter(Variant(u"售價 < 35"));
  rs->Delete(adAffectGroup);
  rs->SetFilter(Variant(int32_t{adFilterNone}));
  EXPECT_EQ(Ids(*rs), u"A1,A3");
  rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  // The single delete of A5 and the group delete of A2 and A4 wait in the same batch.
  EXPECT_EQ(rs->RecordCount(), 3);
}

// Keeps a plain vector beside the record set and compares the two after each commit. The number of
// rows stays at 20, as each round deletes the first row and adds one at the end.
TEST(RecordsetEdit, ManyEditsAndCommitsKeepEveryValue) {
  // Overwritten texts leave room behind in the column; commits give it back.
  auto rs = Products();
  std::vector<std::u16string> expected;
  for (int i = 0; i < 20; ++i) {
    rs->AddNew(Variant(u"產品編號"), Variant(u"R" + nubra::FromUtf8(std::to_string(i))));
    expected.push_back(u"R" + nubra::FromUtf8(std::to_string(i)));
  }
  rs->UpdateBatch();
  for (int round = 0; round < 30; ++round) {
    int i = 0;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++i) {
      // Lengths run from 0 to 39, so empty texts occur too, and the letter changes with the round.
      // Round 3, row 5 gives (21 + 5) % 40 = 26 times the letter d.
      std::u16string name(static_cast<size_t>((round * 7 + i) % 40),
                          static_cast<char16_t>(u'a' + round % 26));
      rs->SetFieldValue(1, Variant(name));
      expected[static_cast<size_t>(i)] = name;
    }
    rs->MoveFirst();
    rs->Delete();  // one row fewer each round, gone at the commit
    // Follows the record set: the deleted row was the first and the added one comes last.
    expected.erase(expected.begin());
    rs->AddNew(Variant(u"品名規格"), Variant(u"new"));
    expected.push_back(u"new");
    rs->UpdateBatch();
    i = 0;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++i)
      ASSERT_EQ(rs->FieldValue(1).AsString(), expected[static_cast<size_t>(i)]) << round;
    // Comparing values alone would miss rows lost at the end, so the number of rows visited is
    // checked as well.
    ASSERT_EQ(i, static_cast<int>(expected.size()));
  }
}

// Passes the changes to Update directly with no edit open; the call opens the edit, fills it and
// commits it.
TEST(RecordsetEdit, UpdateWithFieldsAndValues) {
  auto rs = FiveProducts();
  rs->Update(nubra::MakeArray({Variant(u"品名規格"), Variant(u"售價")}),
             nubra::MakeArray({Variant(u"pear"), Variant(5.0)}));
  EXPECT_EQ(rs->FieldValue(1).AsString(), u"pear");
  EXPECT_EQ(rs->FieldValue(2).AsDouble(), 5.0);
  EXPECT_EQ(rs->Status(), adRecModified);
}

// Reaches the record set by member name at run time, the way script code does, and checks that the
// results agree with the typed calls.
TEST(RecordsetEdit, LateBoundAccessByName) {
  auto rs = FiveProducts();
  std::vector<Variant> args = {Variant(u"產品編號")};
  // With an argument, Fields gives that one field. Called without arguments further down, it gives
  // the collection.
  Variant field = rs->Invoke(u"Fields", nubra::InvokeKind::PropertyGet, args);
  ASSERT_TRUE(field.IsObject());
  EXPECT_EQ(TypeName(field), u"Field");
  std::vector<Variant> none;
  EXPECT_EQ(field.AsObject()->Invoke(u"Value", nubra::InvokeKind::PropertyGet, none).AsString(),
            u"A1");
  EXPECT_EQ(field.AsObject()->Invoke(u"Type", nubra::InvokeKind::PropertyGet, none).AsLong(),
            adVarChar);
  // rs("售價") = 7 through the default members.
  std::vector<Variant> let = {Variant(u"售價"), Variant(int32_t{7})};
  rs->Invoke(u"", nubra::InvokeKind::PropertyLet, let);
  EXPECT_EQ(rs->FieldValue(2).AsDouble(), 7.0);
  rs->Invoke(u"MoveNext", nubra::InvokeKind::Method, none);
  // Member names are matched without regard to case.
  EXPECT_EQ(rs->Invoke(u"absoluteposition", nubra::InvokeKind::PropertyGet, none).AsLong(), 2);
  std::vector<Variant> filter = {Variant(int32_t{adFilterPendingRecords})};
  rs->Invoke(u"Filter", nubra::InvokeKind::PropertyLet, filter);
  // The one pending row is A1: MoveNext committed its edit of the price.
  EXPECT_EQ(rs->Invoke(u"RecordCount", nubra::InvokeKind::PropertyGet, none).AsLong(), 1);
  Variant fields = rs->Invoke(u"Fields", nubra::InvokeKind::PropertyGet, none);
  EXPECT_EQ(fields.AsObject()->Invoke(u"Count", nubra::InvokeKind::PropertyGet, none).AsLong(), 6);
  // A 16-bit index must work like a 32-bit one.
  std::vector<Variant> byIndex = {Variant(int16_t{5})};
  Variant f5 = fields.AsObject()->Invoke(u"Item", nubra::InvokeKind::PropertyGet, byIndex);
  EXPECT_EQ(f5.AsObject()->Invoke(u"Attributes", nubra::InvokeKind::PropertyGet, none).AsLong() &
                adFldIsNullable,
            adFldIsNullable);
  std::vector<Variant> missing = {Variant(u"沒有")};
  EXPECT_EQ(ErrorOf([&] { rs->Invoke(u"Fields", nubra::InvokeKind::PropertyGet, missing); }),
            nubra::errc::kAdoItemNotFound);
  EXPECT_EQ(ErrorOf([&] { rs->Invoke(u"Frobnicate", nubra::InvokeKind::Method, none); }),
            nubra::errc::kObjectDoesntSupport);
}

// The record set's own reference ends with the inner block. The field object must keep it alive,
// or the reads below would touch freed data.
TEST(RecordsetEdit, FieldsAndFieldsKeepTheirRecordSetAlive) {
  nubra::Ref<Field> f;
  {
    auto rs = FiveProducts();
    f = rs->Fields()->Item(Variant(u"品名規格"));
  }
  EXPECT_EQ(f->Value().AsString(), u"apple");
  EXPECT_EQ(f->Name(), u"品名規格");
  // 40 is the declared length of the field; 5 is the length of "apple", the value in it now.
  EXPECT_EQ(f->DefinedSize(), 40);
  EXPECT_EQ(f->ActualSize(), 5);
}

TEST(RecordsetEdit, AppendedFieldsReportTypeSizeAndAttributes) {
  auto rs = nubra::MakeRef<Recordset>();
  auto fields = rs->Fields();
  fields->Append(u"描述", adVarChar, 4000, adFldUnspecified);
  fields->Append(u"圖", adLongVarBinary, -1, adFldIsNullable);
  fields->Append(u"價", adDouble, 0, adFldUnspecified);
  struct Case {
    int index;
    DataTypeEnum type;
    int32_t size;
    bool nullable;
  };
  // The double was appended with size 0 and reports its natural 8 bytes. The size of -1 given for
  // the long binary field comes back unchanged.
  const Case cases[] = {
      {0, adVarChar, 4000, false}, {1, adLongVarBinary, -1, true}, {2, adDouble, 8, false}};
  for (const auto& c : cases) {
    auto f = fields->Item(Variant(int32_t{c.index}));
    EXPECT_EQ(f->Type(), c.type);
    EXPECT_EQ(f->DefinedSize(), c.size);
    EXPECT_EQ((f->Attributes() & adFldIsNullable) != 0, c.nullable);
  }
}

// ReadRecords reads what a loop of CurrentValues, Bookmark and MoveNext (or
// MovePrevious) reads, and leaves the record set where that loop would stop.
TEST(RecordsetEdit, ReadRecordsReadsAsTheRecordByRecordLoopDoes) {
  struct Case {
    const char* name;
    int32_t startAt;  // AbsolutePosition before the read
    size_t count;
    bool backward;
    bool deleteThird;  // row A3 deleted first (pending)
    bool pendingOnly;  // then only the pending rows in view (the deleted one)
  };
  // Starting at 2 with a count of 2 reads A2 and A3 and stops on A4. Starting at 3 with a count of
  // 9 reads three records in either direction and then runs off the end or the beginning. The last
  // case starts on a deleted row and must read none.
  const Case cases[] = {
      {"forward within", 2, 2, false, false, false},
      {"forward past the end", 3, 9, false, false, false},
      {"backward past the first", 3, 9, true, false, false},
      {"backward past a deleted row", 4, 5, true, true, false},
      {"a deleted row", 1, 2, false, true, true},
  };
  // Deliberately not in column order, so that a read which ignores the requested order fails.
  const int32_t fields[] = {1, 0, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the loop reads, on one copy...
    auto loop = FiveProducts();
    // Reading moves the position, so each way of reading gets its own record set, prepared by the
    // same steps.
    auto batch = FiveProducts();
    for (auto* rs : {loop.Get(), batch.Get()}) {
      if (c.deleteThird) {
        rs->SetAbsolutePosition(3);
        rs->Delete();
      }
      if (c.pendingOnly) rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
      rs->SetAbsolutePosition(c.startAt);
    }
    // The cells start holding values of every shape (each is replaced in
    // place); those past the records read keep theirs.
    const Variant before[] = {Variant(u"a text"),
                              nubra::MakeArray({Variant(int32_t{1})}),
                              Variant(nubra::ByteArray(std::vector<uint8_t>{1, 2})),
                              Variant(2.5),
                              Variant::Null(),
                              Variant()};
    std::vector<Variant> want, got;
    // Three cells per record, filled by cycling through the six values above, so cells of
    // different kinds are overwritten.
    for (size_t k = 0; k < c.count * 3; ++k) got.push_back(before[k % std::size(before)]);
    std::vector<double> wantMarks, gotMarks(c.count);
    for (size_t r = 0; r < c.count && !loop->IsBOF() && !loop->IsEOF(); ++r) {
      if (loop->Status() & adRecDeleted) break;
      wantMarks.push_back(loop->Bookmark().AsDouble());
      for (int32_t f : fields) want.push_back(loop->FieldValue(f));
      c.backward ? loop->MovePrevious() : loop->MoveNext();
    }
    // ...and what ReadRecords reads on the other.
    std::vector<Variant*> cells;
    for (auto& v : got) cells.push_back(&v);
    const size_t read = batch->ReadRecords(c.count, c.backward, fields, cells, gotMarks);
    ASSERT_EQ(read, wantMarks.size());
    // Cells past the last record read must still hold the value they were given at the start.
    for (size_t k = read * 3; k < got.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got[k], before[k % std::size(before)]);
    }
    got.resize(read * 3);
    gotMarks.resize(read);
    EXPECT_EQ(got, want);
    EXPECT_EQ(gotMarks, wantMarks);
    EXPECT_EQ(batch->IsBOF(), loop->IsBOF());
    EXPECT_EQ(batch->IsEOF(), loop->IsEOF());
    // Bookmarks can be compared only when both stand on a row; beyond either end the two flags
    // above have to do.
    if (!loop->IsBOF() && !loop->IsEOF()) {
      EXPECT_EQ(batch->Bookmark(), loop->Bookmark());
    }
  }
  // Nothing is read while an edit is open, and bad arguments are refused.
  auto rs = FiveProducts();
  rs->MoveFirst();
  std::vector<Variant> v(3);
  std::vector<Variant*> cells = {&v[0], &v[1], &v[2]};
  std::vector<double> marks(1);
  rs->SetFieldValue(1, Variant(u"edited"));
  EXPECT_EQ(rs->ReadRecords(1, false, fields, cells, marks), 0u);
  rs->CancelUpdate();
  // Two records of three fields need 6 cells and 2 bookmarks, but there are 3 and 1.
  EXPECT_EQ(ErrorOf([&] { rs->ReadRecords(2, false, fields, cells, marks); }), 3001);
  const int32_t bad[] = {0, 9, 1};
  // The sizes suffice for one record here, so it is the index 9 in the middle of the list that is
  // refused.
  EXPECT_EQ(ErrorOf([&] { rs->ReadRecords(1, false, bad, cells, marks); }), 3265);
}

}  // namespace
}  // namespace ADODB::testing

namespace ADODB::testing {
namespace {

// CurrentValues gives what FieldValue gives, an open edit's values included.
TEST(RecordsetEdit, CurrentValuesReadAWholeRecordAsFieldValueDoes) {
  // The position is set to A2, so a read that took the first row by mistake would show.
  auto rs = FiveProducts();
  rs->MoveFirst();
  rs->MoveNext();
  const int32_t fields[] = {2, 0, 5, 1};
  std::vector<Variant> got(4);
  Variant* out[] = {&got[0], &got[1], &got[2], &got[3]};
  // Compares with FieldValue cell by cell. It runs once on stored values and once with an edit
  // open, when field 1 must come from the buffer.
  auto check = [&] {
    rs->CurrentValues(fields, out);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(got[k], rs->FieldValue(fields[k])) << k;
  };
  check();
  // The results follow the order asked for: cell 1 holds field 0, the product number, and cell 2
  // holds field 5, which is Null.
  EXPECT_EQ(got[1], Variant(u"A2"));
  EXPECT_TRUE(got[2].IsNull());
  rs->SetFieldValue(1, Variant(u"edited"));  // an open edit
  check();
  EXPECT_EQ(got[3], Variant(u"edited"));
  rs->CancelUpdate();

  const int32_t bad[] = {0, 9};
  EXPECT_EQ(ErrorOf([&] { rs->CurrentValues(bad, out); }), 3265);
  Variant* tooFew[] = {&got[0]};
  // Four fields are asked for with room for one, which is refused before anything is read.
  EXPECT_EQ(ErrorOf([&] { rs->CurrentValues(fields, tooFew); }), 3001);
  rs->MoveLast();
  rs->MoveNext();
  // Past the last row there is no current record to read.
  EXPECT_EQ(ErrorOf([&] { rs->CurrentValues(fields, out); }), 3021);
}

}  // namespace
}  // namespace ADODB::testing
