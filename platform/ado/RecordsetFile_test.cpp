/*
 * Saves record sets to files and in-memory images, reads them back, and checks that damaged input,
 * unsuitable paths and interrupted saves end in the documented way. Helpers build record sets with
 * known rows, and a round trip is judged by flattening both sides into snapshots and comparing
 * those. For damage tests, the 28-byte header is cut off a good image, the body is altered, and a
 * new header with matching checksums is put before it, so that the structural checks are reached
 * and not just the checksum. The checksum itself is compared with a slow bit-by-bit version. The
 * save tests use real processes, some killed part way, and then look at what remains in the
 * folder.
 */
#include "platform/ado/RecordsetFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/ado/RecordsetFixture_test.h"
#include "platform/testing/TestSupport.h"

namespace ADODB::testing {
namespace {

namespace fs = std::filesystem;
using nubra::testing::TempDir;

std::u16string U(const fs::path& p) { return nubra::FromUtf8(p.string()); }

// Builds the array from one Variant per byte, unlike the nubra::ByteArray values used further
// down. An empty list gives an empty binary value, which is not the same as Null; EveryKind stores
// both in Graphic1.
Variant Bytes(std::initializer_list<int> b) {
  std::vector<Variant> v;
  for (int x : b) v.emplace_back(static_cast<uint8_t>(x));
  return Variant(nubra::SafeArray(std::move(v)));
}

// A record set with a field of every stored kind and rows in every state.
Ref<Recordset> EveryKind() {
  // The order of the fields matters: the value lists below and the ordinals 6 (db) and 9 (the
  // description) count on it. A field added in the middle shifts them.
  auto rs = nubra::MakeRef<Recordset>();
  rs->AppendField(u"b", adBoolean, 0, adFldIsNullable);
  rs->AppendField(u"ti", adTinyInt, 0, adFldIsNullable);
  rs->AppendField(u"ub", adUnsignedTinyInt, 0, adFldIsNullable);
  rs->AppendField(u"si", adSmallInt, 0, adFldIsNullable);
  rs->AppendField(u"li", adInteger, 0, adFldIsNullable);
  rs->AppendField(u"sg", adSingle, 0, adFldIsNullable);
  rs->AppendField(u"db", adDouble, 0, adFldIsNullable);
  rs->AppendField(u"cy", adCurrency, 0, adFldIsNullable);
  rs->AppendField(u"dt", adDate, 0, adFldIsNullable);
  rs->AppendField(u"產品描述", adVarChar, 4000, adFldIsNullable);
  rs->AppendField(u"w", adVarWChar, 10, adFldIsNullable);
  rs->AppendField(u"memo", adLongVarWChar, -1, adFldIsNullable);
  rs->AppendField(u"Graphic1", adLongVarBinary, -1, adFldIsNullable);
  rs->AppendField(u"dec", adDecimal, 0, adFldIsNullable);
  // The one field without adFldIsNullable, so the five rows below give it true or false and not
  // Null.
  rs->AppendField(u"上架", adBoolean);
  rs->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  // Adds a row by passing AddNew two parallel arrays, the ordinals 0 to 14 and the values, so a
  // call must give exactly 15 values in field order.
  auto all = [&](std::vector<Variant> values) {
    std::vector<Variant> idx;
    for (int i = 0; i < rs->FieldCount(); ++i) idx.emplace_back(int32_t{i});
    rs->AddNew(Variant(nubra::SafeArray(std::move(idx))),
               Variant(nubra::SafeArray(std::move(values))));
  };
  // Mantissa 123456789 with scale 4 and the sign set is -12345.6789.
  nubra::Decimal dec;
  dec.mantissa = 123456789;
  dec.scale = 4;
  dec.negative = true;
  // Values at the edge of their types (-32768, 2147483647), one with no exact binary form (-0.1),
  // a date with a time part (.75 is 18:00) and a text of 5000 units, so that a narrowed, rounded
  // or shortened value shows up in the comparison.
  all({Variant(true), Variant(int16_t{-5}), Variant(uint8_t{200}), Variant(int16_t{-32768}),
       Variant(int32_t{2147483647}), Variant(1.5f), Variant(-0.1), Variant(nubra::Currency{-12345}),
       Variant::Date(45351.75), Variant(u"中文描述 with ASCII"), Variant(u"寬字元"),
       Variant(std::u16string(5000, u'長')), Bytes({0, 1, 255, 0}), Variant(dec), Variant(true)});
  // Empty texts and an empty binary stand beside Nulls here, so a reader that took one for the
  // other would fail.
  all({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
       Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant(u""),
       Variant(u""), Variant::Null(), Bytes({}), Variant::Null(), Variant(false)});
  // As an Automation date, -657434 is 1 January 100, the lowest one.
  all({Variant(false), Variant(int16_t{1}), Variant(uint8_t{0}), Variant(int16_t{3}),
       Variant(int32_t{-1}), Variant(0.0f), Variant(1e300), Variant(nubra::Currency{0}),
       Variant::Date(-657434.0), Variant(u"第三列"), Variant::Null(), Variant(u"x"),
       Variant::Null(), Variant::Null(), Variant(true)});
  all({Variant(true), Variant::Null(), Variant::Null(), Variant::Null(), Variant(int32_t{4}),
       Variant::Null(), Variant(4.0), Variant::Null(), Variant::Null(), Variant(u"第四列"),
       Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant(true)});
  // Commits the four rows, which gives the changes below something to differ from. Without it the
  // edited row would still count as new, and there would be no unmodified rows.
  rs->UpdateBatch();
  // Now: row 3 modified, row 4 deleted, a new row 5; rows 1 and 2 unchanged.
  rs->SetAbsolutePosition(3);
  // Both edits are to row 3: its description is replaced, and its 1e300 becomes Null, so the
  // stored original has to bring back a number where the current value has none.
  rs->SetFieldValue(9, Variant(u"改過"));
  rs->SetFieldValue(6, Variant::Null());
  // Update ends the edit but leaves the change pending, because UpdateBatch is not called again.
  // The same goes for the deletion and the new row that follow.
  rs->Update();
  rs->MoveNext();
  rs->Delete();
  all({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant(int32_t{5}),
       Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant(u"新的"),
       Variant::Null(), Variant::Null(), Bytes({9}), Variant::Null(), Variant(false)});
  rs->Update();
  return rs;
}

// Three parallel lists with one entry per row; the inner lists of under and values go by field
// ordinal.
struct Snapshot {
  std::vector<int32_t> status;
  std::vector<std::vector<Variant>> under, values;
};

// Every row, deleted ones included, in order: states, underlying and current values.
Snapshot Take(Recordset& rs) {
  // Works in two steps: gather a bookmark for each row, then visit the rows by bookmark in sorted
  // order. Two filters are needed because deleted rows show under the pending filter but not
  // without a filter. The caller's filter is put back at the end, its current row is not.
  Snapshot s;
  Variant old = rs.Filter();
  rs.SetFilter(Variant(int32_t{adFilterNone}));
  std::vector<Variant> marks;
  // For EveryKind this finds rows 1, 2, 3 and 5; the deleted row 4 is added by the next loop.
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) marks.push_back(rs.Bookmark());
  rs.SetFilter(Variant(int32_t{adFilterPendingRecords}));
  // There is no MoveFirst here: setting the filter has already placed the cursor. RecordCount is
  // tested first for the case that nothing is pending.
  for (; rs.RecordCount() && !rs.IsEOF(); rs.MoveNext()) {
    // New and modified rows also show under this filter but were collected above; taking just the
    // deleted ones keeps a row from being listed twice.
    if (rs.Status() & adRecDeleted) marks.push_back(rs.Bookmark());
  }
  rs.SetFilter(nubra::MakeArray({}));
  // The marks arrive as rows 1, 2, 3, 5, 4. Sorting them as numbers puts the deleted row back in
  // its place, which the expected list of states relies on.
  std::sort(marks.begin(), marks.end(),
            [](const Variant& a, const Variant& b) { return a.AsDouble() < b.AsDouble(); });
  rs.SetFilter(Variant(int32_t{adFilterPendingRecords}));
  rs.SetFilter(Variant(int32_t{adFilterNone}));
  // The filter is cleared anew for each mark, since the turn before may have left the pending
  // filter on, and that one hides unmodified rows.
  for (const auto& m : marks) {
    // Deleted rows are reached under the pending filter.
    rs.SetFilter(Variant(int32_t{adFilterNone}));
    // A bookmark refused without a filter is taken as the sign of a deleted row, and the same
    // bookmark is then tried under the pending filter.
    if (ErrorOf([&] { rs.SetBookmark(m); }) != 0) {
      rs.SetFilter(Variant(int32_t{adFilterPendingRecords}));
      rs.SetBookmark(m);
    }
    s.status.push_back(rs.Status());
    std::vector<Variant> u, v;
    for (int f = 0; f < rs.FieldCount(); ++f) {
      u.push_back(rs.UnderlyingValue(f));
      // A deleted row's current values are not read. The marker fills the slot, so that the lists
      // stay aligned by field, and the row is still compared through its underlying values.
      v.push_back((rs.Status() & adRecDeleted) ? Variant(u"<deleted>") : rs.FieldValue(f));
    }
    s.under.push_back(std::move(u));
    s.values.push_back(std::move(v));
  }
  rs.SetFilter(old);
  return s;
}

TEST(RecordsetFile, SaveAndOpenGiveBackEveryTypeStateAndUnderlyingValue) {
  TempDir dir;
  auto rs = EveryKind();
  Snapshot before = Take(*rs);
  // Stops the test if a row is missed while taking the snapshot; otherwise two equally incomplete
  // snapshots could compare as equal.
  ASSERT_EQ(before.status.size(), 5u);
  EXPECT_EQ(before.status, (std::vector<int32_t>{adRecUnmodified, adRecUnmodified, adRecModified,
                                                 adRecDeleted, adRecNew}));
  rs->Save(Variant(U(dir / "all.dat")));
  EXPECT_EQ(rs->AbsolutePosition(), 1);  // Save moves to the first row

  auto back = nubra::MakeRef<Recordset>();
  back->Open(Variant(U(dir / "all.dat")), Variant::Missing(), adOpenStatic, adLockBatchOptimistic,
             adCmdFile);
  // A hard stop, because the loop below asks the new record set for as many definitions as the old
  // one has.
  ASSERT_EQ(back->FieldCount(), rs->FieldCount());
  for (int f = 0; f < rs->FieldCount(); ++f) {
    EXPECT_EQ(back->FieldDefinition(f).name, rs->FieldDefinition(f).name);
    EXPECT_EQ(back->FieldDefinition(f).type, rs->FieldDefinition(f).type);
    EXPECT_EQ(back->FieldDefinition(f).definedSize, rs->FieldDefinition(f).definedSize);
    EXPECT_EQ(back->FieldDefinition(f).attributes, rs->FieldDefinition(f).attributes);
  }
  Snapshot after = Take(*back);
  EXPECT_EQ(after.status, before.status);
  for (size_t r = 0; r < before.values.size(); ++r) {
    for (size_t f = 0; f < before.values[r].size(); ++f) {
      EXPECT_EQ(after.values[r][f], before.values[r][f]) << "row " << r << " field " << f;
      EXPECT_EQ(after.under[r][f], before.under[r][f]) << "row " << r << " field " << f;
    }
  }
  // What was pending can still be committed.
  back->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  // The modified, the deleted and the new row; a deleted row counts while the pending filter is
  // on.
  EXPECT_EQ(back->RecordCount(), 3);
  back->SetFilter(Variant(int32_t{adFilterNone}));
  // No connection is involved: committing settles the states in memory. Five rows less the deleted
  // one leave 4, and then nothing is pending.
  back->UpdateBatch(adAffectAllChapters);
  EXPECT_EQ(back->RecordCount(), 4);
  back->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  EXPECT_EQ(back->RecordCount(), 0);
  // A later Save without a destination goes to the same file and replaces it.
  back->SetFilter(Variant(int32_t{adFilterNone}));
  // This Save names its destination and so sets the file for the one below, which names none.
  back->Save(Variant(U(dir / "all.dat")));
  back->MoveFirst();
  // The deletion is not committed before the save, so the count of 3 (4 less 1) also shows that a
  // row stored as deleted stays hidden after reading.
  back->Delete();
  back->Save();
  auto third = nubra::MakeRef<Recordset>();
  third->Open(Variant(U(dir / "all.dat")));
  EXPECT_EQ(third->RecordCount(), 3);
  // The Open above gives no lock type, and read-only is what results.
  EXPECT_EQ(third->LockType(), adLockReadOnly);
  // No temporary files are left behind.
  int files = 0;
  // Adds 1 per regular file. The saves in this test went to one name, so anything above 1 would be
  // a leftover.
  for (const auto& e : fs::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// A picture's bytes go in and come back as one array of Byte, never as
// variants per byte, through the field, the file and the field read back.
TEST(RecordsetFile, ALongBinaryValueTravelsAsBytes) {
  TempDir dir;
  std::vector<uint8_t> picture(1 << 20);
  // i * 7 alone repeats every 256 bytes; i / 251 breaks the repetition. Byte 0 is 0, while byte
  // 256 is 1792 + 1, which is 1 modulo 256, so a block put in the wrong place is noticed.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 251);
  auto rs = nubra::MakeRef<Recordset>();
  rs->AppendField(u"Graphic1", adLongVarBinary, -1, adFldIsNullable);
  rs->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  Variant given{nubra::ByteArray(picture)};
  rs->AddNew();
  rs->SetFieldValue(0, given);
  rs->Update();
  Variant stored = rs->FieldValue(0);
  ASSERT_TRUE(stored.IsByteArray());
  EXPECT_EQ(stored.AsByteArray().LBound(), 0);
  EXPECT_TRUE(stored == given);
  // Checked before the writes below, which have to end the sharing: the field and the caller's
  // value hold the same bytes until one of them is changed.
  EXPECT_TRUE(stored.AsByteArray().SharesBytesWith(given.AsByteArray())) << "held once";
  // Writing either copy leaves the field as it was.
  const uint8_t first = picture[0];
  // picture[0] is 0, so the two copies get 1 and 2 while the field must still read 0. The
  // different values tell which copy leaked into the field.
  stored.AsByteArray().Set(0, static_cast<uint8_t>(first + 1));
  given.AsByteArray().Set(0, static_cast<uint8_t>(first + 2));
  EXPECT_EQ(rs->FieldValue(0).AsByteArray()[0], first);
  EXPECT_EQ(rs->Fields()->Item(Variant(u"Graphic1"))->ActualSize(),
            static_cast<int32_t>(picture.size()));
  rs->Save(Variant(U(dir / "pictures.dat")));
  auto back = nubra::MakeRef<Recordset>();
  back->Open(Variant(U(dir / "pictures.dat")));
  Variant read = back->FieldValue(0);
  ASSERT_TRUE(read.IsByteArray());
  // Compares with picture and not with given, whose first byte was changed above. The form of
  // std::equal with four iterators also requires equal lengths.
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), read.AsByteArray().Bytes().begin(),
                         read.AsByteArray().Bytes().end()));
}

