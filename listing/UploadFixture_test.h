#pragma once
// Test support for the listing window's second half: a private component
// registry holding the recording EC server components, kind 0's credentials as
// settings of the test, the host's product selections as record sets, and
// running a script inside the shown window.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "listing/ListingFixture_test.h"
#include "listing/frmProdOutPut.h"
#include "platform/ado/AdoEnums.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/InProcServer.h"
#include "platform/core/Conversions.h"
#include "platform/forms/App.h"
#include "platform/forms/FormsTesting.h"
#include "platform/grid/GridTesting.h"

namespace nubra::testing {

// The credentials this test run gives kind 0 through the settings' environment
// overrides (not the installed defaults, so that only the settings can supply them).
inline constexpr char kTestUser[] = "listing-test";
inline constexpr char kTestPassword[] = "pw-for-tests-only";

// A record set as the host's selection window returns it: one row per chosen
// product with its number in "idvalue", the first row current.
inline Variant SelectionOf(const std::vector<std::u16string>& numbers) {
  auto rs = MakeRef<ADODB::Recordset>();
  rs->AppendField(u"idvalue", ADODB::adVarChar, 20);
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, ADODB::adLockOptimistic);
  for (const auto& n : numbers) {
    rs->AddNew();
    rs->SetFieldValue(0, Variant(n));
    rs->Update();
  }
  if (!numbers.empty()) rs->MoveFirst();
  return Variant(ObjectRef(rs));
}

class UploadFixture : public ListingFixture {
 public:
  UploadFixture() {
    setenv("NUBRA_REGISTRY", (dir / "registry").c_str(), 1);
    setenv("NUBRA_SETTINGS_DIR", (dir / "settings").c_str(), 1);
    setenv("NUBRA_EC_KIND0USER", kTestUser, 1);
    setenv("NUBRA_EC_KIND0PASSWORD", kTestPassword, 1);
    RegisterServerFile(NUBRA_RECORDER_PATH);
    recorder = CreateObject(u"NubraTest.Recorder");
    CallMethod(recorder, u"Reset");
  }
  ~UploadFixture() {
    for (const char* name : {"NUBRA_REGISTRY", "NUBRA_SETTINGS_DIR", "NUBRA_EC_KIND0USER",
                             "NUBRA_EC_KIND0PASSWORD", "NUBRA_RECORDER_PROGIDS"})
      unsetenv(name);
  }

  // Runs `script` inside the window woken with the fixture's objects; the
  // window is cancelled afterwards if the script left it open. True when the
  // window was still shown after the script (it did not close itself).
  bool InWindow(const std::function<void(frmProdOutPut&)>& script, int16_t kind = 127,
                const std::u16string& description = u"A") {
    ModalDriver driver;
    frmProdOutPut w;
    bool ran = false, open = false;
    driver.Expect([&](Form&) {
      ran = true;
      script(w);
      open = w.Visible();
      if (open) ClickControl(w.cmdAbort);
    });
    w.Wakeup(ObjectRef(host), ObjectRef(conn), DataPath(), u"王小明", kind, u"", description, 0);
    EXPECT_TRUE(ran);
    return open;
  }

  // The recorder's copies of the uploads.
  int32_t Uploads() { return CLng(GetProperty(recorder, u"Uploads")); }
  std::vector<std::vector<Variant>> UploadRows(int32_t i) {
    std::vector<std::vector<Variant>> rows;
    const Variant all = GetProperty(recorder, u"UploadRows", i);
    for (const Variant& r : all.AsArray().Items()) rows.push_back(r.AsArray().Items());
    return rows;
  }
  std::vector<std::u16string> Events() {
    std::vector<std::u16string> out;
    const Variant events = GetProperty(recorder, u"Events");
    for (const Variant& e : events.AsArray().Items()) out.push_back(e.AsString());
    return out;
  }
  void FailOnTable(int32_t number, const std::u16string& text) {
    CallMethod(recorder, u"FailWith", u"OnTable", number, text);
  }

  ObjectRef recorder;
};

// The product numbers of the listing's rows, in order.
inline std::vector<std::u16string> ListedNumbers(frmProdOutPut& w) {
  std::vector<std::u16string> out;
  ADODB::Recordset& rs = *w.mrsList;
  if (rs.RecordCount() == 0) return out;
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) out.push_back(CStr(rs.FieldValue(2)));
  return out;
}

// A cell of the grid's current row by field name.
inline void PutCell(frmProdOutPut& w, std::u16string_view field, Variant value) {
  SetCellValue(w.dbgData, field, std::move(value));
}

// Clicks grid row `row` (the product number column) and lets the window follow
// it as the binder's GridAction 20 does.
inline void StandOn(frmProdOutPut& w, int32_t row) {
  gridtesting::GridDriver(w.dbgData).Click(row, 1);
  int16_t cancel = 0;
  w.GridAction(gridaction::kRowColChange, Variant::Null(), cancel);
}

// The grid's cell action (double-click, F4) on the named column of the current row.
inline void CellActionOn(frmProdOutPut& w, std::u16string_view field) {
  w.dbgData.SetCol(w.dbgData.GetColumns().Item(Variant(field)).ColIndex());
  int16_t cancel = 0;
  w.GridAction(gridaction::kCellAction, Variant(true), cancel);
}

// Sets fields of the listing row holding `number` directly, as a completed
// edit leaves them, and redraws the grid.
inline void SetListingRow(frmProdOutPut& w, std::u16string_view number,
                   const std::vector<std::pair<std::u16string_view, Variant>>& values) {
  ADODB::Recordset& rs = *w.mrsList;
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
    if (CStr(rs.FieldValue(2)) != number) continue;
    for (const auto& [field, value] : values) rs.SetFieldValue(rs.FieldIndex(Variant(field)), value);
    rs.Update();
    w.mclsGrid->ReBind();
    w.UpdateSureButton();
    return;
  }
  ADD_FAILURE() << "no row " << ToUtf8(number);
}

// The file's bytes.
inline std::vector<uint8_t> BytesOfFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> BytesOf(const Variant& v) {
  if (!v.IsByteArray()) return {};
  auto b = v.AsByteArray().Bytes();
  return {b.begin(), b.end()};
}

}  // namespace nubra::testing
