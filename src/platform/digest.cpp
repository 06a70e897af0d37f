/*
 * Wraps an OpenSSL EVP digest context in a move-only object. The constructor picks the algorithm
 * and starts the context, update feeds bytes in any number of pieces, and finish_bytes or
 * finish_hex ends it. Digest::hex runs that whole sequence for a string, and file_digest_hex runs
 * it for a file read piece by piece without following a link at its name.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

#include "platform/fs.h"
#include "platform/text.h"

namespace qx {

namespace {
const EVP_MD* md_of(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5:
      return EVP_md5();
    case DigestKind::Sha1:
      return EVP_sha1();
    case DigestKind::Sha256:
      return EVP_sha256();
    case DigestKind::Sha512:
      return EVP_sha512();
  }
  // Reached only for a value outside the four named kinds, which falls back to SHA-256.
  return EVP_sha256();
}
}  // namespace

void Digest::CtxFree::operator()(evp_md_ctx_st* c) const {
  EVP_MD_CTX_free(c);
}

Digest::Digest(DigestKind kind) : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(ctx_.get(), md_of(kind), nullptr);
}
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(const void* data, std::size_t n) {
  EVP_DigestUpdate(ctx_.get(), data, n);
}

std::string Digest::finish_bytes() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_.get(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string Digest::finish_hex() {
  return text::hex_lower(finish_bytes());
}

std::string Digest::hex(DigestKind kind, std::string_view bytes) {
  Digest d(kind);
  d.update(bytes);
  return d.finish_hex();
}

Result<std::string> file_digest_hex(DigestKind kind, const std::string& path) {
  Digest d(kind);
  QX_TRY(fs::read_file_pieces(
      path, [&](std::string_view piece) { d.update(piece); }, fs::SourceLinks::DoNotFollow));
  return d.finish_hex();
}

}  // namespace qx
