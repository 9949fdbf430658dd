#include "platform/os/Settings.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/DefaultsFolder.h"
#include "platform/os/SettingsText.h"

namespace nubra {
namespace {

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvText("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// The folder of the shared library this file is built into.
std::string LibraryFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&LibraryFolder), &info) && info.dli_fname &&
      *info.dli_fname) {
    std::error_code ec;
    std::filesystem::path lib = std::filesystem::weakly_canonical(info.dli_fname, ec);
    if (ec) lib = info.dli_fname;
    return lib.parent_path().string();
  }
  return ".";
}

QString ToQt(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::u16string Quoted(std::string_view text) { return u"\"" + FromUtf8(text) + u"\""; }

[[noreturn]] void RaiseUnreadable(const std::string& path, std::u16string_view why) {
  Raise(errc::kPathFileAccessError,
        u"The settings file " + Quoted(path) + u" " + std::u16string(why));
}

// Where a value was found: the text and the file it came from (empty for the
// environment).
struct Found {
  std::u16string value;
  std::string file;
};

// The key's value in the INI file `path`, or nothing when the file is absent or lacks
// the key. A file that exists but cannot be read as settings raises, except that with
// `skipWhenDenied` (the secrets file, which may belong to another user) a regular file
// this process has no permission to read is skipped as if absent.
std::optional<std::u16string> ReadFileValue(const std::string& path, std::string_view key,
                                            bool skipWhenDenied) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (status.type() != std::filesystem::file_type::regular) {
    RaiseUnreadable(path, u"is not a regular file");
  }
  if (::access(path.c_str(), R_OK) != 0) {
    if (skipWhenDenied && errno == EACCES) return std::nullopt;
    RaiseUnreadable(path, u"cannot be read");
  }
  // Checked here on every read: QSettings reports a format error only the first
  // time a process parses a file, and takes binary data without one.
  if (std::u16string why = SettingsFileProblem(path); !why.empty()) RaiseUnreadable(path, why);
  QSettings file(QString::fromStdString(path), QSettings::IniFormat);
  if (file.status() == QSettings::AccessError) RaiseUnreadable(path, u"cannot be read");
  if (file.status() == QSettings::FormatError) {
    RaiseUnreadable(path, u"is not a valid settings (INI) file");
  }
  const QString qkey = ToQt(key);
  if (!file.contains(qkey)) return std::nullopt;
  QVariant v = file.value(qkey);
  // An unquoted value with commas reads as a list: give it back as written.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(u", ").toStdU16String();
  return v.toString().toStdU16String();
}

std::optional<Found> Lookup(const Settings& s, std::string_view key) {
  const std::string env = EnvText(Settings::EnvironmentName(key).c_str());
  if (!env.empty()) return Found{FromUtf8(env), {}};
  for (const std::string& path : {s.FilePath(), s.DefaultsFilePath()}) {
    if (auto v = ReadFileValue(path, key, false)) return Found{std::move(*v), path};
  }
  const std::string secrets = s.SecretsFilePath();
  if (auto v = ReadFileValue(secrets, key, true)) return Found{std::move(*v), secrets};
  return std::nullopt;
}

}  // namespace

Settings::Settings(std::string app) : app_(std::move(app)) {}

std::string Settings::EnvironmentName(std::string_view key) {
  std::string name = "NUBRA_";
  for (char c : key) {
    if (c == '/') {
      name += '_';
    } else if (c >= 'a' && c <= 'z') {
      name += static_cast<char>(c - 'a' + 'A');
    } else {
      name += c;
    }
  }
  return name;
}

std::string Settings::FilePath() const {
  std::string folder = EnvText("NUBRA_SETTINGS_DIR");
  if (folder.empty()) {
    std::string config = EnvText("XDG_CONFIG_HOME");
    if (config.empty()) config = HomeFolder() + "/.config";
    folder = config + "/nubra";
  }
  return folder + "/" + app_ + ".ini";
}

std::string Settings::DefaultsFilePath() const {
  return DefaultsFolderOf(LibraryFolder()) + "/" + app_ + ".defaults.ini";
}

std::string Settings::SecretsFilePath() const {
  return DefaultsFolderOf(LibraryFolder()) + "/" + app_ + ".secrets.ini";
}

std::u16string Settings::Value(std::string_view key, std::u16string_view fallback) const {
  if (auto found = Lookup(*this, key)) return std::move(found->value);
  return std::u16string(fallback);
}

bool Settings::Contains(std::string_view key) const { return Lookup(*this, key).has_value(); }

long Settings::WholeNumber(std::string_view key, long least, long most, long whenEmpty) const {
  const std::string text = ToUtf8(Trim(Value(key)));
  if (text.empty()) return whenEmpty;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || number < least || number > most)
    Raise(errc::kInvalidProcedureCall, u"The setting " + FromUtf8(key) +
                                           u" is no whole number from " +
                                           FromUtf8(std::to_string(least)) + u" to " +
                                           FromUtf8(std::to_string(most)) + u": " + FromUtf8(text));
  return number;
}

std::u16string Settings::Secret(std::string_view key) const {
  auto found = Lookup(*this, key);
  if (!found) return {};
  if (!found->file.empty()) {
    struct stat st {};
    if (::stat(found->file.c_str(), &st) != 0) RaiseUnreadable(found->file, u"cannot be read");
    if (st.st_mode & (S_IRGRP | S_IROTH)) {
      Raise(errc::kPermissionDenied,
            u"The settings file " + Quoted(found->file) + u" holds the secret " + Quoted(key) +
                u" but group or others can read it; make it readable by its owner only "
                u"(chmod 600).");
    }
  }
  return std::move(found->value);
}

void Settings::SetValue(std::string_view key, std::u16string_view value) {
  const std::string path = FilePath();
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    Raise(errc::kPathFileAccessError,
          u"The settings folder " + Quoted(folder.string()) + u" cannot be created");
  }
  // A file that is no settings file is refused rather than rewritten without what
  // QSettings could not read.
  if (std::filesystem::is_regular_file(path, ec)) {
    if (std::u16string why = SettingsFileProblem(path); !why.empty()) RaiseUnreadable(path, why);
  }
  // Created owner-only before the first write; later writes keep the file's permissions.
  if (int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
    ::close(fd);
  }
  {
    QSettings file(QString::fromStdString(path), QSettings::IniFormat);
    file.setValue(ToQt(key), QString::fromStdU16String(std::u16string(value)));
    file.sync();
    if (file.status() != QSettings::NoError) RaiseUnreadable(path, u"cannot be written");
  }
  ::chmod(path.c_str(), 0600);
}

}  // namespace nubra