// Large values go between the column and the file without the piece buffer,
// small ones through it: sizes on both sides of the switch, with text and a
// small value after a large one in the same row, come back byte for byte from
// a file and from an image, and the image is the file.
TEST(RecordsetFile, BinaryValuesOfEverySizeComeBackInTheirPlace) {
  TempDir dir;
  auto rs = nubra::MakeRef<Recordset>();
  rs->AppendField(u"big", adLongVarBinary, -1, adFldIsNullable);
  rs->AppendField(u"name", adVarWChar, 20);
  rs->AppendField(u"small", adLongVarBinary, -1, adFldIsNullable);
  rs->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  // 65535, 65536 and 65537 bytes lie around 64 KiB; 0 is an empty value that must come back as an
  // array and not as Null, and the last is 3 MiB and 17 bytes.
  const size_t sizes[] = {0, 1, (64 << 10) - 1, 64 << 10, (64 << 10) + 1, (3 << 20) + 17};
  // The seed makes the bytes differ between rows and between the two binary columns (k for big,
  // 100 + k for small), so swapped values do not compare as equal.
  auto bytes = [](size_t n, size_t seed) {
    std::vector<uint8_t> b;
    b.reserve(n);
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i * 31 + seed + i / 4093));
    return b;
  };
  for (size_t k = 0; k < std::size(sizes); ++k) {
    rs->AddNew();
    rs->SetFieldValue(0, Variant(nubra::ByteArray(bytes(sizes[k], k))));
    rs->SetFieldValue(1, Variant(u"row " + nubra::FromUtf8(std::to_string(k))));
    // Small values of 3 to 8 bytes, written after the large one and the text; if either were
    // written or read at a wrong length, this one would come back wrong.
    rs->SetFieldValue(2, Variant(nubra::ByteArray(bytes(k + 3, 100 + k))));
    rs->Update();
  }
  rs->Save(Variant(U(dir / "sizes.dat")));
  EXPECT_EQ(SaveRecordsetImage(*rs), ReadWholeFile(U(dir / "sizes.dat")));
  auto fromFile = nubra::MakeRef<Recordset>();
  fromFile->Open(Variant(U(dir / "sizes.dat")));
  auto fromImage = nubra::MakeRef<Recordset>();
  OpenRecordsetImage(*fromImage, SaveRecordsetImage(*rs));
  for (auto* back : {fromFile.Get(), fromImage.Get()}) {
    back->MoveFirst();
    // The row moves along with k, and the assertion below ends the test if rows run out, before a
    // field is read past the end.
    for (size_t k = 0; k < std::size(sizes); ++k, back->MoveNext()) {
      SCOPED_TRACE(::testing::Message()
                   << (back == fromFile.Get() ? "file" : "image") << ", " << sizes[k] << " bytes");
      ASSERT_FALSE(back->IsEOF());
      const Variant big = back->FieldValue(0), small = back->FieldValue(2);
      ASSERT_TRUE(big.IsByteArray());
      ASSERT_TRUE(small.IsByteArray());
      const auto want = bytes(sizes[k], k), wantSmall = bytes(k + 3, 100 + k);
      EXPECT_TRUE(std::ranges::equal(big.AsByteArray().Bytes(), want));
      EXPECT_TRUE(std::ranges::equal(small.AsByteArray().Bytes(), wantSmall));
      EXPECT_EQ(back->FieldValue(1), Variant(u"row " + nubra::FromUtf8(std::to_string(k))));
    }
    // After the six rows there must be nothing more; without this check surplus rows would go
    // unseen.
    EXPECT_TRUE(back->IsEOF());
  }
}

