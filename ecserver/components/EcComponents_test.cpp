// The EC server component files, loaded through a private registry as the library
// loads them, storing into a store in a temporary data folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "ecserver/store/EcErrors.h"
#include "ecserver/store/EcStore.h"
#include "ecserver/store/StoreEngine_test.h"
#include "ecserver/store/UploadFixture_test.h"
#include "platform/automation/CallByName.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/InProcServer.h"
#include "platform/automation/Registry.h"
#include "platform/core/ComError.h"
#include "platform/core/Conversions.h"
#include "platform/core/Text.h"
#include "platform/os/FileVersion.h"
#include "platform/testing/TestSupport.h"

namespace nubra::ec {
namespace {

namespace fs = std::filesystem;
using nubra::testing::TempDir;
using testing::MakeUpload;
using testing::Picture;
using testing::Row;

const fs::path kEcDir = NUBRA_EC_DIR;
const char* const kFiles[] = {"QarnStatus.dll", "QarnOnTable.dll", "StdEC.dll"};
const char16_t kUser[] = u"sa";
const char16_t kPassword[] = u"Xdrtxzc_Zijm";

std::u16string U(const fs::path& p) { return FromUtf8(p.string()); }

// "a.b.c.d" from the file's version record, "" when it has none.
std::string VersionOf(const fs::path& p) {
  const uint32_t size = GetFileVersionInfoSizeA(p.c_str(), nullptr);
  std::vector<uint8_t> block(size);
  void* fixed = nullptr;
  uint32_t length = 0;
  if (!size || !GetFileVersionInfoA(p.c_str(), 0, size, block.data()) ||
      !VerQueryValueA(block.data(), "\\", &fixed, &length)) {
    return {};
  }
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  return std::to_string(info->dwFileVersionMS >> 16) + "." +
         std::to_string(info->dwFileVersionMS & 0xFFFF) + "." +
         std::to_string(info->dwFileVersionLS >> 16) + "." +
         std::to_string(info->dwFileVersionLS & 0xFFFF);
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Outcome {
  int32_t number = 0;
  std::u16string description;
};

template <class F>
Outcome Attempt(F&& f) {
  try {
    f();
  } catch (const ComError& e) {
    return {e.Number(), e.Description()};
  }
  return {};
}

// The current component files registered from the build, the default settings (the
// build's nubra.defaults.ini and nubra.secrets.ini) and a fresh data folder.
class EcComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NUBRA_REGISTRY", (dir_ / "registry").c_str(), 1);
    ::setenv("NUBRA_SETTINGS_DIR", (dir_ / "settings").c_str(), 1);
    ::setenv("NUBRA_EC_DATADIR", data_.c_str(), 1);
    ::unsetenv("NUBRA_EC_KIND0USER");
    ::unsetenv("NUBRA_EC_KIND0PASSWORD");
    for (const char* file : kFiles) RegisterServerFile((kEcDir / "v2" / file).string());
  }
  void TearDown() override {
    for (const char* name : {"NUBRA_REGISTRY", "NUBRA_SETTINGS_DIR", "NUBRA_EC_DATADIR"}) {
      ::unsetenv(name);
    }
  }

  // OnTable of kind 0 or 127 with `upload`; the by-reference argument afterwards.
  Variant OnTable(int16_t kind, const Ref<ADODB::Recordset>& upload,
                  std::u16string_view user = kUser, std::u16string_view password = kPassword) {
    Variant rs{upload};
    if (kind == 0) {
      Variant obj{CreateObject(u"QarnOnTable.OnTable")};
      CallMethod(obj, u"OnTable", user, password, Variant::ByRef(rs));
    } else {
      Variant obj{CreateObject(u"prjStdEC.ECObject")};
      CallMethod(obj, u"OnTable", Variant::ByRef(rs));
    }
    return rs;
  }
  EcStore Store() { return EcStore(data_); }
  size_t Uploads() { return fs::exists(data_ / "ec.sqlite") ? Store().Uploads().rows.size() : 0; }

