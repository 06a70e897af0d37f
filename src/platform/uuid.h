#pragma once

#include <string>
#include <string_view>

namespace qx::uuid {

// A random (version 4) UUID from the OS random source, lower-case dashed text.
std::string random_v4();
// The offline player UUID of a name: MD5 of "OfflinePlayer:" + name with the
// version 3 and RFC 4122 variant bits set, lower-case dashed text.
std::string offline_player(std::string_view name);
// 16 raw bytes as the 8-4-4-4-12 lower-case form.
std::string format(const unsigned char bytes[16]);

}  // namespace qx::uuid
