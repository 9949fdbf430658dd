// The host's data: the SQLite sample made on first start with its pictures, and a
// PostgreSQL database whose password comes from the host's settings file only.

#include "host/HostData.h"

#include <QImage>
#include <QImageReader>

#include "host/SampleData.h"
#include "host/tests/HostFixture_test.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/testing/PgServer.h"

namespace nubra::host::testing {
namespace {

int64_t Count(ADODB::Connection& c, const std::u16string& sql) {
  return CLng(c.Execute(sql)->FieldValue(0));
}

TEST_F(HostTest, FirstStartMakesTheSqliteSampleAndItsPicturesAndTheNextKeepsThem) {
  HostData first = OpenSqlite();
  EXPECT_TRUE(first.createdSample);
  ASSERT_GE(SampleProducts().size(), 200u);
  EXPECT_EQ(Count(*first.connection, u"Select Count(*) From comProduct"),
            static_cast<int64_t>(SampleProducts().size()));
  EXPECT_EQ(Count(*first.connection, U8("Select Count(*) From comProdDetail Where 描述編號 "
                                        "In ('A','B','C','D','E')")),
            static_cast<int64_t>(SampleProducts().size() * 5));
  auto rs = first.connection->Execute(
      U8("Select 品名規格, 建議售價, 現有數量 From comProduct Where 產品編號='B001'"));
  EXPECT_EQ(CStr(rs->FieldValue(0)), U8("保溫杯 小"));
  EXPECT_GT(CDbl(rs->FieldValue(1)), 0);

  // The pictures: a JPEG and a BMP per pictured product, readable as what they claim.
  auto pictures = DrawSamplePictures(first.picturesFolder);
  ASSERT_EQ(pictures.size(), 40u);
  for (const auto& p : pictures) {
    QImageReader reader(QString::fromStdString(p.string()));
    const QByteArray expected = p.extension() == ".jpg" ? "jpeg" : "bmp";
    EXPECT_EQ(reader.format(), expected) << p;
    EXPECT_FALSE(reader.read().isNull()) << p;
  }
  first.connection->Close();
  HostData again = OpenSqlite();
  EXPECT_FALSE(again.createdSample);
  EXPECT_EQ(Count(*again.connection, u"Select Count(*) From comProduct"),
            static_cast<int64_t>(SampleProducts().size()));
}

class PostgresHostData : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    auto& pg = nubra::testing::PgServer::Shared();
    if (!pg.Available()) GTEST_SKIP() << pg.Reason();
    password_ = pg.Password();
    cs_ = FromUtf8("Provider=PostgreSQL;Host=" + pg.SocketDir() + ";Port=" +
                   std::to_string(pg.Port()) + ";Database=" + pg.CreateDatabase() +
                   ";User ID=nubra");
  }
  // The error of opening, or "" when it opened.
  std::string OpenError(const std::u16string& cs, bool create) {
    try {
      OpenHostData(dir_ / "data", cs, create);
      return "";
    } catch (const ComError& e) {
      return e.what();
    }
  }
  std::string password_;
  std::u16string cs_;
};

TEST_F(PostgresHostData, ThePasswordComesFromTheSettingsFileAndIsNeverShown) {
  HostSettingsFile settings("[Database]\nPassword=" + password_ + "\n");
  EXPECT_NE(OpenError(cs_, false).find("--create-sample"), std::string::npos);
  HostData made = OpenHostData(dir_ / "data", cs_, true);
  EXPECT_TRUE(made.createdSample);
  EXPECT_EQ(ToUtf8(made.description).find(password_), std::string::npos);
  EXPECT_EQ(Count(*made.connection, u"Select Count(*) From comProduct"),
            static_cast<int64_t>(SampleProducts().size()));
  made.connection->Close();
  EXPECT_FALSE(OpenHostData(dir_ / "data", cs_, true).createdSample) << "tables kept";

  const struct {
    const char* name;
    std::string ini;
    unsigned mode;
    std::u16string cs;
    const char* expected;  // a part of the error
  } cases[] = {
      {"a password on the command line", "", 0600, cs_ + u";Password=" + FromUtf8(password_),
       "may not carry a password"},
      {"a wrong password", "[Database]\nPassword=wrong-" + password_ + "\n", 0600, cs_, "error"},
      {"a settings file others can read", "[Database]\nPassword=" + password_ + "\n", 0644, cs_,
       "chmod 600"},
      {"not PostgreSQL", "", 0600, u"Provider=SQLite;Data Source=x.db", "Provider=PostgreSQL"},
  };
  for (const auto& c : cases) {
    settings.Write(c.ini, c.mode);
    std::string error = OpenError(c.cs, true);
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find(password_), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace nubra::host::testing
