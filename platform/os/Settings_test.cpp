#include "platform/os/Settings.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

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
// defaults and secrets files written beside the platform library, where the facility
// looks for them.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest()
      : app_("settings-test-" + std::to_string(::getpid())),
        dirEnv_("NUBRA_SETTINGS_DIR", dir_.Path().string()),
        settings_(app_) {}
  ~SettingsTest() override {
    std::error_code ec;
    fs::remove(settings_.DefaultsFilePath(), ec);
    fs::remove_all(settings_.SecretsFilePath(), ec);
  }
  void WriteUser(const std::string& ini, mode_t mode = 0600) {
    Write(settings_.FilePath(), ini, mode);
  }
  void WriteDefaults(const std::string& ini, mode_t mode = 0600) {
    Write(settings_.DefaultsFilePath(), ini, mode);
  }
  void WriteSecrets(const std::string& ini, mode_t mode = 0600) {
    Write(settings_.SecretsFilePath(), ini, mode);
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

TEST(SettingsNames, DefaultsAndSecretsFilesSitBesideThePlatformLibrary) {
  const fs::path lib = nubra::testing::BuildDir() / "lib";
  EXPECT_EQ(fs::weakly_canonical(Settings("nubra-comserver").DefaultsFilePath()),
            fs::weakly_canonical(lib / "nubra-comserver.defaults.ini"));
  EXPECT_EQ(fs::weakly_canonical(Settings("nubra-comserver").SecretsFilePath()),
            fs::weakly_canonical(lib / "nubra-comserver.secrets.ini"));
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

// The secrets file answers last, after the environment, the user's file and the defaults.
TEST_F(SettingsTest, SecretsFileAnswersAfterTheDefaultsFile) {
  struct Case {
    std::optional<std::string> env, user, defaults, secrets;
    const char16_t* expected;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "from secrets", u"from secrets"},
      {std::nullopt, std::nullopt, "from defaults", "from secrets", u"from defaults"},
      {std::nullopt, "from user", std::nullopt, "from secrets", u"from user"},
      {"from env", std::nullopt, std::nullopt, "from secrets", u"from env"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, u"fallback"},
  };
  for (const Case& c : cases) {
    ScopedEnv env("NUBRA_GROUP_KEY", c.env);
    fs::remove(settings_.FilePath());
    fs::remove(settings_.DefaultsFilePath());
    fs::remove(settings_.SecretsFilePath());
    if (c.user) WriteUser("[Group]\nKey=" + *c.user + "\n");
    if (c.defaults) WriteDefaults("[Group]\nKey=" + *c.defaults + "\n", 0644);
    if (c.secrets) WriteSecrets("[Group]\nKey=" + *c.secrets + "\n");
    SCOPED_TRACE(ToUtf8(c.expected));
    EXPECT_EQ(settings_.Value("Group/Key", u"fallback"), c.expected);
    EXPECT_EQ(settings_.Contains("Group/Key"), std::u16string(c.expected) != u"fallback");
    if (c.secrets && !c.defaults) {
      EXPECT_EQ(settings_.Secret("Group/Key"), c.expected);
    }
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
  enum Where { kUser, kDefaults, kSecrets };
  struct Case {
    Where where;
    mode_t mode;
    bool refused;
  } cases[] = {
      {kUser, 0600, false},     {kUser, 0400, false},     {kUser, 0640, true},
      {kUser, 0604, true},      {kUser, 0644, true},      {kDefaults, 0600, false},
      {kDefaults, 0644, true},  {kDefaults, 0660, true},  {kSecrets, 0600, false},
      {kSecrets, 0400, false},  {kSecrets, 0644, true},   {kSecrets, 0640, true},
      {kSecrets, 0604, true},
  };
  const std::string secret = "s3cret-value";
  for (const Case& c : cases) {
    fs::remove(settings_.FilePath());
    fs::remove(settings_.DefaultsFilePath());
    fs::remove(settings_.SecretsFilePath());
    const std::string ini = "[EC]\nKind0Password=" + secret + "\nPlain=visible\n";
    std::string file;
    if (c.where == kUser) {
      WriteUser(ini, c.mode);
      file = settings_.FilePath();
    } else if (c.where == kDefaults) {
      WriteDefaults(ini, c.mode);
      file = settings_.DefaultsFilePath();
    } else {
      WriteSecrets(ini, c.mode);
      file = settings_.SecretsFilePath();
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

// A settings file of binary data and a malformed one are refused alike, with 75
// naming the file and the line, on every read (not only the first a process
// makes) and for each of the three files; a write refuses them too and leaves
// the file as it was.
TEST_F(SettingsTest, BinaryDataAndMalformedIniAreRefusedAlikeNamingTheFile) {
  const struct {
    const char* name;
    std::string text;
    std::string reason;
  } cases[] = {
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0",
                   12) +
           "[EC]\nDataDir=/x\n",
       "is not a valid settings (INI) file: line 1 holds the control character 0x7F (binary data, "
       "not text)"},
      {"not UTF-8", "[EC]\nDataDir=/x\n\x93\xa0=\x88\n",
       "is not a valid settings (INI) file: line 3 is not UTF-8 text"},
      {"malformed", "[EC]\nDataDir=/x\nnot a key\n",
       "is not a valid settings (INI) file: line 3 is neither a [section], a key=value pair, a ; "
       "comment nor blank"},
  };
  const struct {
    const char* which;
    std::string path;
  } files[] = {
      {"user", settings_.FilePath()},
      {"defaults", settings_.DefaultsFilePath()},
      {"secrets", settings_.SecretsFilePath()},
  };
  for (const auto& file : files) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(file.which) + ", " + c.name);
      for (const auto& f : files) fs::remove(f.path);
      Write(file.path, c.text);
      const std::string expected = "The settings file \"" + file.path + "\" " + c.reason;
      for (int read = 0; read < 2; ++read) {
        try {
          settings_.Value("EC/DataDir");
          ADD_FAILURE() << "no error on read " << read;
        } catch (const ComError& e) {
          EXPECT_EQ(e.Number(), errc::kPathFileAccessError);
          EXPECT_EQ(ToUtf8(e.Description()), expected);
        }
      }
    }
  }
  // A write refuses the user's file and keeps it.
  for (const auto& f : files) fs::remove(f.path);
  WriteUser(cases[0].text);
  EXPECT_EQ(ErrorOf([&] { settings_.SetValue("EC/DataDir", u"/y"); }), errc::kPathFileAccessError);
  std::ifstream in(settings_.FilePath(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), cases[0].text);
}

