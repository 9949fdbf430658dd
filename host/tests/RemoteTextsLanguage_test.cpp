// Remote activation's texts that reach a clerk, under the C locale and under zh_TW through
// the build's real catalogue (translations/nubra_zh_TW.ts): the host's checks of its
// certificate, key and settings, error 462 with its reason and the server's refusal, each
// raised by the remote client itself, against a real component server where it takes one.
// The server's own log stays English; it is not a clerk's.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ecserver/comserver/testing/RemoteFixture.h"
#include "platform/automation/CreateObject.h"
#include "platform/automation/remote/RemoteClient.h"
#include "platform/automation/remote/RemotePem.h"
#include "platform/automation/remote/RemoteReasons.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"
#include "platform/os/Translations.h"

namespace nubra::testing {
namespace {

namespace fs = std::filesystem;

// What one run of a case gave, in a form that compares directly with the expected number and UTF-8
// text. Number 0 with an empty description stands for "nothing raised" and also for a child
// process that could not report, so a case that expects an error fails on either.
struct Raised {
  int32_t number = 0;
  std::string description;  // "" when nothing was raised
};

// Catches ComError alone; another exception type goes on to the caller. The description is turned
// into UTF-8 because the expected texts are plain std::string literals.
Raised RaisedBy(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const ComError& e) {
    return {e.Number(), ToUtf8(e.Description())};
  }
  return {};
}

// The user the unreadable-file cases run as: "nobody" when this process is root (a child
// process that gives up root), else this user, whose file is then made unreadable.
uid_t UnprivilegedUid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

// Builds the user as the permission messages print it, such as "nobody (uid 65534)". A uid without
// a passwd entry gives just "(uid 65534)", since getpwuid then returns null. The name is copied at
// once because getpwuid's result lies in storage that a later call may overwrite.
std::string UserText(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return (pw ? std::string(pw->pw_name) + " " : std::string()) + "(uid " + std::to_string(uid) +
         ")";
}

// What `raise` raises when run as UnprivilegedUid().
Raised RaisedUnprivileged(const std::function<void()>& raise) {
  // A user without root's powers is already stopped by the file modes, so the call runs in this
  // process. Root reads files whatever their mode and has to give up that identity first, which
  // cannot be undone here, hence the child below.
  if (::geteuid() != 0) return RaisedBy(raise);
  // The pipe carries the child's result back, as memory written after the fork is not shared with
  // the parent.
  int fds[2];
  if (::pipe(fds) != 0) return {};
  // The child starts with a copy of the parent's environment and loaded translator, so the
  // settings of the case and the language under test hold there too without being passed on.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The unprivileged group, used both as the only supplementary group and as the group id.
    const gid_t gid = 65534;
    // The order matters: setuid comes last because a process that is no longer root may not change
    // its groups. The supplementary groups are replaced as well, or a group inherited from root
    // could still open a file by its group bits. If a step fails the child leaves with 2, so that
    // no result is reported from a half-changed identity.
    if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(UnprivilegedUid()) != 0)
      ::_exit(2);
    // Runs only after the identity is changed, so each file the call opens is checked against the
    // unprivileged user.
    const Raised r = RaisedBy(raise);
    // The number stands on the first line and the description is all that follows, for example
    // "462\nThe remote server ...". A description may hold newlines of its own, as the reader
    // splits at the first one only.
    const std::string out = std::to_string(r.number) + "\n" + r.description;
    // A partial write counts as a failure and gives exit code 3, so the parent does not compare a
    // cut-off text. The child ends by _exit, which skips exit handlers and the flushing of stdio
    // buffers copied from the parent; a normal return would run the rest of the test a second
    // time.
    const bool written = ::write(fds[1], out.data(), out.size()) == ssize_t(out.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(fds[1]);
  // Filled until end of file, which arrives only when every write end is closed; this is why the
  // parent has closed its own copy above. Without that the loop would wait for ever.
  std::string out;
  // The size of one read, not a limit on the message: longer texts are gathered over several
  // rounds.
  char chunk[512];
  // Reading comes before waitpid: a child blocked on a full pipe would never exit while the parent
  // waited for it.
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, size_t(n));
  ::close(fds[0]);
  // Set by waitpid, which also removes the finished child from the process table.
  int status = 0;
  ::waitpid(child, &status, 0);
  const size_t line = out.find('\n');
  // A child killed by a signal, a non-zero exit code and an output without a newline all become an
  // empty result, whose number 0 matches none of the expected errors.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line == std::string::npos) return {};
  // For "462\nabc" the newline is at 3: substr(0, 3) gives 462 and substr(4) gives "abc".
  return {std::stoi(out.substr(0, line)), out.substr(line + 1)};
}

