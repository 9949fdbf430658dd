/*
 * Exercises the registry through its public functions, with a fixture that directs NUBRA_REGISTRY
 * to a file in a temporary directory instead of the user's own. Fixture tests store entries or put
 * a damaged file in place, then check what LookupProgID and ListRegistry give back. The bulk
 * parsing, path and GUID tests do without that file and work on text, environment values and
 * strings. The environment belongs to the whole process, so tests that set it must not run in
 * parallel threads.
 */
#include "platform/automation/Registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

namespace fs = std::filesystem;

// Points the registry at a file of the test's own and restores the environment after.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("NUBRA_REGISTRY", (dir_ / "registry").c_str(), 1); }
  void TearDown() override { unsetenv("NUBRA_REGISTRY"); }

  RegistryEntry Entry(std::u16string progId,
                      std::u16string clsid = u"{23C7ED4E-A4E0-457A-8330-607918CE8DBE}") {
    return RegistryEntry{
        std::move(progId), std::move(clsid), "/opt/lib/libx.so", u"_X", {u"One", u"Two"}};
  }

  testing::TempDir dir_;
};

TEST_F(RegistryTest, RegisteredEntryReadsBackWhole) {
  // The blank in the library path checks that a value is taken whole up to the line end, not split
  // at white space.
  RegistryEntry e{u"Nubra.clsECObject",
                  u"{725D7BA8-D6D6-4D15-8927-612879578075}",
                  "/srv/nubra build/lib/libnubra.so",
                  u"_clsECObject",
                  {u"EnumECKind", u"EnumAvailFunc", u"SetBillStatus"}};
  RegisterProgIDs({&e, 1});
  auto found = LookupProgID(u"nubra.CLSECOBJECT");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, e);
  EXPECT_FALSE(LookupProgID(u"Nubra.clsECObjec"));
  ASSERT_EQ(ListRegistry().size(), 1u);
}

TEST_F(RegistryTest, SameProgIdInAnyCaseReplacesTheEntry) {
  std::vector<RegistryEntry> first = {Entry(u"A.One"), Entry(u"B.Two")};
  RegisterProgIDs(first);
  // Differs from the stored A.One in letter case and class id, so it should take over index 0 with
  // its own spelling and leave B.Two at 1.
  RegistryEntry again = Entry(u"a.one", u"{16F7B543-0C7B-4B9B-B3E7-3CE8576F6972}");
  RegisterProgIDs({&again, 1});
  auto all = ListRegistry();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].ProgID, u"a.one");
  EXPECT_EQ(all[0].ClassID, u"{16F7B543-0C7B-4B9B-B3E7-3CE8576F6972}");
  EXPECT_EQ(all[1].ProgID, u"B.Two");
}

TEST_F(RegistryTest, UnregisterRemovesOnlyMatchingClass) {
  std::vector<RegistryEntry> entries = {Entry(u"A.One"), Entry(u"B.Two")};
  RegisterProgIDs(entries);
  std::vector<std::u16string> ids = {u"a.ONE", u"B.Two"};
  // A different class id leaves both alone: another library serves them now.
  EXPECT_EQ(UnregisterProgIDs(ids, u"{926B1566-FD1C-4C1F-9434-65C6F4F27EEF}"), 0);
  EXPECT_EQ(ListRegistry().size(), 2u);
  // The span covers only the first of the two ids, and the class id is the stored one in lower
  // case.
  EXPECT_EQ(UnregisterProgIDs({ids.data(), 1}, u"{23c7ed4e-a4e0-457a-8330-607918ce8dbe}"), 1);
  auto rest = ListRegistry();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].ProgID, u"B.Two");
  EXPECT_EQ(UnregisterProgIDs({&ids[1], 1}), 1);
  EXPECT_TRUE(ListRegistry().empty());
}

TEST_F(RegistryTest, EntriesThatCannotBeStoredAreRefused) {
  struct Case {
    const char* what;
    RegistryEntry entry;
  };
  // A valid class id, so that a case using it fails for the one defect it names; substr(1, 36)
  // cuts both braces off the 38 characters.
  const std::u16string g = u"{23C7ED4E-A4E0-457A-8330-607918CE8DBE}";
  const Case cases[] = {
      {"empty ProgID", {u"", g, "/a.so", {}, {}}},
      {"ProgID with a blank", {u"A B", g, "/a.so", {}, {}}},
      {"ProgID with a bracket", {u"A]B", g, "/a.so", {}, {}}},
      {"class id without braces", {u"A.B", g.substr(1, 36), "/a.so", {}, {}}},
      {"class id with a bad digit",
       {u"A.B", u"{23C7ED4E-A4E0-457A-8330-607918CE8DBG}", "/a.so", {}, {}}},
      {"relative library", {u"A.B", g, "lib/a.so", {}, {}}},
      {"library with a line break", {u"A.B", g, "/a\n.so", {}, {}}},
      {"member with a blank", {u"A.B", g, "/a.so", {}, {u"Do It"}}},
  };
  for (const auto& c : cases) {
    try {
      RegisterProgIDs({&c.entry, 1});
      ADD_FAILURE() << c.what << " was stored";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), errc::kInvalidProcedureCall) << c.what;
    }
  }
  // The entries are checked before any file access, so the registry file was not even created and
  // lists as empty.
  EXPECT_TRUE(ListRegistry().empty());
}