// A secrets file this process may not read (another user's) is skipped: plain keys still
// answer and a secret is not set. Shown by running the lookups in a child process that
// gives up root for the unprivileged user "nobody" (uid and gid 65534).
TEST_F(SettingsTest, ASecretsFileThisProcessMayNotReadIsSkipped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a lookup as another user";
  WriteDefaults("[EC]\nPlain=visible\n", 0644);
  WriteSecrets("[EC]\nKind0Password=owner-only\n", 0600);
  ASSERT_EQ(::chown(settings_.SecretsFilePath().c_str(), 0, 0), 0);
  // The owner reads it.
  EXPECT_EQ(settings_.Secret("EC/Kind0Password"), u"owner-only");

  enum Outcome { kPassed = 0, kNoDefaults = 10, kSecretsReadable, kWrongPlain, kWrongSecret,
                 kContainsSecret, kRaised, kNoSwitch };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(kNoSwitch);
    }
    // The user's file: none of this user's.
    ::setenv("NUBRA_SETTINGS_DIR", "/nonexistent/nubra-settings", 1);
    Settings other(app_);
    if (::access(other.DefaultsFilePath().c_str(), R_OK) != 0) ::_exit(kNoDefaults);
    if (::access(other.SecretsFilePath().c_str(), R_OK) == 0 || errno != EACCES) {
      ::_exit(kSecretsReadable);
    }
    try {
      if (other.Value("EC/Plain") != u"visible") ::_exit(kWrongPlain);
      if (!other.Secret("EC/Kind0Password").empty()) ::_exit(kWrongSecret);
      if (other.Contains("EC/Kind0Password")) ::_exit(kContainsSecret);
    } catch (...) {
      ::_exit(kRaised);
    }
    ::_exit(kPassed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const int outcome = WEXITSTATUS(status);
  if (outcome == kNoDefaults) {
    GTEST_SKIP() << "user nobody cannot reach the build's lib folder " << settings_.DefaultsFilePath();
  }
  EXPECT_EQ(outcome, kPassed) << "outcome " << outcome;
}

