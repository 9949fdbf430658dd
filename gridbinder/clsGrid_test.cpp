// The binder's configuration, column set-up and reading, through a real grid
// on a form over fabricated record sets.

#include "gridbinder/clsGrid.h"

#include <gtest/gtest.h>

#include "gridbinder/BinderFixture_test.h"

namespace nubra {
namespace {

using bindertesting::GridForm;
using bindertesting::RecordingHost;
using bindertesting::Rows;
using bindertesting::Text;
using nubra::testing::ErrorOf;

struct Bound {
  explicit Bound(Ref<ADODB::Recordset> r) : rs(std::move(r)) {
    binder.SetOwner(&host);
    binder.SetGrid(&form.dbg);
    binder.SetRecordset(rs);
  }
  GridForm form;
  RecordingHost host;
  Ref<ADODB::Recordset> rs;
  clsGrid binder;
};

std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const ComError& e) {
    return std::to_string(e.Number()) + " " + ToUtf8(e.Description());
  }
  return "none";
}

TEST(clsGridConfig, RefusalsAndColumnAddressing) {
  GridForm form;
  clsGrid binder;
  EXPECT_EQ(ErrorText([&] { binder.SetColToolTip(Variant(int16_t{0}), u"x"); }),
            "11003 尚未設定使用的DBGrid!!");
  DBGrid bound{form, u"dbgBound"};
  bound.SetDataMode(0);
  EXPECT_EQ(ErrorText([&] { binder.SetGrid(&bound); }), "11000 Grid的模式要設為UnBound");
  EXPECT_EQ(binder.Grid(), nullptr);
  binder.SetGrid(&form.dbg);
  EXPECT_EQ(ErrorText([&] { binder.SetGrid(&bound); }), "11000 Grid的模式要設為UnBound");
  EXPECT_EQ(binder.Grid(), &form.dbg);

  auto rs = Rows(0, ADODB::adLockReadOnly);
  binder.SetRecordset(rs);
  ASSERT_TRUE(binder.Bound());
  EXPECT_FLOAT_EQ(form.dbg.HeadLines(), 1.4f);
  EXPECT_EQ(form.dbg.TabAction(), 2);
  EXPECT_FALSE(form.dbg.AllowAddNew());
  EXPECT_FALSE(form.dbg.AllowUpdate());
  EXPECT_EQ(ErrorText([&] { binder.SetAllowModify(true); }),
            "11001 這個Recordset只能夠讀取, 不能修改!!");
  binder.SetAllowModify(false);

  // Column 2 as an Integer, as a Long and by name reach the same entry.
  binder.SetColToolTip(Variant(int16_t{2}), u"price");
  EXPECT_EQ(binder.ColToolTip(Variant(int32_t{2})), u"price");
  EXPECT_EQ(binder.ColToolTip(Variant(u"價格")), u"price");
  EXPECT_EQ(ErrorOf([&] { binder.SetInputCase(Variant(int16_t{9}), 1); }), 9);
  EXPECT_EQ(ErrorOf([&] { binder.SetInputCase(Variant(int16_t{-1}), 1); }), 9);
  binder.SetInputCase(Variant(u"名稱"), 1);
  EXPECT_EQ(binder.InputCase(Variant(int16_t{1})), 1);
  binder.SetAllowZeroLength(Variant(int16_t{1}), false);
  EXPECT_FALSE(binder.AllowZeroLength(Variant(int16_t{1})));

  // Defaults are checked and converted for the field.
  binder.SetDefaultValue(Variant(int16_t{0}), Variant(u"12"));
  EXPECT_EQ(binder.DefaultValue(Variant(int16_t{0})), Variant(int32_t{12}));
  EXPECT_EQ(
      ErrorText([&] { binder.SetDefaultValue(Variant(int16_t{1}), Variant(u"abcdefghijkl")); }),
      "11004 欄位預設值設定錯誤!!");
  EXPECT_EQ(ToUtf8(binder.LastError()), "[名稱] 欄位字串長度超過欄位限制。");
  EXPECT_TRUE(binder.DefaultValue(Variant(int16_t{1})).IsNull());
  EXPECT_EQ(ErrorOf([&] { binder.SetDefaultValue(Variant(int16_t{0}), Variant(u"x")); }), 11004);
  EXPECT_EQ(binder.DefaultValue(Variant(int16_t{0})), Variant(int32_t{12}));
}

