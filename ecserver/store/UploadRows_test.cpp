#include "ecserver/store/UploadRows.h"

#include <gtest/gtest.h>

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/core/ComError.h"

namespace nubra::ec {
namespace {

using testing::MakeUpload;
using testing::Picture;
using testing::Row;

// The description of the refusal of `rs`, or "" when it is read.
std::string RefusalOf(ADODB::Recordset& rs) {
  try {
    ReadUploadRows(rs);
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), kUploadRefused);
    return ToUtf8(e.Description());
  }
  return {};
}

TEST(UploadRows, ReadsEveryFieldAndKeepsThePosition) {
  auto rs = MakeUpload({{.product = "P1", .large = Picture{"a.jpg", "\x89PNG"}},
                        {.listed = false, .product = "P2"}});
  rs->MoveLast();
  const auto rows = ReadUploadRows(*rs);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rs->AbsolutePosition(), 2);
  EXPECT_TRUE(rows[0].Listed());
  EXPECT_FALSE(rows[1].Listed());
  EXPECT_EQ(rows[0].Product(), "P1");
  EXPECT_EQ(rows[0].PictureName(0), "a.jpg");
  EXPECT_EQ(rows[0].PictureName(1), std::nullopt);
  EXPECT_EQ(rows[0].pictures[0], (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
  EXPECT_FALSE(rows[0].pictures[1].has_value());
  EXPECT_EQ(rows[0].values[1], StoreValue(std::string("2025-12-09 12:00:00")));
  EXPECT_EQ(rows[0].values[5], StoreValue(100.0));
  EXPECT_EQ(rows[0].values[14], StoreValue(std::string("王")));
  EXPECT_EQ(rows[0].values[11], StoreValue(std::monostate{}));
}

TEST(UploadRows, AnEmptyUploadHasNoRows) {
  auto rs = MakeUpload({});
  EXPECT_TRUE(ReadUploadRows(*rs).empty());
}

TEST(UploadRows, EachMissingOrMistypedFieldIsRefusedByName) {
  for (int field = 0; field < static_cast<int>(kUploadFields.size()); ++field) {
    auto missing = MakeUpload({{}}, field);
    const std::string name = kUploadFields[field].name;
    EXPECT_NE(RefusalOf(*missing).find("lacks the field \"" + name + "\""), std::string::npos)
        << name;
    const auto wrong = kUploadFields[field].family == FieldFamily::kText ? ADODB::adDouble
                                                                          : ADODB::adVarChar;
    auto mistyped = MakeUpload({{}}, -1, field, wrong);
    EXPECT_NE(RefusalOf(*mistyped).find("\"" + name + "\" has the wrong type"), std::string::npos)
        << name;
  }
}

TEST(UploadRows, HostileOrIncompletePicturesAreRefusedWithTheirRow) {
  struct Case {
    std::optional<Picture> large;
    std::string expected;
  } cases[] = {
      {Picture{"../x.jpg", "x"}, "\"../x.jpg\" is not a plain file name"},
      {Picture{"a/b.jpg", "x"}, "\"a/b.jpg\" is not a plain file name"},
      {Picture{"/tmp/abs.jpg", "x"}, "\"/tmp/abs.jpg\" is not a plain file name"},
      {Picture{"..", "x"}, "\"..\" is not a plain file name"},
      {Picture{"c:\\pics\\a.jpg", "x"}, "is not a plain file name"},
      {Picture{"", "x"}, "\"\" is not a plain file name"},
  };
  for (const Case& c : cases) {
    auto rs = MakeUpload({{.product = "OK"}, {.product = "BAD", .large = c.large}});
    rs->MoveFirst();
    const std::string refusal = RefusalOf(*rs);
    EXPECT_EQ(rs->AbsolutePosition(), 1);  // left on the row it was on
    EXPECT_NE(refusal.find(c.expected), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("row 2"), std::string::npos) << refusal;
  }
  // A name without bytes, and bytes without a name.
  auto nameOnly = MakeUpload({{.large = Picture{"a.jpg", "x"}}});
  nameOnly->SetFieldValue(15, Variant::Null());
  nameOnly->Update();
  EXPECT_NE(RefusalOf(*nameOnly).find("has a name but no bytes"), std::string::npos);
  auto bytesOnly = MakeUpload({{.large = Picture{"a.jpg", "x"}}});
  bytesOnly->SetFieldValue(8, Variant::Null());
  bytesOnly->Update();
  EXPECT_NE(RefusalOf(*bytesOnly).find("has bytes but no name"), std::string::npos);
}

TEST(UploadRows, ANullListedFlagOrEmptyProductIsRefused) {
  auto nullListed = MakeUpload({{}});
  nullListed->SetFieldValue(0, Variant::Null());
  nullListed->Update();
  EXPECT_NE(RefusalOf(*nullListed).find("\"上架\""), std::string::npos);
  auto empty = MakeUpload({{.product = ""}});
  EXPECT_NE(RefusalOf(*empty).find("the product number is empty"), std::string::npos);
}

}  // namespace
}  // namespace nubra::ec
