#include "platform/os/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

namespace fs = std::filesystem;
using nubra::testing::ErrorOf;
using nubra::testing::TempDir;

void Write(const fs::path& p, const std::string& text, mode_t mode = 0600) {
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Sets (or unsets, for nullopt) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// An app of its own (one per test process), its user file in a temporary folder and its
// defaults file written beside the platform library, where the facility looks for it.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest()
      : app_("settings-test-" + std::to_string(::getpid())),
        dirEnv_("NUBRA_SETTINGS_DIR", dir_.Path().string()),
        settings_(app_) {}
  ~SettingsTest() override {
    std::error_code ec;
    fs::remove(settings_.DefaultsFilePath(), ec);
  }
  void WriteUser(const std::string& ini, mode_t mode = 0600) {
    Write(settings_.FilePath(), ini, mode);
  }
  void WriteDefaults(const std::string& ini, mode_t mode = 0600) {
    Write(settings_.DefaultsFilePath(), ini, mode);
  }

  TempDir dir_;
  std::string app_;
  ScopedEnv dirEnv_;
  Settings settings_;
};

TEST(SettingsNames, EnvironmentVariableIsUpperCaseWithSlashesAsUnderscores) {
  struct Case {
    const char* key;
    const char* env;
  } cases[] = {
      {"EC/DataDir", "NUBRA_EC_DATADIR"},
      {"EC/Kind0User", "NUBRA_EC_KIND0USER"},
      {"Remote/Server_Port", "NUBRA_REMOTE_SERVER_PORT"},
      {"Plain", "NUBRA_PLAIN"},
      {"a/b/c", "NUBRA_A_B_C"},
  };
  for (const Case& c : cases) EXPECT_EQ(Settings::EnvironmentName(c.key), c.env) << c.key;
}

TEST(SettingsNames, UserFileFolderFromOverrideThenXdgThenHome) {
  TempDir home;
  struct Case {
    std::optional<std::string> dir, xdg, home;
    std::string expected;
  } cases[] = {
      {"/s", "/x", home.Path().string(), "/s/host.ini"},
      {std::nullopt, "/x", home.Path().string(), "/x/nubra/host.ini"},
      {"", "/x", home.Path().string(), "/x/nubra/host.ini"},
      {std::nullopt, std::nullopt, home.Path().string(),
       (home.Path() / ".config/nubra/host.ini").string()},
      {std::nullopt, "", home.Path().string(), (home.Path() / ".config/nubra/host.ini").string()},
  };
  for (const Case& c : cases) {
    ScopedEnv dir("NUBRA_SETTINGS_DIR", c.dir);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(Settings("host").FilePath(), c.expected);
  }
}

TEST(SettingsNames, DefaultsFileSitsBesideThePlatformLibrary) {
  const fs::path expected = nubra::testing::BuildDir() / "lib" / "nubra-comserver.defaults.ini";
  EXPECT_EQ(fs::weakly_canonical(Settings("nubra-comserver").DefaultsFilePath()),
            fs::weakly_canonical(expected));
}

// Where a value comes from, for each combination of the three sources.
TEST_F(SettingsTest, EnvironmentThenUserFileThenDefaultsThenFallback) {
  struct Case {
    std::optional<std::string> env, user, defaults;
    const char16_t* expected;
  } cases[] = {
      {"from env", "from user", "from defaults", u"from env"},
      {std::nullopt, "from user", "from defaults", u"from user"},
      {std::nullopt, std::nullopt, "from defaults", u"from defaults"},
      {std::nullopt, std::nullopt, std::nullopt, u"fallback"},
      {"", "from user", std::nullopt, u"from user"},  // an empty variable counts as unset
      {"from env", std::nullopt, std::nullopt, u"from env"},
      {std::nullopt, "", "from defaults", u""},  // an empty value in the user's file holds
  };
  for (const Case& c : cases) {
    ScopedEnv env("NUBRA_GROUP_KEY", c.env);
    fs::remove(settings_.FilePath());
    fs::remove(settings_.DefaultsFilePath());
    WriteUser(c.user ? "[Group]\nKey=" + *c.user + "\n" : "[Group]\nOther=1\n");
    if (c.defaults) WriteDefaults("[Group]\nKey=" + *c.defaults + "\n");
    EXPECT_EQ(settings_.Value("Group/Key", u"fallback"), c.expected)
        << c.env.value_or("-") << " " << c.user.value_or("-") << " " << c.defaults.value_or("-");
    EXPECT_EQ(settings_.Contains("Group/Key"), std::u16string(c.expected) != u"fallback");
  }
}

TEST_F(SettingsTest, ValuesAreUtf8TextAsWritten) {
  WriteUser("[EC]\nName=網路商店\nList=a, b,c\nQuoted=\"x, y\"\n");
  ScopedEnv env("NUBRA_EC_ENVNAME", "上架");
  EXPECT_EQ(settings_.Value("EC/Name"), U8("網路商店"));
  EXPECT_EQ(settings_.Value("EC/List"), u"a, b, c");
  EXPECT_EQ(settings_.Value("EC/Quoted"), u"x, y");
  EXPECT_EQ(settings_.Value("EC/EnvName"), U8("上架"));
}

