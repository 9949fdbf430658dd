#include "platform/automation/CreateObject.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/automation/CallByName.h"
#include "platform/automation/InProcServer.h"
#include "platform/automation/Registry.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

const char* const kServer = NUBRA_TESTSERVER_PATH;

// The number a call raises, or 0 when it raises nothing.
using nubra::testing::ErrorOf;

class CreateObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NUBRA_REGISTRY", (dir_ / "registry").c_str(), 1);
    RegisterServerFile(kServer);
  }
  void TearDown() override { unsetenv("NUBRA_REGISTRY"); }

  testing::TempDir dir_;
};

TEST_F(CreateObjectTest, RegistrationWritesTheLibrarysClasses) {
  auto calc = LookupProgID(u"NubraTest.Calc");
  ASSERT_TRUE(calc);
  EXPECT_EQ(calc->Library, std::filesystem::absolute(kServer).lexically_normal().string());
  EXPECT_EQ(calc->Interface, u"_Calc");
  EXPECT_EQ(calc->Members,
            (std::vector<std::u16string>{u"Swap", u"Add", u"Describe", u"Value", u"Child"}));
  EXPECT_TRUE(LookupProgID(u"NubraTest.Refuses"));

  UnregisterServerFile(kServer);
  EXPECT_TRUE(ListRegistry().empty());
  EXPECT_EQ(ErrorOf([] { CreateObject(u"NubraTest.Calc"); }), errc::kCantCreateObject);
}

TEST_F(CreateObjectTest, CreatedObjectIsCalledAcrossTheLibrary) {
  ObjectRef calc = CreateObject(u"nubratest.CALC");
  ASSERT_TRUE(calc);
  EXPECT_EQ(calc->TypeName(), u"Calc");
  EXPECT_EQ(calc->RefCount(), 1);

  Variant a(u"left"), b(int16_t{7});
  CallMethod(calc, u"Swap", Variant::ByRef(a), Variant::ByRef(b));
  EXPECT_EQ(a, Variant(int16_t{7}));
  EXPECT_EQ(b, Variant(u"left"));

  // By value, the callee's assignment stays with its own copy.
  CallMethod(calc, u"Swap", a, Variant::ByRef(b));
  EXPECT_EQ(a, Variant(int16_t{7}));
  EXPECT_EQ(b, Variant(int16_t{7}));

  EXPECT_EQ(CallMethod(calc, u"Add", 40, 2), Variant(42));
  EXPECT_EQ(CallMethod(calc, u"add", 40, Variant::Missing()), Variant(41));
  EXPECT_EQ(CallMethod(calc, u"Add", 40), Variant(41));
  EXPECT_EQ(CallMethod(calc, u"Describe", Variant::ByRef(a)), Variant(u"Integer ByRef"));

  LetProperty(calc, u"Value", u"產品");
  EXPECT_EQ(GetProperty(calc, u"value"), Variant(u"產品"));
  ObjectRef other = CreateObject(u"NubraTest.Calc");
  SetProperty(calc, u"Child", other);
  EXPECT_EQ(other->RefCount(), 2);
  EXPECT_EQ(GetProperty(calc, u"Child").AsObject(), other);
}

TEST_F(CreateObjectTest, LateBoundErrors) {
  ObjectRef calc = CreateObject(u"NubraTest.Calc");
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t number;
  };
  const Case cases[] = {
      {"unknown member", [&] { CallMethod(calc, u"Multiply", 1); }, errc::kObjectDoesntSupport},
      {"too few arguments", [&] { CallMethod(calc, u"Swap"); }, errc::kWrongNumberOfArguments},
      {"too many arguments", [&] { CallMethod(calc, u"Add", 1, 2, 3); },
       errc::kWrongNumberOfArguments},
      {"text for a Long", [&] { CallMethod(calc, u"Add", u"one"); }, errc::kTypeMismatch},
      {"a sum beyond Long", [&] { CallMethod(calc, u"Add", INT32_MAX, 1); }, errc::kOverflow},
      {"a sum below Long", [&] { CallMethod(calc, u"Add", INT32_MIN, -1); }, errc::kOverflow},
      {"value for an object property", [&] { SetProperty(calc, u"Child", 5); },
       errc::kTypeMismatch},
      {"assignment to a method", [&] { LetProperty(calc, u"Add", 5); }, errc::kObjectDoesntSupport},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), c.number) << c.what;
}

