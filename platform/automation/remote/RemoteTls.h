#pragma once
// Mutual TLS for remote activation: both sides present a certificate from the
// certificate authority of the site and verify the other's. The files come from
// the settings (RemoteSettings.h); every refusal names the file and its setting
// and says what is wrong, never the file's contents.

#include <grpcpp/security/credentials.h>

#include <memory>
#include <string>

namespace nubra::remote {

struct TlsFiles {
  std::string caCertificate;  // PEM texts
  std::string certificate;
  std::string key;
};

// The PEM texts named by Remote/CACertificate, Remote/Certificate and
// Remote/Key of `app`, checked (RemotePem.h) before gRPC sees them. Raises 5
// for a setting left empty, 53 for a setting without a file behind it, 70 for
// a key file readable by group or others and for a file this user may not
// read, and 75 for a file that holds no usable certificate or key or a key of
// another certificate; for the server (kServerApp) also for a certificate the
// authority did not issue or that is out of its dates.
TlsFiles LoadTlsFiles(const char* app);

// The client's channel credentials.
std::shared_ptr<grpc::ChannelCredentials> ClientCredentials(const TlsFiles& files);

}  // namespace nubra::remote