TEST(RecordsetFile, AnImageInMemoryIsTheFileSaveWrites) {
  TempDir dir;
  auto rs = EveryKind();
  // Taken before Save so that the two writers see the record set in the same state; the comparison
  // below is byte for byte.
  std::vector<uint8_t> image = SaveRecordsetImage(*rs);
  rs->Save(Variant(U(dir / "same.dat")));
  EXPECT_EQ(image, ReadWholeFile(U(dir / "same.dat")));
  auto back = nubra::MakeRef<Recordset>();
  OpenRecordsetImage(*back, image);
  EXPECT_EQ(Take(*back).status, Take(*rs).status);
  // back was opened just above and is still open, so a second Open on it must be refused, even
  // with a good image.
  EXPECT_EQ(ErrorOf([&] { OpenRecordsetImage(*back, image); }), nubra::errc::kAdoObjectOpen);

  // Appended to a text that holds something already, the same image follows it.
  std::string appended = "prefix";
  AppendRecordsetImage(*rs, appended);
  EXPECT_EQ(appended.substr(0, 6), "prefix");
  EXPECT_EQ(std::vector<uint8_t>(appended.begin() + 6, appended.end()), image);
}

// An image is sized once, before it is written: the text that carries it ends
// up no larger than the image (grown by doubling, it would be twice the size),
// whatever the fields hold: pending rows with their original values, variant
// fields holding texts, values long enough to bypass the piece buffer, a
// criteria filter leaving rows out.
TEST(RecordsetFile, AnImageIsSizedOnceForWhatItHolds) {
  auto variants = nubra::MakeRef<Recordset>();
  variants->AppendField(u"v", adVariant, 0, adFldIsNullable);
  variants->AppendField(u"long", adLongVarWChar, -1, adFldIsNullable);
  variants->AppendField(u"pic", adLongVarBinary, -1, adFldIsNullable);
  variants->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  const Variant fields = nubra::MakeArray({Variant(0), Variant(1), Variant(2)});
  // 40000 units are 80000 bytes, and the picture has 70000; both lie above the 64 KiB around which
  // the test before chooses its sizes. The 300-unit text goes into the variant field, where its
  // type has to be stored with it.
  variants->AddNew(
      fields,
      nubra::MakeArray({Variant(std::u16string(300, u'變')), Variant(std::u16string(40000, u'長')),
                        Variant(nubra::ByteArray(std::vector<uint8_t>(70000, 7)))}));
  // The variant field now holds a number where the first row had a text, so its size cannot be
  // worked out from the field's type.
  variants->AddNew(fields,
                   nubra::MakeArray({Variant(int32_t{7}), Variant::Null(), Variant::Null()}));
  variants->AddNew(fields, nubra::MakeArray({Variant::Null(), Variant(u"x"), Variant::Null()}));
  variants->UpdateBatch();
  variants->MoveFirst();
  // Comes after UpdateBatch, so the row is modified and not new, and its 300-unit text must be
  // stored a second time as the original value.
  variants->SetFieldValue(0, Variant(u"changed, the old text kept as the original"));
  variants->Update();
  auto filtered = EveryKind();
  // li holds 2147483647, Null, -1, 4 and 5 in the five rows, so at least the row with -1 is left
  // out; a size reckoned over the unfiltered rows would come out too large.
  filtered->SetFilter(Variant(u"li > 0"));
  const struct {
    const char* what;
    Ref<Recordset> rs;
  } cases[] = {{"every kind and state", EveryKind()},
               {"variant texts, long values, a pending change", variants},
               {"a criteria filter", filtered},
               {"five products", FiveProducts()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image;
    AppendRecordsetImage(*c.rs, image);
    ASSERT_GT(image.size(), 28u);
    // Allows one eighth of slack for what the allocator rounds up: an image of 8000 bytes may sit
    // in a capacity of 9000, but not in 16000.
    EXPECT_LE(image.capacity(), image.size() + image.size() / 8);
    std::vector<uint8_t> asVector = SaveRecordsetImage(*c.rs);
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), asVector);
    EXPECT_LE(asVector.capacity(), asVector.size() + asVector.size() / 8);
  }
}

