// nubra-com run as a program against a private registry.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/testing/TestSupport.h"

namespace {

struct Outcome {
  int exit = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class NubraComTest : public ::testing::Test {
 protected:
  Outcome Run(const std::vector<std::string>& args, const std::string& env = "") {
    std::string cmd = "NUBRA_REGISTRY=" + ShellQuote((dir_ / "registry").string()) + " " + env +
                      " " + ShellQuote(NUBRA_COM_PATH);
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    cmd += " >" + ShellQuote((dir_ / "out").string()) + " 2>" + ShellQuote((dir_ / "err").string());
    int status = std::system(cmd.c_str());
    Outcome o;
    o.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = Slurp(dir_ / "out");
    o.err = Slurp(dir_ / "err");
    return o;
  }

  void RegisterAll() {
    for (const char* lib : {NUBRA_LIBRARY_PATH, NUBRA_RECORDER_PATH, NUBRA_TESTSERVER_PATH})
      ASSERT_EQ(Run({"register", lib}).exit, 0) << lib;
  }

  nubra::testing::TempDir dir_;
};

TEST_F(NubraComTest, UnregisteredProgIdFailsWithAHint) {
  Outcome o = Run({"call", "Nubra.clsECObject", "EnumECKind"});
  EXPECT_EQ(o.exit, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("error 429: ActiveX component can't create object\n"), std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("nubra-com register"), std::string::npos) << o.err;
}

// A registry that cannot serve (a FIFO, a folder, garbage) and a registered
// library that makes no object: the tool ends at once and says what is wrong
// with which file.
TEST_F(NubraComTest, BadRegistriesAndLibrariesAreNamed) {
  const auto registry = dir_ / "registry";
  const auto garbage = dir_ / "garbage.so";
  std::ofstream(garbage) << "not a library\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string message;
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(registry.c_str(), 0600), 0); },
       "is not registered: The registry " + registry.string() +
           " cannot be read: It is a FIFO (named pipe), not a regular file."},
      {"folder", [&] { std::filesystem::create_directory(registry); },
       "is not registered: The registry " + registry.string() +
           " cannot be read: It is a folder, not a file."},
      {"garbage", [&] { std::ofstream(registry) << "\x01\x02\x03\n\xff\xfe\n"; },
       "is not registered: The registry " + registry.string() +
           " holds no entry: 2 lines are not one of a registry file."},
      {"not a component",
       [&] {
         std::ofstream(registry) << "[Nubra.clsECObject]\n"
                                    "ClassID={725D7BA8-D6D6-4D15-8927-612879578075}\n"
                                    "Library=" NUBRA_COM_PATH "\n";
       },
       std::string("the library ") + NUBRA_COM_PATH +
           " registered for Nubra.clsECObject does not load as a shared library"},
      {"no entry point",
       [&] {
         std::ofstream(registry) << "[Nubra.clsECObject]\n"
                                    "ClassID={725D7BA8-D6D6-4D15-8927-612879578075}\n"
                                    "Library=/lib/x86_64-linux-gnu/libm.so.6\n";
       },
       "the library /lib/x86_64-linux-gnu/libm.so.6 registered for Nubra.clsECObject is not a "
       "component: it has no DllGetClassObject entry point"},
      {"garbage library",
       [&] {
         std::ofstream(registry) << "[Nubra.clsECObject]\n"
                                    "ClassID={725D7BA8-D6D6-4D15-8927-612879578075}\n"
                                    "Library="
                                 << garbage.string() << "\n";
       },
       "registered for Nubra.clsECObject does not load as a shared library"},
      {"missing library",
       [&] {
         std::ofstream(registry) << "[Nubra.clsECObject]\n"
                                    "ClassID={725D7BA8-D6D6-4D15-8927-612879578075}\n"
                                    "Library=/nonexistent/lib.so\n";
       },
       "the library /nonexistent/lib.so registered for Nubra.clsECObject cannot be used: The file "
       "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove_all(registry, ec);
    c.make();
    Outcome o = Run({"call", "Nubra.clsECObject", "EnumECKind"}, "timeout 60");
    EXPECT_EQ(o.exit, 1);
    EXPECT_NE(o.err.find("error 429: ActiveX component can't create object\n"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // list names the problem too, and a write leaves the FIFO alone.
  std::filesystem::remove_all(registry);
  ASSERT_EQ(::mkfifo(registry.c_str(), 0600), 0);
  Outcome list = Run({"list"}, "timeout 60");
  EXPECT_EQ(list.exit, 0);
  EXPECT_NE(list.err.find("It is a FIFO (named pipe)"), std::string::npos) << list.err;
  Outcome reg = Run({"register", NUBRA_TESTSERVER_PATH}, "timeout 60");
  EXPECT_EQ(reg.exit, 1);
  EXPECT_NE(reg.err.find("error 75: The registry " + registry.string() + " cannot be read"),
            std::string::npos)
      << reg.err;
  EXPECT_EQ(std::filesystem::status(registry).type(), std::filesystem::file_type::fifo);
}

TEST_F(NubraComTest, RegisterListUnregister) {
  RegisterAll();
  Outcome list = Run({"list"});
  ASSERT_EQ(list.exit, 0);
  for (const char* id : {"Nubra.clsECObject", "QarnStatus.QarnMessage", "prjStdEC.ECObject",
                         "QarnOnTable.OnTable", "NubraTest.Calc"})
    EXPECT_NE(list.out.find(std::string("\n") + id + "  {"), std::string::npos) << id;
  EXPECT_NE(list.out.find("_clsECObject: EnumECKind EnumAvailFunc CheckECWork ProductOutPut "
                          "SetBillStatus\n"),
            std::string::npos);

  ASSERT_EQ(Run({"unregister", NUBRA_LIBRARY_PATH}).exit, 0);
  list = Run({"list"});
  EXPECT_EQ(list.out.find("Nubra.clsECObject"), std::string::npos);
  EXPECT_NE(list.out.find("QarnStatus.QarnMessage"), std::string::npos);
}

TEST_F(NubraComTest, CallsPrintResultAndByReferenceArguments) {
  RegisterAll();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"Nubra.clsECObject", "EnumECKind"},
       R"({"result": [["Vesk Combrel", 0], ["標準自訂...", 127]], "byref": {}})"},
      {{"nubra.clsecobject", "enumavailfunc", "i:0"},
       R"({"result": [true, true, true, true, true, false, true, false, false, false], "byref": {}})"},
      {{"Nubra.clsECObject", "EnumAvailFunc", "i:5"}, R"({"result": false, "byref": {}})"},
      {{"Nubra.clsECObject", "SetBillStatus", "i:0", "", "ref:s:B-1", "i:3"},
       R"({"result": null, "byref": {"3": "B-1"}})"},
      {{"NubraTest.Calc", "Swap", "ref:s:left", "ref:i:7"},
       R"({"result": null, "byref": {"1": 7, "2": "left"}})"},
      {{"NubraTest.Calc", "Swap", "s:left", "ref:b:true"},
       R"({"result": null, "byref": {"2": "left"}})"},
      {{"NubraTest.Calc", "Add", "l:40", "missing"}, R"({"result": 41, "byref": {}})"},
      {{"NubraTest.Calc", "Add", "l:40", "i:2"}, R"({"result": 42, "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "i:3"}, R"({"result": "Integer", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "ref:d:2.5"},
       R"({"result": "Double ByRef", "byref": {"1": 2.5}})"},
      {{"NubraTest.Calc", "Describe", "f:1.5"}, R"({"result": "Single", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "c:9.99"}, R"({"result": "Currency", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "y:7"}, R"({"result": "Byte", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "b:false"}, R"({"result": "Boolean", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "t:2024/1/31"}, R"({"result": "Date", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "l:5"}, R"({"result": "Long", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "null"}, R"({"result": "Null", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "empty"}, R"({"result": "Empty", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "nothing"}, R"({"result": "Nothing", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "i am text"}, R"({"result": "String", "byref": {}})"},
      {{"NubraTest.Calc", "Describe", "s:say \"hi\"\\"}, R"({"result": "String", "byref": {}})"},
      {{"NubraTest.Calc", "Swap", "ref:s:say \"hi\"\\", "ref:empty"},
       R"({"result": null, "byref": {"1": null, "2": "say \"hi\"\\"}})"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"call"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Run(args);
    EXPECT_EQ(o.exit, 0) << c.args[1] << ": " << o.err;
    EXPECT_EQ(o.out, c.out + "\n") << c.args[1];
  }
}

TEST_F(NubraComTest, FailuresPrintTheErrorAndExitNonZero) {
  RegisterAll();
  struct Case {
    std::vector<std::string> args;
    std::string env;
    std::string err;
  };
  const Case cases[] = {
      {{"call", "NubraTest.Calc", "Multiply"},
       "",
       "error 438: Object doesn't support this property or method"},
      {{"call", "NubraTest.Calc", "Add", "l:1", "l:2", "l:3"},
       "",
       "error 450: Wrong number of arguments or invalid property assignment"},
      {{"call", "NubraTest.Calc", "Add", "s:x"}, "", "error 13: Type mismatch"},
      {{"call", "NubraTest.Calc", "Add", "i:abc"}, "", "error 13: Type mismatch"},
      {{"call", "NubraTest.Calc", "Add", "i:40000"}, "", "error 6: Overflow"},
      {{"call", "NubraTest.Calc", "Add", "l:2147483647"}, "", "error 6: Overflow"},
      {{"call", "NubraTest.Calc", "Add", "l:-2147483648", "l:-1"}, "", "error 6: Overflow"},
      {{"call", "Nubra.clsECObject", "SetBillStatus", "i:9", "", "s:B1", "i:0"},
       "",
       "error 91: Object variable or With block variable not set"},
      {{"call", "Nubra.clsECObject", "SetBillStatus", "i:0", "", "s:B1", "i:0"},
       "NUBRA_RECORDER_FAIL='Message=20481:訂單不存在'",
       "error 20481: 訂單不存在"},
      {{"create", "Nubra.clsECObject", "--server", "ECSERVER"},
       "",
       "error 462: The remote server machine does not exist or is unavailable"},
      {{"call", "Nubra.clsECObject", "EnumECKind", "--server", "ECSERVER"},
       "",
       "error 462: The remote server machine does not exist or is unavailable"},
      {{"register", (std::filesystem::path(NUBRA_LIBRARY_PATH).parent_path() / "none.so").string()},
       "",
       "error 53: File not found"},
  };
  for (const auto& c : cases) {
    Outcome o = Run(c.args, c.env);
    EXPECT_EQ(o.exit, 1) << c.err;
    EXPECT_EQ(o.out, "") << c.err;
    EXPECT_EQ(o.err, c.err + "\n");
  }
}

TEST_F(NubraComTest, CreateReportsTheObjectsClass) {
  RegisterAll();
  Outcome o = Run({"create", "Nubra.clsECObject"});
  EXPECT_EQ(o.exit, 0);
  EXPECT_EQ(o.out, "created Nubra.clsECObject (clsECObject)\n");
  o = Run({"create", "Nubra.clsECObject", "--server", "(Local)"});
  EXPECT_EQ(o.exit, 1) << "the tool takes a server name literally";
}

TEST_F(NubraComTest, UsageMistakes) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"frobnicate"},
                                               {"register"},
                                               {"call", "Nubra.clsECObject"},
                                               {"create", "A.B", "--server"}}) {
    Outcome o = Run(args);
    EXPECT_NE(o.exit, 0) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err, "");
  }
}

