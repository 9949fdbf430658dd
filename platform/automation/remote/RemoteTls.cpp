#include "platform/automation/remote/RemoteTls.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/automation/remote/RemoteSettings.h"
#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::remote {

namespace {

std::string ReadFile(const char* app, const char* key, bool secret) {
  const std::string path = Setting(app, key);
  if (path.empty())
    Raise(errc::kInvalidProcedureCall,
          u"The setting " + FromUtf8(key) + u" names no file; remote activation needs it");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    Raise(errc::kFileNotFound,
          u"The file " + FromUtf8(path) + u" of the setting " + FromUtf8(key) + u" does not exist");
  if (secret && (st.st_mode & (S_IRWXG | S_IRWXO)))
    Raise(errc::kPermissionDenied,
          u"The private key file " + FromUtf8(path) +
              u" may be read by group or others; allow its owner only (chmod 600)");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) Raise(errc::kPathFileAccessError, u"The file " + FromUtf8(path) + u" cannot be read");
  return text.str();
}

}  // namespace

TlsFiles LoadTlsFiles(const char* app) {
  return TlsFiles{ReadFile(app, "Remote/CACertificate", false),
                  ReadFile(app, "Remote/Certificate", false), ReadFile(app, "Remote/Key", true)};
}

std::shared_ptr<grpc::ChannelCredentials> ClientCredentials(const TlsFiles& files) {
  grpc::SslCredentialsOptions options;
  options.pem_root_certs = files.caCertificate;
  options.pem_cert_chain = files.certificate;
  options.pem_private_key = files.key;
  return grpc::SslCredentials(options);
}

std::shared_ptr<grpc::ServerCredentials> ServerCredentials(const TlsFiles& files) {
  grpc::SslServerCredentialsOptions options(
      GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  options.pem_root_certs = files.caCertificate;
  options.pem_key_cert_pairs.push_back({files.key, files.certificate});
  return grpc::SslServerCredentials(options);
}

}  // namespace nubra::remote
