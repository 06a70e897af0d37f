#pragma once
// Streaming message digests (OpenSSL EVP) with lower-case hexadecimal output.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

struct evp_md_ctx_st;

namespace qx {

enum class DigestKind { Md5, Sha1, Sha256, Sha512 };

class Digest {
 public:
  explicit Digest(DigestKind kind);
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  void update(const void* data, std::size_t n);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Raw digest bytes; the object can't be updated afterwards.
  std::string finish_bytes();
  std::string finish_hex();

  static std::string hex(DigestKind kind, std::string_view bytes);

 private:
  struct CtxFree {
    void operator()(evp_md_ctx_st* c) const;
  };
  std::unique_ptr<evp_md_ctx_st, CtxFree> ctx_;
};

inline std::string sha1_hex(std::string_view b) {
  return Digest::hex(DigestKind::Sha1, b);
}
inline std::string sha256_hex(std::string_view b) {
  return Digest::hex(DigestKind::Sha256, b);
}
inline std::string sha512_hex(std::string_view b) {
  return Digest::hex(DigestKind::Sha512, b);
}
inline std::string md5_hex(std::string_view b) {
  return Digest::hex(DigestKind::Md5, b);
}

// Digest of a whole regular file, read in pieces; a link, FIFO or device is
// refused with a sentence rather than read.
Result<std::string> file_digest_hex(DigestKind kind, const std::string& path);

}  // namespace qx
