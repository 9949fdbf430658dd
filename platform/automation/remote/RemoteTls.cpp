#include "platform/automation/remote/RemoteTls.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/automation/remote/RemotePem.h"
#include "platform/automation/remote/RemoteSettings.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::remote {

namespace {

// This process's user, for the messages: "nubra (uid 998)".
std::u16string ThisUser() {
  const uid_t uid = ::geteuid();
  const passwd* pw = ::getpwuid(uid);
  return (pw ? FromUtf8(pw->pw_name) + u" " : std::u16string()) + u"(uid " +
         FromUtf8(std::to_string(uid)) + u")";
}

PemFile ReadFile(const char* app, const char* key, bool secret) {
  const std::string path = Setting(app, key);
  if (path.empty())
    Raise(errc::kInvalidProcedureCall,
          u"The setting " + FromUtf8(key) + u" names no file; remote activation needs it");
  const std::u16string named = u"The file " + FromUtf8(path) + u" of the setting " + FromUtf8(key);
  // A folder on the way that this user may not enter is said when opening.
  struct stat st {};
  const bool found = ::stat(path.c_str(), &st) == 0;
  if (!found && errno != EACCES) Raise(errc::kFileNotFound, named + u" does not exist");
  if (found && !S_ISREG(st.st_mode)) Raise(errc::kFileNotFound, named + u" is no file");
  if (found && secret && (st.st_mode & (S_IRWXG | S_IRWXO)))
    Raise(errc::kPermissionDenied,
          u"The private key file " + FromUtf8(path) +
              u" may be read by group or others; allow its owner only (chmod 600)");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    Raise(error == EACCES ? errc::kPermissionDenied : errc::kPathFileAccessError,
          named + u" cannot be read by this user, " + ThisUser() + u": " +
              FromUtf8(std::strerror(error)) +
              (secret ? u"; it must belong to that user, with mode 600"
                      : u"; that user must be able to read it and enter its folders"));
  }
  std::string text;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  const int error = errno;
  ::close(fd);
  if (n < 0)
    Raise(errc::kPathFileAccessError,
          named + u" cannot be read: " + FromUtf8(std::strerror(error)));
  return PemFile{key, path, std::move(text)};
}

}  // namespace

TlsFiles LoadTlsFiles(const char* app) {
  PemFile ca = ReadFile(app, "Remote/CACertificate", false);
  PemFile certificate = ReadFile(app, "Remote/Certificate", false);
  PemFile key = ReadFile(app, "Remote/Key", true);
  // The server's certificate must come from the authority it trusts hosts by;
  // a host's mistake there shows as the server refusing it (462 with the reason).
  CheckPemFiles(ca, certificate, key, std::string_view(app) == kServerApp);
  return TlsFiles{std::move(ca.text), std::move(certificate.text), std::move(key.text)};
}

std::shared_ptr<grpc::ChannelCredentials> ClientCredentials(const TlsFiles& files) {
  grpc::SslCredentialsOptions options;
  options.pem_root_certs = files.caCertificate;
  options.pem_cert_chain = files.certificate;
  options.pem_private_key = files.key;
  return grpc::SslCredentials(options);
}

}  // namespace nubra::remote