TEST(clsGridConfig, AllowModifyBeforeBindingNeverRefuses) {
  GridForm form;
  clsGrid binder;
  binder.SetGrid(&form.dbg);
  binder.SetAllowModify(true);  // nothing bound yet
  EXPECT_TRUE(binder.AllowModify());
}

TEST(clsGridSetup, ColumnsBuiltFromTheFields) {
  auto rs = MakeRef<ADODB::Recordset>();
  rs->AppendField(u"id", ADODB::adInteger, 4, ADODB::adFldKeyColumn);
  rs->AppendField(u"stamp", ADODB::adDBTimeStamp, 8);
  rs->AppendField(u"名稱", ADODB::adVarChar, 40, ADODB::adFldIsNullable);
  rs->AppendField(u"raw", ADODB::adBinary, 8);
  rs->AppendField(u"memo", ADODB::adLongVarChar, -1);
  rs->AppendField(u"ok", ADODB::adBoolean);
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, ADODB::adLockOptimistic);
  for (bool showKey : {false, true}) {
    SCOPED_TRACE(showKey);
    GridForm form;
    RecordingHost host;
    clsGrid binder;
    binder.ShowKeyColumn = showKey;
    binder.SetOwner(&host);
    binder.SetGrid(&form.dbg);
    binder.SetRecordset(rs);
    Columns& cols = form.dbg.GetColumns();
    ASSERT_EQ(cols.Count(), 4);  // TimeStamp and Binary left out
    EXPECT_EQ(cols[0].Caption(), showKey ? u"id$" : u"id");
    EXPECT_EQ(cols[1].DataField(), u"名稱");
    EXPECT_EQ(cols[2].Caption(), u"memo");
    EXPECT_EQ(cols[0].Alignment(), 1);
    EXPECT_EQ(cols[3].NumberFormat(), u"  否;是;");
    // Widths: 4 letters for id (3-letter name), 22 (capped) for the 40-byte
    // text, 12 for long text.
    const std::pair<int, int> widths[] = {{0, 4}, {1, 22}, {2, 12}};
    for (auto [c, n] : widths)
      EXPECT_FLOAT_EQ(cols[c].Width(), form.TextWidth(String(n, u'A'))) << c;
    const auto& model = binder.ColumnModel();
    ASSERT_EQ(model.size(), 6u);  // follows the field count
    EXPECT_EQ(model[1].FieldIndex, 2);
    EXPECT_EQ(model[1].FieldSize, 40);
    EXPECT_TRUE(model[1].Nullable);
    EXPECT_EQ(model[2].FieldSize, -1);
    EXPECT_EQ(model[3].FieldIndex, 5);
    // The set-up's own event, and no error (the grid's focus changes report too).
    EXPECT_EQ(host.Only("ColumnsReady"), std::vector<std::string>{"ColumnsReady"});
    EXPECT_TRUE(host.Only("ErrorOccur").empty());
    EXPECT_TRUE(binder.Bound());
    EXPECT_TRUE(form.dbg.Enabled());
    binder.FitColWith();
    // 8 bytes shown as max(4 bytes, "id") ... the 40-byte text capped at 16.
    EXPECT_FLOAT_EQ(cols[1].Width(), form.TextWidth(String(16, u'A')));
    EXPECT_FLOAT_EQ(cols[2].Width(), form.TextWidth(String(16, u'A')));
  }
}