  TempDir dir_;
  fs::path data_ = dir_ / "ec";
};

TEST_F(EcComponentsTest, FilesCarryTheirVersionAndRegisterTheirProgIDs) {
  for (const char* flavour : {"v1", "v2"}) {
    for (const char* file : kFiles) {
      const std::string path = (kEcDir / flavour / file).string();
      EXPECT_EQ(VersionOf(path), std::string(flavour) == "v1" ? NUBRA_EC_V1 : NUBRA_EC_V2)
          << path;
    }
  }
  struct Case {
    const char16_t* progId;
    const char* file;
  } cases[] = {{u"QarnOnTable.OnTable", "QarnOnTable.dll"},
               {u"QarnStatus.QarnMessage", "QarnStatus.dll"},
               {u"prjStdEC.ECObject", "StdEC.dll"}};
  for (const Case& c : cases) {
    auto entry = LookupProgID(c.progId);
    ASSERT_TRUE(entry) << ToUtf8(c.progId);
    EXPECT_EQ(fs::path(entry->Library), kEcDir / "v2" / c.file);
  }
}

TEST_F(EcComponentsTest, UploadsOfBothKindsLandInTheStoreAndKeepTheRecordSet) {
  for (int16_t kind : {int16_t{0}, int16_t{127}}) {
    auto upload = MakeUpload({{.product = "P1", .large = Picture{"a.jpg", "AAA"},
                               .small = Picture{"b.jpg", "BB"}},
                              {.product = "P2", .price = 3}});
    Variant after = OnTable(kind, upload);
    ASSERT_TRUE(after.IsObject());
    EXPECT_EQ(after.AsObject().Get(), upload.Get()) << "kind " << kind;
    EXPECT_EQ(ReadText(Store().PicturePath(kind, "P1", 0, "a.jpg")), "AAA");
  }
  EXPECT_EQ(Store().Products().rows.size(), 4u);
  EXPECT_EQ(Uploads(), 2u);
  EXPECT_TRUE(Store().Check().empty());
}

TEST_F(EcComponentsTest, AddedModifiedAndDeletedRowsThenARepeat) {
  OnTable(127, MakeUpload({{.product = "P1", .large = Picture{"a.jpg", "A"},
                            .small = Picture{"b.jpg", "B"}},
                           {.product = "P2", .large = Picture{"c.jpg", "C"},
                            .small = Picture{"d.jpg", "D"}}}));
  const std::vector<Row> second = {
      {.product = "P1", .price = 9, .large = Picture{"e.jpg", "EE"}},  // new large picture
      {.listed = false, .product = "P2"},                              // delisted
      {.product = "P3", .large = Picture{"f.jpg", "F"}, .small = Picture{"g.jpg", "G"}}};
  OnTable(127, MakeUpload(second));
  const StoreTable listed = Store().Products();
  OnTable(127, MakeUpload(second));  // the same again: only the history grows

  EXPECT_EQ(Store().Products().rows, listed.rows);
  ASSERT_EQ(listed.rows.size(), 2u);  // P1 and P3
  EXPECT_EQ(std::get<std::string>(listed.rows[0][3]), "P1");
  EXPECT_EQ(std::get<std::string>(listed.rows[0][9]), "e.jpg");
  EXPECT_EQ(std::get<std::string>(listed.rows[0][10]), "b.jpg");
  EXPECT_FALSE(fs::exists(Store().ProductFolder(127, "P2")));
  std::vector<std::string> actions;
  for (const auto& row : Store().UploadRows().rows) actions.push_back(std::get<std::string>(row[2]));
  EXPECT_EQ(actions, (std::vector<std::string>{"added", "added", "modified", "deleted", "added",
                                               "unchanged", "deleted", "unchanged"}));
}

TEST_F(EcComponentsTest, ARefusedUploadStoresNothingAndSaysWhy) {
  OnTable(127, MakeUpload({{.product = "P0"}}));
  const fs::path outside = dir_ / "x.jpg";
  struct Case {
    Ref<ADODB::Recordset> upload;
    const char* expected;
  } cases[] = {
      {MakeUpload({{.product = "P1", .large = Picture{"a.jpg", "A"}},
                   {.product = "P2", .large = Picture{"../x.jpg", "evil"}}}),
       "\"../x.jpg\" is not a plain file name"},
      {MakeUpload({{.product = "P1", .large = Picture{"a/b.jpg", "evil"}}}), "\"a/b.jpg\""},
      {MakeUpload({{.product = "P1", .large = Picture{outside.string(), "evil"}}}),
       "is not a plain file name"},
      {MakeUpload({{.product = "P1"}}, 5), "lacks the field \"售價\""},
      {MakeUpload({{.product = "P1"}}, -1, 7, ADODB::adDouble), "\"產品描述\" has the wrong type"},
  };
  for (int16_t kind : {int16_t{0}, int16_t{127}}) {
    for (const Case& c : cases) {
      Outcome o = Attempt([&] { OnTable(kind, c.upload); });
      EXPECT_EQ(o.number, kUploadRefused);
      EXPECT_NE(ToUtf8(o.description).find(c.expected), std::string::npos)
          << ToUtf8(o.description);
    }
  }
  EXPECT_EQ(Uploads(), 1u);
  EXPECT_EQ(Store().Products().rows.size(), 1u);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(Store().ProductFolder(127, "P1")));
}

