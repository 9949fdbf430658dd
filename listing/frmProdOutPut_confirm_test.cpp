// Confirming the listing: the pending rows checked and uploaded with their
// pictures' bytes to the recording EC server component, then committed and
// saved; every failure keeps the pending changes and a later confirm succeeds.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "listing/ListStore.h"
#include "listing/ListingRows.h"
#include "listing/UploadFixture_test.h"
#include "listing/frmProdOutPut.h"
#include "platform/core/DateTime.h"
#include "platform/forms/Screen.h"

namespace nubra {
namespace {

using namespace listfield;
using namespace nubra::testing;  // the upload fixture and its helpers

// Upload positions.
constexpr size_t kListedAt = 0, kNumberAt = 2, kPriceAt = 5, kLargeAt = 8, kSmallAt = 9,
                 kBytes1At = 15, kBytes2At = 16;

// Adds products through the host's selection on the new-row line.
void Choose(UploadFixture& f, frmProdOutPut& w, const std::vector<std::u16string>& numbers) {
  f.host->selections.push_back(SelectionOf(numbers));
  StandOn(w, w.mrsList->RecordCount());
  CellActionOn(w, kProductNo);
}

// A chosen product made complete: delisting date and both pictures (written beside the store).
void Complete(UploadFixture& f, frmProdOutPut& w, const std::u16string& number, int n) {
  const std::string large = "new-large" + std::to_string(n) + ".jpg";
  const std::string small = "new-small" + std::to_string(n) + ".bmp";
  WriteTestPicture(f.dir / large, 64 + n, 48, 0x405060, "JPEG");
  WriteTestPicture(f.dir / small, 16, 16 + n, 0x604020, "BMP");
  SetListingRow(w, number,
                {{kDelisting, Variant::Date(DateSerial(2027, 12, 31))},
                 {kLargePicture, Variant(f.PicturePath(large))},
                 {kSmallPicture, Variant(f.PicturePath(small))}});
}

int32_t PendingRows(frmProdOutPut& w) {
  ADODB::Recordset& rs = *w.mrsList;
  rs.SetFilter(Variant(int32_t{ADODB::adFilterPendingRecords}));
  int32_t n = rs.RecordCount();
  rs.SetFilter(Variant(int32_t{ADODB::adFilterNone}));
  return n;
}

// The store read back: product number -> the row's values.
std::map<std::u16string, std::vector<Variant>> StoredRowsOf(UploadFixture& f) {
  std::map<std::u16string, std::vector<Variant>> out;
  auto rs = OpenListRecordset(f.DataPath(), false);
  if (rs->RecordCount() == 0) return out;
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
    EXPECT_EQ(rs->Status(), ADODB::adRecUnmodified);
    std::vector<Variant> row;
    for (int32_t i = 0; i < rs->FieldCount(); ++i) row.push_back(rs->FieldValue(i));
    out[CStr(row[2])] = row;
  }
  return out;
}

TEST(ListingConfirm, NothingPendingClosesAndLeavesTheStore) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  const std::string before = FileContents(f.StorePath());
  PointerRecorder pointers;
  bool open = f.InWindow([&](frmProdOutPut& w) { w.Confirm(); });
  EXPECT_FALSE(open) << "the window closes";
  EXPECT_EQ(FileContents(f.StorePath()), before);
  EXPECT_TRUE(f.Events().empty()) << "no component is created";
  ASSERT_FALSE(pointers.Applied().empty());
  EXPECT_EQ(pointers.Applied().back(), vbDefault);
}

// Two new rows with both pictures, for both EC kinds: the component gets the
// file names and the exact bytes; the store keeps the full paths.
class NewRowsUpload : public ::testing::TestWithParam<int16_t> {};