TEST(clsGridSetup, DesignedColumnsAreMappedWithAppendColumns) {
  GridForm form;
  RecordingHost host;
  clsGrid binder;
  binder.SetOwner(&host);
  Columns& cols = form.dbg.GetColumns();
  const char16_t* fields[] = {u"名稱", u"extra", u"編號", u"ROWID"};
  for (int16_t i = 0; i < 4; ++i) {
    Column& c = cols.Add(i);
    c.SetDataField(fields[i]);
    c.SetCaption(u"c" + FromUtf8(std::to_string(i)));
    c.SetVisible(true);
    c.SetWidth(900);
  }
  cols[2].SetLocked(true);
  binder.SetGrid(&form.dbg);
  auto rs = Rows(5, ADODB::adLockOptimistic, true);
  binder.SetRecordset(rs);
  ASSERT_TRUE(binder.Bound());
  ASSERT_EQ(binder.AppendCount(), 1);
  EXPECT_EQ(binder.AppendFields(), std::vector<std::u16string>{u"extra"});
  EXPECT_EQ(binder.AppendCols(), std::vector<int16_t>{1});
  const auto& model = binder.ColumnModel();
  EXPECT_EQ(model[1].FieldIndex, -1);
  EXPECT_EQ(model[1].FieldType, 200);
  EXPECT_EQ(model[1].FieldSize, 255);
  EXPECT_EQ(model[3].FieldIndex, 4);  // letter case ignored
  EXPECT_EQ(cols[2].Alignment(), 1);
  EXPECT_TRUE(cols[2].Locked());
  EXPECT_FLOAT_EQ(cols[0].Width(), 900);  // designed widths stay
  EXPECT_EQ(binder.RowIDCounter(), 5);    // the highest RowID of the data
  // Fitting: 10 bytes of text over a 4-byte name, 8 for the append column,
  // the 4-byte integer's name, the 2-byte RowID's five letters.
  cols[3].SetVisible(false);
  binder.FitColWith();
  const std::pair<int, int> fitted[] = {{0, 10}, {1, 8}, {2, 4}};
  for (auto [c, n] : fitted) EXPECT_FLOAT_EQ(cols[c].Width(), form.TextWidth(String(n, u'A'))) << c;
  EXPECT_FLOAT_EQ(cols[3].Width(), 900);  // hidden columns are left alone
  cols[3].SetVisible(true);
  binder.FitColWith();
  EXPECT_FLOAT_EQ(cols[3].Width(), form.TextWidth(String(5, u'A')));

  // A TimeStamp field mapped onto a designed column stops the set-up.
  auto ts = MakeRef<ADODB::Recordset>();
  ts->AppendField(u"名稱", ADODB::adDBTimeStamp, 8);
  ts->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, ADODB::adLockOptimistic);
  EXPECT_EQ(ErrorText([&] { binder.SetRecordset(ts); }),
            "11001 [名稱]欄位的型態為TimeStamp, 不能使用!!");
  EXPECT_FALSE(binder.Bound());
  EXPECT_FALSE(form.dbg.Enabled());
}