TEST_F(SettingsTest, ASecretsFileThatIsNoRegularFileRaises) {
  fs::create_directories(settings_.SecretsFilePath());  // a folder where the file must be
  try {
    settings_.Value("EC/Missing");
    ADD_FAILURE() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), errc::kPathFileAccessError);
    EXPECT_NE(ToUtf8(e.Description()).find(settings_.SecretsFilePath()), std::string::npos)
        << ToUtf8(e.Description());
  }
}

std::string TextOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The defaults the build installs beside the library: the defaults file readable by
// everyone without the secret, the secrets file owner-only with it.
TEST(SettingsDefaults, TheLibraryDefaultsFileHoldsTheEcKeys) {
  TempDir empty;
  ScopedEnv dir("NUBRA_SETTINGS_DIR", empty.Path().string());
  ScopedEnv user("NUBRA_EC_KIND0USER", std::nullopt);
  ScopedEnv password("NUBRA_EC_KIND0PASSWORD", std::nullopt);
  ScopedEnv data("NUBRA_EC_DATADIR", std::nullopt);
  Settings settings;
  ASSERT_TRUE(fs::exists(settings.DefaultsFilePath())) << settings.DefaultsFilePath();
  ASSERT_TRUE(fs::exists(settings.SecretsFilePath())) << settings.SecretsFilePath();
  EXPECT_EQ(ModeOf(settings.DefaultsFilePath()), 0644u);
  EXPECT_EQ(ModeOf(settings.SecretsFilePath()), 0600u);
  EXPECT_EQ(TextOf(settings.DefaultsFilePath()).find("\nKind0Password="), std::string::npos);
  EXPECT_NE(TextOf(settings.SecretsFilePath()).find("Kind0Password=Xdrtxzc_Zijm"),
            std::string::npos);
  EXPECT_EQ(settings.Value("EC/Kind0User"), u"sa");
  EXPECT_EQ(settings.Secret("EC/Kind0Password"), u"Xdrtxzc_Zijm");
  EXPECT_TRUE(settings.Contains("EC/DataDir"));
}

// Every app's build defaults file is readable by everyone and holds no secret key; its
// secrets file is owner-only.
TEST(SettingsDefaults, EachAppsDefaultsAreReadableAndItsSecretsOwnerOnly) {
  struct Case {
    const char* app;
    const char* secretKey;
  } cases[] = {{"nubra", "Kind0Password"}, {"nubra-host", "Password"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    Settings settings(c.app);
    ASSERT_TRUE(fs::exists(settings.DefaultsFilePath()));
    ASSERT_TRUE(fs::exists(settings.SecretsFilePath()));
    EXPECT_EQ(ModeOf(settings.DefaultsFilePath()), 0644u);
    EXPECT_EQ(ModeOf(settings.SecretsFilePath()), 0600u);
    const std::string line = "\n" + std::string(c.secretKey) + "=";
    EXPECT_EQ(TextOf(settings.DefaultsFilePath()).find(line), std::string::npos);
    EXPECT_NE(TextOf(settings.SecretsFilePath()).find(line), std::string::npos);
  }
}

}  // namespace
}  // namespace nubra