TEST_F(RegistryTest, DamagedLinesAreSkippedOnReading) {
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is read. A bad line inside Good.One costs only that line, while the three later sections each
  // go whole: one lacks a library, one has a malformed class id, one a relative path.
  std::ofstream(dir_ / "registry") << "garbage line\n"
                                      "[Good.One]\n"
                                      "ClassID={23C7ED4E-A4E0-457A-8330-607918CE8DBE}\n"
                                      "Library=/lib/good.so\n"
                                      "nonsense\n"
                                      "[No.Library]\n"
                                      "ClassID={23C7ED4E-A4E0-457A-8330-607918CE8DBE}\n"
                                      "[Bad.Class]\n"
                                      "ClassID=not-a-guid\n"
                                      "Library=/lib/bad.so\n"
                                      "[Relative.Library]\n"
                                      "ClassID={23C7ED4E-A4E0-457A-8330-607918CE8DBE}\n"
                                      "Library=lib/rel.so\n";
  auto all = ListRegistry();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].ProgID, u"Good.One");
  EXPECT_EQ(all[0].Library, "/lib/good.so");
  EXPECT_TRUE(all[0].Members.empty());
}

// A registry that is not a regular file, or holds nothing but damage, reads
// as empty at once (a FIFO must not block), says what is wrong with it, and
// is never written over.
TEST_F(RegistryTest, UnusableRegistryFilesAreNamedAndLeftAlone) {
  const fs::path path = dir_ / "registry";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char16_t* problem;  // "" when there is nothing wrong
    bool writable;
  };
  const Case cases[] = {
      {"missing", [] {}, u"", true},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       u"cannot be read: It is a FIFO (named pipe), not a regular file.", false},
      {"folder", [&] { fs::create_directory(path); },
       u"cannot be read: It is a folder, not a file.", false},
      {"garbage",
       [&] {
         // The explicit length of 14 keeps the zero bytes, at which a plain C string would end.
         // The literal is split after \x7f because the E would be read as another hex digit. The
         // parser sees three lines: one without '=', one with '=' but before any section, and a
         // lone bracket, hence the 3 in the expected message.
         std::ofstream(path, std::ios::binary) << std::string(
             "\x7f"
             "ELF\x02\x01\0\0\n\xff\xfe=\n[x",
             14);
       },
       u"holds no entry: 3 lines are not one of a registry file.", true},
      {"comments only", [&] { std::ofstream(path) << "# Nubra component registry\n\n"; }, u"",
       true},
      {"too large",
       [&] {
         // The stream closes before truncate extends the file to 268435457 bytes, one over the
         // limit, without writing them all.
         std::ofstream(path).put('#');
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxRegistryBytes) + 1), 0);
       },
       u"bytes, more than a registry may hold", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(path, ec);
    c.make();
    EXPECT_FALSE(LookupProgID(u"A.One"));
    EXPECT_TRUE(ListRegistry().empty());
    std::u16string problem = RegistryFileProblem();
    if (*c.problem == 0) {
      EXPECT_EQ(problem, u"");
    } else {
      // rfind with position 0 tests for a prefix only. The rest is searched as a substring,
      // because the message also holds the path and, for the large file, byte counts.
      EXPECT_EQ(problem.rfind(u"The registry " + FromUtf8(path.string()) + u" ", 0), 0u)
          << ToUtf8(problem);
      EXPECT_NE(problem.find(c.problem), std::u16string::npos) << ToUtf8(problem);
    }
    const auto kind = fs::status(path).type();
    RegistryEntry e = Entry(u"A.One");
    // Garbage counts as writable because its text can be read: the rewrite drops the bad lines,
    // and the problem is gone afterwards.
    if (c.writable) {
      RegisterProgIDs({&e, 1});
      EXPECT_TRUE(LookupProgID(u"A.One"));
      EXPECT_EQ(RegistryFileProblem(), u"");
      continue;
    }
    try {
      RegisterProgIDs({&e, 1});
      ADD_FAILURE() << "written";
    } catch (const ComError& err) {
      EXPECT_EQ(err.Number(), errc::kPathFileAccessError);
      // Update raises with the text from ReadText, so a refused writer is told the same as
      // RegistryFileProblem reports.
      EXPECT_EQ(err.Description(), problem);
    }
    EXPECT_EQ(fs::status(path).type(), kind);  // the FIFO or folder is still there
  }
  fs::remove_all(path);
}