TEST_P(NewRowsUpload, TheComponentGetsFileNamesAndBytesTheStoreFullPaths) {
  const int16_t kind = GetParam();
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  ScriptedMsgBox boxes;
  bool open = f.InWindow(
      [&](frmProdOutPut& w) {
        Choose(f, w, {u"A001", u"B100"});
        Complete(f, w, u"A001", 0);
        Complete(f, w, u"B100", 1);
        EXPECT_TRUE(w.cmdSure.Enabled());
        ClickControl(w.cmdSure);
      },
      kind);
  EXPECT_FALSE(open);
  EXPECT_TRUE(boxes.Shown().empty());
  ASSERT_EQ(f.Uploads(), 1);
  std::vector<std::u16string> names;
  const Variant fields = GetProperty(f.recorder, u"UploadFields", 0);
  for (const Variant& n : fields.AsArray().Items()) names.push_back(n.AsString());
  EXPECT_EQ(names, (std::vector<std::u16string>{
                       u"上架", u"異動日期", u"產品編號", u"品名規格", u"下架日期", u"售價", u"特價",
                       u"產品描述", u"大圖示", u"小圖示", u"促銷價格", u"促銷起始", u"促銷終止",
                       u"上架數量", u"異動人員", u"Graphic1", u"Grpahic2"}));
  auto rows = f.UploadRows(0);
  ASSERT_EQ(rows.size(), 2u);
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const auto& row = rows[static_cast<size_t>(n)];
    const std::string large = "new-large" + std::to_string(n) + ".jpg";
    const std::string small = "new-small" + std::to_string(n) + ".bmp";
    EXPECT_EQ(row[kNumberAt], Variant(n == 0 ? u"A001" : u"B100"));
    EXPECT_EQ(row[kListedAt], Variant(true));
    EXPECT_EQ(row[kLargeAt], Variant(FromUtf8(large))) << "the file name only";
    EXPECT_EQ(row[kSmallAt], Variant(FromUtf8(small)));
    EXPECT_EQ(BytesOf(row[kBytes1At]), BytesOfFile(f.dir / large));
    EXPECT_EQ(BytesOf(row[kBytes2At]), BytesOfFile(f.dir / small));
    EXPECT_FALSE(BytesOf(row[kBytes1At]).empty());
  }
  auto stored = StoredRowsOf(f);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[u"A001"][8], Variant(f.PicturePath("new-large0.jpg"))) << "the full path";
  EXPECT_EQ(stored[u"B100"][9], Variant(f.PicturePath("new-small1.bmp")));

  // The call as the contract has it; the credentials reach the component from
  // the settings and are written nowhere.
  auto events = f.Events();
  const std::u16string progId = kind == 0 ? u"QarnOnTable.OnTable" : u"prjStdEC.ECObject";
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front().rfind(u"create " + progId, 0), 0u);
  EXPECT_EQ(events.back().rfind(u"release " + progId, 0), 0u);
  const auto call = std::find_if(events.begin(), events.end(),
                                 [](const auto& e) { return e.rfind(u"call ", 0) == 0; });
  ASSERT_NE(call, events.end());
  EXPECT_NE(call->find(kind == 0 ? u"OnTable(String (hidden), String (hidden), ref Object Recordset)"
                                 : u"OnTable(ref Object Recordset)"),
            std::u16string::npos)
      << ToUtf8(*call);
  for (const auto& e : events) {
    EXPECT_EQ(e.find(FromUtf8(nubra::testing::kTestPassword)), std::u16string::npos) << ToUtf8(e);
    EXPECT_EQ(e.find(FromUtf8(nubra::testing::kTestUser)), std::u16string::npos) << ToUtf8(e);
  }
  if (kind == 0) {
    EXPECT_TRUE(CBool(GetProperty(f.recorder, u"CredentialsAsSet")));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NewRowsUpload, ::testing::Values(int16_t{0}, int16_t{127}),
                         [](const auto& info) { return "Kind" + std::to_string(info.param); });

