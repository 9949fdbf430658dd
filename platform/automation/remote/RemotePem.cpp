#include "platform/automation/remote/RemotePem.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "platform/core/ComError.h"
#include "platform/core/Text.h"

namespace nubra::remote {

namespace {

void FreeBio(BIO* b) { BIO_free(b); }
void FreeChain(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, FreeBio>>;
using PrivateKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Chain = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeChain>>;

std::u16string Named(const PemFile& file) {
  return u"The file " + FromUtf8(file.path) + u" of the setting " + FromUtf8(file.key);
}

// The TLS library's reason for the last failure ("no start line"), cleared.
std::u16string LibraryReason() {
  const unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = error ? ERR_reason_error_string(error) : nullptr;
  return reason ? FromUtf8(reason) : u"nothing PEM in it";
}

[[noreturn]] void Refuse(std::u16string description) {
  Raise(errc::kPathFileAccessError, std::move(description));
}

Bio Open(std::string_view text) {
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Every certificate in the text, first the one it is about; empty when the
// text holds none or is damaged (the library's error stays for LibraryReason).
Chain ReadChain(std::string_view text) {
  Chain chain(sk_X509_new_null());
  Bio bio = Open(text);
  while (X509* c = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
    sk_X509_push(chain.get(), c);
  const unsigned long error = ERR_peek_last_error();
  // The end of the text reads as "no start line"; anything else is damage.
  if (error && ERR_GET_REASON(error) != PEM_R_NO_START_LINE)
    chain.reset(sk_X509_new_null());
  else
    ERR_clear_error();
  return chain;
}

Chain Certificates(const PemFile& file) {
  Chain chain = ReadChain(file.text);
  if (sk_X509_num(chain.get()) == 0)
    Refuse(Named(file) + u" holds no readable PEM certificate (" + LibraryReason() + u")");
  return chain;
}

// X509_V_OK when the first certificate of `chain` verifies against
// `authorities` now (the rest of the chain as intermediates) for `purpose`
// (X509_PURPOSE_SSL_CLIENT, X509_PURPOSE_SSL_SERVER), else the error. A
// certificate without extended key usage serves any purpose.
int VerifyChain(const Chain& authorities, const Chain& chain, int purpose) {
  Store store(X509_STORE_new());
  for (int i = 0; i < sk_X509_num(authorities.get()); ++i)
    X509_STORE_add_cert(store.get(), sk_X509_value(authorities.get(), i));
  StoreContext context(X509_STORE_CTX_new());
  X509_STORE_CTX_init(context.get(), store.get(), sk_X509_value(chain.get(), 0), chain.get());
  X509_STORE_CTX_set_purpose(context.get(), purpose);
  const int result =
      X509_verify_cert(context.get()) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(context.get());
  ERR_clear_error();
  return result;
}

// The end of validity of a certificate (the epoch when it cannot be read).
std::chrono::system_clock::time_point NotAfter(X509* certificate) {
  std::tm end{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &end) != 1) return {};
  return std::chrono::system_clock::from_time_t(timegm(&end));
}

// The earliest end of validity in `chain`, no later than `limit`.
std::chrono::system_clock::time_point EarliestEnd(const Chain& chain,
                                                  std::chrono::system_clock::time_point limit) {
  for (int i = 0; i < sk_X509_num(chain.get()); ++i)
    limit = std::min(limit, NotAfter(sk_X509_value(chain.get(), i)));
  return limit;
}

}  // namespace

void CheckPemFiles(const PemFile& ca, const PemFile& certificate, const PemFile& key,
                   bool fromAuthority) {
  Chain authorities = Certificates(ca);
  Chain chain = Certificates(certificate);
  Bio bio = Open(key.text);
  // No password prompt: an encrypted key is refused.
  PrivateKey privateKey(PEM_read_bio_PrivateKey(
      bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
  if (!privateKey)
    Refuse(Named(key) + u" holds no readable unencrypted PEM private key (" + LibraryReason() +
           u")");
  X509* leaf = sk_X509_value(chain.get(), 0);
  if (X509_check_private_key(leaf, privateKey.get()) != 1) {
    ERR_clear_error();
    Refuse(Named(key) + u" is the key of another certificate than " + FromUtf8(certificate.path) +
           u" (" + FromUtf8(certificate.key) + u"); give the key made with that certificate");
  }
  if (!fromAuthority) return;
  if (const int error = VerifyChain(authorities, chain, X509_PURPOSE_SSL_SERVER);
      error != X509_V_OK)
    Refuse(Named(certificate) + u" does not verify against the authority in " + FromUtf8(ca.path) +
           u" (" + FromUtf8(ca.key) + u"): " + FromUtf8(X509_verify_cert_error_string(error)));
}

std::string CertificateProblem(std::string_view caPem, std::string_view chainPem,
                               std::chrono::system_clock::time_point* expires) {
  Chain authorities = ReadChain(caPem);
  Chain chain = ReadChain(chainPem);
  ERR_clear_error();
  if (expires) {
    *expires = sk_X509_num(chain.get()) == 0
                   ? std::chrono::system_clock::time_point{}
                   : EarliestEnd(authorities,
                                 EarliestEnd(chain, std::chrono::system_clock::time_point::max()));
  }
  if (sk_X509_num(chain.get()) == 0) return "it presented no readable certificate";
  const int error = VerifyChain(authorities, chain, X509_PURPOSE_SSL_CLIENT);
  if (error == X509_V_OK) return {};
  return std::string("its certificate does not verify against the server's authority: ") +
         X509_verify_cert_error_string(error);
}

std::string NameIssuedTo(std::string_view certificatePem, const std::vector<std::string>& names) {
  Chain chain = ReadChain(certificatePem);
  ERR_clear_error();
  if (sk_X509_num(chain.get()) == 0) return {};
  X509* leaf = sk_X509_value(chain.get(), 0);
  for (const std::string& name : names) {
    if (!name.empty() &&
        X509_check_host(leaf, name.data(), name.size(), X509_CHECK_FLAG_NO_WILDCARDS, nullptr) == 1)
      return name;
  }
  ERR_clear_error();
  return {};
}

}  // namespace nubra::remote