// Reads every row through the grid's paging, forward then backward, both ends.
TEST(clsGridRead, ThousandsOfRowsBothWaysWithAppendColumns) {
  const int32_t n = 3000;
  for (bool withAppend : {false, true}) {
    SCOPED_TRACE(withAppend);
    GridForm form;
    RecordingHost host;
    clsGrid binder;
    binder.SetOwner(&host);
    if (withAppend) {
      Columns& cols = form.dbg.GetColumns();
      const char16_t* fields[] = {u"編號", u"名稱", u"double"};
      for (int16_t i = 0; i < 3; ++i) {
        Column& c = cols.Add(i);
        c.SetDataField(fields[i]);
        c.SetVisible(true);
      }
    }
    auto rs = Rows(n);
    host.append = [&](const std::vector<std::u16string>& names, std::vector<Variant>& datas) {
      ASSERT_EQ(names, std::vector<std::u16string>{u"double"});
      datas[0] = Variant(CLng(rs->FieldValue(0)) * 2);  // the row being read is current
    };
    binder.SetGrid(&form.dbg);
    binder.SetRecordset(rs);
    rs->MoveFirst();
    Variant before = rs->Bookmark();
    // The driver pages down from the first row to the last and back.
    gridtesting::GridDriver drive(form.dbg);
    form.dbg.SetCol(0);
    int32_t expected = 1;
    for (int guard = 0; guard < n + 10; ++guard) {
      ASSERT_EQ(ToUtf8(CStr(form.dbg.GetColumns()[0].Value())), std::to_string(expected));
      if (withAppend) {
        ASSERT_EQ(ToUtf8(CStr(form.dbg.GetColumns()[2].Value())), std::to_string(expected * 2));
      }
      if (expected == n) break;
      drive.Down();
      ++expected;
    }
    EXPECT_EQ(expected, n);
    for (int guard = 0; guard < n + 10 && expected > 1; ++guard) {
      drive.Up();
      --expected;
      ASSERT_EQ(ToUtf8(CStr(form.dbg.GetColumns()[0].Value())), std::to_string(expected));
      if (withAppend) {
        ASSERT_EQ(ToUtf8(CStr(form.dbg.GetColumns()[2].Value())), std::to_string(expected * 2));
      }
    }
    EXPECT_EQ(expected, 1);
    EXPECT_EQ(rs->Bookmark(), before);  // reading leaves the record set where it was
    EXPECT_EQ(host.appendCalls > 0, withAppend);
  }
}

// The unbound read and relative-bookmark answers at the edges, straight
// through the grid's owner interface.
TEST(clsGridRead, EdgesOfTheData) {
  GridForm form;
  auto rs = Rows(5);
  clsGrid binder;
  binder.SetGrid(&form.dbg);
  binder.SetRecordset(rs);
  DBGridEvents& owner = *form.dbg.Owner();
  std::vector<std::u16string> names;
  for (int16_t i = 0; i < form.dbg.GetColumns().Count(); ++i)
    names.push_back(form.dbg.GetColumns()[i].DataField());
  struct Case {
    Variant start;
    bool prior;
    int32_t asked;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {Variant::Null(), false, 3, {1, 2, 3}}, {Variant::Null(), true, 3, {5, 4, 3}},
      {Variant(5.0), false, 3, {}},           {Variant(1.0), true, 3, {}},
      {Variant(3.0), false, 10, {4, 5}},      {Variant(3.0), true, 10, {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Text(c.start) + (c.prior ? " prior" : ""));
    RowBuffer buf(c.asked, names);
    Variant start = c.start;
    owner.UnboundReadData(buf, start, c.prior);
    ASSERT_EQ(buf.RowCount(), static_cast<int32_t>(c.ids.size()));
    for (size_t r = 0; r < c.ids.size(); ++r) {
      EXPECT_EQ(buf.Value(static_cast<int32_t>(r), 0), Variant(c.ids[r]));
      EXPECT_EQ(buf.Bookmark(static_cast<int32_t>(r)), Variant(double(c.ids[r])));
    }
  }
  struct Rel {
    Variant start;
    int32_t offset;
    Variant expected;
  };
  const Rel rels[] = {{Variant(2.0), 2, Variant(4.0)},
                      {Variant(2.0), -1, Variant(1.0)},
                      {Variant(2.0), 9, Variant::Null()},
                      {Variant(2.0), -9, Variant::Null()},
                      {Variant::Null(), 1, Variant::Null()}};
  for (const auto& r : rels) {
    Variant start = r.start, out;
    int32_t approx = 0;
    owner.UnboundGetRelativeBookmark(start, r.offset, out, approx);
    EXPECT_EQ(out, r.expected) << Text(r.start) << " " << r.offset;
  }
  // An empty record set delivers nothing.
  binder.SetRecordset(Rows(0));
  RowBuffer buf(5, names);
  Variant start = Variant::Null();
  owner.UnboundReadData(buf, start, false);
  EXPECT_EQ(buf.RowCount(), 0);
}

// Values the row buffer refuses are shown as they are; binary cells stay empty.
TEST(clsGridRead, RefusedValuesAndBinaryCells) {
  auto rs = MakeRef<ADODB::Recordset>();
  rs->AppendField(u"amount", ADODB::adNumeric, 19);
  rs->AppendField(u"big", ADODB::adNumeric, 19);
  rs->AppendField(u"pic", ADODB::adLongVarBinary, -1, ADODB::adFldIsNullable);
  rs->AppendField(u"long", ADODB::adNumeric, 28);
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, ADODB::adLockOptimistic);
  rs->AddNew();
  rs->SetFieldValue(0, Variant(CDec(Variant(u"12.34"))));
  rs->SetFieldValue(1, Variant(CDec(Variant(int32_t{40000}))));
  rs->SetFieldValue(3, Variant(CDec(Variant(u"1234567890.123456789"))));
  rs->SetFieldValue(2, Variant(SafeArray({Variant(uint8_t{1}), Variant(uint8_t{2})})));
  rs->Update();
  GridForm form;
  clsGrid binder;
  binder.SetGrid(&form.dbg);
  binder.SetRecordset(rs);
  ASSERT_EQ(form.dbg.GetColumns().Count(), 4);
  EXPECT_EQ(form.dbg.CellText(0, 0), u"12.34");
  EXPECT_EQ(form.dbg.CellValueAt(0, 0), Variant(12.34));
  EXPECT_EQ(form.dbg.CellText(0, 1), u"40000");
  EXPECT_TRUE(form.dbg.CellValueAt(0, 2).IsEmpty());
  EXPECT_EQ(form.dbg.CellText(0, 3), u"1234567890.123456789");
  // A binary cell is never written back, whatever the grid holds.
  gridtesting::GridDriver(form.dbg).Click(0, 2);
  form.dbg.GetColumns()[2].SetValue(Variant(u"typed"));
  EXPECT_TRUE(binder.Update());
  rs->MoveFirst();
  EXPECT_EQ(rs->FieldValue(2), Variant(ByteArray(std::vector<uint8_t>{1, 2})));
}