// A modified row sends Null for paths it did not change; a changed path (also
// one changed only in letter case) goes as its file name with its bytes; a
// deleted row goes unlisted without pictures.
TEST(ListingConfirm, ModifiedAndDeletedRowsFollowTheirRules) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();  // A001, B100, C210, each with large<n>.bmp and small<n>.jpg
  WriteTestPicture(f.dir / "replaced.jpg", 30, 30, 0x00ff00, "JPEG");
  // A name differing only in letter case is another file here.
  WriteTestPicture(f.dir / "SMALL1.jpg", 12, 12, 0x0000ff, "JPEG");
  bool open = f.InWindow([&](frmProdOutPut& w) {
    SetListingRow(w, u"A001", {{kPrice, Variant(30.0)}});
    SetListingRow(w, u"B100", {{kLargePicture, Variant(f.PicturePath("replaced.jpg"))},
                               {kSmallPicture, Variant(f.PicturePath("SMALL1.jpg"))}});
    ADODB::Recordset& rs = *w.mrsList;
    rs.MoveLast();
    rs.Delete();
    w.mclsGrid->ReBind();
    w.UpdateSureButton();
    ClickControl(w.cmdSure);
  });
  EXPECT_FALSE(open);
  ASSERT_EQ(f.Uploads(), 1);
  auto rows = f.UploadRows(0);
  ASSERT_EQ(rows.size(), 3u);
  std::map<std::u16string, std::vector<Variant>> by;
  for (auto& r : rows) by[CStr(r[kNumberAt])] = r;
  // Modified, paths unchanged.
  EXPECT_EQ(by[u"A001"][kPriceAt], Variant(30.0));
  for (size_t at : {kLargeAt, kSmallAt, kBytes1At, kBytes2At})
    EXPECT_TRUE(by[u"A001"][at].IsNull()) << "A001 position " << at;
  // Modified, the large picture replaced.
  EXPECT_EQ(by[u"B100"][kLargeAt], Variant(u"replaced.jpg"));
  EXPECT_EQ(BytesOf(by[u"B100"][kBytes1At]), BytesOfFile(f.dir / "replaced.jpg"));
  EXPECT_EQ(by[u"B100"][kSmallAt], Variant(u"SMALL1.jpg"));
  EXPECT_EQ(BytesOf(by[u"B100"][kBytes2At]), BytesOfFile(f.dir / "SMALL1.jpg"));
  // Deleted: its last committed values, unlisted, no pictures.
  EXPECT_EQ(by[u"C210"][kListedAt], Variant(false));
  EXPECT_EQ(by[u"C210"][kPriceAt], Variant(350.0));
  for (size_t at : {kLargeAt, kSmallAt, kBytes1At, kBytes2At})
    EXPECT_TRUE(by[u"C210"][at].IsNull()) << "C210 position " << at;
  auto stored = StoredRowsOf(f);
  EXPECT_EQ(stored.size(), 2u) << "the deleted row is gone from the store";
  EXPECT_EQ(stored[u"B100"][8], Variant(f.PicturePath("replaced.jpg")));
}