// Texts of one, two and more code units, after a Null (one byte) or a text, read
// from an image at an even and at an odd address: a text's units may sit at any
// address and are copied, never loaded as char16_t from there.
TEST(RecordsetFile, TextsAtAnyAddressReadBack) {
  auto rs = nubra::MakeRef<Recordset>();
  rs->AppendField(u"a", adVarChar, 10, adFldIsNullable);
  rs->AppendField(u"b", adVarWChar, 10);
  rs->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  // The lengths are chosen to mix even and odd positions. The first row takes 4 + 1 bytes for
  // status and blocks, 1 for the Null and 1 + 4 + 2 for the text x, 13 in all, so the second row
  // starts at the other parity.
  const struct {
    Variant a;
    std::u16string b;
  } rows[] = {{Variant::Null(), u"x"},
              {Variant(u"y"), u"z"},
              {Variant::Null(), u"產品"},
              {Variant(u"ab"), u""},
              {Variant::Null(), u"售"}};
  for (const auto& r : rows)
    rs->AddNew(nubra::MakeArray({Variant(0), Variant(1)}), nubra::MakeArray({r.a, Variant(r.b)}));
  rs->UpdateBatch();
  const std::vector<uint8_t> image = SaveRecordsetImage(*rs);
  // The vector's storage starts at an aligned address, so shift 1 puts the image at an odd one,
  // and what was read at even addresses is now read at odd ones.
  for (size_t shift : {0, 1}) {
    SCOPED_TRACE("image at offset " + std::to_string(shift));
    std::vector<uint8_t> buffer(shift + image.size());
    std::copy(image.begin(), image.end(), buffer.begin() + shift);
    auto back = nubra::MakeRef<Recordset>();
    OpenRecordsetImage(*back, std::span<const uint8_t>(buffer).subspan(shift));
    ASSERT_EQ(back->RecordCount(), 5);
    back->MoveFirst();
    for (const auto& r : rows) {
      EXPECT_TRUE(back->FieldValue(0) == r.a);
      EXPECT_EQ(back->FieldValue(1).AsString(), r.b);
      back->MoveNext();
    }
  }
}

