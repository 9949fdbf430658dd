#pragma once
// Text is UTF-16, as automation strings are. UTF-8 appears only at the edges
// (files, libpq, logs, the command line). Lengths and positions count UTF-16
// code units; positions are 1-based as the platform's string functions have them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nubra {

// ToUtf8 turns an unpaired surrogate (which has no UTF-8 form) into U+FFFD;
// FromUtf8 turns bytes that are no UTF-8 into U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
// Well-formed UTF-8 for text that must reach another program exactly as it
// stands (SQL, parameters): false when `text` holds an unpaired surrogate,
// whose position (from 0) goes to `badAt`; `out` then holds the text before it.
bool ToWellFormedUtf8(std::u16string_view text, std::string& out, size_t* badAt = nullptr);
// The position (from 0) of the first unpaired surrogate of `text`, npos when none.
size_t FindUnpairedSurrogate(std::u16string_view text);

// Literal helper for tests and messages: U8("...") from UTF-8 source text.
inline std::u16string U8(std::string_view text) { return FromUtf8(text); }

// Comparison modes of InStr, Replace and StrComp.
enum VbCompareMethod : int32_t { vbBinaryCompare = 0, vbTextCompare = 1 };

// Blanks (U+0020) removed from both ends, the left end or the right end.
std::u16string Trim(std::u16string_view s);
std::u16string LTrim(std::u16string_view s);
std::u16string RTrim(std::u16string_view s);

// Letters a-z, Latin-1 letters and full-width letters changed in case; other
// characters unchanged.
std::u16string UCase(std::u16string_view s);
std::u16string LCase(std::u16string_view s);

int32_t Len(std::u16string_view s);

// The first / last n characters (all of s when n >= Len); a negative n is error 5.
std::u16string Left(std::u16string_view s, int32_t n);
std::u16string Right(std::u16string_view s, int32_t n);
// From the 1-based `start`, `length` characters (-1: to the end). start < 1 or
// length < -1 is error 5; a start past the end gives "".
std::u16string Mid(std::u16string_view s, int32_t start, int32_t length = -1);

// 1-based position of `find` in `s` at or after `start`, 0 when absent. An empty
// `find` gives `start`, or 0 when `s` is empty or start > Len(s). start < 1 is error 5.
int32_t InStr(std::u16string_view s, std::u16string_view find);
int32_t InStr(int32_t start, std::u16string_view s, std::u16string_view find,
              VbCompareMethod compare = vbBinaryCompare);
// Last position of `find` in `s` that starts at or before `start` (-1: the end).
int32_t InStrRev(std::u16string_view s, std::u16string_view find, int32_t start = -1,
                 VbCompareMethod compare = vbBinaryCompare);

// `s` from position `start` on, with up to `count` (-1: every) occurrences of
// `find` replaced. As the platform does, the result begins at `start`.
std::u16string Replace(std::u16string_view s, std::u16string_view find,
                       std::u16string_view replaceWith, int32_t start = 1, int32_t count = -1,
                       VbCompareMethod compare = vbBinaryCompare);

// The pieces of `s` between occurrences of `delimiter`, at most `limit` pieces
// (-1: all; the last piece holds the rest). "" gives no pieces; an empty delimiter
// gives `s` whole. Join puts pieces together with the delimiter between them.
std::vector<std::u16string> Split(std::u16string_view s, std::u16string_view delimiter = u" ",
                                  int32_t limit = -1, VbCompareMethod compare = vbBinaryCompare);
std::u16string Join(const std::vector<std::u16string>& pieces,
                    std::u16string_view delimiter = u" ");

// -1, 0 or 1 as a is below, equal to or above b (text mode ignores letter case).
int32_t StrComp(std::u16string_view a, std::u16string_view b,
                VbCompareMethod compare = vbBinaryCompare);

// n blanks; n copies of a character (the first character of `ch`; "" is error 5).
std::u16string Space(int32_t n);
std::u16string String(int32_t n, char16_t ch);
std::u16string String(int32_t n, std::u16string_view ch);

// The character of a UTF-16 code (ChrW) and the code of the first character (AscW;
// "" is error 5).
std::u16string ChrW(int32_t code);
int32_t AscW(std::u16string_view s);
// The same through the ANSI code page: Chr(code) of a single- or double-byte code,
// Asc of the first character (a double-byte code is negative as a 16-bit number).
std::u16string Chr(int32_t code);
int32_t Asc(std::u16string_view s);

// The system's ANSI code page: CP950 (Big5) unless the environment variable
// NUBRA_ANSI_CODEPAGE or SetAnsiCodePage names another ("CP936", "950", "UTF-8", ...).
// SetAnsiCodePage("") returns to that default. A number names a Windows code page
// ("950" is CP950, "65001" UTF-8). A character the code page cannot hold becomes
// "?" (one byte), as the platform's conversion does; an unknown code page is error 5.
void SetAnsiCodePage(std::string name);
std::string AnsiCodePage();
std::string ToAnsi(std::u16string_view text);
std::u16string FromAnsi(std::string_view bytes);
// Length of the text in bytes of the ANSI code page (a Chinese character counts 2).
int32_t AnsiByteLength(std::u16string_view text);

}  // namespace nubra
