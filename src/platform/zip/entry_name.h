#pragma once
// Entry names as UTF-8.

#include <string>
#include <string_view>

namespace qx::zip {

// Decodes a stored name: flagged UTF-8 names are taken as UTF-8 (invalid
// sequences become U+FFFD); an unflagged name is taken as UTF-8 when it is
// valid UTF-8 (many tools omit the flag), else read as code page 437.
std::string decode_entry_name(std::string_view raw, bool utf8_flag);
std::string cp437_to_utf8(std::string_view raw);

}  // namespace qx::zip
