#pragma once
// Checks of the PEM files of remote activation, made with the TLS library
// before gRPC gets them: gRPC reports a broken file only as a port it cannot
// listen on or a handshake that fails. Each check raises 75 with a description
// that names the file and its setting and says what is wrong.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace nubra::remote {

struct PemFile {
  const char* key;   // the setting, "Remote/Certificate"
  std::string path;  // the file it names
  std::string text;  // its contents
};

// `ca` holds at least one certificate, `certificate` one (its chain may
// follow), `key` an unencrypted private key that belongs to that certificate,
// and, when `fromAuthority`, the certificate verifies against the authority now
// for a TLS server's use.
void CheckPemFiles(const PemFile& ca, const PemFile& certificate, const PemFile& key,
                   bool fromAuthority);

// Why a client's certificate chain (PEM, the client's own first) is not to be
// trusted by the authorities in `caPem`, or "" when it verifies now for a TLS
// client's use (a certificate whose extended key usage leaves that out, one for
// servers only, is refused; one without that extension serves). When
// `expires` is given it receives the earliest end of validity among the
// chain's and the authorities' certificates: a verdict of "" holds until then
// at the latest (the epoch when the chain holds no certificate).
std::string CertificateProblem(std::string_view caPem, std::string_view chainPem,
                               std::chrono::system_clock::time_point* expires = nullptr);

// The first of `names` that the first certificate in `certificatePem` is issued
// to, or "" when none is (or it holds no certificate). Names compare as host
// names: the certificate's DNS names, its common name only when it has none,
// without case and without wildcards; a name holding a NUL never matches.
std::string NameIssuedTo(std::string_view certificatePem, const std::vector<std::string>& names);

}  // namespace nubra::remote
