/*
 * Builds UUID strings. Random ones come from getrandom and name-based ones from an MD5 digest,
 * each with its version and variant bits set before format prints the 16 bytes as dashed
 * lower-case hex.
 */
#include "platform/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "platform/digest.h"
#include "platform/text.h"

namespace qx::uuid {

std::string format(const unsigned char b[16]) {
  const std::string h = text::hex_lower(b, 16);
  // Splits the 32 hex digits into groups of 8, 4, 4, 4 and 12.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20, 12);
}

std::string random_v4() {
  unsigned char b[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so the loop keeps asking until
  // all 16 are filled.
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // the kernel's random source can't fail on a supported system
    }
    got += static_cast<std::size_t>(n);
  }
  // Sets version nibble 4 in byte 6 and the top variant bits to binary 10 in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return format(b);
}

std::string offline_player(std::string_view name) {
  Digest d(DigestKind::Md5);
  d.update("OfflinePlayer:");
  d.update(name);
  std::string raw = d.finish_bytes();
  auto* b = reinterpret_cast<unsigned char*>(raw.data());
  // The same bit setting as random_v4, except that the version nibble is 3.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x30);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return format(b);
}

}  // namespace qx::uuid