// Each failed check: its message, the pointer back to normal, the grid on the
// failing row, nothing sent, the changes still pending; then the correction
// and, at the end, a successful confirm.
TEST(ListingConfirm, FailedChecksKeepThePendingChangesUntilCorrected) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  WriteTestPicture(f.dir / "l.jpg", 10, 10, 0x111111, "JPEG");
  WriteTestPicture(f.dir / "s.bmp", 10, 10);
  PointerRecorder pointers;
  ScriptedMsgBox boxes;
  bool open = f.InWindow(
      [&](frmProdOutPut& w) {
        Choose(f, w, {u"C211"});  // no description for the code "Z"
        struct Step {
          const char* name;
          std::u16string message;
          std::vector<std::pair<std::u16string_view, Variant>> correction;
          Control* focus;
        };
        const Step steps[] = {
            {"no large picture", u"請輸入大圖示!", {{kLargePicture, Variant(f.PicturePath("l.jpg"))}},
             &w.imgPic0},
            {"no small picture", u"請輸入小圖示!", {{kSmallPicture, Variant(f.PicturePath("s.bmp"))}},
             &w.imgPic1},
            {"no delisting date", u"請輸入下架日期!",
             {{kDelisting, Variant::Date(DateSerial(2027, 3, 1))}}, &w.datEnd},
            {"no description", u"請輸入產品描述!", {{kDescription, Variant(u"零食")}},
             &w.txtProdDetail},
        };
        const int32_t pending = PendingRows(w);
        for (const Step& s : steps) {
          SCOPED_TRACE(s.name);
          StandOn(w, 0);
          f.host->ClearCalls();
          ClickControl(w.cmdSure);
          EXPECT_TRUE(w.Visible());
          EXPECT_EQ(f.host->Messages(), std::vector<std::u16string>{s.message});
          EXPECT_EQ(pointers.Applied().back(), vbDefault);
          EXPECT_EQ(CellValue(w.dbgData, kProductNo), Variant(u"C211")) << "the failing row";
          EXPECT_EQ(PendingRows(w), pending);
          EXPECT_EQ(w.mrsList->Filter(), Variant(int32_t{ADODB::adFilterNone}));
          EXPECT_EQ(f.Uploads(), 0);
          for (const auto& b : boxes.Shown()) ADD_FAILURE() << "no message box on a failed check: " << ToUtf8(b.prompt);
          EXPECT_TRUE(w.cmdSure.Enabled() && w.cmdAbort.Enabled());
          if (s.focus) {
            EXPECT_EQ(w.ActiveControl(), s.focus);
          }
          SetListingRow(w, u"C211", s.correction);
        }
        ClickControl(w.cmdSure);
      },
      127, u"Z");
  EXPECT_FALSE(open);
  ASSERT_EQ(f.Uploads(), 1);
  EXPECT_EQ(f.UploadRows(0).size(), 1u);
  EXPECT_EQ(StoredRowsOf(f).size(), 4u);
}

// A modified row whose picture path was emptied is refused like a new one,
// instead of failing later on a picture without a name.
TEST(ListingConfirm, AModifiedRowNeedsBothPicturePaths) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  bool open = f.InWindow([&](frmProdOutPut& w) {
    SetListingRow(w, u"B100", {{kSmallPicture, Variant(u"")}});
    ClickControl(w.cmdSure);
    EXPECT_EQ(f.host->Messages(), std::vector<std::u16string>{u"請輸入小圖示!"});
    EXPECT_EQ(CellValue(w.dbgData, kProductNo), Variant(u"B100"));
    SetListingRow(w, u"B100", {{kSmallPicture, Variant(f.PicturePath("small0.jpg"))}});
    ClickControl(w.cmdSure);
  });
  EXPECT_FALSE(open);
  EXPECT_EQ(f.Uploads(), 1);
}

// A picture that cannot be read for the upload (a missing file, a file that is
// no picture, one larger than EC/MaxPictureMB, which is not read) stops the
// confirmation with the file's name and the reason; the row keeps its values.
TEST(ListingConfirm, AnUnreadablePictureStopsWithItsNameAndReason) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  std::ofstream(f.dir / "notes.jpg") << "no picture";
  // Past the default limit of 20 MB by a byte, the rest a hole.
  WriteTestPicture(f.dir / "huge.jpg", 10, 10, 0x102030, "JPEG");
  ASSERT_EQ(::truncate((f.dir / "huge.jpg").c_str(), (off_t{20} << 20) + 1), 0);
  ScriptedMsgBox boxes({vbYes, vbCancel});
  PointerRecorder pointers;
  bool open = f.InWindow([&](frmProdOutPut& w) {
    struct Case {
      std::string file;
      std::u16string reason;
    };
    for (const Case& c :
         {Case{"gone.jpg", u"File not found"}, Case{"notes.jpg", u"Invalid picture"},
          Case{"huge.jpg", u"圖檔大小 20971521 位元組, 超過上限 20 MB (設定 EC/MaxPictureMB)"}}) {
      SCOPED_TRACE(c.file);
      SetListingRow(w, u"A001", {{kLargePicture, Variant(f.PicturePath(c.file))}});
      const size_t shown = boxes.Shown().size();
      ClickControl(w.cmdSure);
      ASSERT_EQ(boxes.Shown().size(), shown + 1);
      const MsgBoxRequest& box = boxes.Shown().back();
      EXPECT_EQ(box.prompt, u"無法讀取圖檔-" + FromUtf8(c.file) + u"! 因為: \r\r" + c.reason);
      EXPECT_EQ(box.buttons, vbYesNoCancel);
      EXPECT_TRUE(w.Visible());
      EXPECT_EQ(pointers.Applied().back(), vbDefault);
      EXPECT_EQ(PendingRows(w), 1);
      EXPECT_EQ(f.Uploads(), 0);
      ADODB::Recordset& list = *w.mrsList;  // on the failing row
      EXPECT_EQ(list.FieldValue(list.FieldIndex(Variant(kLargePicture))),
                Variant(f.PicturePath(c.file)));
    }
    SetListingRow(w, u"A001", {{kLargePicture, Variant(f.PicturePath("large2.bmp"))}});
    ClickControl(w.cmdSure);
  });
  EXPECT_FALSE(open);
  EXPECT_EQ(f.Uploads(), 1);
}

