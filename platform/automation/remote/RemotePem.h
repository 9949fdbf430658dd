#pragma once
// Checks of the PEM files of remote activation, made with the TLS library
// before gRPC gets them: gRPC reports a broken file only as a port it cannot
// listen on or a handshake that fails. Each check raises 75 with a description
// that names the file and its setting and says what is wrong.

#include <chrono>
#include <string>
#include <string_view>

namespace nubra::remote {

struct PemFile {
  const char* key;   // the setting, "Remote/Certificate"
  std::string path;  // the file it names
  std::string text;  // its contents
};

// `ca` holds at least one certificate, `certificate` one (its chain may
// follow), `key` an unencrypted private key that belongs to that certificate,
// and, when `fromAuthority`, the certificate verifies against the authority now.
void CheckPemFiles(const PemFile& ca, const PemFile& certificate, const PemFile& key,
                   bool fromAuthority);

// Why a peer's certificate chain (PEM, the peer's own first) is not to be
// trusted by the authorities in `caPem`, or "" when it verifies now. When
// `expires` is given it receives the earliest end of validity among the
// chain's and the authorities' certificates: a verdict of "" holds until then
// at the latest (the epoch when the chain holds no certificate).
std::string CertificateProblem(std::string_view caPem, std::string_view chainPem,
                               std::chrono::system_clock::time_point* expires = nullptr);

}  // namespace nubra::remote
