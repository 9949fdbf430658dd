// nubra-ec --help, run as a program.

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/TestSupport.h"

namespace {

// The tool's standard output alone (standard error dropped) and its exit status.
nubra::testing::CommandOutcome StandardOutput(const std::string& args) {
  return nubra::testing::CaptureCommand("{ " + std::string(NUBRA_EC_TOOL) + " " + args +
                                        " 2>/dev/null; }");
}

// --help answers on standard output with 0 and says what each command does; a
// usage mistake still exits 2 with nothing on standard output.
TEST(NubraEcHelp, HelpSaysWhatEachCommandDoes) {
  for (const char* args : {"--help", "-h", "check --help", "show --json --help"}) {
    SCOPED_TRACE(args);
    const auto o = StandardOutput(args);
    EXPECT_EQ(o.status, 0);
    for (const char* text : {"usage: nubra-ec [show] [--json] [--data-dir DIR]",
                             "show          prints four tables: the listed products",
                             "show --json   the same four tables as one JSON object",
                             "check         checks the store: the database's integrity",
                             "--data-dir DIR  the store in DIR", "EC/DataDir", "Exit status: 0"})
      EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
  }
  for (const char* args : {"frob", "check --json", "--data-dir"}) {
    SCOPED_TRACE(args);
    const auto o = StandardOutput(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