TEST_F(NubraComTest, ListMarksALibraryThatIsGone) {
  const auto copy = dir_ / "libcopy.so";
  std::filesystem::copy_file(NUBRA_TESTSERVER_PATH, copy);
  ASSERT_EQ(Run({"register", copy.string()}).exit, 0);
  Outcome list = Run({"list"});
  EXPECT_NE(list.out.find(copy.string() + "\n"), std::string::npos) << list.out;
  std::filesystem::remove(copy);
  list = Run({"list"});
  EXPECT_EQ(list.exit, 0);
  EXPECT_NE(list.out.find(copy.string() + "  (missing)\n"), std::string::npos) << list.out;
}

TEST_F(NubraComTest, ArgumentTypesAreCheckedAndExplained) {
  RegisterAll();
  // A letter before the colon that names no type is a usage mistake, not text.
  Outcome o = Run({"call", "NubraTest.Calc", "Describe", "q:1"});
  EXPECT_EQ(o.exit, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("unknown argument type 'q' in 'q:1' (write s:q:1"), std::string::npos)
      << o.err;
  // Text that only looks like it, and s: text, stay text.
  for (const char* text : {"1:05", "s:q:1", ":x"}) {
    o = Run({"call", "NubraTest.Calc", "Describe", text});
    EXPECT_EQ(o.exit, 0) << text << ": " << o.err;
    EXPECT_EQ(o.out, R"({"result": "String", "byref": {}})"
                     "\n")
        << text;
  }
  // Each way of asking for help shows the types.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"call", "--help"}, {"help", "call"}, {"call", "-h"}, {"--help"}}) {
    o = Run(args);
    EXPECT_EQ(o.exit, 0) << args[0] << " " << args.back();
    EXPECT_NE(o.out.find("c:9.99 Currency"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("y:7 Byte"), std::string::npos) << o.out;
  }
}