TEST(RecordsetFile, ACriteriaFilterLimitsTheSavedRowsOtherFiltersDoNot) {
  TempDir dir;
  auto rs = FiveProducts();
  // Three of the five products meet this condition, and just those are to be in a.dat.
  rs->SetFilter(Variant(u"售價 > 25"));
  rs->Save(Variant(U(dir / "a.dat")));
  // This replaces the criteria filter. Whatever rows it shows, b.dat must hold all five. The
  // decoder counts the stored rows, so no filter on the reading side can hide a difference.
  rs->SetFilter(Variant(int32_t{adFilterPendingRecords}));
  rs->Save(Variant(U(dir / "b.dat")));
  struct Case {
    const char* file;
    size_t rows;
  };
  for (const Case& c : {Case{"a.dat", 3}, Case{"b.dat", 5}}) {
    auto back = DecodeRecordsetFile(ReadWholeFile(U(dir / c.file)));
    EXPECT_EQ(back.rows.size(), c.rows) << c.file;
  }
}

// CRC-32C a bit at a time, as the polynomial defines it.
uint32_t BitwiseCrc32c(std::span<const uint8_t> bytes) {
  // Starts with all bits set and returns the complement, so an empty input gives 0, the same as
  // the default crc of Crc32c.
  uint32_t crc = ~0u;
  for (uint8_t b : bytes) {
    crc ^= b;
    // The constant is the Castagnoli polynomial with its bits reversed, because bits leave at the
    // low end. 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the
    // polynomial is applied just for set bits, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The checksum of any length and alignment, whole or continued piece by piece,
// is the polynomial's: the published check value, and long buffers across the
// sizes at which the fast paths take over.
TEST(RecordsetFile, TheChecksumIsCrc32cForEveryLengthAndSplit) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32c(check), 0xE3069283u);
  // 77827 bytes. The longest length tried is one less, which leaves room for the start at offset
  // 1.
  std::vector<uint8_t> data(3 * 3 * 8192 + 4099);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  const std::span<const uint8_t> all(data);
  // The lengths sit just below, at and just above multiples such as 3 * 256 = 768 and 3 * 8192 =
  // 24576, where an error in passing from one loop to the next would show.
  for (size_t length :
       {size_t{0}, size_t{7}, size_t{3 * 256 - 1}, size_t{3 * 256}, size_t{3 * 256 + 9},
        size_t{6 * 256 + 1}, size_t{1023}, size_t{1024}, size_t{1024 + 15},
        size_t{1024 + 16 + 8 + 3}, size_t{1280 + 255}, size_t{3 * 8192 - 1}, size_t{3 * 8192},
        size_t{3 * 8192 + 9}, data.size() - 1}) {
    for (size_t offset : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(::testing::Message() << length << " bytes at " << offset);
      auto piece = all.subspan(offset, length);
      const uint32_t want = BitwiseCrc32c(piece);
      EXPECT_EQ(Crc32c(piece), want);
      // Cuts after a third plus 5 bytes, but not beyond the end: 1024 is cut at 346, 7 at 7
      // (nothing is left for the second part) and 0 at 0. Empty pieces are thus covered too.
      const size_t split = length / 3 + 5 > length ? length : length / 3 + 5;
      // The result for the first piece is passed as crc for the second. The parameter is therefore
      // a finished checksum, not the register before its last complement.
      EXPECT_EQ(Crc32c(piece.subspan(split), Crc32c(piece.first(split))), want);
      for (auto way : {Crc32cWay::kTable, Crc32cWay::kCrcInstruction, Crc32cWay::kWideFolding}) {
        // A way this processor lacks is passed over, so which paths are tested depends on the
        // machine.
        if (!ProcessorHas(way)) continue;
        SCOPED_TRACE(::testing::Message() << "way " << static_cast<int>(way));
        EXPECT_EQ(Crc32cBy(way, piece), want);
        EXPECT_EQ(Crc32cBy(way, piece.subspan(split), Crc32cBy(way, piece.first(split))), want);
      }
    }
  }
}