// The stream is a temporary, closed and flushed at the end of its statement, so the mode is set on
// a finished file. The mode must come second: a file made unreadable or read-only first could not
// be opened for writing by an ordinary user. For the same reason a file name is written once per
// test.
void Write(const fs::path& file, const std::string& text, fs::perms mode) {
  std::ofstream(file) << text;
  fs::permissions(file, mode);
}

// Gives each test its own directory with certificates in it, and settings that point there. The
// tests change process-wide state, namely environment variables and the loaded translator, so they
// must not run at the same time within one process.
class RemoteTextsLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names a settings folder inside the test's directory, in place of whatever the variable held
    // when the test began.
    settings_ = std::make_unique<ScopedEnv>("NUBRA_SETTINGS_DIR", (Dir() / "settings").string());
    certs_ = std::make_unique<TestCertificates>(Dir());
  }
  // Each test ends with the zh_TW pass, so the translator is put back to C here; otherwise a later
  // test in the same process would start with Chinese texts.
  void TearDown() override { LoadTranslations("C"); }
  fs::path Dir() const { return dir_.Path(); }
  // This host's settings: ECSERVER at `address`, the files of HOST1, the authority "ca";
  // `env` changes or adds to them.
  std::vector<std::unique_ptr<ScopedEnv>> HostSettings(
      const std::string& address, const std::map<std::string, std::string>& env) const {
    // A complete set of settings for HOST1, so a case lists only what it wants to be different and
    // its fault is the one that shows.
    std::map<std::string, std::string> all = {{"NUBRA_REMOTE_SERVERS", "ECSERVER=" + address},
                                              {"NUBRA_REMOTE_CACERTIFICATE", certs_->Ca()},
                                              {"NUBRA_REMOTE_CERTIFICATE", certs_->Pem("HOST1")},
                                              {"NUBRA_REMOTE_KEY", certs_->Key("HOST1")},
                                              {"NUBRA_REMOTE_DEADLINE", "20"},
                                              {"NUBRA_REMOTE_PORT", ""}};
    // Applied after the defaults, so the case wins: {"NUBRA_REMOTE_KEY", ""} replaces HOST1's key
    // path, while a name not in the defaults is added.
    for (const auto& [k, v] : env) all[k] = v;
    // The caller must keep this vector for as long as the settings are to hold, since it owns the
    // objects that set them.
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    // Map keys are unique, so each variable is set once, with its final value.
    for (const auto& [k, v] : all) scoped.push_back(std::make_unique<ScopedEnv>(k, v));
    return scoped;
  }

  // Declared first and therefore destroyed last, after the objects below that use paths inside it.
  TempDir dir_;
  std::unique_ptr<ScopedEnv> settings_;
  std::unique_ptr<TestCertificates> certs_;
};

// Filled by position in the tables, with the two last members optional. A case that names another
// server must also write the `unprivileged` value before it, as the OTHERNAME case does.
struct Case {
  const char* name;
  std::map<std::string, std::string> env;  // the host's settings that differ
  int32_t number;
  std::string english, chinese;
  bool unprivileged = false;            // raised by a user who may not read the files
  std::u16string server = u"ECSERVER";  // the server the host creates its object on
};

// Runs `expect` on each case under C and under zh_TW, that language's translator loaded.
template <class T>
void InEachLanguage(const std::vector<T>& cases,
                    const std::function<void(const T&, bool chinese)>& expect) {
  // Both passes use the same cases, so a text that is right in English and missing from the
  // catalogue fails in the second pass alone.
  for (const char* language : {"C", "zh_TW"}) {
    const bool chinese = std::string(language) == "zh_TW";
    // Loading reports true for zh_TW and false for C, which needs no translator. A catalogue that
    // is not found stops the loop here, rather than letting every case fail with an English text.
    ASSERT_EQ(LoadTranslations(language), chinese);
    for (const T& c : cases) {
      SCOPED_TRACE(std::string(language) + ": " + c.name);
      expect(c, chinese);
    }
  }
}

