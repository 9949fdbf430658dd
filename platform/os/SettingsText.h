#pragma once
// What makes a file a settings (INI) file that Settings reads.
//
// Its bytes are UTF-8 text: no byte-order mark, no NUL or other control
// character but tab, line feed and carriage return. Its lines, split as
// QSettings splits them (a line break inside double quotes or after a
// backslash does not end the line; ";" starts a comment), are each blank, a
// "; comment", a "[section]" or a "key=value" pair with a key. A file of
// binary data fails the first rule, a malformed INI file the second; either
// is refused the same way.

#include <cstddef>
#include <string>
#include <string_view>

namespace nubra {

// The most bytes a settings file may hold.
inline constexpr size_t kMaxSettingsFileBytes = size_t{1} << 20;

// Why `text` is no settings file, as the rest of a sentence that begins with the
// file ("is not a valid settings (INI) file: line 3 holds a NUL byte (binary
// data, not text)"), or "" when it is one.
std::u16string SettingsTextProblem(std::string_view text);

// The same for the file at `path` (UTF-8), which also fails when it cannot be
// read or holds more than kMaxSettingsFileBytes (then it is not read).
std::u16string SettingsFileProblem(const std::string& path);

}  // namespace nubra