TEST_F(CreateObjectTest, CreationFailures) {
  const std::string junk = (dir_ / "junk.so").string();
  std::ofstream(junk) << "not a library";
  const std::u16string g1 = u"{926B1566-FD1C-4C1F-9434-65C6F4F27EEF}";
  std::vector<RegistryEntry> bad = {
      {u"Bad.NotALibrary", g1, junk, {}, {}},
      {u"Bad.Missing", g1, (dir_ / "gone.so").string(), {}, {}},
      // The library loads but serves no class of that id.
      {u"Bad.WrongClass", g1, std::filesystem::absolute(kServer).string(), {}, {}},
  };
  RegisterProgIDs(bad);
  struct Case {
    std::u16string progId;
    std::u16string server;
    int32_t number;
  };
  const Case cases[] = {
      {u"No.Such", u"", errc::kCantCreateObject},
      {u"Bad.NotALibrary", u"", errc::kCantCreateObject},
      {u"Bad.Missing", u"", errc::kCantCreateObject},
      {u"Bad.WrongClass", u"", errc::kCantCreateObject},
      // A failure of the class's own start-up reaches the caller.
      {u"NubraTest.Refuses", u"", 1001},
      // A server that cannot be reached (no certificates are configured here),
      // registered or not: never a local object.
      {u"NubraTest.Calc", u"ECSERVER", errc::kRemoteServerUnavailable},
      {u"No.Such", u"ECSERVER", errc::kRemoteServerUnavailable},
  };
  for (const auto& c : cases) {
    try {
      ObjectRef o = CreateObject(c.progId, c.server);
      ADD_FAILURE() << ToUtf8(c.progId) << " was created";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), c.number) << ToUtf8(c.progId);
      EXPECT_EQ(e.Description(), c.number == 1001 ? u"refused" : StandardErrorText(c.number));
    }
  }
}

TEST_F(CreateObjectTest, LibraryKnowsWhenItsObjectsAreGone) {
  ObjectRef calc = CreateObject(u"NubraTest.Calc");
  void* lib = dlopen(kServer, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(lib) << "the library stays loaded once it served an object";
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(lib, "DllCanUnloadNow"));
  ASSERT_TRUE(canUnload);
  EXPECT_EQ(canUnload(), hr::kFalse);
  ObjectRef second = calc;
  calc.Reset();
  EXPECT_EQ(canUnload(), hr::kFalse);
  second.Reset();
  EXPECT_EQ(canUnload(), hr::kOk);
  dlclose(lib);
}

TEST_F(CreateObjectTest, RegisteringFilesThatAreNoServers) {
  const std::string text = (dir_ / "plain.so").string();
  std::ofstream(text) << "text";
  // A shared library without the entry points: the platform library itself.
  Dl_info info{};
  ASSERT_TRUE(dladdr(reinterpret_cast<const void*>(&StandardErrorText), &info));
  struct Case {
    std::string file;
    int32_t number;
  };
  const Case cases[] = {
      {(dir_ / "none.so").string(), errc::kFileNotFound},
      {text, 48},
      {info.dli_fname, 453},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { RegisterServerFile(c.file); }), c.number) << c.file;
    EXPECT_EQ(ErrorOf([&] { UnregisterServerFile(c.file); }), c.number) << c.file;
  }
}

TEST_F(CreateObjectTest, RegistrationFailureCarriesTheReason) {
  // A registry in a folder that cannot be created: the entry point fails and
  // the error it met comes back to the caller.
  std::ofstream(dir_ / "file") << "x";
  setenv("NUBRA_REGISTRY", (dir_ / "file" / "registry").c_str(), 1);
  EXPECT_EQ(ErrorOf([] { RegisterServerFile(kServer); }), errc::kPathFileAccessError);
}

}  // namespace
}  // namespace nubra
