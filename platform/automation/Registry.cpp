/*
 * Keeps the ProgID registry in one text file, which is read afresh for each lookup, listing or
 * change. Readers go from RegistryPath through ReadText to ParseRegistryText and take no lock;
 * they rely on writers swapping in a finished file by rename. Both writing calls go through
 * Update, which locks, reads, parses, lets a callback edit the entries, then formats them and
 * replaces the file.
 */
#include "platform/automation/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_map>

#include "platform/core/ComError.h"
#include "platform/core/RegularFile.h"
#include "platform/core/Text.h"

namespace nubra {

namespace fs = std::filesystem;

namespace {

char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An empty HOME counts as unset; the password database comes next and the temporary directory
// last. The result copies pw_dir, which a later getpwuid may overwrite.
fs::path HomeDir() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::temp_directory_path();
}

// Member names go through this test as well as ProgIDs. A bracket or line break would damage the
// section header, and a blank would make one member read back as two.
bool ValidProgID(std::u16string_view id) {
  if (id.empty()) return false;
  for (char16_t c : id)
    if (c == u'[' || c == u']' || c == u'\n' || c == u'\r' || c == u'=' || c == u' ' || c == u'\t')
      return false;
  return true;
}

bool ValidLine(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

std::string_view Trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The words of a Members line, split at any white space.
std::vector<std::u16string> SplitMembers(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  std::vector<std::u16string> out;
  for (size_t b = text.find_first_not_of(kBlanks); b != std::string_view::npos;) {
    size_t e = std::min(text.find_first_of(kBlanks, b), text.size());
    out.push_back(FromUtf8(text.substr(b, e - b)));
    b = text.find_first_not_of(kBlanks, e);
  }
  return out;
}

// The lowercase-folded form of a ProgID, by which entries are told apart.
std::u16string FoldedName(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) c = Fold(c);
  return out;
}

// The registry file's text; `problem` says why there is none when the file
// exists but cannot serve as the registry. A missing file is an empty registry.
struct RegistryText {
  std::string text;
  std::u16string problem;
};

// On a failure the text is left empty and only `problem` is set, so callers that look at the text
// alone see an empty registry.
RegistryText ReadText(const fs::path& path) {
  RegistryText out;
  auto fail = [&](std::u16string why) {
    out.problem = u"The registry " + FromUtf8(path.string()) + u" cannot be read: " + why + u".";
    return out;
  };
  OpenedFile f = OpenRegularFile(path.string());
  if (f.fd < 0) return f.error == ENOENT ? out : fail(f.why);
  if (static_cast<uint64_t>(f.st.st_size) > kMaxRegistryBytes) {
    ::close(f.fd);
    return fail(u"It is " + FromUtf8(std::to_string(f.st.st_size)) +
                u" bytes, more than a registry may hold (" +
                FromUtf8(std::to_string(kMaxRegistryBytes)) + u")");
  }
  out.text.resize(static_cast<size_t>(f.st.st_size));
  size_t got = 0;
  while (got < out.text.size()) {
    ssize_t n = ::read(f.fd, out.text.data() + got, out.text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may change errno.
      int err = errno;
      ::close(f.fd);
      out.text.clear();
      return fail(OpenErrorText(err));
    }
    if (n == 0) break;  // the file shrank
    got += static_cast<size_t>(n);
  }
  ::close(f.fd);
  out.text.resize(got);
  return out;
}

std::vector<RegistryEntry> ReadFile(const fs::path& path) {
  return ParseRegistryText(ReadText(path).text);
}

}  // namespace

