/*
 * Tests the upload checks at two levels: on rows changed in memory after reading, and through
 * ReadUploadRows on a record set, which shows that reading applies the checks. The RefusalOf
 * overloads turn a refusal into its text, so a case compares one string and "" means accepted. The
 * limit on pictures comes from environment variables, which the fixture sets and clears around
 * each test.
 */
#include "ecserver/store/UploadChecks.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <limits>

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/core/ComError.h"
#include "platform/testing/TestSupport.h"

namespace nubra::ec {
namespace {

using testing::MakeUpload;
using testing::Picture;
using testing::Row;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets upload field `field` (by name) of row `row` (from 1).
void Put(ADODB::Recordset& rs, int row, const char* field, Variant value) {
  // Move counts from the current record, so the cursor goes to the first one before stepping: row
  // 2 moves by 1.
  rs.MoveFirst();
  rs.Move(row - 1);
  rs.SetFieldValue(rs.FieldIndex(Variant(FromUtf8(field))), std::move(value));
  rs.Update();
}

// The description of the refusal `check` raises, or "" when it passes.
std::string RefusalOf(const std::function<void()>& check) {
  // A ComError with another number fails the test but still returns its text; an exception of
  // another type passes through to the test.
  try {
    check();
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), kUploadRefused) << ToUtf8(e.Description());
    return ToUtf8(e.Description());
  }
  return {};
}
// Goes through the reader, so it also covers the reader's call of the checks.
std::string RefusalOf(ADODB::Recordset& rs) {
  return RefusalOf([&] { ReadUploadRows(rs); });
}
// Goes straight to the checks, for values set in the rows after reading.
std::string RefusalOf(const std::vector<UploadRow>& rows) {
  return RefusalOf([&] { CheckUploadRows(rows); });
}

// The settings of the test: none but what the environment gives.
class UploadChecksTest : public ::testing::Test {
 protected:
  // An empty directory keeps the settings of the machine from changing the limit.
  void SetUp() override { setenv("NUBRA_SETTINGS_DIR", dir_.Path().c_str(), 1); }
  void TearDown() override {
    // The environment belongs to the process, so a value left here would reach the tests that
    // follow.
    unsetenv("NUBRA_SETTINGS_DIR");
    unsetenv("NUBRA_EC_MAXPICTUREMB");
  }
  nubra::testing::TempDir dir_;
};

// Finds the index by name, so the cases do not depend on the constants in UploadChecks.cpp. An
// unknown name fails the test and yields 0, which keeps the index within the fields.
size_t FieldAt(std::string_view name) {
  for (size_t i = 0; i < kUploadFields.size(); ++i)
    if (name == kUploadFields[i].name) return i;
  ADD_FAILURE() << "no field " << name;
  return 0;
}

// Non-finite numbers cannot be put into a record set's field here, but may arrive from
// another implementation of the record set; the rows are checked as they were read.
TEST_F(UploadChecksTest, RefusesAmountsNoShopWouldListNamingRowAndField) {
  struct Case {
    const char* name;
    int row;
    const char* field;
    StoreValue value;
    std::string refusal;  // "" when accepted
  };
  // The minus infinity case fixes the order of the two tests in CheckAmount: it must be reported
  // as not finite, though it is negative too.
  const Case cases[] = {
      {"negative special price", 2, "特價", -0.5,
       "Upload row 2, field \"特價\": the value -0.5 is negative."},
      {"promotion price not a number", 2, "促銷價格", kNaN,
       "Upload row 2, field \"促銷價格\": the value nan is not a finite number."},
      {"infinite quantity", 1, "上架數量", kInf,
       "Upload row 1, field \"上架數量\": the value inf is not a finite number."},
      {"price minus infinity", 1, "售價", -kInf,
       "Upload row 1, field \"售價\": the value -inf is not a finite number."},
      {"negative quantity", 2, "上架數量", -1.0,
       "Upload row 2, field \"上架數量\": the value -1 is negative."},
      {"zero price is a gift, not a fault", 1, "售價", 0.0, ""},
      {"a quantity above the stock is the clerk's choice", 1, "上架數量", 999.0, ""},
      {"Null price", 1, "售價", std::monostate{}, ""},
  };
  auto rs = MakeUpload({{.product = "P1"}, {.product = "P2"}});
  const std::vector<UploadRow> read = ReadUploadRows(*rs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that a bad value from one case cannot cause the refusal in
    // the next.
    std::vector<UploadRow> rows = read;
    rows[c.row - 1].values[FieldAt(c.field)] = c.value;
    EXPECT_EQ(RefusalOf(rows), c.refusal);
  }
}

// The checks run on every upload read, before anything is stored.
TEST_F(UploadChecksTest, ReadingAnUploadRefusesANegativePrice) {
  auto rs = MakeUpload({{.product = "P1"}, {.product = "P2"}});
  // The bad value is in the second row, so the first must pass and the number in the message must
  // count from 1.
  Put(*rs, 2, "售價", Variant(-5.0));
  EXPECT_EQ(RefusalOf(*rs), "Upload row 2, field \"售價\": the value -5 is negative.");
}