// The help and the hint for an unregistered ProgID name the library beside the
// program (../lib/libnubra.so.0 from its folder): the build's for the program in
// the build, the prefix's for a copy placed as an installed program is.
TEST_F(NubraComTest, HelpNamesTheLibraryBesideTheProgram) {
  const std::filesystem::path build =
      std::filesystem::path(NUBRA_COM_PATH).parent_path().parent_path();
  const std::filesystem::path prefix = dir_ / "usr";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::copy_file(NUBRA_COM_PATH, prefix / "bin" / "nubra-com");
  const struct {
    std::string program, library;
  } cases[] = {
      {NUBRA_COM_PATH, (build / "lib" / "libnubra.so.0").lexically_normal().string()},
      {(prefix / "bin" / "nubra-com").string(), (prefix / "lib" / "libnubra.so.0").string()},
  };
  EXPECT_TRUE(std::filesystem::exists(cases[0].library)) << cases[0].library;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string registry = "NUBRA_REGISTRY=" + ShellQuote((dir_ / "registry").string()) + " ";
    // Standard error is dropped: what is captured came on standard output.
    auto help = nubra::testing::CaptureCommand("{ " + registry + ShellQuote(c.program) +
                                               " --help 2>/dev/null; }");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Register the library first: nubra-com register " + c.library + "\n"),
              std::string::npos)
        << help.out;
    EXPECT_EQ(help.out.find("<build>"), std::string::npos) << help.out;
    auto call = nubra::testing::CaptureCommand(registry + ShellQuote(c.program) +
                                               " create Nubra.clsECObject");
    EXPECT_EQ(call.status, 1);
    EXPECT_NE(
        call.out.find("register its library first, e.g. nubra-com register " + c.library + "\n"),
        std::string::npos)
        << call.out;
  }
}

TEST_F(NubraComTest, VersionSaysWhyAFileHasNoRecord) {
  std::ofstream(dir_ / "text.dll") << "not a library";
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {(dir_ / "text.dll").string(), "it is not a 64-bit ELF file (system error 193)"},
      {(dir_ / "none.dll").string(), "there is no such file (system error 2)"},
      {(dir_ / "no-folder" / "x.dll").string(), "its folder does not exist (system error 3)"},
  };
  for (const auto& c : cases) {
    Outcome o = Run({"version", c.file});
    EXPECT_EQ(o.exit, 1) << c.file;
    EXPECT_EQ(o.err, "nubra-com: " + c.file + " has no version record: " + c.reason + "\n");
  }
}

}  // namespace