TEST_F(SettingsTest, SetValueWritesTheUserFileOwnerOnlyAndKeepsOtherKeys) {
  ScopedEnv dir("NUBRA_SETTINGS_DIR", (dir_.Path() / "new" / "folder").string());
  Settings fresh(app_);
  const std::u16string values[] = {u"plain", u"with, comma", U8("中文 \"quoted\" ;x"), u""};
  fresh.SetValue("Keep/This", u"kept");
  for (const std::u16string& v : values) {
    fresh.SetValue("EC/DataDir", v);
    EXPECT_EQ(Settings(app_).Value("EC/DataDir", u"unset"), v);
  }
  EXPECT_EQ(fresh.Value("Keep/This"), u"kept");
  EXPECT_EQ(ModeOf(fresh.FilePath()), 0600u);
}

TEST_F(SettingsTest, SetValueKeepsAnOwnerOnlyFileOwnerOnly) {
  WriteUser("[EC]\nKind0Password=old\n", 0600);
  settings_.SetValue("EC/Kind0Password", u"new");
  EXPECT_EQ(ModeOf(settings_.FilePath()), 0600u);
  EXPECT_EQ(settings_.Secret("EC/Kind0Password"), u"new");
}

TEST_F(SettingsTest, SecretFromAFileGroupOrOthersCanReadIsRefused) {
  struct Case {
    bool inUserFile;
    mode_t mode;
    bool refused;
  } cases[] = {
      {true, 0600, false}, {true, 0400, false}, {true, 0640, true}, {true, 0604, true},
      {true, 0644, true},  {false, 0600, false}, {false, 0644, true}, {false, 0660, true},
  };
  const std::string secret = "s3cret-value";
  for (const Case& c : cases) {
    fs::remove(settings_.FilePath());
    fs::remove(settings_.DefaultsFilePath());
    const std::string ini = "[EC]\nKind0Password=" + secret + "\nPlain=visible\n";
    std::string file;
    if (c.inUserFile) {
      WriteUser(ini, c.mode);
      file = settings_.FilePath();
    } else {
      WriteDefaults(ini, c.mode);
      file = settings_.DefaultsFilePath();
    }
    SCOPED_TRACE(file + " mode " + std::to_string(c.mode));
    // Plain values are read whatever the file's permissions.
    EXPECT_EQ(settings_.Value("EC/Plain"), u"visible");
    if (!c.refused) {
      EXPECT_EQ(settings_.Secret("EC/Kind0Password"), FromUtf8(secret));
      continue;
    }
    try {
      settings_.Secret("EC/Kind0Password");
      ADD_FAILURE() << "secret read from a readable file";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), errc::kPermissionDenied);
      const std::string text = ToUtf8(e.Description());
      EXPECT_NE(text.find(file), std::string::npos) << text;
      EXPECT_NE(text.find("EC/Kind0Password"), std::string::npos) << text;
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos);
    }
  }
}

TEST_F(SettingsTest, SecretFromTheEnvironmentOrAnOwnerOnlyFileBeatsAReadableDefaults) {
  WriteDefaults("[EC]\nKind0Password=defaults\n", 0644);
  {
    ScopedEnv env("NUBRA_EC_KIND0PASSWORD", "from env");
    EXPECT_EQ(settings_.Secret("EC/Kind0Password"), u"from env");
  }
  WriteUser("[EC]\nKind0Password=mine\n", 0600);
  EXPECT_EQ(settings_.Secret("EC/Kind0Password"), u"mine");
  EXPECT_EQ(settings_.Secret("EC/Missing"), u"");
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsAClearErrorNamingIt) {
  fs::create_directories(settings_.FilePath());  // a folder where the user's file must be
  for (auto read : {+[](const Settings& s) { s.Value("EC/DataDir"); },
                    +[](const Settings& s) { s.Contains("EC/DataDir"); },
                    +[](const Settings& s) { s.Secret("EC/Kind0Password"); }}) {
    try {
      read(settings_);
      ADD_FAILURE() << "no error";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), errc::kPathFileAccessError);
      EXPECT_NE(ToUtf8(e.Description()).find(settings_.FilePath()), std::string::npos)
          << ToUtf8(e.Description());
    }
  }
  try {
    settings_.SetValue("EC/DataDir", u"x");
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), errc::kPathFileAccessError);
    EXPECT_NE(ToUtf8(e.Description()).find(settings_.FilePath()), std::string::npos);
  }
}

// The defaults the build installs beside the library: owner-only, with the EC keys.
TEST(SettingsDefaults, TheLibraryDefaultsFileHoldsTheEcKeys) {
  TempDir empty;
  ScopedEnv dir("NUBRA_SETTINGS_DIR", empty.Path().string());
  ScopedEnv user("NUBRA_EC_KIND0USER", std::nullopt);
  ScopedEnv password("NUBRA_EC_KIND0PASSWORD", std::nullopt);
  ScopedEnv data("NUBRA_EC_DATADIR", std::nullopt);
  Settings settings;
  ASSERT_TRUE(fs::exists(settings.DefaultsFilePath())) << settings.DefaultsFilePath();
  EXPECT_EQ(ModeOf(settings.DefaultsFilePath()), 0600u);
  EXPECT_EQ(settings.Value("EC/Kind0User"), u"sa");
  EXPECT_EQ(settings.Secret("EC/Kind0Password"), u"Xdrtxzc_Zijm");
  EXPECT_TRUE(settings.Contains("EC/DataDir"));
}

}  // namespace
}  // namespace nubra