TEST_F(EcComponentsTest, WrongCredentialsAreRefusedWithoutRepeatingThem) {
  struct Case {
    Variant user, password;
  } cases[] = {
      {Variant(u"sa"), Variant(u"wrong-password")},
      {Variant(u"intruder"), Variant(kPassword)},
      {Variant(u""), Variant(u"")},
      {Variant(u"SA"), Variant(kPassword)},
      {Variant(u"sa"), Variant(std::u16string(kPassword) + u" ")},
      {Variant(u"sa"), Variant::Null()},
  };
  for (const Case& c : cases) {
    Outcome o = Attempt([&] {
      Variant rs{MakeUpload({{.product = "P1"}})};
      Variant obj{CreateObject(u"QarnOnTable.OnTable")};
      CallMethod(obj, u"OnTable", c.user, c.password, Variant::ByRef(rs));
    });
    EXPECT_EQ(o.number, kCredentialsRefused);
    const std::string text = ToUtf8(o.description);
    EXPECT_EQ(text.find("wrong-password"), std::string::npos) << text;
    EXPECT_EQ(text.find(ToUtf8(kPassword)), std::string::npos) << text;
    EXPECT_EQ(text.find("intruder"), std::string::npos) << text;
  }
  EXPECT_EQ(Uploads(), 0u);
  // The settings decide: other credentials through the environment.
  ::setenv("NUBRA_EC_KIND0USER", "shop", 1);
  ::setenv("NUBRA_EC_KIND0PASSWORD", "another secret", 1);
  EXPECT_EQ(Attempt([&] { OnTable(0, MakeUpload({{}})); }).number, kCredentialsRefused);
  EXPECT_EQ(Attempt([&] { OnTable(0, MakeUpload({{}}), u"shop", u"another secret"); }).number, 0);
  ::unsetenv("NUBRA_EC_KIND0USER");
  ::unsetenv("NUBRA_EC_KIND0PASSWORD");
  // Nothing the EC side wrote holds the password.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
    if (!entry.is_regular_file()) continue;
    const std::string content = ReadText(entry.path());
    EXPECT_EQ(content.find(ToUtf8(kPassword)), std::string::npos) << entry.path();
    EXPECT_EQ(content.find("another secret"), std::string::npos) << entry.path();
  }
}

TEST_F(EcComponentsTest, CredentialsMissingFromTheSettingsRefuseEveryUpload) {
  // A user file that empties both keys: no credentials at all.
  fs::create_directories(dir_ / "settings");
  {
    std::ofstream(dir_ / "settings" / "nubra.ini") << "[EC]\nKind0User=\nKind0Password=\n";
  }
  fs::permissions(dir_ / "settings" / "nubra.ini", fs::perms::owner_read | fs::perms::owner_write);
  Outcome o = Attempt([&] { OnTable(0, MakeUpload({{}}), u"", u""); });
  EXPECT_EQ(o.number, kCredentialsRefused);
  EXPECT_NE(ToUtf8(o.description).find("EC/Kind0Password"), std::string::npos);
  // A password in a file others can read is refused as well, naming the file.
  fs::permissions(dir_ / "settings" / "nubra.ini", fs::perms::others_read, fs::perm_options::add);
  o = Attempt([&] { OnTable(0, MakeUpload({{}})); });
  EXPECT_EQ(o.number, errc::kPermissionDenied);
  EXPECT_NE(ToUtf8(o.description).find("nubra.ini"), std::string::npos);
  EXPECT_EQ(Uploads(), 0u);
}

