#include "platform/ado/detail/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ado/Field.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetFile.h"
#include "platform/ado/detail/ColumnStore.h"

namespace ADODB::detail {
namespace {

using nubra::Variant;

constexpr uintptr_t kHugePage = 2 << 20;

// Row i's text: `units` units that differ from row to row.
std::u16string TextOf(uint32_t i, size_t units) {
  std::u16string t(units, static_cast<char16_t>(0x4E00 + i % 5000));
  if (units) t[0] = static_cast<char16_t>(u'A' + i % 26);
  return t;
}

// A text column's arena grows from the heap into a mapping of its own and,
// compacted, back: every text stays, and every mapping is given back.
TEST(LargeBuffer, AnArenaMovesBetweenHeapAndMappingWithItsTexts) {
  const size_t before = LargeBufferBytes();
  constexpr uint32_t kRows = 3000;
  constexpr size_t kUnits = kLargeBuffer / 2 / 2000;  // some 1.1 times kLargeBuffer in all
  std::vector<std::u16string> want;
  std::vector<bool> null;
  {
    Column c(StoreKind::Text);
    for (uint32_t i = 0; i < kRows; ++i) {
      want.push_back(TextOf(i, i % 7 == 3 ? 0 : kUnits));
      null.push_back(i % 7 == 5);
      if (null.back())
        c.AppendNull();
      else
        c.AppendText(want.back());
    }
    ASSERT_GE(c.ArenaUsed() * sizeof(char16_t), kLargeBuffer);
    EXPECT_GE(LargeBufferBytes() - before, c.ArenaUsed() * sizeof(char16_t));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.TextAt(0).data()) % kHugePage, 0u);
    // Longer values go to the arena's end, shorter ones stay where they were.
    for (uint32_t i = 0; i < kRows; i += 11) {
      want[i] = TextOf(i + 1, i % 2 ? kUnits + 5 : 3);
      c.Set(i, Variant(want[i]));
      null[i] = false;
    }
    Column copy = c;
    std::vector<uint8_t> live(kRows, 0);
    for (uint32_t i = 0; i < kRows; i += 100) live[i] = 1;
    c.Compact(live);
    for (uint32_t i = 0; i < kRows; ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      ASSERT_EQ(copy.IsNull(i), null[i]);
      if (!copy.IsNull(i)) {
        ASSERT_EQ(copy.TextAt(i), want[i]);
      }
      if (live[i] && !c.IsNull(i)) {
        ASSERT_EQ(c.TextAt(i), want[i]);
      }
    }
    // Only the copy's arena is still large.
    EXPECT_LT(c.ArenaUsed() * sizeof(char16_t), kLargeBuffer);
    EXPECT_GE(LargeBufferBytes() - before, copy.ArenaUsed() * sizeof(char16_t));
  }
  EXPECT_EQ(LargeBufferBytes(), before);
}

// A file whose texts need a large arena opens into one sized for them, and
// reads back as it was written.
TEST(LargeBuffer, AFileWithLargeTextsOpensIntoOneMappingPerColumn) {
  auto rs = nubra::MakeRef<Recordset>();
  rs->AppendField(u"產品描述", adLongVarWChar, -1);
  rs->AppendField(u"產品編號", adVarChar, 20, adFldIsNullable);
  rs->Open(Variant::Missing(), Variant::Missing(), adOpenStatic, adLockBatchOptimistic);
  constexpr uint32_t kRows = 1200;
  constexpr size_t kUnits = kLargeBuffer / 2 / 1100;  // some 1.1 times kLargeBuffer
  const Variant fields = nubra::MakeArray({Variant(0), Variant(1)});
  for (uint32_t i = 0; i < kRows; ++i)
    rs->AddNew(fields, nubra::MakeArray({Variant(TextOf(i, kUnits)),
                                         i % 3 ? Variant(TextOf(i, 7)) : Variant::Null()}));
  rs->UpdateBatch();
  const std::vector<uint8_t> image = SaveRecordsetImage(*rs);
  rs->Close();
  const size_t before = LargeBufferBytes();
  auto back = nubra::MakeRef<Recordset>();
  OpenRecordsetImage(*back, image);
  // One mapping for the descriptions, exactly their size; the numbers stay on the heap.
  const size_t arena = kRows * kUnits * sizeof(char16_t);
  EXPECT_GE(LargeBufferBytes() - before, arena);
  EXPECT_LT(LargeBufferBytes() - before, arena + 4096);
  ASSERT_EQ(back->RecordCount(), static_cast<int32_t>(kRows));
  back->MoveFirst();
  for (uint32_t i = 0; i < kRows; ++i, back->MoveNext()) {
    SCOPED_TRACE("row " + std::to_string(i));
    ASSERT_EQ(back->FieldValue(0).AsString(), TextOf(i, kUnits));
    ASSERT_TRUE(back->FieldValue(1) == (i % 3 ? Variant(TextOf(i, 7)) : Variant::Null()));
  }
  EXPECT_EQ(SaveRecordsetImage(*back), image);
  back->Close();
  EXPECT_EQ(LargeBufferBytes(), before);
}

}  // namespace
}  // namespace ADODB::detail
