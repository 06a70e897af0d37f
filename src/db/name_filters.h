#pragma once
// Character filters for folder and file names made from user text.

#include <string>
#include <string_view>

namespace qx::db {

// ASCII letters and digits stay; every other character becomes one "-".
std::string slugify(std::string_view text);
// ASCII letters and digits, space, "_", "-" and "." stay; every other character
// becomes one "_".
std::string sanitize_file_name(std::string_view text);

}  // namespace qx::db
