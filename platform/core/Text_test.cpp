#include "platform/core/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/ComError.h"
#include "platform/testing/TestSupport.h"

namespace nubra {
namespace {

using nubra::testing::ErrorOf;

TEST(Text, CuttingAndTrimming) {
  const struct {
    std::u16string got;
    std::u16string expected;
  } cases[] = {
      {Trim(u"  a b  "), u"a b"},
      {LTrim(u"  a "), u"a "},
      {RTrim(u" a  "), u" a"},
      {Trim(u"\ta\t"), u"\ta\t"},  // only blanks are trimmed
      {Trim(u"   "), u""},
      {Left(u"產品編號", 2), u"產品"},
      {Left(u"ab", 5), u"ab"},
      {Right(u"產品編號", 1), u"號"},
      {Right(u"ab", 0), u""},
      {Mid(u"abcdef", 2, 3), u"bcd"},
      {Mid(u"abcdef", 4), u"def"},
      {Mid(u"abc", 5, 1), u""},
      {Mid(u"abc", 2, 10), u"bc"},
      {UCase(u"abcZ產é"), u"ABCZ產É"},
      {LCase(u"ABCz產É"), u"abcz產é"},
      {UCase(u"ａｂ"), u"ＡＢ"},
      {Space(3), u"   "},
      {String(3, u'*'), u"***"},
      {String(2, u"AB"), u"AA"},
      {Replace(u"a'b''c", u"'", u"''"), u"a''b''''c"},
      {Replace(u"aXbxc", u"x", u"-", 1, -1, vbTextCompare), u"a-b-c"},
      {Replace(u"aXbxc", u"x", u"-"), u"aXb-c"},
      {Replace(u"abcabc", u"b", u"", 3), u"cac"},  // the result begins at start
      {Replace(u"aaa", u"a", u"b", 1, 2), u"bba"},
      {Replace(u"abc", u"", u"x"), u"abc"},
      {ChrW(0x7522), u"產"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf8(c.got), ToUtf8(c.expected));
}

TEST(Text, PositionsAndComparison) {
  const struct {
    int32_t got, expected;
  } cases[] = {
      {InStr(u"abcabc", u"c"), 3},
      {InStr(4, u"abcabc", u"c"), 6},
      {InStr(u"abc", u"d"), 0},
      {InStr(u"abc", u""), 1},
      {InStr(2, u"abc", u""), 2},
      {InStr(u"", u""), 0},
      {InStr(5, u"abc", u"a"), 0},
      {InStr(1, u"aBc", u"b", vbTextCompare), 2},
      {InStr(1, u"aBc", u"b", vbBinaryCompare), 0},
      {InStr(u"C:/a/b.dll", u"/"), 3},
      {InStrRev(u"C:/a/b.dll", u"/"), 5},
      {InStrRev(u"abcabc", u"abc", 5), 1},
      {InStrRev(u"abc", u"x"), 0},
      {Len(u"A產品1"), 4},
      {StrComp(u"a", u"B"), 1},
      {StrComp(u"a", u"B", vbTextCompare), -1},
      {StrComp(u"abc", u"ABC", vbTextCompare), 0},
      {StrComp(u"ab", u"abc"), -1},
      {AscW(u"A"), 65},
      {Asc(u"A"), 65},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
  }
}

TEST(Text, SplitAndJoin) {
  using Pieces = std::vector<std::u16string>;
  const struct {
    Pieces got, expected;
  } cases[] = {
      {Split(u"1.0.0.10", u"."), {u"1", u"0", u"0", u"10"}},
      {Split(u"a..b", u"."), {u"a", u"", u"b"}},
      {Split(u"a.", u"."), {u"a", u""}},
      {Split(u"", u"."), {}},
      {Split(u"abc", u""), {u"abc"}},
      {Split(u"產品編號~品名", u"~"), {u"產品編號", u"品名"}},
      {Split(u"a~b~c", u"~", 2), {u"a", u"b~c"}},
      {Split(u"aXbxc", u"x", -1, vbTextCompare), {u"a", u"b", u"c"}},
      {Split(u"a b", u" ", 0), {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
  }
  EXPECT_EQ(Join({u"1", u"0", u"", u"7"}, u"."), u"1.0..7");
  EXPECT_EQ(Join({}, u"."), u"");
  EXPECT_EQ(Join(Split(u"a.b.c", u"."), u"."), u"a.b.c");
}

TEST(Text, BadArgumentsAreInvalidProcedureCall) {
  const std::function<void()> calls[] = {
      [] { Left(u"a", -1); },
      [] { Right(u"a", -1); },
      [] { Mid(u"a", 0); },
      [] { Mid(u"a", 1, -2); },
      [] { InStr(0, u"a", u"a"); },
      [] { Space(-1); },
      [] { String(1, u""); },
      [] { AscW(u""); },
      [] { Replace(u"a", u"a", u"b", 0); },
      [] { Split(u"a", u".", -2); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(ErrorOf(calls[i]), 5) << "call " << i;
}

// Sets NUBRA_ANSI_CODEPAGE (or removes it for nullptr) and puts the old value back.
class ScopedCodePageEnv {
 public:
  explicit ScopedCodePageEnv(const char* value) {
    if (const char* old = std::getenv(kName)) old_ = old;
    Set(value);
  }
  ~ScopedCodePageEnv() {
    Set(old_ ? old_->c_str() : nullptr);
    SetAnsiCodePage("");
  }

 private:
  static void Set(const char* value) {
    if (value) {
      ::setenv(kName, value, 1);
    } else {
      ::unsetenv(kName);
    }
  }
  static constexpr const char* kName = "NUBRA_ANSI_CODEPAGE";
  std::optional<std::string> old_;
};

TEST(Text, AnsiByteLengthCountsBytesOfTheCodePage) {
  ScopedCodePageEnv env(nullptr);
  SetAnsiCodePage("");
  ASSERT_EQ(AnsiCodePage(), "CP950");
  const struct {
    const char16_t* text;
    int32_t bytes;
  } cases[] = {
      {u"A產品1", 6},
      {u"", 0},
      {u"abc", 3},
      {u"新細明體", 8},
      {u"「產品」欄位", 12},  // full-width punctuation is double-byte too
      {u"€", 2},
      {u"ñ", 1},  // not in the code page: one "?"
      {u"한", 1},
      {u"\U0001F600", 1},  // a character beyond the basic plane: one "?"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiByteLength(c.text), c.bytes) << ToUtf8(c.text);
  }
  EXPECT_EQ(ToAnsi(u"ñA"), "?A");
}

TEST(Text, AnsiRoundTripAndOtherCodePages) {
  ScopedCodePageEnv env(nullptr);
  SetAnsiCodePage("950");
  std::string big5 = ToAnsi(u"產品A");
  EXPECT_EQ(big5, std::string("\xB2\xA3\xAB\x7E"
                              "A",
                              5));
  EXPECT_EQ(FromAnsi(big5), u"產品A");
  EXPECT_EQ(FromAnsi(std::string("\xB2", 1)), u"?");  // a lead byte alone
  EXPECT_EQ(Chr(Asc(u"產")), u"產");
  EXPECT_LT(Asc(u"產"), 0);  // a double-byte code is negative as a 16-bit number

  SetAnsiCodePage("65001");
  EXPECT_EQ(AnsiByteLength(u"A產品1"), 8);
  SetAnsiCodePage("CP936");
  EXPECT_EQ(AnsiByteLength(u"产品"), 4);
  EXPECT_EQ(AnsiByteLength(u"ñ"), 1);

  SetAnsiCodePage("NO-SUCH-CODE-PAGE");
  EXPECT_EQ(ErrorOf([] { AnsiByteLength(u"產"); }), 5);
  SetAnsiCodePage("");
  EXPECT_EQ(AnsiByteLength(u"產"), 2);
}

TEST(Text, TheEnvironmentChoosesTheDefaultCodePage) {
  {
    ScopedCodePageEnv env("65001");
    SetAnsiCodePage("");
    EXPECT_EQ(AnsiCodePage(), "UTF-8");
    EXPECT_EQ(AnsiByteLength(u"產"), 3);
    SetAnsiCodePage("950");  // a setting in code wins over the environment
    EXPECT_EQ(AnsiByteLength(u"產"), 2);
  }
  ScopedCodePageEnv env(nullptr);
  SetAnsiCodePage("");
  EXPECT_EQ(AnsiCodePage(), "CP950");
}

}  // namespace
}  // namespace nubra

namespace nubra {
namespace {

// Bytes that are no UTF-8 become U+FFFD one byte at a time and lose nothing
// after them; nothing ill-formed turns into a surrogate.
TEST(Text, FromUtf8ReplacesWhatIsNoUtf8) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"a\xE7\x94\xA2", u"a產"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"x\xE7"
       "a",
       u"x\uFFFD"
       "a"},                                              // cut short before more text
      {"x\xE7\x94", u"x\uFFFD\uFFFD"},                    // cut short at the end
      {"\xED\xA0\x80'", u"\uFFFD\uFFFD\uFFFD'"},          // an encoded high surrogate
      {"\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},            // an encoded low surrogate
      {"\xC0\xA7", u"\uFFFD\uFFFD"},                      // an overlong quote
      {"\xE0\x80\xA7", u"\uFFFD\uFFFD\uFFFD"},            // the same in three bytes
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xF7\xBF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFF"
       "b",
       u"\uFFFD"
       "b"},
  };
  for (const auto& [in, out] : cases) {
    std::u16string got = FromUtf8(in);
    EXPECT_EQ(got, out) << in;
    EXPECT_EQ(FindUnpairedSurrogate(got), std::u16string::npos) << in;
  }
}

TEST(Text, WellFormedUtf8RefusesUnpairedSurrogates) {
  const struct {
    std::u16string text;
    size_t badAt;  // npos: well formed
    std::string utf8;
  } cases[] = {
      {u"", std::u16string::npos, ""},
      {u"a'b", std::u16string::npos, "a'b"},
      {u"產品", std::u16string::npos, "\xE7\x94\xA2\xE5\x93\x81"},
      {u"\U0001F600", std::u16string::npos, "\xF0\x9F\x98\x80"},  // a pair
      {u"\xD800'", 0, ""},                                        // a high half before a quote
      {u"x\xDC00'", 1, "x"},                                      // a low half alone
      {u"ab\xDBFF", 2, "ab"},                                     // a high half at the end
      {u"\xDC00\xD800", 0, ""},                                   // halves in the wrong order
      {u"\U0001F600\xDFFF", 2, "\xF0\x9F\x98\x80"},               // a low half after a pair
  };
  for (const auto& c : cases) {
    std::string out = "old";
    size_t at = 12345;
    EXPECT_EQ(ToWellFormedUtf8(c.text, out, &at), c.badAt == std::u16string::npos)
        << ToUtf8(c.text);
    EXPECT_EQ(at, c.badAt) << ToUtf8(c.text);
    EXPECT_EQ(out, c.utf8) << ToUtf8(c.text);
    EXPECT_EQ(FindUnpairedSurrogate(c.text), c.badAt) << ToUtf8(c.text);
    // The lenient form stands U+FFFD for the lone half and goes on.
    if (c.badAt != std::u16string::npos) {
      EXPECT_NE(ToUtf8(c.text).find("\xEF\xBF\xBD"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace nubra