TEST_F(EcComponentsTest, BillStatusesOfBothKindsAreRecorded) {
  struct Case {
    const char16_t* progId;
    int16_t kind;
    const char16_t* bill;
    Variant code;
  } cases[] = {{u"QarnStatus.QarnMessage", 0, u"B-001", Variant(u"8")},
               {u"prjStdEC.ECObject", 127, u"單號-2", Variant(u"2")},
               {u"prjStdEC.ECObject", 127, u"B-3", Variant(int16_t{6})}};
  for (const Case& c : cases) {
    Variant bill{std::u16string(c.bill)};
    CallMethod(Variant(CreateObject(c.progId)), u"Message", Variant::ByRef(bill), c.code);
    EXPECT_EQ(bill.AsString(), c.bill);
  }
  const StoreTable bills = Store().BillStatuses();
  ASSERT_EQ(bills.rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bills.rows[i][1], StoreValue(int64_t{cases[i].kind}));
    EXPECT_EQ(bills.rows[i][2], StoreValue(ToUtf8(cases[i].bill)));
    EXPECT_EQ(bills.rows[i][3], StoreValue(ToUtf8(CStr(cases[i].code))));
  }
  Variant none = Variant::Null();
  EXPECT_EQ(Attempt([&] {
              CallMethod(Variant(CreateObject(u"QarnStatus.QarnMessage")), u"Message",
                         Variant::ByRef(none), Variant(u"1"));
            }).number,
            kUploadRefused);
}

// The library's deployment check copies these files from the build's source folder, registers
// them and creates the listing component from its new place.
// With EC/Connection set, the components store into that PostgreSQL database, pictures
// included, and leave the data folder alone.
TEST_F(EcComponentsTest, TheConnectionSettingPutsTheStoreOnPostgres) {
  std::string reason;
  const auto address = ec::testing::AddressOn(ec::StoreEngine::kPostgres, data_, &reason);
  if (!address) GTEST_SKIP() << reason;
  ::setenv("NUBRA_EC_CONNECTION", address->connection.c_str(), 1);
  ::setenv("NUBRA_EC_CONNECTIONPASSWORD", address->password.c_str(), 1);
  auto upload = MakeUpload({{.product = "P1", .large = Picture{"a.jpg", "AAA"}}});
  const Outcome uploaded = Attempt([&] { OnTable(127, upload); });
  Variant bill = u"B-1";
  const Outcome recorded = Attempt([&] {
    CallMethod(Variant(CreateObject(u"QarnStatus.QarnMessage")), u"Message", Variant::ByRef(bill),
               Variant(u"8"));
  });
  ::unsetenv("NUBRA_EC_CONNECTION");
  ::unsetenv("NUBRA_EC_CONNECTIONPASSWORD");
  EXPECT_EQ(uploaded.number, 0) << ToUtf8(uploaded.description);
  EXPECT_EQ(recorded.number, 0) << ToUtf8(recorded.description);
  const EcStore store(*address, false);
  EXPECT_EQ(store.Uploads().rows.size(), 1u);
  EXPECT_EQ(store.BillStatuses().rows.size(), 1u);
  const auto bytes = store.PictureBytes(127, "P1", 0, "a.jpg");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'A', 'A', 'A'}));
  EXPECT_FALSE(fs::exists(data_)) << "nothing in the data folder";
}

TEST_F(EcComponentsTest, TheDeploymentCheckDeploysTheseFiles) {
  RegisterServerFile(NUBRA_LIBRARY);
  // The build's lib/ec is a source folder: its ECCOM/ holds the current files.
  const fs::path src = kEcDir, dest = dir_ / "dest";
  fs::create_directories(dest);
  for (const char* file : kFiles) fs::copy_file(kEcDir / "v1" / file, dest / file);
  Variant nubra{CreateObject(u"Nubra.clsECObject")};
  struct Case {
    int16_t kind;
    std::vector<const char*> files;
    const char16_t* progId;
  } cases[] = {{0, {"QarnStatus.dll", "QarnOnTable.dll"}, u"QarnOnTable.OnTable"},
               {127, {"StdEC.dll"}, u"prjStdEC.ECObject"}};
  for (const Case& c : cases) {
    Variant ok = CallMethod(nubra, u"CheckECWork", c.kind, u"", U(src), U(dest));
    EXPECT_TRUE(ok.AsBoolean());
    for (const char* file : c.files) {
      EXPECT_EQ(VersionOf(dest / file), NUBRA_EC_V2) << file;
    }
    auto registered = LookupProgID(c.progId);
    ASSERT_TRUE(registered);
    EXPECT_EQ(fs::path(registered->Library), dest / c.files.back());
    // The deployed component works from there.
    OnTable(c.kind, MakeUpload({{.product = "D" + std::to_string(c.kind)}}));
  }
  EXPECT_EQ(Store().Products().rows.size(), 2u);
  Variant bill{std::u16string(u"B-9")};
  CallMethod(nubra, u"SetBillStatus", int16_t{0}, u"", bill, int16_t{3});
  EXPECT_EQ(Store().BillStatuses().rows.size(), 1u);
}

}  // namespace
}  // namespace nubra::ec
