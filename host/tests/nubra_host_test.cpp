// nubra-host run as a program with a registry folder of the test's own.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/testing/PgServer.h"
#include "platform/testing/TestSupport.h"

namespace {

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(NubraHost, ShowsKindsAndFunctionsFromAPrivateRegistry) {
  nubra::testing::TempDir dir;
  auto reg = dir / "reg";
  // Without a display the host runs its demonstration: its data and the EC side's store
  // go into the test's folder.
  std::string cmd = std::string("env -u NUBRA_REGISTRY -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='") +
                    dir.Path().string() + "' NUBRA_EC_DATADIR='" + (dir / "ec").string() + "' '" +
                    NUBRA_HOST_PATH + "' --registry-dir '" + reg.string() + "' >'" +
                    (dir / "out").string() + "' 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  std::string out = Slurp(dir / "out");
  ASSERT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("EC kinds:\n"
                     "  0  Vesk Combrel\n"
                     "      available: 0 1 2 3 4 6    not available: 5 7 8 9\n"
                     "  127  標準自訂...\n"
                     "      available: 0 1 2 3 4 6    not available: 5 7 8 9\n"),
            std::string::npos)
      << out;
  // The registration went into the private folder.
  std::string registry = Slurp(reg / "registry");
  EXPECT_NE(registry.find("[Nubra.clsECObject]"), std::string::npos) << registry;
}

struct HostRun {
  int exit = -1;
  std::string output;
};

HostRun RunHost(const nubra::testing::TempDir& dir, const std::string& args) {
  std::string cmd = std::string("env -u NUBRA_REGISTRY -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='") +
                    dir.Path().string() + "' NUBRA_EC_DATADIR='" + (dir / "ec").string() + "' '" +
                    NUBRA_HOST_PATH + "' " + args + " >'" + (dir / "out").string() + "' 2>&1";
  int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir / "out")};
}

TEST(NubraHost, ARegistryFolderThatCannotBeMadeIsAnErrorNotACrash) {
  nubra::testing::TempDir dir;
  std::ofstream(dir / "plain-file") << "x";
  const std::string folder = (dir / "plain-file" / "reg").string();
  HostRun r = RunHost(dir, "--registry-dir '" + folder + "'");
  EXPECT_EQ(r.exit, 1) << r.output;
  EXPECT_NE(r.output.find("error 76: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(folder), std::string::npos) << r.output;
}

TEST(NubraHost, HelpAndUsageMistakes) {
  nubra::testing::TempDir dir;
  const struct {
    const char* args;
    int exit;
  } cases[] = {{"--help", 0}, {"-h", 0}, {"--frobnicate", 2}, {"--registry-dir", 2}};
  for (const auto& c : cases) {
    HostRun r = RunHost(dir, c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args;
    EXPECT_NE(r.output.find("usage: nubra-host [--registry-dir DIR]"), std::string::npos)
        << c.args << ": " << r.output;
  }
}

// Without a display the run command's program plays one listing round offscreen and
// prints what the EC side received and where the pictures of the windows are.
TEST(NubraHost, WithoutADisplayTheDemonstrationRunsTheListingRound) {
  nubra::testing::TempDir dir;
  HostRun r = RunHost(dir, "--registry-dir '" + (dir / "reg").string() + "' --data '" +
                               (dir / "data").string() + "' --shots '" +
                               (dir / "shots").string() + "'");
  ASSERT_EQ(r.exit, 0) << r.output;
  for (const char* line : {"ok      deployment check, kind 0\n",
                           "ok      listing round: three products, their pictures, one price "
                           "changed, confirmed\n",
                           "ok      bill status S0001 / 1\n", "上架商品 (3 筆)\n",
                           "上傳明細 (3 筆)\n", "單據狀態 (1 筆)\n", "demonstration finished\n"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  }
  // Every picture it names is a PNG file in the folder asked for.
  size_t pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "shots")) {
    EXPECT_NE(r.output.find(e.path().string()), std::string::npos) << e.path();
    std::ifstream in(e.path(), std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << e.path();
    ++pngs;
  }
  EXPECT_GE(pngs, 4u) << r.output;
}

// A demonstration keeps to its own folder: its registry and the EC side's store are made
// there, and the user's registry and EC store (here the ones the environment names) stay
// untouched, so its products never show in a real run.
TEST(NubraHost, TheDemonstrationKeepsItsRegistryAndEcStoreInItsFolder) {
  nubra::testing::TempDir dir;
  HostRun r = RunHost(dir, "--demo");
  ASSERT_EQ(r.exit, 0) << r.output;
  std::vector<std::filesystem::path> demos;
  for (const auto& e : std::filesystem::directory_iterator(dir / "nubra-host"))
    if (e.path().filename().string().rfind("demo-", 0) == 0) demos.push_back(e.path());
  ASSERT_EQ(demos.size(), 1u) << r.output;
  EXPECT_TRUE(std::filesystem::exists(demos[0] / "registry")) << r.output;
  EXPECT_TRUE(std::filesystem::exists(demos[0] / "ec" / "ec.sqlite")) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "nubra-host" / "registry"));
  EXPECT_FALSE(std::filesystem::exists(dir / "ec")) << "the EC folder the environment names";
  EXPECT_NE(r.output.find("上架商品 (3 筆)"), std::string::npos) << r.output;
}

// The same on PostgreSQL: the password comes from the host's settings file, the sample
// tables are made on request, and the password appears nowhere in what the host prints.
TEST(NubraHost, TheDemonstrationOnPostgresqlTakesThePasswordFromTheSettingsFile) {
  auto& pg = nubra::testing::PgServer::Shared();
  if (!pg.Available()) GTEST_SKIP() << pg.Reason();
  nubra::testing::TempDir dir;
  std::filesystem::create_directories(dir / "settings");
  std::ofstream(dir / "settings" / "nubra-host.ini") << "[Database]\nPassword=" << pg.Password()
                                                     << "\n";
  std::filesystem::permissions(dir / "settings" / "nubra-host.ini",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string cs = "Provider=PostgreSQL;Host=" + pg.SocketDir() + ";Port=" +
                         std::to_string(pg.Port()) + ";Database=" + pg.CreateDatabase() +
                         ";User ID=nubra";
  const std::string common = "--registry-dir '" + (dir / "reg").string() + "' --data '" +
                             (dir / "data").string() + "' --connection '" + cs + "'";
  setenv("NUBRA_SETTINGS_DIR", (dir / "settings").c_str(), 1);
  HostRun missing = RunHost(dir, common);
  HostRun made = RunHost(dir, common + " --create-sample");
  unsetenv("NUBRA_SETTINGS_DIR");
  EXPECT_EQ(missing.exit, 1) << missing.output;
  EXPECT_NE(missing.output.find("--create-sample creates them"), std::string::npos) << missing.output;
  ASSERT_EQ(made.exit, 0) << made.output;
  EXPECT_NE(made.output.find("ok      listing round"), std::string::npos) << made.output;
  EXPECT_NE(made.output.find("上架商品 (3 筆)"), std::string::npos) << made.output;
  for (const HostRun* r : {&missing, &made})
    EXPECT_EQ(r->output.find(pg.Password()), std::string::npos) << r->output;
}

}  // namespace