// Collects sections line by line, drops the unusable ones, then keeps the last of each name.
// Dropping comes before the duplicate search, so a later broken section does not displace an
// earlier good one. Superseded duplicates are not counted as ignored.
std::vector<RegistryEntry> ParseRegistryText(std::string_view text, size_t* ignoredLines) {
  std::vector<RegistryEntry> entries;
  size_t ignored = 0;
  RegistryEntry* cur = nullptr;
  for (size_t pos = 0; pos < text.size();) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view t = Trimmed(text.substr(pos, eol - pos));
    pos = eol + 1;
    if (t.empty() || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']' && t.size() >= 2) {
      std::u16string id = FromUtf8(t.substr(1, t.size() - 2));
      // Forget the previous section before the new name is checked; otherwise the keys under a
      // rejected header would overwrite that section's values.
      cur = nullptr;
      if (!ValidProgID(id)) {
        ++ignored;
        continue;
      }
      entries.push_back(RegistryEntry{std::move(id), {}, {}, {}, {}});
      // push_back may move the entries and leave an older pointer dangling, so `cur` is taken anew
      // after it.
      cur = &entries.back();
      continue;
    }
    size_t eq = t.find('=');
    if (!cur || eq == std::string::npos) {
      ++ignored;
      continue;
    }
    std::u16string key = FromUtf8(Trimmed(t.substr(0, eq)));
    std::string_view value = Trimmed(t.substr(eq + 1));
    if (SameName(key, u"ClassID")) {
      cur->ClassID = FromUtf8(value);
    } else if (SameName(key, u"Library")) {
      cur->Library = std::string(value);
    } else if (SameName(key, u"Interface")) {
      cur->Interface = FromUtf8(value);
    } else if (SameName(key, u"Members")) {
      cur->Members = SplitMembers(value);
    } else {
      ++ignored;
    }
  }
  // A section without a class id or library cannot serve anything.
  std::erase_if(entries, [&](const RegistryEntry& e) {
    bool unusable = !IsGuidText(e.ClassID) || e.Library.empty() || e.Library[0] != '/';
    if (unusable) ++ignored;
    return unusable;
  });
  // A ProgID listed twice (a hand-edited file): the last section counts, in
  // its place.
  std::unordered_map<std::u16string, size_t> last;
  last.reserve(entries.size());
  // Later indexes overwrite earlier ones. For sections A, B, a the map ends with 2 for "a" and 1
  // for "b", so the pass below skips index 0 and yields B, a.
  for (size_t i = 0; i < entries.size(); ++i) last[FoldedName(entries[i].ProgID)] = i;
  std::vector<RegistryEntry> unique;
  unique.reserve(last.size());
  for (size_t i = 0; i < entries.size(); ++i)
    if (last[FoldedName(entries[i].ProgID)] == i) unique.push_back(std::move(entries[i]));
  if (ignoredLines) *ignoredLines = ignored;
  return unique;
}

// Nothing is escaped here, so entries must already be free of characters that break a line or
// header; RegisterProgIDs checks new ones. An empty Interface or Members gets no line and parses
// back as empty.
std::string FormatRegistryText(const std::vector<RegistryEntry>& entries) {
  std::string out = "# Nubra component registry\n";
  for (const auto& e : entries) {
    out += "\n[" + ToUtf8(e.ProgID) + "]\n";
    out += "ClassID=" + ToUtf8(e.ClassID) + "\n";
    out += "Library=" + e.Library + "\n";
    if (!e.Interface.empty()) out += "Interface=" + ToUtf8(e.Interface) + "\n";
    if (!e.Members.empty()) {
      out += "Members=";
      for (size_t i = 0; i < e.Members.size(); ++i) {
        if (i) out += ' ';
        out += ToUtf8(e.Members[i]);
      }
      out += "\n";
    }
  }
  return out;
}

namespace {

[[noreturn]] void FileError() { Raise(errc::kPathFileAccessError); }
[[noreturn]] void FileError(const std::u16string& why) { Raise(errc::kPathFileAccessError, why); }

// Holds <registry>.lock for the duration of a read-modify-write.
class WriteLock {
 public:
  explicit WriteLock(const fs::path& registry) {
    std::error_code ec;
    fs::create_directories(registry.parent_path(), ec);
    // The lock sits on a file of its own because WriteFile replaces the registry by rename, and a
    // lock on the registry would stay with the replaced file. O_CLOEXEC keeps an executed program
    // from inheriting the descriptor and with it the lock.
    fd_ = ::open((registry.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) FileError();
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        FileError();
      }
    }
  }
  ~WriteLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int fd_ = -1;
};

void WriteFile(const fs::path& path, const std::string& text) {
  // The temporary file lies beside the registry because rename cannot cross file systems. Threads
  // of one process share this name, so the caller must hold the WriteLock.
  std::string tmp = path.string() + ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) FileError();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      FileError();
    }
    done += static_cast<size_t>(n);
  }
  // The data is forced to disk before the rename gives it the registry's name, so a crash does not
  // leave that name on unwritten content. Until the rename the old registry stays untouched.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    FileError();
  }
}

