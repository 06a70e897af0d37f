#pragma once
// A throwaway certificate authority made at start, and a server certificate
// per host name on demand. EC P-256 keys keep start-up fast.

#include <map>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_st SSL;

namespace qx::fakenet {

class TestCa {
 public:
  TestCa();  // throws std::runtime_error
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  std::string ca_pem() const;
  // A server context that picks the certificate by SNI (a name-less hello gets
  // one for 127.0.0.1 and localhost). The server picks the protocol (ALPN).
  SSL_CTX* server_context() const { return ctx_; }

 private:
  X509* cert_for(const std::string& host);
  static int on_cert(SSL* ssl, void* arg);

  EVP_PKEY* ca_key_ = nullptr;
  X509* ca_cert_ = nullptr;
  EVP_PKEY* leaf_key_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  std::mutex mu_;
  std::map<std::string, X509*> certs_;
  long serial_ = 1;
};

}  // namespace qx::fakenet