// Puts a valid header before any body, so that a reader gets past the checksums and has to judge
// the structure. Bytes 10 and 11, the flags, keep the zero the vector starts with. The numbers are
// copied in the machine's byte order, which matches the format on a little-endian machine.
std::vector<uint8_t> Wrap(std::vector<uint8_t> body, uint16_t version = kRecordsetFileVersion) {
  std::vector<uint8_t> file(28);
  const uint8_t magic[8] = {'N', 'u', 'b', 'r', 'a', 'R', 'S', 0x1A};
  std::memcpy(file.data(), magic, 8);
  uint64_t len = body.size();
  uint32_t crc = Crc32c(body);
  std::memcpy(file.data() + 8, &version, 2);
  std::memcpy(file.data() + 12, &len, 8);
  std::memcpy(file.data() + 20, &crc, 4);
  // Must come after the other fields are in place, since it covers bytes 0 to 23, the body's
  // checksum among them.
  uint32_t hcrc = Crc32c(std::span<const uint8_t>(file.data(), 24));
  std::memcpy(file.data() + 24, &hcrc, 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST(RecordsetFile, DamagedFilesAreRefusedWithTheReason) {
  TempDir dir;
  auto rs = FiveProducts();
  rs->Save(Variant(U(dir / "good.dat")));
  const std::vector<uint8_t> good = ReadWholeFile(U(dir / "good.dat"));
  std::vector<uint8_t> body(good.begin() + 28, good.end());
  // The offset of the first row's status: after the field count, the fields and the row count.
  auto statusAt = [&] {
    // Starts behind the 4-byte field count. A field takes 4 bytes for the name's length, 2 for
    // each unit of the name and 22 more: three int32 (12), precision and scale (2) and the payload
    // hint (8). The last + 4 skips the row count.
    size_t p = 4;
    for (int f = 0; f < rs->FieldCount(); ++f) {
      uint32_t n;
      std::memcpy(&n, body.data() + p, 4);
      p += 4 + n * 2 + 22;
    }
    return p + 4;
  }();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  auto flipped = good;
  flipped[good.size() / 2] ^= 0x40;
  // The header still states the full body length, so the file is 3 bytes too short for it. The
  // reason must be that, and not the checksum, which cannot match either.
  auto truncated = std::vector<uint8_t>(good.begin(), good.end() - 3);
  auto longer = good;
  longer.push_back(0);
  auto magic = good;
  // This also spoils the header's checksum, yet the expected reason is the magic, so the magic has
  // to be looked at first.
  magic[0] = 'X';
  auto header = good;
  // Byte 13 belongs to the body length, which changes by 256. The expected reason shows that the
  // header's checksum is verified before that length is used.
  header[13] ^= 1;
  auto badStatus = body;
  // Changes the low byte of the little-endian status to 1 + 4 = 5, new and deleted at once, a
  // state no row can have.
  badStatus[statusAt] = adRecNew | adRecDeleted;
  auto noRows = body;
  // Cuts the row count off as well, so the reader runs out of data when it looks for it.
  noRows.resize(statusAt - 4);
  std::vector<uint8_t> manyRows = noRows;
  // Little-endian for 0x7FFFFFFF: a count of 2147483647 with no row behind it, which must be
  // refused as a count.
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0x7F}) manyRows.push_back(b);
  auto trailing = body;
  // Unlike longer, where the byte lies beyond the stated length, this one is counted and covered
  // by the checksum, so it is noticed only after the last row is read.
  trailing.push_back(7);
  const Case cases[] = {
      {"empty", {}, "too short"},
      {"a flipped bit", flipped, "checksum mismatch"},
      {"cut short", truncated, "truncated"},
      {"one byte more", longer, "extra bytes"},
      {"foreign magic", magic, "not a record-set file"},
      {"changed header", header, "header checksum mismatch"},
      {"newer version", Wrap(body, 2), "format version 2 is not supported"},
      {"contradicting row state", Wrap(badStatus), "bad row status"},
      {"rows missing", Wrap(noRows), "truncated"},
      {"impossible row count", Wrap(manyRows), "row count out of range"},
      {"bytes after the rows", Wrap(trailing), "extra bytes after the last row"},
  };
  for (const auto& c : cases) {
    try {
      (void)DecodeRecordsetFile(c.bytes);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const nubra::ComError& e) {
      EXPECT_EQ(e.Number(), nubra::errc::kAdoFileNotOpened) << c.what;
      EXPECT_NE(nubra::ToUtf8(e.Description()).find(c.reason), std::string::npos)
          << c.what << ": " << nubra::ToUtf8(e.Description());
    }
    // The record set refuses the same file and stays closed.
    {
      // The inner block closes the stream, so the bytes are in the file before Open reads it.
      std::ofstream out(dir / "bad.dat", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.bytes.data()),
                static_cast<std::streamsize>(c.bytes.size()));
    }
    auto back = nubra::MakeRef<Recordset>();
    EXPECT_EQ(ErrorOf([&] { back->Open(Variant(U(dir / "bad.dat"))); }),
              nubra::errc::kAdoFileNotOpened)
        << c.what;
    EXPECT_EQ(back->State(), adStateClosed) << c.what;
    // Fields that were read before the damage was found must not remain in the closed record set.
    EXPECT_EQ(back->FieldCount(), 0) << c.what;
  }
  auto none = nubra::MakeRef<Recordset>();
  EXPECT_EQ(ErrorOf([&] { none->Open(Variant(U(dir / "missing.dat"))); }),
            nubra::errc::kAdoFileNotOpened);
  // Uses none again after a failed Open; had that left it open, the error here would be a
  // different one.
  EXPECT_EQ(ErrorOf([&] { none->Open(Variant(U(dir.Path()))); }), nubra::errc::kAdoFileNotOpened);
}