TEST_F(UploadChecksTest, APromotionMayNotEndBeforeItStarts) {
  struct Case {
    const char* name;
    Variant start, end;
    std::string refusal;
  };
  // A date is a count of days with the time as its fraction: 46100 is 2026-03-19 and 46100.75 is
  // 18:00 that day. Equal start and end pass, since only an end before the start is refused, and a
  // Null on either side leaves nothing to compare.
  const Case cases[] = {
      {"ends the day before", Variant::Date(46100), Variant::Date(46099),
       "Upload row 1, field \"促銷終止\": the promotion ends (2026-03-18 00:00:00) before it "
       "starts (2026-03-19 00:00:00)."},
      {"ends earlier the same day", Variant::Date(46100.75), Variant::Date(46100.25),
       "Upload row 1, field \"促銷終止\": the promotion ends (2026-03-19 06:00:00) before it "
       "starts (2026-03-19 18:00:00)."},
      {"one day", Variant::Date(46100), Variant::Date(46100), ""},
      {"open end", Variant::Date(46100), Variant::Null(), ""},
      {"open start", Variant::Null(), Variant::Date(46000), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One row with the fixture's own values; the case replaces just the two promotion dates.
    auto rs = MakeUpload({{}});
    Put(*rs, 1, "促銷起始", c.start);
    Put(*rs, 1, "促銷終止", c.end);
    EXPECT_EQ(RefusalOf(*rs), c.refusal);
  }
}

// A delisting row carries the values last committed; none of them is listed again, so
// none may stop the product from leaving the shop.
TEST_F(UploadChecksTest, ADelistingRowIsNotJudgedByItsValues) {
  auto rs = MakeUpload({{.listed = false, .product = "P1"}});
  // On a listed row the price alone would be refused, and so would the period, which ends 100 days
  // before it starts. Both are passed over because the row is not listed.
  Put(*rs, 1, "售價", Variant(-5.0));
  Put(*rs, 1, "促銷起始", Variant::Date(46100));
  Put(*rs, 1, "促銷終止", Variant::Date(46000));
  EXPECT_EQ(RefusalOf(*rs), "");
}

TEST_F(UploadChecksTest, APictureLargerThanTheSettingIsRefusedByRowAndField) {
  // The blanks around the number are accepted, and 1 MB gives 1 << 20 = 1,048,576 bytes.
  setenv("NUBRA_EC_MAXPICTUREMB", " 1 ", 1);
  EXPECT_EQ(MaxPictureBytes(), 1048576u);
  // The two sizes lie on either side of the limit: exactly 1,048,576 bytes pass, one byte more is
  // refused.
  const std::string fits(1048576, 'x'), tooBig(1048577, 'x');
  auto ok = MakeUpload({{.large = Picture{"a.jpg", fits}, .small = Picture{"b.jpg", fits}}});
  EXPECT_EQ(RefusalOf(*ok), "");
  auto large =
      MakeUpload({{.product = "P1"}, {.product = "P2", .large = Picture{"a.jpg", tooBig}}});
  // Picture 0 is reported under the first picture field and picture 1, below, under the second.
  EXPECT_EQ(RefusalOf(*large),
            "Upload row 2, field \"Graphic1\": the picture \"a.jpg\" has 1048577 bytes, more "
            "than the 1 MB (1048576 bytes) that the setting EC/MaxPictureMB allows.");
  auto small = MakeUpload({{.small = Picture{"b.png", tooBig}}});
  EXPECT_NE(RefusalOf(*small).find("Upload row 1, field \"Grpahic2\": the picture \"b.png\""),
            std::string::npos);
}

TEST_F(UploadChecksTest, TheDefaultLimitIsTwentyMegabytesAndABadSettingIsNamed) {
  // Neither the environment nor the empty settings directory has the key here, so the default of
  // 20 applies.
  EXPECT_EQ(MaxPictureBytes(), 20u * 1024 * 1024);
  setenv("NUBRA_EC_MAXPICTUREMB", "", 1);
  EXPECT_EQ(MaxPictureBytes(), 20u * 1024 * 1024) << "empty: the default";
  setenv("NUBRA_EC_MAXPICTUREMB", "2047", 1);
  EXPECT_EQ(MaxPictureBytes(), uint64_t{2047} << 20);
  // 0 and 2048 lie just outside the bounds; "20MB" and "1.5" show that a number at the start of
  // the text is not enough.
  for (const char* bad : {"abc", "0", "-1", "2048", "20MB", "1.5"}) {
    SCOPED_TRACE(bad);
    setenv("NUBRA_EC_MAXPICTUREMB", bad, 1);
    try {
      // Called directly, as RefusalOf expects kUploadRefused while a bad setting raises another
      // number.
      MaxPictureBytes();
      ADD_FAILURE() << "accepted";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), errc::kInvalidProcedureCall);
      EXPECT_EQ(
          ToUtf8(e.Description()),
          std::string("The setting EC/MaxPictureMB is no whole number from 1 to 2047: ") + bad);
    }
  }
}

}  // namespace
}  // namespace nubra::ec
