#pragma once
// Test support for the grid binder: a form with a real DBGrid shown offscreen,
// a host that records the binder's events and answers as scripted, and small
// record sets.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gridbinder/clsGrid.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/forms/App.h"
#include "platform/forms/Form.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridTesting.h"
#include "platform/testing/BackendFixture.h"
#include "platform/testing/SampleDatabase.h"
#include "platform/testing/TestSupport.h"

namespace nubra::bindertesting {

struct GridForm : Form {
  GridForm() : Form(u"frmBinder") {
    EnsureGuiApplication();
    SetClientSize(9000, 3600);
    dbg.Move(0, 0, 9000, 3600);
    Show();
    DoEvents();
  }
  DBGrid dbg{*this, u"dbgData"};
};

// Records every event as text ("GridAction(12)", "ErrorOccur(24,1,message)")
// and answers as scripted.
class RecordingHost : public clsGridEvents {
 public:
  std::vector<std::string> log;
  // Cancel left in GridAction for an action code.
  std::map<int32_t, int16_t> cancel;
  // Run inside GridAction for an action code.
  std::map<int32_t, std::function<void()>> run;
  // Fills GetAppendData's Datas (unset: left as it is).
  std::function<void(const std::vector<std::u16string>&, std::vector<Variant>&)> append;
  int32_t appendCalls = 0;
  std::vector<std::string> messages;  // ErrorOccur texts

  // The entries whose text starts with `prefix`.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : log)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }

  void GridAction(int32_t ACTION, const Variant&, int16_t& Cancel) override {
    log.push_back("GridAction(" + std::to_string(ACTION) + ")");
    if (auto it = run.find(ACTION); it != run.end()) it->second();
    if (auto it = cancel.find(ACTION); it != cancel.end()) Cancel = it->second;
  }
  void ErrorOccur(int32_t ACTION, int16_t iErrNO, std::u16string& sErrMsg) override {
    log.push_back("ErrorOccur(" + std::to_string(ACTION) + "," + std::to_string(iErrNO) + ")");
    messages.push_back(ToUtf8(sErrMsg));
  }
  void GetAppendData(int16_t, std::vector<std::u16string>& Fields,
                     std::vector<Variant>& Datas) override {
    ++appendCalls;
    if (append) append(Fields, Datas);
  }
  void ColumnsReady() override { log.push_back("ColumnsReady"); }
};

// A fabricated record set with `n` rows: 編號 (Integer, key), 名稱 (VarChar 10),
// 價格 (Double), 日期 (Date, nullable), RowID (SmallInt) when asked.
inline Ref<ADODB::Recordset> Rows(int32_t n, ADODB::LockTypeEnum lock = ADODB::adLockOptimistic,
                                  bool withRowID = false) {
  auto rs = MakeRef<ADODB::Recordset>();
  rs->AppendField(u"編號", ADODB::adInteger, 4, ADODB::adFldKeyColumn);
  rs->AppendField(u"名稱", ADODB::adVarChar, 10, ADODB::adFldIsNullable);
  rs->AppendField(u"價格", ADODB::adDouble, 8, ADODB::adFldIsNullable);
  rs->AppendField(u"日期", ADODB::adDate, 8, ADODB::adFldIsNullable);
  if (withRowID) rs->AppendField(u"RowID", ADODB::adSmallInt, 2, ADODB::adFldIsNullable);
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, lock);
  for (int32_t i = 1; i <= n; ++i) {
    rs->AddNew();
    rs->SetFieldValue(0, Variant(i));
    rs->SetFieldValue(1, Variant(u"n" + FromUtf8(std::to_string(i))));
    rs->SetFieldValue(2, Variant(i * 1.5));
    rs->SetFieldValue(3, Variant::Null());
    if (withRowID) rs->SetFieldValue(4, Variant(static_cast<int16_t>(i)));
    rs->Update();
  }
  if (lock == ADODB::adLockBatchOptimistic) rs->UpdateBatch();
  if (n > 0) rs->MoveFirst();
  return rs;
}

inline std::string Text(const Variant& v) { return gridtesting::Show(v); }

using nubra::testing::BackendTestName;
using nubra::testing::OnBackend;

}  // namespace nubra::bindertesting