// The record set checks a body's checksum as it reads, a stretch ahead of the
// rows. Whether the damage lies in the first row or the last, within that
// stretch or far past it, the reason is the one the checksum gives when it is
// wrong, and the structure's when only the structure is.
TEST(RecordsetFile, DamageAnywhereInALongFileIsReportedAsTheDecoderReportsIt) {
  TempDir dir;
  constexpr uint32_t kRows = 2000, kText = 500;
  auto rs = nubra::MakeRef<Recordset>();
  rs->AppendField(u"id", adInteger);
  rs->AppendField(u"text", adVarWChar, kText);
  rs->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  for (uint32_t i = 0; i < kRows; ++i)
    rs->AddNew(nubra::MakeArray({Variant(0), Variant(1)}),
               nubra::MakeArray({Variant(int32_t(i)), Variant(std::u16string(kText, u'字'))}));
  // Leaves the rows unmodified, so no original values are stored and each row has the same size,
  // which the offsets below depend on.
  rs->UpdateBatch();
  const std::vector<uint8_t> good = SaveRecordsetImage(*rs);
  const std::vector<uint8_t> body(good.begin() + 28, good.end());
  // status, blocks, the number's flag and value, the text's flag, length and units
  constexpr size_t kRowBytes = 4 + 1 + 5 + 5 + 2 * kText;
  // A row takes 4 + 1 + 5 + 5 + 1000 = 1015 bytes, so the rows fill the last 2030000 bytes of the
  // body. Counting from the end avoids working through the field definitions.
  const size_t firstRow = body.size() - kRows * kRowBytes;
  const size_t lastRow = body.size() - kRowBytes;
  auto bodyWith = [&](size_t at, uint8_t byte) {
    auto b = body;
    b[at] = byte;
    return b;
  };
  auto fileWith = [&](size_t at, uint8_t byte) {  // the header's checksum left as it was
    auto f = good;
    f[28 + at] = byte;
    return f;
  };
  const uint8_t badStatus = adRecNew | adRecDeleted;
  // Damage is paired with either the old checksum or a new one, to tell which check speaks. In the
  // last row, + 5 skips status and blocks and reaches the id's value flag, where 7 is neither 0
  // nor 1. In row 1000, + 20 falls inside the text, which starts at 15; an altered unit is still a
  // valid text, so just the checksum can notice it.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"first row's state, checksum kept", fileWith(firstRow, badStatus), "checksum mismatch"},
      {"first row's state, checksum made anew", Wrap(bodyWith(firstRow, badStatus)),
       "bad row status"},
      {"last row's state, checksum kept", fileWith(lastRow, badStatus), "checksum mismatch"},
      {"last row's value flag, checksum made anew", Wrap(bodyWith(lastRow + 5, 7)),
       "bad value flag"},
      {"a text unit half way, checksum kept", fileWith(firstRow + kRows / 2 * kRowBytes + 20, 1),
       "checksum mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Returns the description, or "no error" when nothing is raised, so that a missing refusal
    // fails the same search for the reason.
    auto reasonOf = [](const std::function<void()>& f) {
      try {
        f();
      } catch (const nubra::ComError& e) {
        EXPECT_EQ(e.Number(), nubra::errc::kAdoFileNotOpened);
        return nubra::ToUtf8(e.Description());
      }
      return std::string("no error");
    };
    {
      std::ofstream out(dir / "bad.dat", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.bytes.data()),
                static_cast<std::streamsize>(c.bytes.size()));
    }
    auto fromFile = nubra::MakeRef<Recordset>(), fromImage = nubra::MakeRef<Recordset>();
    // The decoder, the file and the image must give the same reason, though the record set checks
    // the checksum while it is already reading rows.
    for (const std::string& reason :
         {reasonOf([&] { (void)DecodeRecordsetFile(c.bytes); }),
          reasonOf([&] { fromFile->Open(Variant(U(dir / "bad.dat"))); }),
          reasonOf([&] { OpenRecordsetImage(*fromImage, c.bytes); })})
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(fromFile->State(), adStateClosed);
    EXPECT_EQ(fromImage->State(), adStateClosed);
  }
  // The counterpart: the undamaged image opens, so the refusals above are due to the altered
  // bytes.
  auto back = nubra::MakeRef<Recordset>();
  OpenRecordsetImage(*back, good);
  EXPECT_EQ(back->RecordCount(), int32_t(kRows));
}

// Open and ReadWholeFile refuse what is not a regular file before reading a
// byte (a FIFO would block), and say why.
TEST(RecordsetFile, OnlyRegularFilesAreReadAndTheReasonIsGiven) {
  TempDir dir;
  // Nothing ever writes to this FIFO, so a reader that opened it in the ordinary blocking way
  // would hang the test and not fail it.
  ASSERT_EQ(::mkfifo((dir / "pipe.dat").c_str(), 0600), 0);
  // The temporary stream is closed at the end of this statement, before truncate lengthens the
  // file. 1 << 40 is the 1099511627776 in the expected message; the file takes up next to no disk
  // space.
  std::ofstream(dir / "huge.dat").put('x');
  ASSERT_EQ(::truncate((dir / "huge.dat").c_str(), off_t{1} << 40), 0);  // 1 TiB, sparse
  const std::pair<std::filesystem::path, const char16_t*> cases[] = {
      {dir / "huge.dat", u"It is 1099511627776 bytes, more than this machine's memory can hold."},
      {dir / "missing.dat", u"The file does not exist."},
      {dir.Path(), u"It is a folder, not a file."},
      {dir / "pipe.dat", u"It is a FIFO (named pipe), not a regular file."},
      {"/dev/null", u"It is a character device, not a regular file."},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path.string());
    const std::u16string expected = std::u16string(u"File could not be opened. ") + reason;
    // Both ways in must give the same full description: first ReadWholeFile, then Open on a new
    // record set.
    for (int way = 0; way < 2; ++way) {
      try {
        if (way == 0)
          ReadWholeFile(U(path));
        else
          nubra::MakeRef<Recordset>()->Open(Variant(U(path)));
        ADD_FAILURE() << "read";
      } catch (const nubra::ComError& e) {
        EXPECT_EQ(e.Number(), nubra::errc::kAdoFileNotOpened);
        EXPECT_EQ(e.Description(), expected);
      }
    }
  }
}

TEST(RecordsetFile, OpenOptionsWithoutAConnectionMeanAFile) {
  TempDir dir;
  FiveProducts()->Save(Variant(U(dir / "p.dat")));
  // An error of 0 means that Open must succeed. 3709 is ADO's number for a connection that is
  // closed or invalid, which is what a text or table command runs into here.
  struct Case {
    int32_t options;
    int32_t error;
  };
  const Case cases[] = {
      {adCmdUnspecified, 0}, {adCmdFile, 0},    {adCmdFile | adAsyncFetch, 0},
      {adAsyncFetch, 0},     {adCmdUnknown, 0}, {adCmdText, 3709},
      {adCmdTable, 3709},
  };
  for (const auto& c : cases) {
    auto rs = nubra::MakeRef<Recordset>();
    EXPECT_EQ(ErrorOf([&] {
                rs->Open(Variant(U(dir / "p.dat")), Variant::Missing(), adOpenStatic,
                         adLockBatchOptimistic, c.options);
              }),
              c.error)
        << c.options;
    if (!c.error) {
      EXPECT_EQ(rs->RecordCount(), 5) << c.options;
    }
  }
}

TEST(RecordsetFile, SaveErrors) {
  TempDir dir;
  auto rs = FiveProducts();
  // Has to come first, while the record set has neither been opened from a file nor saved to one
  // and so has no destination to fall back on.
  EXPECT_EQ(ErrorOf([&] { rs->Save(); }), nubra::errc::kAdoArgumentsWrong);  // no file yet
  EXPECT_EQ(ErrorOf([&] { rs->Save(Variant(U(dir / "x.dat")), adPersistXML); }),
            nubra::errc::kAdoNotSupported);
  // Save does not create missing folders.
  EXPECT_EQ(ErrorOf([&] { rs->Save(Variant(U(dir / "no" / "such" / "x.dat"))); }),
            nubra::errc::kPathNotFound);
  auto closed = nubra::MakeRef<Recordset>();
  EXPECT_EQ(ErrorOf([&] { closed->Save(Variant(U(dir / "x.dat"))); }),
            nubra::errc::kAdoObjectClosed);
}