TEST(ListingConfirm, AnotherKindCommitsAndSavesWithoutACall) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  bool open = f.InWindow(
      [&](frmProdOutPut& w) {
        SetListingRow(w, u"A001", {{kPrice, Variant(77.0)}});
        ClickControl(w.cmdSure);
      },
      5);
  EXPECT_FALSE(open);
  EXPECT_TRUE(f.Events().empty());
  EXPECT_EQ(StoredRowsOf(f)[u"A001"][5], Variant(77.0));
}

// An upload error keeps every change: the next confirm sends the same rows.
// While the error is shown the confirmation cannot start again.
TEST(ListingConfirm, AnUploadErrorKeepsTheChangesForTheNextConfirm) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  f.StoreListing();
  const std::string before = FileContents(f.StorePath());
  ScriptedMsgBox boxes;
  f.FailOnTable(5001, u"伺服器忙碌");
  bool open = f.InWindow([&](frmProdOutPut& w) {
    SetListingRow(w, u"A001", {{kPrice, Variant(31.0)}});
    SetListingRow(w, u"C210", {{kPrice, Variant(351.0)}});
    bool checkedDuringBox = false;
    boxes.OnShow = [&](const MsgBoxRequest&) {
      checkedDuringBox = true;
      EXPECT_FALSE(w.cmdSure.Enabled());
      EXPECT_FALSE(w.cmdAbort.Enabled());
      w.Confirm();  // a second start while the first runs does nothing
      w.Abort();
      EXPECT_TRUE(w.Visible());
    };
    ClickControl(w.cmdSure);
    boxes.OnShow = nullptr;
    EXPECT_TRUE(checkedDuringBox);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].prompt, u"無法上傳資料! 因為: \r\r伺服器忙碌");
    EXPECT_EQ(boxes.Shown()[0].buttons, vbYesNoCancel);
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(PendingRows(w), 2);
    EXPECT_EQ(w.mrsList->Filter(), Variant(int32_t{ADODB::adFilterNone}));
    EXPECT_EQ(FileContents(f.StorePath()), before) << "neither committed nor saved";
    CallMethod(f.recorder, u"FailWith", u"OnTable", 0);
    ClickControl(w.cmdSure);
  });
  EXPECT_FALSE(open);
  ASSERT_EQ(f.Uploads(), 2) << "the failed call and the retry";
  auto first = f.UploadRows(0), second = f.UploadRows(1);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(StoredRowsOf(f)[u"C210"][5], Variant(351.0));
}

