#pragma once
// Settings of the library, the host and the servers, in INI files (QSettings).
//
// A key is "Group/Name". Its value comes from the first of:
//   1. the environment variable NUBRA_<GROUP>_<NAME> (upper case, '/' -> '_'),
//      e.g. "EC/DataDir" -> NUBRA_EC_DATADIR;
//   2. the user's file <folder>/<app>.ini, where <folder> is NUBRA_SETTINGS_DIR,
//      else $XDG_CONFIG_HOME/nubra, else ~/.config/nubra;
//   3. the defaults file "<app>.defaults.ini" in the defaults folder (DefaultsFolder.h:
//      beside the platform shared library, /etc/nubra when it is installed under /usr;
//      the build copies it into the build's lib/ folder, readable by everyone);
//   4. the secrets file "<app>.secrets.ini" beside it, the default secrets, readable by
//      its owner only; skipped as if absent when this process may not read it (it
//      belongs to another user), so other keys still work and a secret is "not set";
//   5. the caller's fallback.
// App "nubra" serves the library and the components, "nubra-host" the host,
// "nubra-comserver" the server.
//
// A secret (Secret) read from a file is refused with a ComError when group or others
// may read that file, as a password file is refused by libpq. Secrets never appear in
// an error text or a log. A file that exists but cannot be read raises a ComError
// naming the file (the secrets file only when it is no regular file), and so
// does one that is no settings file (binary data or malformed INI, see
// SettingsText.h), on every read and before a write. Errors: 70 Permission denied (secret in a
// readable file), 75 Path/File access error (unreadable or malformed file, or a failed write).

#include <string>
#include <string_view>

namespace nubra {

class Settings {
 public:
  explicit Settings(std::string app = "nubra");

  std::u16string Value(std::string_view key, std::u16string_view fallback = {}) const;
  bool Contains(std::string_view key) const;
  // The value as a whole number from `least` to `most`, blanks around it ignored;
  // `whenEmpty` when it is empty. Raises 5 "The setting K is no whole number from
  // L to M: V" for anything else.
  long WholeNumber(std::string_view key, long least, long most, long whenEmpty) const;
  std::u16string Secret(std::string_view key) const;
  // Writes the user's file (creating its folder), readable by its owner only.
  void SetValue(std::string_view key, std::u16string_view value);

  std::string FilePath() const;          // the user's file
  std::string DefaultsFilePath() const;  // the defaults file in the defaults folder
  std::string SecretsFilePath() const;   // the default secrets file beside it

  // The environment variable that overrides `key`.
  static std::string EnvironmentName(std::string_view key);

 private:
  std::string app_;
};

}  // namespace nubra
