#pragma once
// Test support for the binder's grid notifications and its tip window: a host
// that records every GridAction with its Indentify and answers SetColumnState
// from a table, and a bound form over a small fabricated record set with a
// text, a numeric and a Boolean column.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gridbinder/BinderFixture_test.h"
#include "platform/forms/PictureBox.h"

namespace nubra::bindertesting {

// A value as the event lists write it; arrays as Array(a,b,...).
inline std::string Shown(const Variant& v) {
  if (!v.IsArray()) return Text(v);
  std::string out = "Array(";
  const auto& items = v.AsArray().Items();
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + Text(items[i]);
  return out + ")";
}

class EventHost : public RecordingHost {
 public:
  struct Seen {
    int32_t action;
    Variant indentify;
  };
  std::vector<Seen> actions;
  // SetColumnState answers by column name: HeadLine and Datas.
  std::map<std::u16string, std::pair<Variant, Variant>> tips;
  std::vector<std::u16string> tipRequests;
  // Run inside SetColumnState after the answer is filled in.
  std::function<void(Variant& HeadLine, Variant& Datas)> tipHook;

  void GridAction(int32_t ACTION, const Variant& Indentify, int16_t& Cancel) override {
    actions.push_back({ACTION, Indentify});
    RecordingHost::GridAction(ACTION, Indentify, Cancel);
  }
  void SetColumnState(std::u16string ColumnName, Variant& HeadLine, Variant& Datas) override {
    tipRequests.push_back(ColumnName);
    if (auto it = tips.find(ColumnName); it != tips.end()) {
      HeadLine = it->second.first;
      Datas = it->second.second;
    }
    if (tipHook) tipHook(HeadLine, Datas);
  }
  // The GridActions with codes in `codes`, as "code:Indentify", in order.
  std::vector<std::string> Codes(const std::set<int32_t>& codes) const {
    std::vector<std::string> out;
    for (const auto& a : actions)
      if (codes.count(a.action)) out.push_back(std::to_string(a.action) + ":" + Shown(a.indentify));
    return out;
  }
  void Clear() {
    actions.clear();
    log.clear();
    messages.clear();
    tipRequests.clear();
  }
};

// 編號 (Integer, key), 名稱 (VarChar 10), 數量 (SmallInt), 上架 (Boolean),
// 說明 (VarWChar 20, no typing rules); `n` rows, 上架 alternating.
inline Ref<ADODB::Recordset> Items(int32_t n) {
  auto rs = MakeRef<ADODB::Recordset>();
  rs->AppendField(u"編號", ADODB::adInteger, 4, ADODB::adFldKeyColumn);
  rs->AppendField(u"名稱", ADODB::adVarChar, 10, ADODB::adFldIsNullable);
  rs->AppendField(u"數量", ADODB::adSmallInt, 2, ADODB::adFldIsNullable);
  rs->AppendField(u"上架", ADODB::adBoolean, 2, ADODB::adFldIsNullable);
  rs->AppendField(u"說明", ADODB::adVarWChar, 20, ADODB::adFldIsNullable);
  rs->Open(Variant::Missing(), Variant::Missing(), ADODB::adOpenStatic, ADODB::adLockOptimistic);
  for (int32_t i = 1; i <= n; ++i) {
    rs->AddNew();
    rs->SetFieldValue(0, Variant(i));
    rs->SetFieldValue(1, Variant(u"n" + FromUtf8(std::to_string(i))));
    rs->SetFieldValue(2, Variant(static_cast<int16_t>(i * 10)));
    rs->SetFieldValue(3, Variant(i % 2 == 1));
    rs->SetFieldValue(4, Variant(u"d"));
    rs->Update();
  }
  if (n > 0) rs->MoveFirst();
  return rs;
}

// A form with a grid bound through a binder to Items(rows); the grid has the focus.
struct BoundForm {
  explicit BoundForm(int32_t rows = 4) : rs(Items(rows)), drive(form.dbg), input(form.dbg) {
    form.dbg.SetAllowAddNew(true);
    form.dbg.SetAllowDelete(true);
    binder.SetOwner(&host);
    binder.SetGrid(&form.dbg);
    binder.SetRecordset(rs);
    form.dbg.SetFocus();
    DoEvents();
    host.Clear();
  }
  Column& Col(int16_t i) { return form.dbg.GetColumns()[i]; }

  GridForm form;
  EventHost host;
  Ref<ADODB::Recordset> rs;
  clsGrid binder;
  gridtesting::GridDriver drive;
  gridtesting::WidgetInput input;
  int32_t scrollBefore = 0;  // for cases that compare scroll positions
};

// An array variant of texts.
inline Variant Texts(std::initializer_list<const char16_t*> items) {
  std::vector<Variant> v;
  for (const char16_t* s : items) v.emplace_back(std::u16string(s));
  return MakeArray(std::move(v));
}

}  // namespace nubra::bindertesting