// A store that cannot be written (a folder stands where its file must go):
// the upload has happened, so cancel asks first, and the next confirm saves
// without uploading again.
TEST(ListingConfirm, ASaveFailureIsRetriedByTheNextConfirm) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  ScriptedMsgBox boxes({vbOK, vbNo, vbNo});
  bool open = f.InWindow([&](frmProdOutPut& w) {
    Choose(f, w, {u"B100"});
    Complete(f, w, u"B100", 0);
    std::filesystem::create_directory(f.StorePath());
    ClickControl(w.cmdSure);
    EXPECT_TRUE(w.Visible());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    const std::u16string path = ListStorePath(f.DataPath());
    EXPECT_EQ(boxes.Shown()[0].prompt.rfind(path + u" 無法存檔!\r\n因為：\r\r", 0), 0u)
        << ToUtf8(boxes.Shown()[0].prompt);
    EXPECT_GT(boxes.Shown()[0].prompt.size(), (path + u" 無法存檔!\r\n因為：\r\r").size())
        << "the reason follows";
    EXPECT_EQ(boxes.Shown()[0].buttons, vbOKOnly);
    EXPECT_EQ(f.Uploads(), 1);

    // Cancel asks; No keeps the window.
    ClickControl(w.cmdAbort);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].prompt, u"資料已上傳, 但" + path + u"尚未存檔! 確定要離開嗎?");
    EXPECT_EQ(boxes.Shown()[1].buttons, vbYesNo + vbExclamation);
    EXPECT_TRUE(w.Visible());
    // The window's close box asks the same.
    CloseFromTitleBar(w);
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[2].prompt, boxes.Shown()[1].prompt);
    EXPECT_TRUE(w.Visible());

    EXPECT_TRUE(w.cmdSure.Enabled()) << "nothing is pending, but the store is to be written";
    std::filesystem::remove(f.StorePath());
    ClickControl(w.cmdSure);
  });
  EXPECT_FALSE(open);
  EXPECT_EQ(f.Uploads(), 1) << "nothing is uploaded twice";
  auto stored = StoredRowsOf(f);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[u"B100"][3], Variant(u"保溫杯 500ml 不鏽鋼"));
}

TEST(ListingConfirm, CancelAfterAnUnsavedUploadLeavesOnYes) {
  UploadFixture f;
  ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
  ScriptedMsgBox boxes({vbOK, vbYes});
  bool open = f.InWindow([&](frmProdOutPut& w) {
    Choose(f, w, {u"B100"});
    Complete(f, w, u"B100", 0);
    std::filesystem::create_directory(f.StorePath());
    ClickControl(w.cmdSure);
    ClickControl(w.cmdAbort);
    EXPECT_FALSE(w.Visible());
  });
  EXPECT_FALSE(open);
  EXPECT_EQ(boxes.Shown().size(), 2u);
}

// Upload failures that reach the user with their first cause: credentials the
// settings do not give, and a component that cannot be created.
TEST(ListingConfirm, UploadFailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::function<void(UploadFixture&)> arrange;
    std::u16string reason;
  };
  const Case cases[] = {
      {"no credentials in the settings",
       [](UploadFixture& f) {
         unsetenv("NUBRA_EC_KIND0USER");
         unsetenv("NUBRA_EC_KIND0PASSWORD");
         std::filesystem::create_directories(f.dir / "settings");
         std::ofstream(f.dir / "settings" / "nubra.ini") << "[EC]\nKind0User=\nKind0Password=\n";
         std::filesystem::permissions(f.dir / "settings" / "nubra.ini",
                                      std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_write);
       },
       u"The EC server credentials of kind 0 are not set: give the settings EC/Kind0User and "
       u"EC/Kind0Password."},
      {"a component that is not registered",
       [](UploadFixture& f) {
         setenv("NUBRA_REGISTRY", (f.dir / "other-registry").c_str(), 1);
         setenv("NUBRA_RECORDER_PROGIDS", "prjStdEC.ECObject", 1);
         RegisterServerFile(NUBRA_RECORDER_PATH);
       },
       u"QarnOnTable.OnTable cannot be created on this machine: ActiveX component can't create "
       u"object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFixture f;
    ASSERT_TRUE(f.HasDatabase()) << f.SkipReason();
    f.StoreListing();
    c.arrange(f);
    ScriptedMsgBox boxes;
    bool open = f.InWindow(
        [&](frmProdOutPut& w) {
          SetListingRow(w, u"A001", {{kPrice, Variant(26.0)}});
          ClickControl(w.cmdSure);
          EXPECT_EQ(PendingRows(w), 1);
        },
        0);
    EXPECT_TRUE(open);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].prompt, u"無法上傳資料! 因為: \r\r" + c.reason);
    EXPECT_EQ(f.Uploads(), 0);
  }
}

}  // namespace
}  // namespace nubra
