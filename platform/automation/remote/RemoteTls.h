#pragma once
// Mutual TLS for remote activation: both sides present a certificate from the
// certificate authority of the site and verify the other's. The files come from
// the settings (RemoteSettings.h); a missing file or a private key that group or
// others may read is refused with an error that names the file, never its contents.

#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>

#include <memory>
#include <string>

namespace nubra::remote {

struct TlsFiles {
  std::string caCertificate;  // PEM texts
  std::string certificate;
  std::string key;
};

// The PEM texts named by Remote/CACertificate, Remote/Certificate and
// Remote/Key of `app`. Raises 53 for a setting without a file behind it, 5
// for a setting left empty and 70 for a key file readable by group or others.
TlsFiles LoadTlsFiles(const char* app);

// The client's channel credentials.
std::shared_ptr<grpc::ChannelCredentials> ClientCredentials(const TlsFiles& files);
// The server's credentials: it requires and verifies a client certificate.
std::shared_ptr<grpc::ServerCredentials> ServerCredentials(const TlsFiles& files);

}  // namespace nubra::remote
