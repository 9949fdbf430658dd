// Feeds arbitrary criteria to a record set's Filter and Find (bit 0 of the
// first byte: the rest as UTF-16 units, else UTF-8). Criteria are refused
// with 3001 (or 3265 for a field that is not there) or applied; a filter
// shows no more rows than there are, and where Find takes the same criteria
// it stops on the first row the filter shows.
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "platform/ado/Recordset.h"
#include "platform/core/ComError.h"

namespace {

constexpr const char* kTarget = "fuzz_criteria";
using namespace ADODB;
using nubra::Variant;
using nubra::fuzz::Fail;

constexpr int32_t kRows = 6;

Recordset& Rows() {
  static nubra::Ref<Recordset> rs = [] {
    auto r = nubra::MakeRef<Recordset>();
    r->AppendField(u"產品編號", adVarChar, 20);
    r->AppendField(u"品名規格", adVarChar, 40, adFldIsNullable);
    r->AppendField(u"售價", adDouble, 0, adFldIsNullable);
    r->AppendField(u"異動日期", adDate, 0, adFldIsNullable);
    r->AppendField(u"上架", adBoolean);
    r->AppendField(u"n", adInteger, 0, adFldIsNullable);
    r->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
    const struct {
      const char16_t *id, *name;
      double price, date;
      bool shown;
      int32_t n;
    } rows[kRows] = {
        {u"A1", u"apple", 10, 45292, true, 1},      {u"A2", u"banana", 20, 45293, false, -5},
        {u"a3", u"it's", 30.5, 45294.5, true, 0},   {u"B4", u"", -1e300, 2958465, false, 7},
        {u"產品", u"蘋果*?%", 0, -657434, true, 9}, {u"Z", nullptr, 0, 0, false, 0},
    };
    auto all =
        nubra::MakeArray({Variant(0), Variant(1), Variant(2), Variant(3), Variant(4), Variant(5)});
    for (const auto& row : rows) {
      bool nulls = row.name == nullptr;
      r->AddNew(all,
                nubra::MakeArray({Variant(row.id), nulls ? Variant::Null() : Variant(row.name),
                                  nulls ? Variant::Null() : Variant(row.price),
                                  nulls ? Variant::Null() : Variant::Date(row.date),
                                  Variant(row.shown), nulls ? Variant::Null() : Variant(row.n)}));
    }
    r->UpdateBatch();
    return r;
  }();
  return *rs;
}

bool Expected(const nubra::ComError& e) {
  return e.Number() == nubra::errc::kAdoArgumentsWrong ||
         e.Number() == nubra::errc::kAdoItemNotFound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = nubra::fuzz::SplitFirst(data, size);
  const std::u16string criteria = nubra::fuzz::TextOf(in.data, in.size, in.selector & 1);
  Recordset& rs = Rows();
  rs.SetFilter(Variant(int32_t{adFilterNone}));
  bool filtered = false;
  int32_t count = -1;
  Variant first;
  try {
    rs.SetFilter(Variant(criteria));
    filtered = true;
    count = rs.RecordCount();
    if (count < 0 || count > kRows) Fail(kTarget, "a filter shows more rows than there are");
    if (count > 0) {
      rs.MoveFirst();
      first = rs.Bookmark();
    }
    int32_t walked = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) ++walked;
    if (walked != count) Fail(kTarget, "the rows walked are not the rows counted");
  } catch (const nubra::ComError& e) {
    if (!Expected(e)) Fail(kTarget, "a filter refused with another error");
  }
  rs.SetFilter(Variant(int32_t{adFilterNone}));
  if (rs.RecordCount() != kRows) Fail(kTarget, "clearing the filter does not show every row");
  rs.MoveFirst();
  try {
    rs.Find(criteria);
    if (filtered && count == 0 && !rs.IsEOF()) Fail(kTarget, "Find stops where Filter sees none");
    if (filtered && count > 0 && (rs.IsEOF() || !(rs.Bookmark() == first)))
      Fail(kTarget, "Find stops elsewhere than on the filter's first row");
  } catch (const nubra::ComError& e) {
    if (!Expected(e)) Fail(kTarget, "Find refused with another error");
  }
  return 0;
}
