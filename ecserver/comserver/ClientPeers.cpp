/*
 * Captures who is at the far end of a finished TLS handshake and keeps that record under a socket
 * number for later lookup. PeerOf copies certificates and names out of the SSL object as text, so
 * a record holds no OpenSSL pointers. Add files the record and returns a serial, which the
 * connection hands back to Remove; Find parses gRPC's peer name into the number. One mutex guards
 * both the map and the serial counter.
 */
#include "ecserver/comserver/ClientPeers.h"

#include <arpa/inet.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <charconv>
#include <memory>

namespace nubra::comserver {

namespace {

std::string Pem(X509* certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || !PEM_write_bio_X509(bio.get(), certificate)) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// Takes the length explicitly, so a zero byte inside a name is kept instead of cutting it short.
std::string Text(const ASN1_STRING* text) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                     static_cast<size_t>(ASN1_STRING_length(text)));
}

// Its DNS, e-mail, URI and IP names in their order, then its first common name.
std::vector<std::string> Names(X509* certificate) {
  std::vector<std::string> names;
  auto* alternatives = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
    if (name->type == GEN_DNS || name->type == GEN_EMAIL || name->type == GEN_URI) {
      names.push_back(Text(name->d.ia5));
    } else if (name->type == GEN_IPADD) {
      const int length = ASN1_STRING_length(name->d.ip);
      char text[INET6_ADDRSTRLEN] = {};
      if ((length == 4 || length == 16) &&
          inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.ip), text,
                    sizeof text))
        names.push_back(text);
    }
  }
  GENERAL_NAMES_free(alternatives);
  const X509_NAME* subject = X509_get_subject_name(certificate);
  const int at = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (at >= 0) names.push_back(Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at))));
  return names;
}

}  // namespace

ClientPeer PeerOf(SSL* ssl, std::string address) {
  ClientPeer peer;
  peer.address = std::move(address);
  // This call takes a reference, hence the X509_free below; the chain further down is only
  // borrowed. Without a certificate, only the address is filled.
  X509* own = SSL_get1_peer_certificate(ssl);
  if (!own) return peer;
  peer.own = Pem(own);
  peer.names = Names(own);
  X509_free(own);
  peer.chain = peer.own;
  // On the server's side the chain a client sent leaves its own certificate out.
  if (const STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl)) {
    for (int i = 0; i < sk_X509_num(sent); ++i) peer.chain += Pem(sk_X509_value(sent, i));
  }
  return peer;
}

uint64_t ClientPeers::Add(int fd, ClientPeer peer) {
  std::lock_guard lock(mutex_);
  byFd_[fd] = Entry{++serial_, std::make_shared<const ClientPeer>(std::move(peer))};
  return serial_;
}

void ClientPeers::Remove(int fd, uint64_t serial) {
  std::lock_guard lock(mutex_);
  // If 7 was added as serial 1 and again as 2, Remove(7, 1) leaves the entry.
  if (auto it = byFd_.find(fd); it != byFd_.end() && it->second.serial == serial) byFd_.erase(it);
}

std::shared_ptr<const ClientPeer> ClientPeers::Find(std::string_view grpcPeer) const {
  constexpr std::string_view kPrefix = "fd:";
  if (grpcPeer.substr(0, kPrefix.size()) != kPrefix) return nullptr;
  int fd = -1;
  const char* end = grpcPeer.data() + grpcPeer.size();
  const auto [at, error] = std::from_chars(grpcPeer.data() + kPrefix.size(), end, fd);
  // "fd:12x" stops at the x and is refused; "fd:-12" parses, but finds no entry.
  if (error != std::errc() || at != end) return nullptr;
  std::lock_guard lock(mutex_);
  const auto it = byFd_.find(fd);
  // The pointer is copied under the lock, so the caller's record outlives a later Remove.
  return it == byFd_.end() ? nullptr : it->second.peer;
}

}  // namespace nubra::comserver