// Many entries, each ProgID listed twice: the later section wins in its place,
// and reading stays linear in the file (a quadratic reader takes minutes here).
TEST(RegistryParse, ManyEntriesTheLastOfEachProgIdCounts) {
  // Makes 150000 sections in all: 100000 old ones, then the 50000 odd ones again from 99999 down
  // to 1.
  constexpr int kCount = 100000;
  std::string text;
  auto section = [&](int i, const char* library) {
    text += "[P" + std::to_string(i) + ".X]\nClassID={23C7ED4E-A4E0-457A-8330-607918CE8DBE}\n";
    text += std::string("Library=") + library + std::to_string(i) + ".so\n";
  };
  for (int i = 0; i < kCount; ++i) section(i, "/old/");
  for (int i = kCount - 1; i >= 0; i -= 2) section(i, "/new/");  // the odd ones again
  text += "stray line\n";
  size_t ignored = 0;
  auto entries = ParseRegistryText(text, &ignored);
  ASSERT_EQ(entries.size(), size_t{kCount});
  // Only the stray line counts; the 50000 superseded sections do not.
  EXPECT_EQ(ignored, 1u);
  // The even ones keep their places, followed by the odd ones from the second run.
  EXPECT_EQ(entries[0].Library, "/old/0.so");
  // Index 49999 is the last even one, P99998, and index 50000 the first of the second run, P99999.
  EXPECT_EQ(entries[kCount / 2 - 1].Library, "/old/" + std::to_string(kCount - 2) + ".so");
  EXPECT_EQ(entries[kCount / 2].Library, "/new/" + std::to_string(kCount - 1) + ".so");
  EXPECT_EQ(entries.back().ProgID, u"P1.X");
  EXPECT_EQ(entries.back().Library, "/new/1.so");
}

// Each call rewrites the whole file, so without the lock two threads could start from the same
// content and the later rename would lose the other's entry. The lock works between threads too,
// since each WriteLock opens its own descriptor. The names run from Ta.Na to Tf.Nh, 6 times 8, so
// 48 must remain.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 6, kEach = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, this] {
      for (int i = 0; i < kEach; ++i) {
        auto e = Entry(u"T" + std::u16string(1, char16_t(u'a' + t)) + u".N" +
                       std::u16string(1, char16_t(u'a' + i)));
        RegisterProgIDs({&e, 1});
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ListRegistry().size(), size_t{kThreads * kEach});
}

TEST(RegistryPathTest, FollowsTheEnvironment) {
  struct Case {
    const char* registry;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // A null pointer stands for an unset variable and "" for one set but empty; RegistryPath passes
  // over both. A relative XDG_DATA_HOME is passed over too, which leaves HOME.
  const Case cases[] = {
      {"/tmp/r/file", "/x", "/h", "/tmp/r/file"},
      {nullptr, "/x/data", "/h", "/x/data/nubra/registry"},
      {"", "/x/data", "/h", "/x/data/nubra/registry"},
      {nullptr, nullptr, "/h", "/h/.local/share/nubra/registry"},
      {nullptr, "", "/h", "/h/.local/share/nubra/registry"},
      {nullptr, "relative/data", "/h", "/h/.local/share/nubra/registry"},
  };
  auto put = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  // Copied into a string because the setenv calls below may overwrite what getenv points to.
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  for (const auto& c : cases) {
    put("NUBRA_REGISTRY", c.registry);
    put("XDG_DATA_HOME", c.xdg);
    put("HOME", c.home);
    EXPECT_EQ(RegistryPath(), fs::path(c.expected))
        << (c.registry ? c.registry : "-") << " " << (c.xdg ? c.xdg : "-");
  }
  unsetenv("NUBRA_REGISTRY");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", oldHome.c_str(), 1);
}

TEST(GuidText, Shapes) {
  struct Case {
    const char16_t* text;
    bool ok;
  };
  // The case with the moved dash has the right length of 38, but index 9 holds a digit. The ones
  // before it have 36, 37 and 39 characters and fail on the size.
  const Case cases[] = {
      {u"{725D7BA8-D6D6-4D15-8927-612879578075}", true},
      {u"{725d7ba8-d6d6-4d15-8927-612879578075}", true},
      {u"725D7BA8-D6D6-4D15-8927-612879578075", false},
      {u"{725D7BA8-D6D6-4D15-8927-61287957807}", false},
      {u"{725D7BA8-D6D6-4D15-8927-6128795780750}", false},
      {u"{725D7BA8D-D6D-4D15-8927-612879578075}", false},
      {u"{725D7BA8-D6D6-4D15-8927-61287957807Z}", false},
      {u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGuidText(c.text), c.ok) << ToUtf8(c.text);
}

}  // namespace
}  // namespace nubra