// Applies `change` under the lock; the file is rewritten when it says it changed something.
void Update(const std::function<bool(std::vector<RegistryEntry>&)>& change) {
  fs::path path = RegistryPath();
  // Taken before the read: a writer that read first could overwrite entries another had just
  // added. It is also released when an exception leaves.
  WriteLock lock(path);
  // A registry that cannot be read is left as it stands: writing would
  // replace what is there (a FIFO, a file too large) with a new file.
  RegistryText text = ReadText(path);
  if (!text.problem.empty()) FileError(text.problem);
  auto entries = ParseRegistryText(text.text);
  if (change(entries)) WriteFile(path, FormatRegistryText(entries));
}

}  // namespace

// Must agree with FoldedName, which finds duplicates while parsing. Only A to Z are folded; other
// letters must match exactly.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool IsGuidText(std::u16string_view t) {
  if (t.size() != 38 || t.front() != u'{' || t.back() != u'}') return false;
  for (size_t i = 1; i < 37; ++i) {
    char16_t c = t[i];
    // After the brace at 0 come 8 digits at 1 to 8, a dash at 9, three groups of 4 digits each
    // followed by a dash, and 12 digits at 25 to 36.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != u'-') return false;
    } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                 (c >= u'A' && c <= u'F'))) {
      return false;
    }
  }
  return true;
}

fs::path RegistryPath() {
  if (std::string p = Env("NUBRA_REGISTRY"); !p.empty()) return p;
  std::string xdg = Env("XDG_DATA_HOME");
  fs::path base = (!xdg.empty() && xdg[0] == '/') ? fs::path(xdg) : HomeDir() / ".local" / "share";
  return base / "nubra" / "registry";
}

// Parsing leaves at most one entry per folded name, so the first match is the only one.
std::optional<RegistryEntry> LookupProgID(std::u16string_view progId) {
  for (auto& e : ReadFile(RegistryPath()))
    if (SameName(e.ProgID, progId)) return std::move(e);
  return std::nullopt;
}

std::vector<RegistryEntry> ListRegistry() { return ReadFile(RegistryPath()); }

std::u16string RegistryFileProblem() {
  fs::path path = RegistryPath();
  RegistryText text = ReadText(path);
  if (!text.problem.empty()) return text.problem;
  size_t ignored = 0;
  if (ParseRegistryText(text.text, &ignored).empty() && ignored > 0)
    return u"The registry " + FromUtf8(path.string()) + u" holds no entry: " +
           FromUtf8(std::to_string(ignored)) + (ignored == 1 ? u" line is" : u" lines are") +
           u" not one of a registry file.";
  return {};
}

// Every entry is checked before Update runs, so one bad entry raises with the file unchanged and
// none of the others stored.
void RegisterProgIDs(std::span<const RegistryEntry> add) {
  for (const auto& e : add) {
    bool membersOk = true;
    for (const auto& m : e.Members) membersOk = membersOk && ValidProgID(m);
    if (!ValidProgID(e.ProgID) || !IsGuidText(e.ClassID) || e.Library.empty() ||
        e.Library[0] != '/' || !ValidLine(e.Library) || !ValidLine(ToUtf8(e.Interface)) ||
        !membersOk)
      Raise(errc::kInvalidProcedureCall);
  }
  Update([&](std::vector<RegistryEntry>& entries) {
    for (const auto& e : add) {
      // Entries appended earlier in this loop are searched too, so of two equal names in `add` the
      // later wins. A replaced entry keeps its place but takes the new spelling.
      auto it = std::find_if(entries.begin(), entries.end(),
                             [&](const RegistryEntry& x) { return SameName(x.ProgID, e.ProgID); });
      if (it != entries.end())
        *it = e;
      else
        entries.push_back(e);
    }
    return true;
  });
}

// An empty `progIds` matches nothing. When nothing is removed the callback returns false and the
// registry is not rewritten, though the lock is still taken.
int UnregisterProgIDs(std::span<const std::u16string> progIds, std::u16string_view classId) {
  int removed = 0;
  Update([&](std::vector<RegistryEntry>& entries) {
    removed = static_cast<int>(std::erase_if(entries, [&](const RegistryEntry& e) {
      if (!classId.empty() && !SameName(e.ClassID, classId)) return false;
      for (const auto& id : progIds)
        if (SameName(e.ProgID, id)) return true;
      return false;
    }));
    return removed > 0;
  });
  return removed;
}

}  // namespace nubra