// A host that hands back Datas of the wrong size gets an error, not a read
// out of range; the row still shows.
TEST(clsGridRead, BadAppendDataIsReported) {
  GridForm form;
  RecordingHost host;
  Columns& cols = form.dbg.GetColumns();
  cols.Add(0).SetDataField(u"編號");
  cols.Add(1).SetDataField(u"extra");
  cols[0].SetVisible(true);
  cols[1].SetVisible(true);
  host.append = [](const std::vector<std::u16string>&, std::vector<Variant>& datas) {
    datas.clear();
  };
  clsGrid binder;
  binder.SetOwner(&host);
  binder.SetGrid(&form.dbg);
  binder.SetRecordset(Rows(2));
  EXPECT_EQ(form.dbg.CellText(0, 0), u"1");
  EXPECT_FALSE(host.Only("ErrorOccur(27,-1)").empty());
}

}  // namespace
}  // namespace nubra

namespace nubra {
namespace {

// The field checks through DefaultValue (the check-empty flag on): what each
// field type makes of a value, and each refusal's message.
TEST(clsGridCheck, FieldTypesAndMessages) {
  auto rs = MakeRef<ADODB::Recordset>();
  rs->AppendField(u"s", ADODB::adSmallInt);
  rs->AppendField(u"i", ADODB::adInteger);
  rs->AppendField(u"f", ADODB::adSingle);
  rs->AppendField(u"b", ADODB::adBoolean);
  rs->AppendField(u"dt", ADODB::adDate);
  rs->AppendField(u"dn", ADODB::adDBDate, 8, ADODB::adFldIsNullable);
  rs->AppendField(u"v", ADODB::adVarChar, 8, ADODB::adFldIsNullable);
  rs->AppendField(u"m", ADODB::adLongVarChar, -1, ADODB::adFldIsNullable);
  rs->AppendField(u"w", ADODB::adVarWChar, 2, ADODB::adFldIsNullable);
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, ADODB::adLockOptimistic);
  GridForm form;
  clsGrid binder;
  binder.SetGrid(&form.dbg);
  binder.SetRecordset(rs);
  binder.SetAllowZeroLength(Variant(u"m"), false);
  struct Case {
    const char16_t* column;
    Variant value;
    Variant stored;       // Empty when refused
    const char* message;  // the refusal, or ""
  };
  const Case cases[] = {
      {u"s", Variant(u"12.5"), Variant(int16_t{12}), ""},
      {u"s", Variant(u"13.5"), Variant(int16_t{14}), ""},
      {u"s", Variant(u"ab"), Variant(), "[s] 欄位Type mismatch"},
      {u"s", Variant(u"40000"), Variant(), "[s] 欄位Overflow"},
      {u"i", Variant(u"12"), Variant(int32_t{12}), ""},
      {u"f", Variant(u"1.5"), Variant(1.5f), ""},
      {u"b", Variant(u"True"), Variant(true), ""},
      {u"s", Variant::Null(), Variant::Null(), ""},
      {u"dt", Variant::Null(), Variant::Null(), ""},  // Null passes every rule
      {u"dt", Variant(u"  "), Variant(), "[dt] 欄位值不得為 NULL。"},
      {u"dn", Variant(u" "), Variant::Null(), ""},
      {u"dn", Variant(u"2024/2/30"), Variant(), "[dn] 欄位Type mismatch"},
      {u"dn", Variant(u"2024/2/3"), Variant::Date(45325), ""},
      {u"v", Variant(u"一二三四"), Variant(u"一二三四"), ""},  // 8 ANSI bytes
      {u"v", Variant(u"一二三四五"), Variant(), "[v] 欄位字串長度超過欄位限制。"},
      {u"v", Variant(int32_t{12}), Variant(u"12"), ""},
      {u"v", Variant(u""), Variant(u""), ""},
      {u"m", Variant(u""), Variant(), "請輸入[m] 欄位的資料。"},
      {u"w", Variant(u"abcdef"), Variant(u"abcdef"), ""},  // wide text has no rule here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.column) + " " + Text(c.value));
    int32_t error = ErrorOf([&] { binder.SetDefaultValue(Variant(c.column), c.value); });
    EXPECT_EQ(ToUtf8(binder.LastError()), c.message);
    if (*c.message) {
      EXPECT_EQ(error, binderr::kBadDefault);
    } else {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(binder.DefaultValue(Variant(c.column)), c.stored);
    }
  }
  // Refusing an empty text needs the rule switched on and the final check.
  binder.SetAllowZeroLength(Variant(u"v"), false);
  EXPECT_EQ(ErrorOf([&] { binder.SetDefaultValue(Variant(u"v"), Variant(u"")); }),
            binderr::kBadDefault);
  EXPECT_EQ(ToUtf8(binder.LastError()), "請輸入[v] 欄位的資料。");
}

}  // namespace
}  // namespace nubra

namespace nubra {
namespace {

// A failure while reading ends the read with the rows completed before it.
TEST(clsGridRead, AFailureKeepsTheRowsCompleted) {
  GridForm form;
  RecordingHost host;
  Columns& cols = form.dbg.GetColumns();
  cols.Add(0).SetDataField(u"編號");
  cols.Add(1).SetDataField(u"extra");
  host.append = [&](const std::vector<std::u16string>&, std::vector<Variant>& datas) {
    if (host.appendCalls == 3) Raise(errc::kInvalidProcedureCall);
    datas[0] = Variant(host.appendCalls);
  };
  clsGrid binder;
  binder.SetOwner(&host);
  binder.SetGrid(&form.dbg);
  binder.SetRecordset(Rows(5));
  host.appendCalls = 0;
  RowBuffer buf(5, {u"編號", u"extra"});
  Variant start = Variant::Null();
  form.dbg.Owner()->UnboundReadData(buf, start, false);
  ASSERT_EQ(buf.RowCount(), 2);
  EXPECT_EQ(buf.Value(1, 0), Variant(int32_t{2}));
  EXPECT_EQ(buf.Value(1, 1), Variant(int32_t{2}));
}

}  // namespace
}  // namespace nubra
