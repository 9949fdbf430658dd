// What the settings facility takes for a settings file, case by case, and that
// it never takes what QSettings would read with a format error.

#include "platform/os/SettingsText.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <fstream>
#include <string>

#include "platform/core/Text.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

using namespace std::string_literals;

const std::string kInvalid = "is not a valid settings (INI) file: ";
const std::string kBinary = " (binary data, not text)";
const std::string kNeither = "is neither a [section], a key=value pair, a ; comment nor blank";

struct Case {
  const char* name;
  std::string text;
  std::string problem;  // "" for a settings file
};

const Case kCases[] = {
    {"empty", "", ""},
    {"keys and sections", "[EC]\nDataDir=/srv/ec\nKind0User=sa\n[Remote]\nPort=4464\n", ""},
    {"comments, blank lines, indentation", "; top\n\n  ; indented\n[EC]\n\tA = 1 ; after\n", ""},
    {"CR LF and lone CR line ends", "[EC]\r\nA=1\r\nB=2\rC=3\r", ""},
    {"no final line break", "[EC]\nA=1", ""},
    {"keys before any section", "A=1\n", ""},
    {"UTF-8 values", "[Listing]\nUser=王小明\n", ""},
    {"a quoted value with a comma", "[Display]\nPriceFormat=\"#,##0.00\"\n", ""},
    {"a quoted value over two lines", "[EC]\nA=\"x\ny\"\nB=2\n", ""},
    {"a backslash continues the line", "[EC]\nA=a\\\n  b c\nB=2\n", ""},
    {"an escaped backslash ends it", "[EC]\nA=C:\\\\\nB=2\n", ""},
    {"text after a section's ]", "[EC] ; the EC side\nA=1\n", ""},
    {"NUL bytes", "[EC]\nA=1\n\0\0\0"s, kInvalid + "line 3 holds a NUL byte" + kBinary},
    {"zeros only", std::string(64, '\0'), kInvalid + "line 1 holds a NUL byte" + kBinary},
    {"an ELF header",
     "\x7f"
     "ELF\x02\x01\x01"s +
         std::string(9, '\0'),
     kInvalid + "line 1 holds the control character 0x7F" + kBinary},
    {"a control character in a value", "[EC]\nA=\x01\n",
     kInvalid +
         "line 2 holds the control "
         "character 0x01" +
         kBinary},
    {"a form feed", "[EC]\nA=1\n\f\n",
     kInvalid + "line 3 holds the control character 0x0C" + kBinary},
    {"invalid UTF-8", "[EC]\nA=1\nName=caf\xe9\n", kInvalid + "line 3 is not UTF-8 text"},
    {"high bytes only", "\x93\xa0\x88\xff\xfe", kInvalid + "line 1 is not UTF-8 text"},
    {"an overlong form", "[EC]\nA=\xc0\xaf\n", kInvalid + "line 2 is not UTF-8 text"},
    {"an encoded surrogate", "[EC]\nA=\xed\xa0\x80\n", kInvalid + "line 2 is not UTF-8 text"},
    {"UTF-16", "\xff\xfe[\0E\0C\0]\0\n\0"s, kInvalid + "line 1 holds a NUL byte" + kBinary},
    {"a byte-order mark", "\xef\xbb\xbf[EC]\nA=1\n",
     kInvalid + "it starts with a byte-order mark (save it as UTF-8 without one)"},
    {"a line that is no key", "[EC]\nDataDir=/x\nhello world\n", kInvalid + "line 3 " + kNeither},
    {"a key without =", "[EC]\nDataDir\n", kInvalid + "line 2 " + kNeither},
    {"a # comment", "# settings\n[EC]\nA=1\n",
     kInvalid + "line 1 is no key=value pair (a comment starts with ;)"},
    {"an unclosed section", "[EC\nA=1\n", kInvalid + "line 1 opens a [section] without closing it"},
    {"a section cut by ;", "[E;C]\nA=1\n",
     kInvalid + "line 1 opens a [section] without closing it"},
    {"no key before =", "[EC]\n=x\n", kInvalid + "line 2 has no key before its ="},
    {"random printable text", "Lorem ipsum dolor sit amet\nconsectetur\n",
     kInvalid + "line 1 " + kNeither},
    {"a continued comment is still a comment only", "[EC]\n; c\\\nnot a key\n",
     kInvalid + "line 3 " + kNeither},
    {"a line after CR LF, counted once", "[EC]\r\nA=1\r\noops\r\n",
     kInvalid + "line 3 " + kNeither},
};

TEST(SettingsText, BinaryDataAndMalformedIniAreRefusedWithTheLine) {
  nubra::testing::TempDir dir;
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(SettingsTextProblem(c.text)), c.problem);
    // The file gives the same answer as its text.
    const auto path = dir / ("case" + std::to_string(n++) + ".ini");
    std::ofstream(path, std::ios::binary) << c.text;
    EXPECT_EQ(ToUtf8(SettingsFileProblem(path.string())), c.problem);
    // What is taken, QSettings reads without a format error.
    if (c.problem.empty()) {
      QSettings qt(QString::fromStdString(path.string()), QSettings::IniFormat);
      EXPECT_EQ(qt.status(), QSettings::NoError);
    }
  }
}

TEST(SettingsText, AFileTooLargeIsRefusedUnread) {
  nubra::testing::TempDir dir;
  const auto path = dir / "huge.ini";
  std::ofstream(path) << "[EC]\nA=1\n";
  std::filesystem::resize_file(path, uint64_t{1} << 40);  // a hole: reading it would take a TiB
  EXPECT_EQ(ToUtf8(SettingsFileProblem(path.string())),
            "holds 1099511627776 bytes, more than 1048576 that a settings file may hold");
  std::filesystem::resize_file(path, kMaxSettingsFileBytes);
  EXPECT_EQ(ToUtf8(SettingsFileProblem(path.string())),
            kInvalid + "line 3 holds a NUL byte" + kBinary);
}

}  // namespace
}  // namespace nubra