// A record set whose file takes a while to write.
Ref<Recordset> Big(const std::u16string& tag, int rows) {
  // The first field holds the tag and the row number (O0, O1, ...), so the first and last row tell
  // which set a file came from and whether it is whole.
  auto rs = Products();
  std::u16string text(300, u'描');
  for (int i = 0; i < rows; ++i)
    rs->AddNew(nubra::MakeArray({Variant(int32_t{0}), Variant(int32_t{1}), Variant(int32_t{2})}),
               nubra::MakeArray({Variant(tag + nubra::FromUtf8(std::to_string(i))),
                                 Variant(text.substr(0, 20)), Variant(double(i))}));
  rs->UpdateBatch();
  return rs;
}

TEST(RecordsetFile, AKilledSaveLeavesTheOldFileOrTheNewOne) {
  TempDir dir;
  const std::u16string path = U(dir / "ProdList.dat");
  const int rows = 20000;
  auto oldSet = Big(u"O", rows);
  // One row more than the old set, so the row count alone tells the two files apart.
  auto newSet = Big(u"N", rows + 1);
  // How long one save takes, to spread the kills over it.
  auto t0 = std::chrono::steady_clock::now();
  // Done once in full to learn how long a save takes on this machine; the waits below are
  // fractions of that.
  newSet->Save(Variant(path));
  auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  int sawOld = 0, sawNew = 0;
  const int kMoments = 40;
  for (int i = 0; i < kMoments; ++i) {
    // Puts the old file back before each attempt, since an earlier child may have finished its
    // save.
    oldSet->Save(Variant(path));
    // The child gets its own copy of newSet through fork, so it can save at once without building
    // the rows again.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        newSet->Save(Variant(path));
      } catch (...) {
        // _exit, because a normal return would run the destructors in the child, and TempDir
        // belongs to the parent.
        _exit(2);
      }
      _exit(0);
    }
    // Spreads the kills from 0 to about 1.27 times the measured duration. If a save took 100000
    // microseconds, the waits would grow in steps of 3250, up to 126750, so the last children
    // usually get to finish.
    useconds_t wait = static_cast<useconds_t>(took * 1.3 * i / kMoments);
    usleep(wait);
    // The child may have ended already. Until waitpid collects it, its process id is not given to
    // another process, so the signal cannot hit a stranger.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    auto back = nubra::MakeRef<Recordset>();
    // Whatever the moment of the kill, the path must hold a file that opens. A partly written one
    // would fail here, or at the row count and the last row.
    ASSERT_EQ(ErrorOf([&] { back->Open(Variant(path)); }), 0) << "moment " << i;
    int32_t count = back->RecordCount();
    std::u16string first = back->FieldValue(0).AsString();
    back->MoveLast();
    std::u16string last = back->FieldValue(0).AsString();
    if (count == rows) {
      EXPECT_EQ(first, u"O0");
      EXPECT_EQ(last, u"O" + nubra::FromUtf8(std::to_string(rows - 1)));
      ++sawOld;
    } else {
      EXPECT_EQ(count, rows + 1) << "moment " << i;
      EXPECT_EQ(first, u"N0");
      EXPECT_EQ(last, u"N" + nubra::FromUtf8(std::to_string(rows)));
      ++sawNew;
    }
    // Clears what the killed child left behind, so that each attempt begins with just the target
    // file.
    for (const auto& e : fs::directory_iterator(dir.Path()))
      if (e.path().filename() != "ProdList.dat") fs::remove(e.path());
  }
  EXPECT_EQ(sawOld + sawNew, kMoments);
  // There is no such demand on sawNew, because whether a child finishes in time depends on the
  // machine's load.
  EXPECT_GT(sawOld, 0);  // the early kills caught the save before its rename
}

// The id of a process that has ended (forked, exited and reaped).
pid_t DeadPid() {
  // Waiting matters: an ended child that is not yet collected still has its process id, and would
  // look like a running process.
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// A save killed part way leaves "<name>.tmp-<pid>-<n>": the next save of that
// file removes those of processes that are gone, and nothing else.
TEST(RecordsetFile, TheNextSaveRemovesTemporaryFilesOfDeadSaves) {
  TempDir dir;
  // The test's own process id stands for a save still in progress, since this process is certainly
  // running.
  const std::string dead = std::to_string(DeadPid()), alive = std::to_string(getpid());
  const struct {
    std::string name;
    bool removed;
  } files[] = {
      {"ProdList.dat.tmp-" + dead + "-0", true},
      {"ProdList.dat.tmp-" + dead + "-17", true},
      {"ProdList.dat.tmp-" + alive + "-3", false},  // a save in progress
      {"ProdList.dat.tmp-" + dead, false},          // not the writer's pattern
      {"ProdList.dat.tmp-" + dead + "-", false},
      {"ProdList.dat.tmp-" + dead + "-1x", false},
      {"ProdList.dat.tmp--1", false},
      {"Other.dat.tmp-" + dead + "-0", false},  // another file's
      {"ProdList.dat.old", false},
  };
  for (const auto& f : files) std::ofstream(dir / f.name) << "partial";
  auto rs = Products();
  // The save does the cleaning up itself; no call for it is made before the files are checked.
  rs->Save(Variant(U(dir / "ProdList.dat")));
  for (const auto& f : files) EXPECT_EQ(fs::exists(dir / f.name), !f.removed) << f.name;
  EXPECT_TRUE(fs::exists(dir / "ProdList.dat"));
  // The save has already taken both stale files, so none are left to count, although the other
  // names still lie in the folder.
  EXPECT_EQ(RemoveStaleSaveFiles(U(dir / "ProdList.dat")), 0);
  std::ofstream(dir / ("ProdList.dat.tmp-" + dead + "-5")) << "partial";
  // One new leftover gives a count of 1, which shows that the function also works by itself,
  // without a save.
  EXPECT_EQ(RemoveStaleSaveFiles(U(dir / "ProdList.dat")), 1);
}

}  // namespace
}  // namespace ADODB::testing
