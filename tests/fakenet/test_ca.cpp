/*
 * Acts as a throwaway certificate authority for a TLS test server. The constructor makes a
 * self-signed CA and a server context whose certificate callback asks cert_for for a leaf matching
 * the client's SNI name. Leaves are made on first request, signed by the CA, and cached per host
 * under a mutex. All leaves share one private key. ca_pem exports the CA so clients can be told to
 * trust it.
 */
#include "fakenet/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

namespace qx::fakenet {
namespace {

EVP_PKEY* make_key() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key == nullptr) throw std::runtime_error("fakenet: EC key generation failed");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Passing the issuer lets the authority key identifier extension find the CA's subject key
  // identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("fakenet: bad certificate extension");
  // The extension is added as a copy, so the local one is freed right after.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* new_cert(long serial, const std::string& cn, EVP_PKEY* key) {
  X509* cert = X509_new();
  // Version values are zero-based, so 2 marks an X.509 v3 certificate, which extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Validity runs from one hour ago to seven days ahead; issuer and signature are left to the
  // caller.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return cert;
}

bool is_ip(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

int select_http11(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                  unsigned int inlen, void*) {
  // ALPN wire format: a length byte, then the name; sizeof minus one drops the string's
  // terminating NUL.
  static const unsigned char kProto[] = "\x08http/1.1";
  unsigned char* sel = nullptr;
  if (SSL_select_next_proto(&sel, outlen, kProto, sizeof(kProto) - 1, in, inlen) ==
      OPENSSL_NPN_NEGOTIATED) {
    *out = sel;
    return SSL_TLSEXT_ERR_OK;
  }
  // If the client offers no http/1.1, NOACK lets the handshake go on without ALPN instead of
  // failing.
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

TestCa::TestCa() {
  ca_key_ = make_key();
  leaf_key_ = make_key();
  // A random serial base keeps certificates of successive runs apart.
  unsigned int r = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof(r));
  // Masking to 30 bits and adding one keeps the serial positive and nonzero within a long.
  serial_ = static_cast<long>(r & 0x3fffffff) + 1;
  ca_cert_ = new_cert(serial_++, "Quarrix fake internet test CA", ca_key_);
  X509_set_issuer_name(ca_cert_, X509_get_subject_name(ca_cert_));
  add_ext(ca_cert_, ca_cert_, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca_cert_, ca_cert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The subject key identifier is needed before any leaf can use keyid:always.
  add_ext(ca_cert_, ca_cert_, NID_subject_key_identifier, "hash");
  if (X509_sign(ca_cert_, ca_key_, EVP_sha256()) == 0)
    throw std::runtime_error("fakenet: CA signing failed");

  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr) throw std::runtime_error("fakenet: SSL_CTX_new failed");
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  // The callback receives this object, so the TestCa must outlive every connection made with ctx_.
  SSL_CTX_set_cert_cb(ctx_, &TestCa::on_cert, this);
  SSL_CTX_set_alpn_select_cb(ctx_, &select_http11, nullptr);
  SSL_CTX_set_mode(ctx_, SSL_MODE_AUTO_RETRY);
}

TestCa::~TestCa() {
  SSL_CTX_free(ctx_);
  for (auto& [host, cert] : certs_) X509_free(cert);
  X509_free(ca_cert_);
  EVP_PKEY_free(ca_key_);
  EVP_PKEY_free(leaf_key_);
}

std::string TestCa::ca_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, ca_cert_);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The data belongs to the BIO, so it is copied into the string before the BIO is freed.
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

X509* TestCa::cert_for(const std::string& host) {
  // The lock covers both the cache and serial_, since handshakes may call this concurrently.
  std::lock_guard lock(mu_);
  auto it = certs_.find(host);
  if (it != certs_.end()) return it->second;
  X509* cert = new_cert(serial_++, host.empty() ? "localhost" : host, leaf_key_);
  X509_set_issuer_name(cert, X509_get_subject_name(ca_cert_));
  std::string san;
  // No SNI (empty host) yields a localhost certificate that also covers both loopback addresses.
  if (host.empty())
    san = "DNS:localhost,IP:127.0.0.1,IP:::1";
  else if (is_ip(host))
    san = "IP:" + host;
  else
    san = "DNS:" + host;
  add_ext(cert, ca_cert_, NID_subject_alt_name, san.c_str());
  add_ext(cert, ca_cert_, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert, ca_cert_, NID_key_usage, "critical,digitalSignature");
  add_ext(cert, ca_cert_, NID_ext_key_usage, "serverAuth");
  add_ext(cert, ca_cert_, NID_authority_key_identifier, "keyid:always");
  if (X509_sign(cert, ca_key_, EVP_sha256()) == 0) {
    X509_free(cert);
    // A failed leaf is not cached, though its serial number stays used.
    return nullptr;
  }
  certs_.emplace(host, cert);
  return cert;
}

int TestCa::on_cert(SSL* ssl, void* arg) {
  auto* self = static_cast<TestCa*>(arg);
  const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  std::string host = sni ? sni : "";
  // Lowercasing makes cache lookups ignore the case of the requested name.
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  X509* cert = self->cert_for(host);
  // Returning 0 makes the handshake fail.
  if (cert == nullptr) return 0;
  if (SSL_use_certificate(ssl, cert) != 1 || SSL_use_PrivateKey(ssl, self->leaf_key_) != 1)
    return 0;
  return 1;
}

}  // namespace qx::fakenet