// Runs each case in each language: `set` puts the settings in place, `raise` makes the call, and
// number and whole description must match exactly.
void ExpectEachCase(const std::vector<Case>& cases,
                    const std::function<std::vector<std::unique_ptr<ScopedEnv>>(const Case&)>& set,
                    const std::function<void(const Case&)>& raise) {
  InEachLanguage<Case>(cases, [&](const Case& c, bool chinese) {
    // Held in a named variable so the settings last until the end of this case, past the call and
    // any child process forked for it. They are gone before the next case sets its own.
    auto env = set(c);
    const auto run = [&] { raise(c); };
    const Raised r = c.unprivileged ? RaisedUnprivileged(run) : RaisedBy(run);
    // The same number is expected in both languages; only the description depends on the
    // translator.
    EXPECT_EQ(r.number, c.number);
    EXPECT_EQ(r.description, chinese ? c.chinese : c.english);
  });
}

TEST_F(RemoteTextsLanguage, TheHostsCertificateKeyAndSettingFaultsReadInChinese) {
  const std::string d = Dir().string();
  const std::string key = certs_->Key("HOST1"), cert = certs_->Pem("HOST1");
  // A valid copy of HOST1's key, so that its mode is the single thing wrong with it.
  Write(Dir() / "open.key", ReadText(key),
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Write(Dir() / "text.pem", "not a certificate\n", fs::perms::owner_read);
  // Readable PEM of the wrong kind: a certificate where a private key is due. Its owner-only mode
  // keeps the complaint about group and others from coming instead.
  Write(Dir() / "certificate.key", ReadText(cert), fs::perms::owner_read);
  // The BEGIN and END lines are well formed but "@" is not a base64 character, so decoding fails,
  // unlike text.pem, where no PEM block is found at all.
  Write(Dir() / "damaged.pem", "-----BEGIN CERTIFICATE-----\n@@@@\n-----END CERTIFICATE-----\n",
        fs::perms::owner_read);
  // The unreadable files: the authority in a folder only its owner enters, the key readable
  // by its owner only, both in a folder that anyone enters.
  fs::permissions(Dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  // The closed-folder case still uses this certificate, so every user may read it; the expected
  // text names the authority file alone.
  fs::permissions(cert, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(Dir() / "closed");
  fs::permissions(Dir() / "closed", fs::perms::owner_all);
  // When root runs the test, owner_read already shuts out uid 65534, which is not the owner.
  // Otherwise the reading user is the owner and could open such a file, so all bits are cleared.
  const fs::perms unreadable = ::geteuid() == 0 ? fs::perms::owner_read : fs::perms::none;
  Write(Dir() / "closed" / "ca.pem", ReadText(certs_->Ca()), unreadable);
  // Neither mode grants group or others anything, so the check on open.key's kind of fault passes
  // and the failed read is what gets reported.
  Write(Dir() / "private.key", ReadText(key), unreadable);
  // Copies that the unprivileged user can read, for the case of another user's key: with the
  // authority and certificate readable, the key is the file that fails.
  for (const char* pem : {"ca.pem", "HOST1.pem"})
    Write(Dir() / (std::string("world-") + pem), ReadText(Dir() / pem),
          fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Taken from the uid that will make the call, not from the current one, so the expected text is
  // right with and without the child process.
  const std::string user = UserText(UnprivilegedUid());

  // Paths and user are known only at run time, so the texts are put together here. The arguments
  // change places between the languages: for closed/ca.pem English gives file, setting, user, and
  // Chinese gives user, setting, file. A translation that swaps them fails the comparison.
  const std::vector<Case> cases = {
      {"no key named",
       {{"NUBRA_REMOTE_KEY", ""}},
       errc::kInvalidProcedureCall,
       "The setting Remote/Key names no file; remote activation needs it",
       "設定 Remote/Key 未指定檔案；遠端啟用需要它"},
      {"a key that does not exist",
       {{"NUBRA_REMOTE_KEY", d + "/none.key"}},
       errc::kFileNotFound,
       "The file " + d + "/none.key of the setting Remote/Key does not exist",
       "設定 Remote/Key 指定的檔案 " + d + "/none.key 不存在"},
      {"a folder for the certificate",
       {{"NUBRA_REMOTE_CERTIFICATE", d}},
       errc::kFileNotFound,
       "The file " + d + " of the setting Remote/Certificate is no file",
       "設定 Remote/Certificate 指定的 " + d + " 不是檔案"},
      {"a key others may read",
       {{"NUBRA_REMOTE_KEY", d + "/open.key"}},
       errc::kPermissionDenied,
       "The private key file " + d +
           "/open.key may be read by group or others; allow its owner only (chmod 600)",
       "私密金鑰檔 " + d + "/open.key 可被群組或其他使用者讀取；請只允許擁有者讀取 (chmod 600)"},
      {"an authority in a folder this user cannot enter",
       {{"NUBRA_REMOTE_CACERTIFICATE", d + "/closed/ca.pem"}},
       errc::kPermissionDenied,
       "The file " + d +
           "/closed/ca.pem of the setting Remote/CACertificate cannot be read by "
           "this user, " +
           user + ": Permission denied; that user must be able to read it and enter its folders",
       "這個使用者 " + user + " 無法讀取設定 Remote/CACertificate 指定的檔案 " + d +
           "/closed/ca.pem: 沒有使用權限；該使用者必須能讀取這個檔案，並能進入它所在的資料夾",
       true},
      {"a key of another user",
       {{"NUBRA_REMOTE_CACERTIFICATE", d + "/world-ca.pem"},
        {"NUBRA_REMOTE_CERTIFICATE", d + "/world-HOST1.pem"},
        {"NUBRA_REMOTE_KEY", d + "/private.key"}},
       errc::kPermissionDenied,
       "The file " + d + "/private.key of the setting Remote/Key cannot be read by this user, " +
           user + ": Permission denied; it must belong to that user, with mode 600",
       "這個使用者 " + user + " 無法讀取設定 Remote/Key 指定的檔案 " + d +
           "/private.key: 沒有使用權限；檔案必須屬於該使用者，權限為 600",
       true},
      {"an authority file that is no PEM",
       {{"NUBRA_REMOTE_CACERTIFICATE", d + "/text.pem"}},
       errc::kPathFileAccessError,
       "The file " + d +
           "/text.pem of the setting Remote/CACertificate holds no readable PEM certificate "
           "(nothing PEM in it)",
       "設定 Remote/CACertificate 指定的檔案 " + d +
           "/text.pem 沒有可讀取的 PEM 憑證 (其中沒有 PEM 內容)"},
      {"a damaged certificate",
       {{"NUBRA_REMOTE_CERTIFICATE", d + "/damaged.pem"}},
       errc::kPathFileAccessError,
       "The file " + d +
           "/damaged.pem of the setting Remote/Certificate holds no readable PEM certificate "
           "(bad base64 decode)",
       "設定 Remote/Certificate 指定的檔案 " + d +
           "/damaged.pem 沒有可讀取的 PEM 憑證 (Base64 解碼錯誤)"},
      {"a certificate for the key",
       {{"NUBRA_REMOTE_KEY", d + "/certificate.key"}},
       errc::kPathFileAccessError,
       "The file " + d +
           "/certificate.key of the setting Remote/Key holds no readable unencrypted PEM private "
           "key (unsupported)",
       "設定 Remote/Key 指定的檔案 " + d +
           "/certificate.key 沒有可讀取的未加密 PEM 私密金鑰 (不支援)"},
      {"the key of another certificate",
       {{"NUBRA_REMOTE_KEY", certs_->Key("HOST2")}},
       errc::kPathFileAccessError,
       "The file " + certs_->Key("HOST2") + " of the setting Remote/Key is the key of another " +
           "certificate than " + cert +
           " (Remote/Certificate); give the key made with that certificate",
       "設定 Remote/Key 指定的檔案 " + certs_->Key("HOST2") + " 是另一個憑證的金鑰，不是 " + cert +
           " (Remote/Certificate) 的金鑰；請提供與該憑證一起製作的金鑰"},
      {"a port that is no port",
       {{"NUBRA_REMOTE_PORT", "99999"}},
       errc::kInvalidProcedureCall,
       "The setting Remote/Port is no number from 0 to 65535: 99999",
       "設定 Remote/Port 不是 0 到 65535 之間的數字: 99999"},
      {"a deadline that is no number",
       {{"NUBRA_REMOTE_DEADLINE", "soon"}},
       errc::kInvalidProcedureCall,
       "The setting Remote/Deadline is no number from 1 to 86400: soon",
       "設定 Remote/Deadline 不是 1 到 86400 之間的數字: soon"},
  };
  // Port and key files are checked before any connection: nothing needs to listen.
  ExpectEachCase(
      cases, [&](const Case& c) { return HostSettings("ECSERVER", c.env); },
      [](const Case& c) { CreateObject(u"QarnStatus.QarnMessage", c.server); });
}

// Uses one running server for all cases. Each case departs from a working setup in one respect,
// and the refusals come from a real connection attempt.
TEST_F(RemoteTextsLanguage, Error462AndTheServersRefusalsReadInChinese) {
  const fs::path registry = Dir() / "server-registry";
  fs::create_directory(registry);
  // Started before the table is built, because its address is part of the expected texts, and kept
  // to the end of the test since most cases connect to it.
  ComServerProcess server(Transport::kLoopback, *certs_, registry);
  const std::string address = server.Address();
  // The common beginning of every text that goes with kRemoteServerUnavailable. The unlisted host
  // has kPermissionDenied and a text without it.
  const std::string standard = "The remote server machine does not exist or is unavailable: ";
  const std::string standardZh = "遠端伺服器電腦不存在或無法使用: ";
  // Some cases change two things together. OTHERNAME is given the live server's address and is
  // also the name asked for, so the connection is made and only the name check fails. The
  // other-HOST1 certificate comes with its own key, as a mismatched pair would be stopped by the
  // host's own check before the server could refuse it.
  const std::vector<Case> cases = {
      {"nothing listening",
       {{"NUBRA_REMOTE_SERVERS", "ECSERVER=127.0.0.1:1"}},
       errc::kRemoteServerUnavailable,
       standard + "nothing listens at 127.0.0.1:1 (the server ECSERVER): start nubra-comserver "
                  "there, or correct Remote/Servers and Remote/Port",
       standardZh + "127.0.0.1:1 (伺服器 ECSERVER) 沒有程式在接受連線: 請在該處啟動 "
                    "nubra-comserver，或更正 Remote/Servers 與 Remote/Port"},
      {"a host name that is not resolved",
       {{"NUBRA_REMOTE_SERVERS", "ECSERVER=no-such-host.invalid:7411"}},
       errc::kRemoteServerUnavailable,
       standard + "the host name of the server ECSERVER (no-such-host.invalid:7411) is not "
                  "resolved: give its address in Remote/Servers (\"ECSERVER=10.1.2.3\"), or have "
                  "the name service know it",
       standardZh +
           "無法解析伺服器 ECSERVER 的主機名稱 (no-such-host.invalid:7411): 請在 "
           "Remote/Servers 中指定它的位址 (\"ECSERVER=10.1.2.3\")，或讓名稱服務認得這個名稱"},
      {"a server certificate without the name",
       {{"NUBRA_REMOTE_SERVERS", "OTHERNAME=" + address}},
       errc::kRemoteServerUnavailable,
       standard + "the certificate of the server at " + address +
           " does not carry the name OTHERNAME: make the server's certificate for that name "
           "(subjectAltName DNS:OTHERNAME), or use the name it carries in Remote/Servers",
       standardZh + "位於 " + address +
           " 的伺服器憑證未載明名稱 OTHERNAME: 請為這個名稱製作伺服器憑證 (subjectAltName "
           "DNS:OTHERNAME)，或在 Remote/Servers 中使用憑證所載明的名稱",
       false,
       u"OTHERNAME"},
      {"a server certificate of an authority the host does not trust",
       {{"NUBRA_REMOTE_CACERTIFICATE", certs_->Pem("other")}},
       errc::kRemoteServerUnavailable,
       standard + "the certificate of the server ECSERVER at " + address +
           " is not from the authority this host trusts, " + certs_->Pem("other") +
           " (Remote/CACertificate): give the host the site's authority certificate",
       standardZh + "位於 " + address +
           " 的伺服器 ECSERVER 的憑證不是由這台主機信任的憑證授權單位 " + certs_->Pem("other") +
           " (Remote/CACertificate) 所簽發: 請將站台的憑證授權單位憑證提供給這台主機"},
      {"a host certificate the server refuses",
       {{"NUBRA_REMOTE_CERTIFICATE", certs_->Pem("other-HOST1")},
        {"NUBRA_REMOTE_KEY", certs_->Key("other-HOST1")}},
       errc::kRemoteServerUnavailable,
       standard + "the server ECSERVER at " + address + " refused this host's certificate " +
           certs_->Pem("other-HOST1") +
           " (Remote/Certificate): its certificate does not verify against the server's "
           "authority: unable to get local issuer certificate; it must be issued by the "
           "authority the server trusts (its Remote/CACertificate)",
       standardZh + "位於 " + address + " 的伺服器 ECSERVER 拒絕了這台主機的憑證 " +
           certs_->Pem("other-HOST1") +
           " (Remote/Certificate): 對方的憑證無法通過伺服器憑證授權單位的驗證: "
           "無法取得簽發者的憑證；憑證必須由伺服器信任的憑證授權單位 (伺服器的 "
           "Remote/CACertificate) 簽發"},
      {"a host the server does not list",
       {{"NUBRA_REMOTE_CERTIFICATE", certs_->Pem("HOST2")},
        {"NUBRA_REMOTE_KEY", certs_->Key("HOST2")}},
       errc::kPermissionDenied,
       "The component server ECSERVER refused this client: its certificate names HOST2, which "
       "Remote/AllowedClients does not list",
       "元件伺服器 ECSERVER 拒絕了這個用戶端: 用戶端的憑證載明的名稱是 HOST2，但 "
       "Remote/AllowedClients 未列出這個名稱"},
  };
  // The running server's address is the default for ECSERVER; cases that set NUBRA_REMOTE_SERVERS
  // themselves replace it.
  ExpectEachCase(
      cases, [&](const Case& c) { return HostSettings(address, c.env); },
      [](const Case& c) { CreateObject(u"QarnStatus.QarnMessage", c.server); });
}

// The texts a server's fault gives (a call that takes too long, a lost connection, a request
// too large, an object that cannot cross), made as the client makes them; the reasons of
// 462 come from the client's own functions.
TEST_F(RemoteTextsLanguage, TheRemoteErrorsOfACallReadInChinese) {
  using remote::kDisconnected;
  using remote::kTimedOut;
  // Nothing connects to this address. The settings are needed because the refusal text names the
  // host's certificate file, which `where` does not carry.
  const auto env = HostSettings("10.1.2.3:7411", {});
  // The 30 seconds differ from the 20 of the settings on purpose of the check: the expected text
  // says 30, so the figure must come from this value and not from NUBRA_REMOTE_DEADLINE.
  const remote::Unreachable where{u"ECSERVER", "10.1.2.3:7411", std::chrono::seconds(30)};
  const std::string cert = certs_->Pem("HOST1");
  // Returns a function that holds its own copies, since each text is raised later, once per
  // language. The description is made while the table is built, before either language is loaded,
  // so the Chinese wording has to come from raising the error or reading its description.
  auto raise = [](int32_t number, std::u16string description) {
    return [=] { Raise(number, description, u"nubra-comserver"); };
  };
  // Has no number, unlike Case: the test itself chooses the number it raises, so comparing it
  // would show nothing. InEachLanguage needs only the `name` member of a case type.
  struct Text {
    const char* name;
    std::function<void()> raise;
    std::string english, chinese;
  };
  // The contents of the authority file, not its path; CertificateProblem gets it with an empty
  // client certificate to obtain the "no readable certificate" reason.
  const auto ca = ReadText(certs_->Ca());
  // The entries that call functions of `remote` follow the client's wording by themselves. The
  // others spell out the English text, with sample names such as Message, OnTable and Collection
  // filled in, so a change of wording in the client has to be repeated here and in the catalogue.
  const std::vector<Text> texts = {
      {"no answer",
       raise(errc::kRemoteServerUnavailable, remote::UnreachableDescription(where, "")),
       "The remote server machine does not exist or is unavailable: no answer from the server "
       "ECSERVER at 10.1.2.3:7411 within 30 seconds (Remote/Deadline): the machine is down, or a "
       "firewall drops the connection",
       "遠端伺服器電腦不存在或無法使用: 位於 10.1.2.3:7411 的伺服器 ECSERVER 未在 30 秒內回應 "
       "(Remote/Deadline): 該電腦未開機，或防火牆擋下了連線"},
      {"the transport's own reason",
       raise(errc::kRemoteServerUnavailable,
             remote::UnreachableDescription(where, "Socket closed")),
       "The remote server machine does not exist or is unavailable: the server ECSERVER at "
       "10.1.2.3:7411: Socket closed",
       "遠端伺服器電腦不存在或無法使用: 位於 10.1.2.3:7411 的伺服器 ECSERVER: Socket closed"},
      {"a host presenting no certificate",
       raise(errc::kRemoteServerUnavailable,
             remote::RefusedDescription(where, remote::CertificateProblem(ca, ""))),
       "The remote server machine does not exist or is unavailable: the server ECSERVER at "
       "10.1.2.3:7411 refused this host's certificate " +
           cert +
           " (Remote/Certificate): it presented no readable certificate; it must be issued by "
           "the authority the server trusts (its Remote/CACertificate)",
       "遠端伺服器電腦不存在或無法使用: 位於 10.1.2.3:7411 的伺服器 ECSERVER "
       "拒絕了這台主機的憑證 " +
           cert +
           " (Remote/Certificate): 對方未提出可讀取的憑證；憑證必須由伺服器信任的憑證授權單位 "
           "(伺服器的 Remote/CACertificate) 簽發"},
      {"lost at each try",
       raise(errc::kRemoteServerUnavailable,
             u"The remote server machine does not exist or is unavailable: the connection to "
             u"the server ECSERVER was lost at each try of the creation"),
       "The remote server machine does not exist or is unavailable: the connection to the server "
       "ECSERVER was lost at each try of the creation",
       "遠端伺服器電腦不存在或無法使用: 每次嘗試建立物件時，與伺服器 ECSERVER 的連線都中斷了"},
      {"a certificate without a name",
       raise(errc::kPermissionDenied,
             u"The component server ECSERVER refused this client: the client presented no "
             u"certificate name"),
       "The component server ECSERVER refused this client: the client presented no certificate "
       "name",
       "元件伺服器 ECSERVER 拒絕了這個用戶端: 用戶端的憑證未載明名稱"},
      {"a call that takes too long",
       raise(kTimedOut,
             u"The component server ECSERVER did not answer the call of Message within 30 "
             u"seconds"),
       "The component server ECSERVER did not answer the call of Message within 30 seconds",
       "元件伺服器 ECSERVER 未在 30 秒內回應 Message 的呼叫"},
      {"a connection lost during a call",
       raise(kDisconnected,
             u"The connection to the component server ECSERVER was lost during the call of "
             u"OnTable"),
       "The connection to the component server ECSERVER was lost during the call of OnTable",
       "呼叫 OnTable 時與元件伺服器 ECSERVER 的連線中斷"},
      {"an object the server no longer holds",
       raise(kDisconnected, u"The object invoked has disconnected from its clients"),
       "The object invoked has disconnected from its clients", "叫用的物件已與其用戶端中斷連線"},
      {"a request too large",
       raise(errc::kOutOfMemory,
             u"The component server ECSERVER refused the call of OnTable as too large "
             u"(Remote/MaxMessageMB): the request did not arrive whole (larger than "
             u"Remote/MaxMessageMB?)"),
       "The component server ECSERVER refused the call of OnTable as too large "
       "(Remote/MaxMessageMB): the request did not arrive whole (larger than "
       "Remote/MaxMessageMB?)",
       "元件伺服器 ECSERVER 因資料過大 (Remote/MaxMessageMB) 拒絕了 OnTable 的呼叫: "
       "要求未完整送達 (可能大於 Remote/MaxMessageMB)"},
      {"an object that cannot cross",
       raise(errc::kTypeMismatch,
             u"An object of class Collection cannot be passed to the component server ECSERVER: "
             u"only record sets cross by value"),
       "An object of class Collection cannot be passed to the component server ECSERVER: only "
       "record sets cross by value",
       "類別 Collection 的物件無法傳給元件伺服器 ECSERVER: 只有記錄集能以值傳遞"},
      {"an object reference returned",
       raise(errc::kTypeMismatch, u"An object reference cannot be passed to the component server"),
       "An object reference cannot be passed to the component server",
       "物件參考無法傳給元件伺服器"},
  };
  // Raises in this process, as no file permissions are involved, and compares the whole
  // description, including the names and figures carried over into the translation.
  InEachLanguage<Text>(texts, [](const Text& t, bool chinese) {
    EXPECT_EQ(RaisedBy(t.raise).description, chinese ? t.chinese : t.english);
  });
}

}  // namespace
}  // namespace nubra::testing
